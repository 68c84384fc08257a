// Any input at all through the key decoder: characters, key codes from
// ncurses, broken and complete escape sequences, batches cut anywhere.
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/tty/keys.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The decoder learns the key codes of a real terminal entry.
  FILE* out = std::fopen("/dev/null", "w");
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm-256color", out, in);
  if (screen == nullptr) std::abort();
  set_term(screen);
  console::keys::Define();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::keys::Event events[512];
  std::size_t n = 0;
  // A byte 0xFE takes the next two as a key code; 0xFD the next three as
  // a wide character; any other byte is that character.
  for (std::size_t i = 0; i < size && n < 512; ++i) {
    if (data[i] == 0xFE && i + 2 < size) {
      events[n++] = {true, static_cast<std::uint32_t>(data[i + 1] | data[i + 2] << 8)};
      i += 2;
    } else if (data[i] == 0xFD && i + 3 < size) {
      events[n++] = {
          false, static_cast<std::uint32_t>(data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16)};
      i += 3;
    } else {
      events[n++] = {false, data[i]};
    }
  }
  // Decoded as one batch, and as a cut batch with the rest after it.
  console::keys::PcKey keys[512];
  // An answer due leaves at most the start of one (3 events) unused.
  const bool cut = size > 0 && (data[0] & 1) != 0;
  const bool answerDue = size > 0 && (data[0] & 2) != 0;
  const auto first = console::keys::Decode(events, n, keys, cut, answerDue);
  if (first.used > n || first.keys > first.used) std::abort();
  const std::size_t left = n - first.used;
  if (left > (cut ? console::keys::MaxPending : answerDue ? 3 : 0)) std::abort();
  const auto rest =
      console::keys::Decode(events + first.used, n - first.used, keys + first.keys, false);
  if (rest.used != n - first.used || rest.keys > rest.used) std::abort();
  const std::size_t k = first.keys + rest.keys;
  for (std::size_t i = 0; i < k; ++i)
    if (keys[i].extended && keys[i].code == 0) std::abort();  // a scan code is never 0
  return 0;
}
