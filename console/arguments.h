// The programs' command line: none, or one of --help and --version.
#pragma once

#include <string_view>

namespace console {

// Returns when there are no arguments. Otherwise answers and ends the
// program before anything else is touched (no terminal, no port): --help
// prints "Usage: NAME [--help | --version]" and then usage on standard
// output, --version the program's name and version, each with exit code 0;
// anything else one line on standard error and exit code 2.
void TakeArguments(int argc, char** argv, std::string_view usage);

}  // namespace console
