#include "console/tty/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstring>

namespace console::terminfo {

Fitness Check(int fd) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return Fitness::Unknown;
  const char* cup = tigetstr("cup");
  const bool places = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  return places ? Fitness::Usable : Fitness::NoCursorAddressing;
}

void Release() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

bool Cut = false;

namespace {

// The string as the terminal takes it, padding ("$<5>", "$<2*/>") taken
// out: the delays are for terminals of long ago, and tputs would send
// them as NUL bytes at this line's speed.
std::size_t Send(const char* s, char* out, std::size_t room) {
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return 0;
  std::size_t used = 0;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    if (used == room) {
      Cut = true;
      return 0;
    }
    out[used++] = *p;
  }
  return used;
}

}  // namespace

std::size_t Expand(const char* capability, char* out, std::size_t room) {
  return Send(tigetstr(capability), out, room);
}

std::size_t ExpandWith(const char* capability, int p1, int p2, char* out, std::size_t room) {
  const char* s = tigetstr(capability);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return 0;
  return Send(tiparm(s, p1, p2), out, room);
}

}  // namespace console::terminfo
