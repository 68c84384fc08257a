#include "console/arguments.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace console {

void Say(int fd, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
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
