// What the terminal's terminfo entry says, asked before ncurses takes the
// terminal (term.h's capability macros stay out of the other files).
#pragma once

#include <cstddef>

namespace console::terminfo {

enum class Fitness { Unknown, NoCursorAddressing, Usable };

// For the terminal type in TERM, on the terminal at fd; sends nothing.
// The entry stays loaded for Expand until Release.
Fitness Check(int fd);
void Release();

// For the current terminal (Check's, or ncurses' own): a string capability as tputs sends it (the
// padding, "$<2>" in vt100's sgr0, taken out) into out; nothing where it
// is missing or does not fit. Returns the length.
std::size_t Expand(const char* capability, char* out, std::size_t room);
// Set by Expand and ExpandWith where a capability did not fit.
extern bool Cut;
// A capability with parameters (cup's row and column, Sync's 1 or 2), the
// same way.
std::size_t ExpandWith(const char* capability, int p1, int p2, char* out, std::size_t room);

}  // namespace console::terminfo
