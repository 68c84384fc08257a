// The console without a terminal, for tests: scripted keys, a settable
// clock, recorded delays, an exit that hands its code back, and every cell.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace console::headless {

// What Run returns for a flow that ended without ExitProgram, and for one
// that waited for a key that no script would ever give.
inline constexpr int Returned = -1;
inline constexpr int Blocked = -2;

// A fresh console as at program start, with no script, no keys, no delays
// recorded and the clock at 12:00:00.00.
void Reset();

// Runs a program flow in-process and returns its exit code.
int Run(const std::function<void()>& flow);

// Keys in the keyboard buffer now.
void TypeKeys(std::initializer_list<std::uint8_t> codes);
void TypeExtended(std::uint8_t scan);
void PressBreak();

// Called at every KeyWaiting that finds no key waiting, with the number
// of such looks so far, from 1.
void OnKeyPoll(std::function<void(long look)> script);
// Called when a blocking wait (ReadKeyCode, WaitKey) finds no key, with
// the number of such waits so far, from 1. A wait that the script does
// not end with a key or a break ends the flow as Blocked.
void OnWait(std::function<void(long wait)> script);
// Called at every DelayMs, after it is recorded.
void OnDelay(std::function<void(long ms)> script);
// Called at the end of every write (WriteText, WriteInt, WriteReal,
// WriteLine), with the number of writes so far, from 1: a break pressed
// there acts at the end of that write.
void OnWrite(std::function<void(long write)> script);

void SetClock(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
              std::uint16_t hundredths = 0);
const std::vector<long>& Delays();

// The screen, positions 1-based on the whole screen.
int Columns();
std::uint8_t CharAt(int column, int row);
std::uint8_t AttrAt(int column, int row);
int ForegroundAt(int column, int row);
int BackgroundAt(int column, int row);
// The row's characters over the mode's width, trailing blanks included.
std::string RowText(int row);
// The row without its trailing blanks.
std::string RowTrimmed(int row);
int CursorColumn();
int CursorRow();
bool CursorVisible();
// The cursor's start and end scan lines, as SetCursorShape set them.
std::pair<int, int> CursorLines();

}  // namespace console::headless
