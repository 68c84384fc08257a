#include "console/tty/keys.h"

#include <curses.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console/cp437.h"
#include "console/tty/reply.h"

namespace console::keys {
namespace {

// Scan codes of the PC BIOS for a key alone and with Shift, Ctrl, Alt.
struct Scans {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr Scans FunctionKey[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};
constexpr Scans Up{72, 72, 141, 152}, Down{80, 80, 145, 160}, Left{75, 75, 115, 155},
    Right{77, 77, 116, 157}, Home{71, 71, 119, 151}, End{79, 79, 117, 159}, PgUp{73, 73, 132, 153},
    PgDn{81, 81, 118, 161}, Ins{82, 82, 146, 162}, Del{83, 83, 147, 163};
// The keypad's 5 and Shift+Tab.
constexpr std::uint8_t Keypad5 = 76, BackTab = 15;

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4).
std::uint8_t ForModifier(const Scans& s, int param) {
  const int bits = param - 1;
  if (bits & 4) return s.ctrl;
  if (bits & 2) return s.alt;
  if (bits & 1) return s.shift;
  return s.plain;
}

// The codes learned, sorted by code once learning is done: a table of
// fixed size, larger than the 356 codes that the two passes can map.
struct Learned {
  int code;
  PcKey key;
};
constexpr std::size_t MaxLearned = 512;
Learned KeyMap[MaxLearned];
std::size_t LearnedCount;

void Map(int code, PcKey key) {
  for (std::size_t i = 0; i < LearnedCount; ++i)
    if (KeyMap[i].code == code) {
      KeyMap[i].key = key;
      return;
    }
  if (LearnedCount < MaxLearned) KeyMap[LearnedCount++] = {code, key};
}

void Learn(const std::string& sequence, PcKey key) {
  static int nextPrivate = 0x5000;  // far above the codes ncurses hands out
  const int code = key_defined(sequence.c_str());
  if (code > 0) {
    Map(code, key);
  } else if (code == 0 && define_key(sequence.c_str(), nextPrivate) == OK) {
    Map(nextPrivate++, key);
  }
}

void LearnXterm() {
  const std::string csi = "\x1b[", ss3 = "\x1bO";
  struct Lettered {
    char final;
    const Scans* scans;
  };
  const Lettered letters[] = {{'A', &Up},
                              {'B', &Down},
                              {'C', &Right},
                              {'D', &Left},
                              {'H', &Home},
                              {'F', &End},
                              {'P', &FunctionKey[0]},
                              {'Q', &FunctionKey[1]},
                              {'R', &FunctionKey[2]},
                              {'S', &FunctionKey[3]}};
  struct Numbered {
    int number;
    const Scans* scans;
  };
  const Numbered numbers[] = {{1, &Home},
                              {2, &Ins},
                              {3, &Del},
                              {4, &End},
                              {5, &PgUp},
                              {6, &PgDn},
                              {7, &Home},
                              {8, &End},
                              {11, &FunctionKey[0]},
                              {12, &FunctionKey[1]},
                              {13, &FunctionKey[2]},
                              {14, &FunctionKey[3]},
                              {15, &FunctionKey[4]},
                              {17, &FunctionKey[5]},
                              {18, &FunctionKey[6]},
                              {19, &FunctionKey[7]},
                              {20, &FunctionKey[8]},
                              {21, &FunctionKey[9]},
                              {23, &FunctionKey[10]},
                              {24, &FunctionKey[11]}};
  for (const auto& l : letters) {
    Learn(csi + l.final, {true, l.scans->plain});
    Learn(ss3 + l.final, {true, l.scans->plain});
    for (int m = 2; m <= 8; ++m)
      Learn(csi + "1;" + std::to_string(m) + l.final, {true, ForModifier(*l.scans, m)});
  }
  for (const auto& n : numbers) {
    const std::string num = std::to_string(n.number);
    Learn(csi + num + "~", {true, n.scans->plain});
    for (int m = 2; m <= 8; ++m)
      Learn(csi + num + ";" + std::to_string(m) + "~", {true, ForModifier(*n.scans, m)});
  }
  Learn(csi + "Z", {true, BackTab});  // where terminfo lacks kcbt
  // The Linux console's F1-F5.
  for (int i = 0; i < 5; ++i)
    Learn(csi + "[" + static_cast<char>('A' + i), {true, FunctionKey[i].plain});
}

void LearnCurses() {
  const struct {
    int code;
    PcKey key;
  } fixed[] = {
      {KEY_UP, {true, Up.plain}},
      {KEY_DOWN, {true, Down.plain}},
      {KEY_LEFT, {true, Left.plain}},
      {KEY_RIGHT, {true, Right.plain}},
      {KEY_HOME, {true, Home.plain}},
      {KEY_END, {true, End.plain}},
      {KEY_PPAGE, {true, PgUp.plain}},
      {KEY_NPAGE, {true, PgDn.plain}},
      {KEY_IC, {true, Ins.plain}},
      {KEY_DC, {true, Del.plain}},
      {KEY_A1, {true, Home.plain}},
      {KEY_A3, {true, PgUp.plain}},
      {KEY_B2, {true, Keypad5}},
      {KEY_C1, {true, End.plain}},
      {KEY_C3, {true, PgDn.plain}},
      {KEY_SR, {true, Up.shift}},
      {KEY_SF, {true, Down.shift}},
      {KEY_SLEFT, {true, Left.shift}},
      {KEY_SRIGHT, {true, Right.shift}},
      {KEY_SHOME, {true, Home.shift}},
      {KEY_SEND, {true, End.shift}},
      {KEY_SPREVIOUS, {true, PgUp.shift}},
      {KEY_SNEXT, {true, PgDn.shift}},
      {KEY_SIC, {true, Ins.shift}},
      {KEY_SDC, {true, Del.shift}},
      {KEY_BTAB, {true, BackTab}},
      {KEY_BACKSPACE, {false, 8}},
      {KEY_ENTER, {false, 13}},
      // linux's terminfo names Ctrl-Z the suspend key: where the terminal
      // has no suspend character, it arrives, and is the key it is.
      {KEY_SUSPEND, {false, 26}},
  };
  for (const auto& f : fixed) Map(f.code, f.key);
  // terminfo numbers the modified function keys as xterm does: 12 each for
  // Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
  for (int i = 0; i < 12; ++i) {
    const Scans& s = FunctionKey[i];
    const std::uint8_t forms[] = {s.plain, s.shift, s.ctrl, s.ctrl, s.alt, s.alt};
    for (int f = 0; f < 6; ++f)
      if (12 * f + i + 1 <= 63) Map(KEY_F(12 * f + i + 1), {true, forms[f]});
  }
  // The Linux console's default keymap sends the strings of F11 to F20
  // for Shift+F1 to Shift+F10, which terminfo names kf11 to kf20: Shift+F1
  // and Shift+F2 cannot be told from F11 and F12 and stay those.
  const char* term = termname();
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0)
    for (int i = 2; i < 10; ++i) Map(KEY_F(11 + i), {true, FunctionKey[i].shift});
}

// Alt with a character key, as the terminal sends it: ESC, then the key.
int AltScan(std::uint32_t ch) {
  static constexpr char Rows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int RowStart[] = {16, 30, 44};
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  for (int r = 0; r < 3; ++r)
    for (int i = 0; Rows[r][i] != '\0'; ++i)
      if (ch == static_cast<std::uint32_t>(Rows[r][i])) return RowStart[r] + i;
  if (ch >= '1' && ch <= '9') return static_cast<int>(120 + ch - '1');
  switch (ch) {
    case '0':
      return 129;
    case '-':
      return 130;
    case '=':
      return 131;
    case '[':
      return 26;
    case ']':
      return 27;
    case ';':
      return 39;
    case '\'':
      return 40;
    case '`':
      return 41;
    case '\\':
      return 43;
    case ',':
      return 51;
    case '.':
      return 52;
    case '/':
      return 53;
    case 0x7F:
    case 0x08:
      return 14;
    case '\r':
      return 28;
    case '\t':
      return 165;
    default:
      return -1;
  }
}

bool IsChar(const Event& e, std::uint32_t ch) { return !e.isKey && e.value == ch; }

// A plain character as the PC keyboard gives it, or false to drop it.
bool CharKey(std::uint32_t ch, PcKey& key) {
  if (ch == 0) {
    key = {true, 3};  // Ctrl+@
  } else if (ch == 0x7F) {
    key = {false, 8};  // the terminal's Backspace
  } else if (ch < 0x80) {
    key = {false, static_cast<std::uint8_t>(ch)};
  } else {
    const int code = cp437::FromUnicode(ch);
    if (code < 0) return false;
    key = {false, static_cast<std::uint8_t>(code)};
  }
  return true;
}

// Whether the events from an ESC to the end of a batch may be the start
// of a longer sequence: ESC alone, ESC [ or ESC O, or a control sequence's
// parameters without their final byte.
bool Unfinished(const Event* e, std::size_t length) {
  if (length == 1) return true;
  if (IsChar(e[1], 'O')) return length == 2;
  if (!IsChar(e[1], '[')) return false;
  for (std::size_t k = 2; k < length; ++k)
    if (e[k].isKey || e[k].value < 0x20 || e[k].value >= 0x40) return false;
  return true;
}

// One past the end of a sequence that ncurses did not know, from its ESC
// (followed by [ or O and a character): ESC [ takes parameter bytes, then
// either takes one final byte where it comes.
std::size_t UnknownEnd(const Event* events, std::size_t i, std::size_t count) {
  std::size_t j = i + 2;
  if (events[i + 1].value == '[')
    while (j < count && !events[j].isKey && events[j].value >= 0x20 && events[j].value < 0x40) ++j;
  if (j < count && !events[j].isKey && events[j].value >= 0x40 && events[j].value < 0x7F) ++j;
  return j;
}

// How far the events from an ESC agree with a status answer: 4 where
// they hold a whole one, the length where they are the start of one, 0
// where they are not.
std::size_t AnswerMatch(const Event* e, std::size_t length) {
  const std::size_t n = length < tty::reply::StatusLength ? length : tty::reply::StatusLength;
  char bytes[tty::reply::StatusLength] = {'\x1b'};
  for (std::size_t k = 1; k < n; ++k) {
    if (e[k].isKey || e[k].value > 0x7F) return 0;
    bytes[k] = static_cast<char>(e[k].value);
  }
  const tty::reply::Fit fit = tty::reply::Status(bytes, n);
  return fit == tty::reply::Fit::Whole     ? tty::reply::StatusLength
         : fit == tty::reply::Fit::Partial ? n
                                           : 0;
}

// The start of an escape sequence that the last burst was cut in, or the
// start of an answer that waits for its rest. Held (the second) it came
// alone, after ncurses' escape delay: it joins what comes next only where
// that makes an answer.
Event Pending[MaxPending];
std::size_t PendingCount;
bool PendingHeld;

bool MapKey(int code, PcKey& key) {
  const Learned* begin = KeyMap;
  const Learned* end = begin + LearnedCount;
  const Learned* it =
      std::lower_bound(begin, end, code, [](const Learned& l, int c) { return l.code < c; });
  if (it == end || it->code != code) return false;
  key = it->key;
  return true;
}

}  // namespace

