/*
 * Looks up string capabilities in terminfo, where a null or -1 pointer means there is none. Check
 * loads an entry just for its question and frees it again. The expanders need a current terminal
 * and pass through Send, whose tputs callback fills a caller's buffer by way of shared statics.
 */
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

namespace {

char* Out;
std::size_t Room, Used;

int Put(int ch) {
  if (Used < Room) Out[Used] = static_cast<char>(ch);
  // Counts past Room too, so that Send can tell an overflow and return 0 instead of a cut
  // sequence.
  ++Used;
  return ch;
}

std::size_t Send(const char* s, char* out, std::size_t room) {
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return 0;
  Out = out;
  Room = room;
  Used = 0;
  tputs(s, 1, Put);
  return Used <= room ? Used : 0;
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
