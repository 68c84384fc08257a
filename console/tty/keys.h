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

// The escape delay: how long ncurses waits after an ESC for the rest of a
// sequence before it is the ESC key.
inline constexpr int EscapeDelayMs = 25;

// ncurses' modes on the current screen, as the keys need them (no line
// buffering, no echo, keypad decoding, reads that never wait, the escape
// delay), then SetKeyModes on the terminal at fd.
void SetModes(int fd);

// After newterm, on the current screen: adds the missing sequences and
// learns which key codes ncurses gives for the known ones.
void Define();

// The most events one read takes: during a flood of keys the rest waits in
// the terminal for the next read, and frames still go out between reads.
constexpr std::size_t Burst = 256;
// The longest start of an escape sequence that waits for the next burst
// where a burst was cut in it; a longer one is taken as it stands.
constexpr std::size_t MaxPending = 32;
// Room for the keys of one read: a burst and what the last one left.
constexpr std::size_t MaxKeys = Burst + MaxPending;

// Reads every event waiting on the current screen's stdscr (nodelay), at
// most capacity. Returns how many were stored; *resized tells whether
// KEY_RESIZE came.
std::size_t ReadEvents(Event* events, std::size_t capacity, bool* resized);

// What one batch of events gave: keys stored, events used from the first,
// and the terminal's status answers among them (ESC [ 0 n, or ESC [ 3 n
// from a terminal in trouble), which the presenter asks for after a frame
// and which are never keys.
struct Decoded {
  std::size_t keys, used, answers;
};

// Decodes one batch of events, all that were waiting together. Each event
// gives at most one key, so out needs room for count keys. Where the batch
// was cut (more waits behind it at once), an escape sequence at its end
// that may go on is left unused, for the next batch to begin with; it is
// never more than MaxPending events. Where an answer is due, the start of
// one at the end (ESC, ESC [, ESC [ 0, ESC [ 3) is left unused too: the
// rest of it may come later. Otherwise every event is used.
Decoded Decode(const Event* events, std::size_t count, PcKey* out, bool cut,
               bool answerDue = false);

// What one burst gave.
struct BurstRead {
  std::size_t events;   // read from ncurses
  std::size_t keys;     // stored in out
  std::size_t answers;  // status answers
  bool resized;         // KEY_RESIZE came
  // The burst was full: more waits in ncurses' own buffer, where poll()
  // does not see it.
  bool more;
};

// One burst from the current screen's stdscr, after what the last one
// left, decoded into out (room for MaxKeys). While answerDue, the start of
// an answer at the end waits for the rest; once no answer is due, what
// waited is decoded as it stands, as the keys it is.
BurstRead ReadBurst(PcKey* out, bool answerDue = false);

// The start of an answer waits for the rest of it.
bool HoldingForAnswer();

}  // namespace console::keys
