// The terminal's replies to what the program asks it: the status answer
// (ESC [ 0 n, or ESC [ 3 n from a terminal in trouble) and the cursor
// position report (ESC [ row ; column R). One parser for the key decoder
// and the restore alike, which says whether bytes are a whole reply, the
// start of one that may yet go on, or none (tmux's tty-keys.c answers so).
// Pure: safe in a signal handler.
#pragma once

#include <cstddef>

namespace console::tty::reply {

enum class Fit { No, Partial, Whole };

inline constexpr std::size_t StatusLength = 4;

// How LENGTH bytes agree with a status answer taken from its byte FROM on
// (0: its ESC; more: the rest of one whose start was read already).
Fit Status(const char* bytes, std::size_t length, std::size_t from = 0);
// How they agree with a cursor position report: Whole only where its R is
// the last byte.
Fit Position(const char* bytes, std::size_t length);
// Whether a whole cursor position report names column 1, where the restore
// puts the cursor before it asks: no key does (Shift-F3 is ESC [ 1 ; 2 R).
bool InFirstColumn(const char* bytes, std::size_t length);
// How they agree with any control sequence (ESC [, parameter and
// intermediate bytes, a final byte): Whole only where its final byte is
// the last.
Fit Control(const char* bytes, std::size_t length);
// Whether a whole control sequence is one that terminals send as a report
// (a cursor position, a status, their attributes, their parameters), not a
// key, but for the function keys that share its form (Shift-F3 is ESC [ 1
// ; 2 R).
bool ReportShaped(const char* bytes, std::size_t length);

}  // namespace console::tty::reply
