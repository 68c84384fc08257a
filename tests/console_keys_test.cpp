// Terminal bytes to PC key codes, through ncurses on a pty as the programs
// read them, for the terminal types users run the programs in.
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/tty/keys.h"
#include "console/tty/reply.h"
#include "tests/support/pty_pair.h"

namespace {

using console::keys::PcKey;

PcKey Ch(std::uint8_t c) { return {false, c}; }
PcKey Ext(std::uint8_t scan) { return {true, scan}; }

class Pty {
 public:
  explicit Pty(const char* term) : pty_(24, 80) {
    std::setlocale(LC_CTYPE, "C.UTF-8");  // as the programs run
    if (!pty_.Ok()) return;
    in_ = fdopen(dup(pty_.Slave()), "r");
    out_ = fdopen(dup(pty_.Slave()), "w");
    screen_ = newterm(term, out_, in_);
    if (screen_ == nullptr) return;
    set_term(screen_);
    console::keys::SetModes(pty_.Slave());
    console::keys::Define();
  }
  ~Pty() {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
  }
  bool Ok() const { return screen_ != nullptr; }

  // Sends bytes as one write and decodes what ncurses makes of them, a
  // burst at a time as the programs read them, until a read finds nothing:
  // ncurses itself waits its escape delay where a sequence may go on. The
  // status answers among them are counted in answers.
  std::vector<PcKey> Type(const std::string& bytes, bool answerDue = false) {
    if (!Send(bytes)) return {};
    std::vector<PcKey> all;
    for (;;) {
      PcKey keys[console::keys::MaxKeys];
      const auto got = console::keys::ReadBurst(keys, answerDue);
      answers += got.answers;
      all.insert(all.end(), keys, keys + got.keys);
      if (got.events == 0 && !Unread()) return all;
    }
  }
  std::size_t answers = 0;

  // The events that ncurses makes of bytes sent as one write.
  std::vector<console::keys::Event> Events(const std::string& bytes) {
    if (!Send(bytes)) return {};
    std::vector<console::keys::Event> all;
    console::keys::Event events[64];
    bool resized;
    std::size_t n;
    while ((n = console::keys::ReadEvents(events, 64, &resized)) > 0 || Unread())
      all.insert(all.end(), events, events + n);
    return all;
  }

