#include "console/tty/reply.h"

namespace console::tty::reply {

Fit Status(const char* bytes, std::size_t length, std::size_t from) {
  if (from + length > StatusLength) return Fit::No;
  for (std::size_t k = 0; k < length; ++k) {
    const char c = bytes[k];
    switch (from + k) {
      case 0:
        if (c != '\x1b') return Fit::No;
        break;
      case 1:
        if (c != '[') return Fit::No;
        break;
      case 2:
        if (c != '0' && c != '3') return Fit::No;
        break;
      default:
        if (c != 'n') return Fit::No;
        break;
    }
  }
  return from + length == StatusLength ? Fit::Whole : Fit::Partial;
}

Fit Position(const char* bytes, std::size_t length) {
  if (length >= 1 && bytes[0] != '\x1b') return Fit::No;
  if (length >= 2 && bytes[1] != '[') return Fit::No;
  int separators = 0;
  bool digit = false;  // the last byte was a digit
  for (std::size_t k = 2; k < length; ++k) {
    const char c = bytes[k];
    if (c >= '0' && c <= '9') {
      digit = true;
      continue;
    }
    if (!digit) return Fit::No;
    digit = false;
    if (c == ';' && ++separators == 1) continue;
    if (c == 'R' && separators == 1 && k == length - 1) return Fit::Whole;
    return Fit::No;
  }
  return Fit::Partial;
}

bool InFirstColumn(const char* bytes, std::size_t length) {
  return Position(bytes, length) == Fit::Whole && length >= 5 && bytes[length - 3] == ';' &&
         bytes[length - 2] == '1';
}

Fit Control(const char* bytes, std::size_t length) {
  if (length >= 1 && bytes[0] != '\x1b') return Fit::No;
  if (length >= 2 && bytes[1] != '[') return Fit::No;
  for (std::size_t k = 2; k < length; ++k) {
    const auto c = static_cast<unsigned char>(bytes[k]);
    if (c >= 0x20 && c <= 0x3F) continue;
    if (c >= 0x40 && c <= 0x7E && k == length - 1) return Fit::Whole;
    return Fit::No;
  }
  return Fit::Partial;
}

bool ReportShaped(const char* bytes, std::size_t length) {
  if (Control(bytes, length) != Fit::Whole) return false;
  const char last = bytes[length - 1];
  return last == 'R' || last == 'n' || last == 'c' || last == 'x';
}

}  // namespace console::tty::reply
