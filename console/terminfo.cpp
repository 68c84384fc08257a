#include "console/terminfo.h"

#include <curses.h>
#include <term.h>

namespace console::terminfo {

Fitness Check(int fd) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return Fitness::Unknown;
  const char* cup = tigetstr("cup");
  const bool places = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return places ? Fitness::Usable : Fitness::NoCursorAddressing;
}

}  // namespace console::terminfo
