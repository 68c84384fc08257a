// The PC text screen, keyboard, clock, delay and exit, as both programs use
// them. Positions are 1-based (column, row); screen text is CP437 bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

enum TextMode : int { Mode40 = 1, Mode80 = 3 };

// The key code of ESC.
inline constexpr std::uint8_t Esc = 27;

// Screen size of the text modes.
inline constexpr int ScreenRows = 25;
inline constexpr int MaxColumns = 80;

void SetTextMode(TextMode mode);
void ClearScreen();
void MoveCursor(int column, int row);
void SetTextColor(int color);
void SetBackground(int color);
void SetWindow(int left, int top, int right, int bottom);

void WriteText(std::string_view text);
void WriteInt(long value, int width);
void WriteReal(double value, int width, int decimals);
void WriteLine();

bool KeyWaiting();
// A Ctrl-Break waits to be acted on, at the end of the next write or key
// read. Consumes nothing.
bool BreakWaiting();
std::uint8_t ReadKeyCode();
// Blocks until a key is waiting, without taking it: the prompts' wait, which
// must not spin a core polling KeyWaiting.
void WaitKey();

void DelayMs(long ms);
void GetTimeOfDay(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                  std::uint16_t& hundredths);
void SetCursorShape(std::uint8_t start, std::uint8_t end);
// Ends the program. On the tests' headless console it throws instead, to
// hand the code back to the test that runs the flow: a flow must never
// catch (...) around console calls.
[[noreturn]] void ExitProgram(int code);

}  // namespace console