 private:
  // The write, and then a wait until the line discipline holds all of it
  // that it keeps (a pty passes it on in the kernel's own time): the reads
  // that follow find it whole, as a terminal's one write. The reads before
  // took all there was.
  bool Send(const std::string& bytes) {
    if (write(pty_.Master(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return false;
    const std::size_t kept = bytes.size() - SignalledUpTo(bytes);
    for (int tries = 0; tries < 5000; ++tries) {
      int held = 0;
      if (ioctl(pty_.Slave(), FIONREAD, &held) != 0) return false;
      if (static_cast<std::size_t>(held) >= kept) return kept == 0 || Readable();
      usleep(1000);
    }
    return false;
  }

  // Bytes are in the line discipline that a read has not taken. The count
  // can run ahead of what a read may take yet: then until it may.
  bool Unread() {
    int held = 0;
    if (ioctl(pty_.Slave(), FIONREAD, &held) != 0 || held == 0) return false;
    return Readable();
  }
  bool Readable() {
    pollfd in{pty_.Slave(), POLLIN, 0};
    return poll(&in, 1, 5000) == 1;
  }

  // A character that raises a signal is not kept, nor is what came before
  // it (the programs' modes have the line discipline drop its input then).
  std::size_t SignalledUpTo(const std::string& bytes) const {
    termios t;
    if (tcgetattr(pty_.Slave(), &t) != 0 || (t.c_lflag & ISIG) == 0) return 0;
    std::string signalling;
    for (const cc_t c : {t.c_cc[VINTR], t.c_cc[VQUIT], t.c_cc[VSUSP]})
      if (c != _POSIX_VDISABLE) signalling += static_cast<char>(c);
    const std::size_t last = bytes.find_last_of(signalling);
    return last == std::string::npos ? 0 : last + 1;
  }

  support::PtyPair pty_;  // first made, last gone
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  SCREEN* screen_ = nullptr;
};

struct KeyCase {
  const char* bytes;
  std::vector<PcKey> keys;
};

const KeyCase Cases[] = {
    {"a", {Ch('a')}},
    {"Vv", {Ch('V'), Ch('v')}},
    {"\r", {Ch(13)}},
    {"\x7f", {Ch(8)}},
    {"\x08", {Ch(8)}},
    {"\t", {Ch(9)}},
    {"\x01", {Ch(1)}},
    {"\x1a", {}},  // Ctrl-Z: the terminal's suspend character, no key
    {"\x13\x11\x1c", {Ch(19), Ch(17), Ch(28)}},
    {"\x1b", {Ch(27)}},
    {"\x1b\x1b", {Ch(27), Ch(27)}},
    {"\xc3\xa9", {Ch(0x82)}},  // é, CP437 0x82
    {"\xe2\x82\xac", {}},      // € has no CP437 code
    {"\x1b[A", {Ext(72)}},
    {"\x1bOB", {Ext(80)}},
    {"\x1b[1;5D", {Ext(115)}},
    {"\x1b[1;5C", {Ext(116)}},
    {"\x1b[1;3A", {Ext(152)}},
    {"\x1b[1;2A", {Ext(72)}},
    {"\x1b[2~", {Ext(82)}},
    {"\x1b[3~", {Ext(83)}},
    {"\x1b[5~", {Ext(73)}},
    {"\x1b[6~", {Ext(81)}},
    {"\x1b[6;5~", {Ext(118)}},
    {"\x1b[5;5~", {Ext(132)}},
    {"\x1b[2;5~", {Ext(146)}},
    {"\x1b[3;3~", {Ext(163)}},
    {"\x1b[1;5H", {Ext(119)}},
    {"\x1b[1;5F", {Ext(117)}},
    {"\x1bOP", {Ext(59)}},
    {"\x1b[1;2R", {Ext(86)}},  // Shift+F3
    {"\x1b[1;5P", {Ext(94)}},
    {"\x1b[1;3S", {Ext(107)}},
    {"\x1b[15~", {Ext(63)}},
    {"\x1b[21;2~", {Ext(93)}},
    {"\x1b[24~", {Ext(134)}},
    {"\x1b[23;2~", {Ext(135)}},
    {"\x1b[24;5~", {Ext(138)}},
    {"\x1b[24;3~", {Ext(140)}},
    // Ctrl+Shift+F1..F12 (modifier 6) are the PC's Ctrl+F1..F12.
    {"\x1b[1;6P", {Ext(94)}},
    {"\x1b[1;6S", {Ext(97)}},
    {"\x1b[15;6~", {Ext(98)}},
    {"\x1b[21;6~", {Ext(103)}},
    {"\x1b[23;6~", {Ext(137)}},
    {"\x1b[24;6~", {Ext(138)}},
    {"\x1b[Z", {Ext(15)}},
    {"\x1bv", {Ext(47)}},
    {"\x1bR", {Ext(19)}},
    {"\x1b"
     "1",
     {Ext(120)}},
    {"\x1b]", {Ext(27)}},      // Alt+]
    {"\x1b[", {Ext(26)}},      // Alt+[
    {"\x1b[99~x", {Ch('x')}},  // unknown sequences are swallowed whole
    {"\x1b[1;9Ay", {Ch('y')}},
    {"\x1b[200~", {}},
};

// Bytes as C escapes, for a trace.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (unsigned char b : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, b < 0x20 || b >= 0x7F ? "\\x%02x" : "%c", b);
    shown += hex;
  }
  return shown;
}

void ExpectKeys(const std::vector<PcKey>& got, const std::vector<PcKey>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].extended, want[i].extended) << i;
    EXPECT_EQ(got[i].code, want[i].code) << i;
  }
}

class Keys : public ::testing::TestWithParam<const char*> {};

