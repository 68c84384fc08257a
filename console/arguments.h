// The programs' command line (none, or one of --help and --version), and
// what they say on a file outside the screen.
#pragma once

#include <string_view>

namespace console {

// Returns when there are no arguments. Otherwise answers and ends the
// program before anything else is touched (no terminal, no port): --help
// prints "Usage: NAME [--help | --version]" and then usage on standard
// output, --version the program's name and version, each with exit code 0;
// anything else one line on standard error and exit code 2.
void TakeArguments(int argc, char** argv, std::string_view usage);

// Writes text to fd whole, straight to the file (stdio would ask whether
// it is a terminal), again where a signal interrupted the write; gives up
// at an error.
void Say(int fd, std::string_view text);

}  // namespace console
