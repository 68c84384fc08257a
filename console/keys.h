// Terminal input to PC key codes. ncurses decodes the escape sequences
// that the terminal's terminfo describes; the xterm sequences for modified
// keys that many entries lack are added here, and what ncurses leaves as
// plain characters (ESC prefixes for Alt, unknown sequences) is sorted out
// by the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace console::keys {

// One result of ncurses' get_wch: a key code (KEY_...) or a character.
struct Event {
  bool isKey;
  std::uint32_t value;
};

// A PC key: a character code, or an extended key (0, then scan code).
struct PcKey {
  bool extended;
  std::uint8_t code;
  bool operator==(const PcKey&) const = default;
};

// Terminal modes for the keys: Ctrl-S, Ctrl-Q and Ctrl-\ become keys like
// every other Ctrl+letter; Ctrl-C stays the interrupt, which is
// Ctrl-Break, and the terminal's suspend character (Ctrl-Z) stops the
// program, as in every full-screen program. For the terminal on fd, after
// ncurses set its own modes.
void SetKeyModes(int fd);

// After newterm, on the current screen: adds the missing sequences and
// learns which key codes ncurses gives for the known ones.
void Define();

// Reads every event waiting on the current screen's stdscr (nodelay).
// Returns how many were stored; *resized tells whether KEY_RESIZE came.
std::size_t ReadEvents(Event* events, std::size_t capacity, bool* resized);

// Decodes one batch of events, all that were waiting together. Each event
// gives at most one key, so out needs room for count keys.
std::size_t Decode(const Event* events, std::size_t count, PcKey* out);

}  // namespace console::keys
