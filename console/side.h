// The seam between the screen model and what shows it: one of its two
// sides is supplied at link time, the terminal (ncurses, console::tty) or
// the headless one of the tests.
#pragma once

#include <cstdint>

namespace console::side {

// Once, at the first console call, before it takes effect.
void Start();
// The screen model has changed since the last frame (called once per frame).
void Changed();
// At the end of every write, before a Ctrl-Break waiting acts on it.
void Wrote();
// Attention has other bits than the break flag raised.
void Service();
// A non-blocking look for keys typed; cheap enough for every KeyWaiting.
void PollKeys();
// Blocks until a key is buffered or attention is raised.
void WaitInput();
void Delay(long ms);
void Clock(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
           std::uint16_t& hundredths);
[[noreturn]] void Exit(int code);

}  // namespace console::side