void SetKeyModes(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON);
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  // Ctrl-C and Ctrl-Z have the line discipline drop the input it holds
  // (ncurses' intrflush(FALSE) keeps it): what the input holds after them
  // was typed after the key, the shell's.
  t.c_lflag &= ~static_cast<tcflag_t>(NOFLSH);
  tcsetattr(fd, TCSANOW, &t);
}

void SetModes(int fd) {
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(EscapeDelayMs);
  typeahead(-1);
  SetKeyModes(fd);
}

void Define() {
  LearnedCount = 0;
  PendingCount = 0;
  PendingHeld = false;
  LearnCurses();
  LearnXterm();
  std::sort(KeyMap, KeyMap + LearnedCount,
            [](const Learned& a, const Learned& b) { return a.code < b.code; });
}

std::size_t ReadEvents(Event* events, std::size_t capacity, bool* resized) {
  std::size_t n = 0;
  *resized = false;
  while (n < capacity) {
    wint_t ch;
    const int r = wget_wch(stdscr, &ch);
    if (r == ERR) break;
    if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
      *resized = true;
      continue;
    }
    events[n++] = {r == KEY_CODE_YES, static_cast<std::uint32_t>(ch)};
  }
  return n;
}

Decoded Decode(const Event* events, std::size_t count, PcKey* out, bool cut, bool answerDue) {
  std::size_t n = 0, i = 0, answers = 0;
  for (; i < count; ++i) {
    const Event& e = events[i];
    PcKey key;
    if (e.isKey) {
      if (MapKey(static_cast<int>(e.value), key)) out[n++] = key;
      continue;
    }
    if (e.value != 0x1B) {
      if (CharKey(e.value, key)) out[n++] = key;
      continue;
    }
    const std::size_t match = AnswerMatch(events + i, count - i);
    if (match == 4) {
      ++answers;
      i += 3;
      continue;
    }
    // The rest of it may be in the next burst, or come later.
    if (cut && count - i <= MaxPending && Unfinished(events + i, count - i)) break;
    if (answerDue && match == count - i) break;
    if (i + 1 == count) {
      out[n++] = {false, 0x1B};
      continue;
    }
    // ESC with more in the same burst: a sequence ncurses did not know, or
    // Alt with a key.
    const Event& next = events[i + 1];
    if ((IsChar(next, '[') || IsChar(next, 'O')) && i + 2 < count && !events[i + 2].isKey) {
      // Swallowed whole rather than its bytes delivered.
      i = UnknownEnd(events, i, count) - 1;
      continue;
    }
    if (next.isKey) {
      // Alt with an extended key: its Alt form.
      PcKey plain;
      if (MapKey(static_cast<int>(next.value), plain) && plain.extended) {
        for (const Scans* s : {&Up, &Down, &Left, &Right, &Home, &End, &PgUp, &PgDn, &Ins, &Del})
          if (plain.code == s->plain) plain.code = s->alt;
        for (const Scans& s : FunctionKey)
          if (plain.code == s.plain) plain.code = s.alt;
        out[n++] = plain;
        ++i;
        continue;
      }
    } else {
      const int scan = AltScan(next.value);
      if (scan >= 0) {
        out[n++] = {true, static_cast<std::uint8_t>(scan)};
        ++i;
        continue;
      }
    }
    out[n++] = {false, 0x1B};
  }
  return {n, i, answers};
}

