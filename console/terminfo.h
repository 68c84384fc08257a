// What the terminal's terminfo entry says, asked before ncurses takes the
// terminal (term.h's capability macros stay out of the other files).
#pragma once

namespace console::terminfo {

enum class Fitness { Unknown, NoCursorAddressing, Usable };

// For the terminal type in TERM, on the terminal at fd; sends nothing.
Fitness Check(int fd);

}  // namespace console::terminfo
