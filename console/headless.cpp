#include "console/headless.h"

#include "console/internal.h"
#include "console/side.h"

namespace console {
namespace {

struct ExitThrow {
  int code;
};
struct BlockedThrow {};

struct Script {
  std::function<void(long)> keyPoll;
  std::function<void(long)> delay;
  std::function<void(long)> wait;
  std::function<void(long)> write;
  long looks = 0, waits = 0, writes = 0;
  std::vector<long> delays;
  std::uint16_t hour = 12, minute = 0, second = 0, hundredths = 0;
};
Script State;

void Look() {
  ++State.looks;
  if (State.keyPoll) State.keyPoll(State.looks);
}

}  // namespace

namespace side {

void Start() {}
void Changed() {}
void Wrote() {
  ++State.writes;
  if (State.write) State.write(State.writes);
}
void Service() { internal::Lower(~internal::AttnBreak); }
void PollKeys() { Look(); }

void WaitInput() {
  ++State.waits;
  if (State.wait) State.wait(State.waits);
  // The check comes after the callback, its last chance to supply input; throwing here ends a flow
  // that would otherwise wait forever.
  if (internal::KeysWaiting() == 0 && !internal::BreakPending()) throw BlockedThrow{};
}

void Delay(long ms) {
  State.delays.push_back(ms);
  if (State.delay) State.delay(ms);
}

void Clock(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
           std::uint16_t& hundredths) {
  hour = State.hour;
  minute = State.minute;
  second = State.second;
  hundredths = State.hundredths;
}

void Exit(int code) { throw ExitThrow{code}; }

}  // namespace side

namespace headless {

void Reset() {
  // This drops the callbacks too, so install scripts after Reset. Run does not reset, and counts
  // and delays carry over between runs.
  State = Script{};
  internal::ResetState();
}

int Run(const std::function<void()>& flow) {
  try {
    flow();
  } catch (const ExitThrow& e) {
    return e.code;
  } catch (const BlockedThrow&) {
    return Blocked;
  }
  return Returned;
}

void TypeKeys(std::initializer_list<std::uint8_t> codes) {
  for (auto c : codes) internal::PushKey(c);
}
void TypeExtended(std::uint8_t scan) { internal::PushExtendedKey(scan); }
void PressBreak() { internal::Raise(internal::AttnBreak); }

void OnKeyPoll(std::function<void(long)> script) { State.keyPoll = std::move(script); }
void OnWait(std::function<void(long)> script) { State.wait = std::move(script); }
void OnDelay(std::function<void(long)> script) { State.delay = std::move(script); }
void OnWrite(std::function<void(long)> script) { State.write = std::move(script); }

void SetClock(std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
              std::uint16_t hundredths) {
  State.hour = hour;
  State.minute = minute;
  State.second = second;
  State.hundredths = hundredths;
}

const std::vector<long>& Delays() { return State.delays; }

int Columns() { return internal::Screen.columns; }

// Indices are unchecked: column must be 1 to 80 and row 1 to 25.
std::uint8_t CharAt(int column, int row) { return internal::Screen.cells[row - 1][column - 1].ch; }
std::uint8_t AttrAt(int column, int row) {
  return internal::Screen.cells[row - 1][column - 1].attr;
}

std::string RowText(int row) {
  std::string text;
  for (int c = 1; c <= Columns(); ++c) text += static_cast<char>(CharAt(c, row));
  return text;
}

std::string RowTrimmed(int row) {
  std::string text = RowText(row);
  // On an all-blank row the search gives npos, and adding 1 wraps to 0, so the whole text is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

int CursorColumn() { return internal::Screen.col + 1; }
int CursorRow() { return internal::Screen.row + 1; }
int ForegroundAt(int column, int row) { return internal::Foreground(AttrAt(column, row)); }
int BackgroundAt(int column, int row) { return internal::Background(AttrAt(column, row)); }
bool CursorVisible() { return !internal::CursorHidden(internal::Screen); }
std::pair<int, int> CursorLines() {
  return {internal::Screen.cursorStart, internal::Screen.cursorEnd};
}

}  // namespace headless
}  // namespace console