BurstRead ReadBurst(PcKey* out, bool answerDue) {
  Event events[MaxPending + Burst];
  std::copy(Pending, Pending + PendingCount, events);
  BurstRead result{};
  const std::size_t read = ReadEvents(events + PendingCount, Burst, &result.resized);
  result.events = read;
  const std::size_t count = PendingCount + read;
  std::size_t from = 0;
  // What waited for the rest of an answer and got something else, or no
  // longer waits for one, stands alone: ESC is the ESC key, as it was when
  // it came.
  const std::size_t match = PendingHeld ? AnswerMatch(events, count) : 0;
  if (PendingHeld && (match == 0 || (match < 4 && !answerDue))) {
    const Decoded alone = Decode(events, PendingCount, out, false);
    result.keys = alone.keys;
    from = PendingCount;
  }
  // ncurses gives an ESC only once a byte has come that cannot go on with
  // a sequence it knows, or once its escape delay has passed without one:
  // where the read after a cut burst finds nothing, what that burst left
  // stands alone, and its ESC is the ESC key.
  result.more = read == Burst;
  const Decoded decoded =
      Decode(events + from, count - from, out + result.keys, result.more, answerDue);
  result.keys += decoded.keys;
  result.answers = decoded.answers;
  const std::size_t used = from + decoded.used;
  PendingCount = count - used;
  PendingHeld = PendingCount > 0 && !result.more;
  std::copy(events + used, events + count, Pending);
  return result;
}

bool HoldingForAnswer() { return PendingHeld; }

}  // namespace console::keys
