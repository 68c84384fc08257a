// The programs' command line (none, or one of --help and --version), and
// what they say on a file outside the screen.
#pragma once

#include <string_view>

namespace console {

// First opens any of descriptors 0-2 that came closed on /dev/null. Then
// returns when there are no arguments. Otherwise answers and ends the
// program before anything else is touched (no terminal, no port): --help
// prints "Usage: NAME [--help | --version]" and then usage on standard
// output, --version the program's name and version, each with exit code 0
// (1 and one line on standard error where the text could not be written);
// anything else one line on standard error, the argument in shell quotes,
// and exit code 2.
void TakeArguments(int argc, char** argv, std::string_view usage);

// Writes text to fd whole, straight to the file (stdio would ask whether
// it is a terminal), again where a signal interrupted the write; gives up
// at an error, and then returns false with errno set.
bool Say(int fd, std::string_view text);

}  // namespace console