TEST_P(Keys, DecodeAsThePcKeyboard) {
  Pty pty(GetParam());
  ASSERT_TRUE(pty.Ok()) << "no terminfo entry " << GetParam();
  for (const KeyCase& c : Cases) {
    SCOPED_TRACE(Shown(c.bytes));
    ExpectKeys(pty.Type(c.bytes), c.keys);
  }
}

// Sequences as they come in pieces: ESC prefixes for Alt, sequences that
// ncurses does not know, reports that terminals send unasked, pastes.
const KeyCase Pieces[] = {
    {"\x1b[A", {Ext(72)}},
    {"\x1b[1;5D", {Ext(115)}},
    {"\x1b[15;6~", {Ext(98)}},
    {"\x1bOP", {Ext(59)}},
    {"\x1b\x1b[A", {Ext(152)}},  // Alt+Up as ESC, then Up
    {"\x1bv", {Ext(47)}},
    {"\x1b[", {Ext(26)}},
    {"\x1bO", {Ext(24)}},  // Alt+O
    {"\x1b\x1b", {Ch(27), Ch(27)}},
    {"\x1b[99~x", {Ch('x')}},
    {"x\x1b[1;9Ay", {Ch('x'), Ch('y')}},
    {"\x1b[I\x1b[O", {}},  // focus in, focus out
    {"\x1b[200~ab\x1b[201~", {Ch('a'), Ch('b')}},
    {"\x1bOx", {}},
};

// ncurses hands on a known sequence as one key code, and the rest as
// characters: where a full burst stops anywhere in a sequence, it and the
// next burst together give the keys of the whole at once.
TEST(KeyDecoder, SequencesCutAtTheBurstBoundaryAtEveryEvent) {
  Pty pty("xterm-256color");
  ASSERT_TRUE(pty.Ok()) << "no terminfo entry xterm-256color";
  for (const KeyCase& c : Pieces) {
    SCOPED_TRACE(Shown(c.bytes));
    const auto events = pty.Events(c.bytes);
    ASSERT_FALSE(events.empty());
    ASSERT_LE(events.size(), 64u);
    for (std::size_t cut = 0; cut <= events.size(); ++cut) {
      SCOPED_TRACE(cut);
      PcKey keys[64];
      const auto first = console::keys::Decode(events.data(), cut, keys, true);
      ASSERT_LE(first.used, cut);
      const auto second = console::keys::Decode(
          events.data() + first.used, events.size() - first.used, keys + first.keys, false);
      EXPECT_EQ(second.used, events.size() - first.used);
      ExpectKeys({keys, keys + first.keys + second.keys}, c.keys);
    }
  }
}

// More in one write than a burst holds: pastes, floods of reports. Each
// burst boundary falls somewhere in a sequence; none of it is ESC.
TEST(KeyDecoder, FloodsLongerThanABurst) {
  Pty pty("xterm-256color");
  ASSERT_TRUE(pty.Ok()) << "no terminfo entry xterm-256color";
  const struct {
    const char *first, *each;  // first once, then each so many times
    int times;
    std::vector<PcKey> firstKeys, eachKeys;
  } floods[] = {
      {"", "\x1b[99~", 52, {}, {}},
      {"", "\x1b[I", 300, {}, {}},
      {"", "\x1b[M", 100, {}, {}},
      // One event ahead, so that the boundaries fall after an ESC.
      {"x", "\x1bv", 300, {Ch('x')}, {Ext(47)}},
      {"x", "\x1b\x1b[A", 300, {Ch('x')}, {Ext(152)}},
      {"", "\x1b[A", 300, {}, {Ext(72)}},
      // Status answers among keys: each burst boundary falls somewhere in
      // one, and none of it is a key.
      {"", "\x1b[0n", 300, {}, {}},
      {"x", "v\x1b[0n", 300, {Ch('x')}, {Ch('v')}},
  };
  for (const auto& f : floods) {
    SCOPED_TRACE(Shown(f.first) + " then " + std::to_string(f.times) + " x " + Shown(f.each));
    std::string bytes = f.first;
    std::vector<PcKey> want = f.firstKeys;
    for (int i = 0; i < f.times; ++i) {
      bytes += f.each;
      want.insert(want.end(), f.eachKeys.begin(), f.eachKeys.end());
    }
    pty.answers = 0;
    ExpectKeys(pty.Type(bytes), want);
    EXPECT_EQ(pty.answers, std::strstr(f.each, "\x1b[0n") ? std::size_t(f.times) : 0u);
  }
}

