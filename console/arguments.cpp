#include "console/arguments.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/write.h"

namespace console {

void Say(int fd, std::string_view text) {
  // After a final screen that filled the terminal, the cursor stands at
  // the end of its last row.
  if (LineLeftOpen != 0 && isatty(fd)) {
    LineLeftOpen = 0;
    WriteWhole(fd, "\r\n", 2);
  }
  WriteWhole(fd, text.data(), text.size());
}

void TakeArguments(int argc, char** argv, std::string_view usage) {
  if (argc <= 1) return;
  const char* slash = std::strrchr(argv[0], '/');
  const std::string name = slash != nullptr ? slash + 1 : argv[0];
  const std::string first = argv[1];
  if (argc == 2 && first == "--help") {
    Say(STDOUT_FILENO, "Usage: " + name + " [--help | --version]\n" + std::string(usage));
    std::exit(0);
  }
  if (argc == 2 && first == "--version") {
    Say(STDOUT_FILENO, name + " " + QJX_VERSION + "\n");
    std::exit(0);
  }
  const std::string unknown = first == "--help" || first == "--version" ? argv[2] : first;
  Say(STDERR_FILENO, name + ": unknown argument '" + unknown + "' (try '" + name + " --help')\n");
  std::exit(2);
}

}  // namespace console
