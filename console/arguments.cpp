#include "console/arguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/write.h"

namespace console {
namespace {

// A descriptor of 0-2 that came closed would be taken by the next file
// the program opens (the wake pipe, the port list), and the lines meant
// for standard error would go there. /dev/null in the mode that fails
// the program's own use, as the closed descriptor did (GNU's stdopen does
// the same): help written to a closed standard output stays a write error.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
}

}  // namespace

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
  OpenStandardDescriptors();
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
