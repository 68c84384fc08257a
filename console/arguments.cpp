#include "console/arguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/write.h"

namespace console {
namespace {

// Whether fd is the terminal the program ran on.
bool OnTheTerminal(int fd) {
  struct stat a, b;
  return isatty(fd) && fstat(fd, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 &&
         a.st_rdev == b.st_rdev;
}

// A descriptor of 0-2 that came closed would be taken by the next file
// the program opens (the wake pipe, the port list), and the lines meant
// for standard error would go there. /dev/null in the mode that fails
// the program's own use, as the closed descriptor did (GNU's stdopen does
// the same): help written to a closed standard output stays a write error.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
}

// The length of the UTF-8 character at text[i] that a terminal shows as
// it is, or 0: an invalid or overlong sequence, a surrogate, or a C0 or C1
// control, which a terminal acts on.
std::size_t PrintableLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  std::size_t length;
  char32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return code >= 0x80 && code <= 0x9F ? 0 : length;
}

// The text in the shell's quotes, as the GNU tools show a name: in '...',
// a quote as '\'', and what would act on the terminal in $'...' (C escapes,
// octal for the rest), so that the line shows what came and a shell takes
// it back as it was.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  bool escaping = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = PrintableLength(text, i);
    if (length > 0) {
      if (escaping) quoted += "''";
      escaping = false;
      if (text[i] == '\'')
        quoted += "'\\''";
      else
        quoted.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (!escaping) quoted += "'$'";
    escaping = true;
    const auto byte = static_cast<unsigned char>(text[i++]);
    static constexpr char Named[][2] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                                        {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}};
    char letter = '\0';
    for (const auto& n : Named)
      if (byte == static_cast<unsigned char>(n[0])) letter = n[1];
    if (letter != '\0') {
      quoted += '\\';
      quoted += letter;
    } else {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + (byte >> 3 & 7)),
                            static_cast<char>('0' + (byte & 7)), '\0'};
      quoted += octal;
    }
  }
  return quoted + "'";
}

// Help and version go out whole or end the program as failed, with the
// reason on standard error.
void Answer(const std::string& name, const std::string& text) {
  if (Say(STDOUT_FILENO, text)) std::exit(0);
  const int error = errno;
  Say(STDERR_FILENO, name + ": write error: " + std::strerror(error) + "\n");
  std::exit(1);
}

}  // namespace

bool Say(int fd, std::string_view text) {
  if (text.empty()) return true;
  if (TerminalNotOurs != 0 && OnTheTerminal(fd)) return true;
  // After a final screen that filled the terminal, the cursor stands at
  // the end of its last row.
  if (LineLeftOpen != 0 && OnTheTerminal(fd)) {
    LineLeftOpen = 0;
    WriteWhole(fd, "\r\n", 2);
  }
  return WriteWhole(fd, text.data(), text.size());
}

void TakeArguments(int argc, char** argv, std::string_view usage) {
  OpenStandardDescriptors();
  if (argc <= 1) return;
  const char* slash = std::strrchr(argv[0], '/');
  const std::string name = slash != nullptr ? slash + 1 : argv[0];
  const std::string first = argv[1];
  if (argc == 2 && first == "--help")
    Answer(name, "Usage: " + name + " [--help | --version]\n" + std::string(usage));
  if (argc == 2 && first == "--version") Answer(name, name + " " + QJX_VERSION + "\n");
  const std::string unknown = first == "--help" || first == "--version" ? argv[2] : first;
  Say(STDERR_FILENO,
      name + ": unknown argument " + Quoted(unknown) + " (try '" + name + " --help')\n");
  std::exit(2);
}

}  // namespace console