// The terminal's answers to the status request after a frame, as they
// come: whole or in pieces that arrive apart in time (each after ncurses'
// escape delay), among keys. While an answer is due its start waits for
// the rest; once none is, what waited is the keys it is.
TEST(KeyDecoder, StatusAnswersWholeAndInPiecesNeverKeys) {
  Pty pty("xterm-256color");
  ASSERT_TRUE(pty.Ok()) << "no terminfo entry xterm-256color";
  const struct {
    std::vector<std::string> pieces;
    std::vector<PcKey> keys;
    std::size_t answers;
  } cases[] = {
      {{"\x1b[0n"}, {}, 1},
      {{"\x1b[3n"}, {}, 1},  // a terminal in trouble
      {{"a\x1b[0nb"}, {Ch('a'), Ch('b')}, 1},
      {{"\x1b\x1b[0n"}, {Ch(27)}, 1},
      {{"\x1b[0n\x1b"}, {Ch(27)}, 1},
      {{"\x1b", "[0n"}, {}, 1},
      {{"\x1b[", "0n"}, {}, 1},
      {{"\x1b[0", "n"}, {}, 1},
      {{"\x1b", "[", "3", "n"}, {}, 1},
      {{"\x1b", "\x1b[0n"}, {Ch(27)}, 1},     // the ESC key, then the answer
      {{"\x1b", "v"}, {Ch(27), Ch('v')}, 0},  // apart in time: not Alt+V
      {{"\x1b"}, {Ch(27)}, 0},                // no answer came: the ESC key
      {{"\x1b[", "A"}, {Ext(26), Ch('A')}, 0},
      {{"\x1b[3~"}, {Ext(83)}, 0},  // Delete, whole, is still Delete
      {{"\x1b[0n", "\x1b[0n", "x"}, {Ch('x')}, 2},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& piece : c.pieces) shown += Shown(piece) + " | ";
    SCOPED_TRACE(shown);
    pty.answers = 0;
    std::vector<PcKey> keys;
    for (const auto& piece : c.pieces) {
      const auto got = pty.Type(piece, true);
      keys.insert(keys.end(), got.begin(), got.end());
    }
    const auto rest = pty.Type("", false);  // no answer due any more
    keys.insert(keys.end(), rest.begin(), rest.end());
    ExpectKeys(keys, c.keys);
    EXPECT_EQ(pty.answers, c.answers);
  }
}

// The Linux text console's own function-key strings (its default keymap).
TEST(LinuxConsoleKeys, ShiftedFunctionKeysAsItsKeymapSendsThem) {
  Pty pty("linux");
  ASSERT_TRUE(pty.Ok()) << "no terminfo entry linux";
  const KeyCase cases[] = {
      {"\x1b[[A", {Ext(59)}},    // F1
      {"\x1b[[E", {Ext(63)}},    // F5
      {"\x1b[17~", {Ext(64)}},   // F6
      {"\x1b[23~", {Ext(133)}},  // F11, also Shift+F1
      {"\x1b[24~", {Ext(134)}},  // F12, also Shift+F2
      {"\x1b[25~", {Ext(86)}},   // Shift+F3: the meter's range key
      {"\x1b[29~", {Ext(89)}},   // Shift+F6
      {"\x1b[34~", {Ext(93)}},   // Shift+F10
      {"\x1b[A", {Ext(72)}},    {"\x1b[6~", {Ext(81)}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    const auto got = pty.Type(c.bytes);
    ASSERT_EQ(got.size(), c.keys.size());
    EXPECT_EQ(got[0], c.keys[0]) << int(got[0].code);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, Keys,
                         // vt100, vt220 and ansi send ^H for Backspace (kbs), so a
                         // terminal that sends DEL reaches the decoder raw.
                         ::testing::Values("xterm-256color", "xterm", "screen", "tmux-256color",
                                           "linux", "vt100", "vt220", "ansi"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace

// The one parser of the terminal's replies, as the key decoder and the
// restore both ask it: whole, the start of one, or none.
TEST(TerminalReplies, StatusAndPositionWholeStartedOrNot) {
  using console::tty::reply::Fit;
  struct Case {
    const char* bytes;
    std::size_t from;  // status: the answer's byte the bytes start at
    Fit status, position;
  } cases[] = {
      {"\x1b[0n", 0, Fit::Whole, Fit::No},
      {"\x1b[3n", 0, Fit::Whole, Fit::No},
      {"\x1b[5n", 0, Fit::No, Fit::No},  // the request, not an answer
      {"\x1b", 0, Fit::Partial, Fit::Partial},
      {"\x1b[", 0, Fit::Partial, Fit::Partial},
      {"\x1b[0", 0, Fit::Partial, Fit::Partial},
      {"[0n", 1, Fit::Whole, Fit::No},  // an answer's rest
      {"n", 3, Fit::Whole, Fit::No},
      {"0n", 3, Fit::No, Fit::No},  // longer than the rest can be
      {"\x1b[0nx", 0, Fit::No, Fit::No},
      {"\x1b[24;80R", 0, Fit::No, Fit::Whole},
      {"\x1b[1;2R", 0, Fit::No, Fit::Whole},  // Shift-F3 looks the same
      {"\x1b[24;8", 0, Fit::No, Fit::Partial},
      {"\x1b[24", 0, Fit::No, Fit::Partial},
      {"\x1b[;80R", 0, Fit::No, Fit::No},
      {"\x1b[24R", 0, Fit::No, Fit::No},
      {"\x1b[1;2;3R", 0, Fit::No, Fit::No},
      {"\x1b[24;80Rx", 0, Fit::No, Fit::No},
      {"x", 0, Fit::No, Fit::No},
  };
  for (const Case& c : cases) {
    const std::size_t length = std::strlen(c.bytes);
    EXPECT_EQ(console::tty::reply::Status(c.bytes, length, c.from), c.status) << c.bytes + 1;
    if (c.from == 0) {
      EXPECT_EQ(console::tty::reply::Position(c.bytes, length), c.position) << c.bytes + 1;
    }
  }
}

// What else a terminal may send while the restore takes its answers: a
// control sequence whole or begun, and whether it has a report's form.
TEST(TerminalReplies, ControlSequencesAndReportsOfOtherKinds) {
  using console::tty::reply::Fit;
  struct Case {
    const char* bytes;
    Fit control;
    bool report;
  } cases[] = {
      {"\x1b", Fit::Partial, false},
      {"\x1b[", Fit::Partial, false},
      {"\x1b[?62;22", Fit::Partial, false},
      {"\x1b[?62;22c", Fit::Whole, true},  // attributes
      {"\x1b[12;R", Fit::Whole, true},     // a malformed position
      {"\x1b[0x", Fit::Whole, true},       // parameters
      {"\x1b[0n", Fit::Whole, true},
      {"\x1b[1;2R", Fit::Whole, true},  // Shift-F3 shares the form
      {"\x1b[A", Fit::Whole, false},    // Up
      {"\x1b[3~", Fit::Whole, false},   // Delete
      {"\x1b[Ax", Fit::No, false},
      {"\x1bOA", Fit::No, false},
      {"x", Fit::No, false},
      {"\x1b[1\x1b", Fit::No, false},
  };
  for (const Case& c : cases) {
    const std::size_t length = std::strlen(c.bytes);
    EXPECT_EQ(console::tty::reply::Control(c.bytes, length), c.control) << c.bytes + 1;
    EXPECT_EQ(console::tty::reply::ReportShaped(c.bytes, length), c.report) << c.bytes + 1;
  }
}
