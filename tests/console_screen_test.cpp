// The screen model, keyboard buffer and Ctrl-Break on the headless console.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "console/headless.h"

namespace {

using namespace console;
namespace hl = console::headless;

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The headless console is reached through free functions, so its screen, keys and hooks are
    // shared by all tests in the process. Without this reset, one test's OnWait script or leftover
    // keys would reach the next.
    hl::Reset();
    SetTextMode(Mode80);
  }
  // Screen columns count from 1 and string offsets from 0, hence column - 1: Text(79, 1, 2) takes
  // offsets 78 and 79. Near the right edge substr returns fewer characters, and it throws if
  // column - 1 exceeds the row's length.
  static std::string Text(int column, int row, int length) {
    return hl::RowText(row).substr(column - 1, length);
  }
  static void Fill(char ch) {
    const std::string row(80, ch);
    // Stops at row 24, because a character in the bottom right cell scrolls the window and would
    // move every row just filled. Row 25 stays as it was. Needs the whole 80-column screen as its
    // window.
    for (int r = 1; r <= 24; ++r) {
      MoveCursor(1, r);
      WriteText(row);
    }
  }
};

TEST_F(Screen, StartsAsEightyColumnsOfLightGreyOnBlack) {
  // Undoes the SetTextMode of SetUp, so the checks see the console's state before a mode is set.
  hl::Reset();
  WriteText("A");
  EXPECT_EQ(hl::Columns(), 80);
  EXPECT_EQ(hl::CharAt(1, 1), 'A');
  // The high digit of an attribute is the background and the low digit the foreground: 0x07 is
  // colour 7 on 0.
  EXPECT_EQ(hl::AttrAt(1, 1), 0x07);
  EXPECT_EQ(hl::AttrAt(80, 25), 0x07);
  EXPECT_TRUE(hl::CursorVisible());
}

TEST_F(Screen, WrapsAfterTheWindowsLastColumn) {
  MoveCursor(79, 1);
  WriteText("abc");
  EXPECT_EQ(Text(79, 1, 2), "ab");
  EXPECT_EQ(hl::CharAt(1, 2), 'c');
  EXPECT_EQ(hl::CursorColumn(), 2);
  EXPECT_EQ(hl::CursorRow(), 2);

  // Five columns wide, 10 to 14. SetWindow also puts the cursor in the window's top left cell, so
  // the text starts at column 10 of row 3 without a MoveCursor.
  SetWindow(10, 3, 14, 6);
  WriteText("1234567");
  EXPECT_EQ(Text(10, 3, 5), "12345");
  EXPECT_EQ(Text(10, 4, 2), "67");
  EXPECT_EQ(hl::CharAt(15, 3), ' ');
}

TEST_F(Screen, ScrollsOnlyTheWindow) {
  Fill('x');
  SetWindow(10, 5, 20, 7);
  SetBackground(1);
  for (const char* line : {"one", "two", "three", "four"}) {
    WriteText(line);
    WriteLine();
  }
  // Four lines and a line end in three rows: two scrolls.
  EXPECT_EQ(Text(10, 5, 11), "threexxxxxx");
  // "four" went onto a row that the first scroll had blanked, so spaces follow it. "three" was
  // written over the original fill and still has its x's behind it.
  EXPECT_EQ(Text(10, 6, 11), "four       ");
  EXPECT_EQ(Text(10, 7, 11), std::string(11, ' '));
  // The row a scroll opens takes the current background, not the start-up one.
  EXPECT_EQ(hl::BackgroundAt(10, 7), 1);
  EXPECT_EQ(hl::CursorColumn(), 10);
  EXPECT_EQ(hl::CursorRow(), 7);
  // Around the window nothing moved.
  EXPECT_EQ(Text(9, 5, 1), "x");
  EXPECT_EQ(Text(21, 6, 1), "x");
  EXPECT_EQ(Text(10, 4, 11), std::string(11, 'x'));
  EXPECT_EQ(Text(10, 8, 11), std::string(11, 'x'));
}

TEST_F(Screen, ACharacterInTheBottomRightCellScrollsAtOnce) {
  MoveCursor(1, 1);
  WriteText("top");
  // The cursor has to go on to a row that does not exist, so the scroll comes with this character
  // and does not wait for the next one. "Z" is then found in row 24.
  MoveCursor(80, 25);
  WriteText("Z");
  EXPECT_EQ(hl::CharAt(80, 24), 'Z');
  EXPECT_EQ(hl::RowTrimmed(25), "");
  EXPECT_EQ(hl::RowTrimmed(1), "");  // "top" scrolled off
  EXPECT_EQ(hl::CursorColumn(), 1);
  EXPECT_EQ(hl::CursorRow(), 25);
}

TEST_F(Screen, InvalidWindowsAreIgnored) {
  struct Case {
    TextMode mode;
    int left, top, right, bottom;
  };
  // One broken bound or order at a time: left 0, top 0, right before left, bottom above top, one
  // column or row too many, column 41 in a 40-column mode, and a negative left.
  const Case cases[] = {
      {Mode80, 0, 1, 80, 25}, {Mode80, 1, 0, 80, 25}, {Mode80, 2, 1, 1, 25},
      {Mode80, 1, 5, 80, 4},  {Mode80, 1, 1, 81, 25}, {Mode80, 1, 1, 80, 26},
      {Mode40, 1, 1, 41, 25}, {Mode80, -5, 1, 3, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    // Must come before SetWindow: setting a mode restores the whole-screen window and decides how
    // many columns a window may span.
    SetTextMode(c.mode);
    SetWindow(2, 2, 10, 10);
    MoveCursor(3, 3);
    SetWindow(c.left, c.top, c.right, c.bottom);
    // Window column 3 in a window starting at screen column 2 is 2 + 3 - 1 = 4. An accepted window
    // would have moved the cursor to its own corner.
    EXPECT_EQ(hl::CursorColumn(), 4);  // cursor not moved: window unchanged
    EXPECT_EQ(hl::CursorRow(), 4);
    MoveCursor(1, 1);
    EXPECT_EQ(hl::CursorColumn(), 2);
  }
}

TEST_F(Screen, ValidWindowMovesTheCursorAndErasesNothing) {
  Fill('x');
  SetWindow(1, 4, 80, 25);
  EXPECT_EQ(hl::CursorColumn(), 1);
  EXPECT_EQ(hl::CursorRow(), 4);
  EXPECT_EQ(hl::CharAt(1, 4), 'x');
  SetWindow(80, 25, 80, 25);  // a single cell is a window
  EXPECT_EQ(hl::CursorColumn(), 80);
  EXPECT_EQ(hl::CursorRow(), 25);
}

TEST_F(Screen, MoveCursorIsRelativeToTheWindowAndIgnoredOutsideIt) {
  SetWindow(10, 5, 20, 7);
  struct Case {
    int column, row;
    int wantColumn, wantRow;  // screen position afterwards
  };
  // The window is 11 columns by 3 rows, so (11, 3) is its last cell and 12 or 4 is just outside.
  // (5, 2) lands on 10 + 5 - 1 = 14 and 5 + 2 - 1 = 6.
  const Case cases[] = {
      {11, 3, 20, 7}, {1, 1, 10, 5}, {0, 1, 10, 5},   {1, 0, 10, 5},
      {12, 1, 10, 5}, {1, 4, 10, 5}, {-1, -1, 10, 5}, {5, 2, 14, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    // Starts each case from the window's corner, so an ignored move shows as 10, 5 whatever the
    // case before did.
    MoveCursor(1, 1);
    MoveCursor(c.column, c.row);
    EXPECT_EQ(hl::CursorColumn(), c.wantColumn);
    EXPECT_EQ(hl::CursorRow(), c.wantRow);
  }
}

TEST_F(Screen, FortyColumnMode) {
  SetTextMode(Mode40);
  EXPECT_EQ(hl::Columns(), 40);
  MoveCursor(40, 1);
  EXPECT_EQ(hl::CursorColumn(), 40);
  MoveCursor(41, 1);  // does nothing
  EXPECT_EQ(hl::CursorColumn(), 40);
  WriteText("ab");  // wraps after column 40
  EXPECT_EQ(hl::CharAt(40, 1), 'a');
  EXPECT_EQ(hl::CharAt(1, 2), 'b');
}

TEST_F(Screen, ClearScreenBlanksTheWindowInTheCurrentColours) {
  Fill('x');
  SetWindow(5, 5, 10, 6);
  SetTextColor(14);
  SetBackground(1);
  // Away from the corner, so that the cursor checks at the end prove ClearScreen moved it back.
  MoveCursor(3, 2);
  ClearScreen();
  EXPECT_EQ(Text(5, 5, 6), "      ");
  EXPECT_EQ(Text(5, 6, 6), "      ");
  // Background 1 and foreground 14 give 0x1E; blanked cells take both colours although they hold
  // only spaces.
  EXPECT_EQ(hl::AttrAt(5, 5), 0x1E);
  EXPECT_EQ(hl::AttrAt(10, 6), 0x1E);
  EXPECT_EQ(Text(4, 5, 1), "x");
  EXPECT_EQ(Text(11, 6, 1), "x");
  EXPECT_EQ(Text(5, 7, 6), "xxxxxx");
  EXPECT_EQ(hl::AttrAt(5, 7), 0x07);
  EXPECT_EQ(hl::CursorColumn(), 5);
  EXPECT_EQ(hl::CursorRow(), 5);
}

TEST_F(Screen, SetTextModeResetsEverything) {
  Fill('x');
  SetWindow(5, 5, 10, 6);
  SetTextColor(12);
  SetBackground(3);
  SetCursorShape(0x20, 0);
  SetTextMode(Mode40);
  EXPECT_EQ(hl::Columns(), 40);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(hl::RowText(r), std::string(40, ' '));
  EXPECT_EQ(hl::AttrAt(1, 1), 0x07);
  EXPECT_EQ(hl::CursorColumn(), 1);
  EXPECT_EQ(hl::CursorRow(), 1);
  EXPECT_TRUE(hl::CursorVisible());
  // The attribute check above saw a cell blanked by the mode change; this one shows that newly
  // written text has the start-up colours too.
  WriteText("c");  // start-up colours, whole-screen window
  EXPECT_EQ(hl::AttrAt(1, 1), 0x07);
  // With the old window of 6 by 2 cells still in force this move would be ignored.
  MoveCursor(40, 25);
  EXPECT_EQ(hl::CursorColumn(), 40);
  EXPECT_EQ(hl::CursorRow(), 25);
}

TEST_F(Screen, ColoursAreKeptSeparately) {
  struct Case {
    // A colour of -1 means the case does not set it.
    int fg, bg, attr;
  };
  // Applied in order; each keeps what the other set.
  const Case cases[] = {{12, -1, 0x0C}, {-1, 1, 0x1C}, {3, -1, 0x13},
                        {-1, 0, 0x03},  {15, 7, 0x7F}, {16 + 2, 8 + 4, 0x42}};
  // The first three cases go 0x0C, 0x1C, 0x13: each call replaces one digit. In the last, 18 keeps
  // its low four bits, 2, and 12 its low three, 4, which gives 0x42.
  for (const Case& c : cases) {
    if (c.fg >= 0) SetTextColor(c.fg);
    if (c.bg >= 0) SetBackground(c.bg);
    MoveCursor(1, 1);
    WriteText("#");
    EXPECT_EQ(hl::AttrAt(1, 1), c.attr) << c.fg << "/" << c.bg;
  }
}

TEST_F(Screen, CursorShape) {
  SetCursorShape(0x20, 0);
  EXPECT_FALSE(hl::CursorVisible());
  SetCursorShape(11, 12);
  EXPECT_TRUE(hl::CursorVisible());
}

TEST_F(Screen, EveryByteIsAGlyph) {
  // 0x0A and 0x0D take a cell each like any other byte and do not move to another line; WriteLine
  // does that. Five bytes therefore leave the cursor in column 6.
  WriteText(std::string_view("\x01\x0A\x0D\xC9\xFF", 5));
  const unsigned char want[] = {0x01, 0x0A, 0x0D, 0xC9, 0xFF};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hl::CharAt(1 + i, 1), want[i]);
  EXPECT_EQ(hl::CursorColumn(), 6);
}

class Keyboard : public Screen {};

TEST_F(Keyboard, KeyWaitingConsumesNothing) {
  EXPECT_FALSE(KeyWaiting());
  hl::TypeKeys({'a', 'b'});
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 'b');
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(Keyboard, ExtendedKeyGivesZeroThenItsScanCode) {
  hl::TypeExtended(72);
  EXPECT_EQ(ReadKeyCode(), 0);
  // The scan code stays in the buffer as a read of its own, so a caller that gets 0 must read once
  // more or take 72 for an ordinary key.
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 72);
}

TEST_F(Keyboard, BufferDropsWhatDoesNotFit) {
  for (int i = 0; i < 70; ++i) hl::TypeKeys({static_cast<std::uint8_t>('0' + i % 10)});
  int count = 0;
  // KeyWaiting has to guard each read: ReadKeyCode on an empty buffer would wait. Of the 70 keys
  // typed, 64 come out.
  while (KeyWaiting()) {
    ReadKeyCode();
    ++count;
  }
  EXPECT_EQ(count, 64);
}

TEST_F(Keyboard, AnExtendedKeyGoesInWholeOrNotAtAll) {
  struct Case {
    int plainBefore;
    bool fits;
  } cases[] = {{61, true}, {62, true}, {63, false}, {64, false}};
  for (const Case& c : cases) {
    hl::Reset();
    for (int i = 0; i < c.plainBefore; ++i) hl::TypeKeys({'k'});
    hl::TypeExtended(72);
    int count = 0, last = -1;
    while (KeyWaiting()) {
      last = ReadKeyCode();
      ++count;
    }
    EXPECT_EQ(count, c.plainBefore + (c.fits ? 2 : 0)) << c.plainBefore << " plain keys before";
    EXPECT_EQ(last, c.fits ? 72 : 'k') << c.plainBefore << " plain keys before";
  }
}

TEST_F(Keyboard, ReadKeyCodeWaitsForTheScript) {
  // The hook runs when a read finds the buffer empty, with the number of the wait counted from 1.
  // Typing from inside it is what ends the wait.
  hl::OnWait([](long wait) {
    if (wait == 1) hl::TypeKeys({'q'});
  });
  EXPECT_EQ(ReadKeyCode(), 'q');
}

TEST_F(Keyboard, KeyWaitingSeesKeysTypedWhileItPolls) {
  // The hook runs before KeyWaiting decides, so the key typed at the third look already makes that
  // same call true.
  hl::OnKeyPoll([](long look) {
    if (look == 3) hl::TypeKeys({'k'});
  });
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 'k');
}

TEST_F(Keyboard, WaitKeyLeavesTheKey) {
  hl::OnWait([](long) { hl::TypeKeys({27}); });
  WaitKey();
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyCode(), 27);
}

TEST_F(Keyboard, AWaitNoKeyWillEndIsReportedAsBlocked) {
  // No OnWait hook is set, so nothing can supply a key. Run then returns Blocked instead of
  // hanging the test.
  EXPECT_EQ(hl::Run([] { ReadKeyCode(); }), hl::Blocked);
  EXPECT_EQ(hl::Run([] { WaitKey(); }), hl::Blocked);
}

class Break : public Screen {};

TEST_F(Break, ActsAtTheEndOfWritesAndKeyReadsOnly) {
  struct Case {
    const char* name;
    std::function<void()> call;
    bool acts;
  };
  const Case cases[] = {
      {"WriteText", [] { WriteText("ab"); }, true},
      {"WriteInt", [] { WriteInt(12, 0); }, true},
      {"WriteReal", [] { WriteReal(1.5, 0, 1); }, true},
      {"WriteLine", [] { WriteLine(); }, true},
      {"ReadKeyCode", [] { ReadKeyCode(); }, true},
      {"MoveCursor", [] { MoveCursor(5, 5); }, false},
      {"ClearScreen", [] { ClearScreen(); }, false},
      {"SetTextColor", [] { SetTextColor(4); }, false},
      {"SetWindow", [] { SetWindow(1, 1, 80, 25); }, false},
      {"DelayMs", [] { DelayMs(5); }, false},
      {"KeyWaiting", [] { EXPECT_TRUE(KeyWaiting()); }, false},
      {"WaitKey", [] { WaitKey(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hl::Reset();
    SetTextMode(Mode80);
    const int code = hl::Run([&] {
      // No key is typed in these cases. KeyWaiting is still true and WaitKey still returns, so a
      // pending break counts as a waiting key without being acted on.
      hl::PressBreak();
      c.call();
      ExitProgram(7);
    });
    // ExitProgram(7) is reached only if the call returned; a break that acts ends the run inside
    // the call with 255.
    EXPECT_EQ(code, c.acts ? 255 : 7);
  }
}

TEST_F(Break, DropsWaitingKeysAndWritesCaretCAtTheCursor) {
  hl::TypeKeys({'x', 'y'});
  MoveCursor(1, 3);
  const int code = hl::Run([] {
    WriteText("Data");
    hl::PressBreak();
    // Typed after the break but before it acts, and dropped like the two earlier keys. The "!" is
    // still written in full, since the break acts at the end of the write.
    hl::TypeKeys({'z'});
    WriteText("!");
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(hl::RowTrimmed(3), "Data!^C");
  EXPECT_EQ(hl::CursorColumn(), 1);
  EXPECT_EQ(hl::CursorRow(), 4);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(Break, EndsAWaitingReadKeyCode) {
  hl::OnWait([](long) { hl::PressBreak(); });
  EXPECT_EQ(hl::Run([] { ReadKeyCode(); }), 255);
  EXPECT_EQ(hl::RowTrimmed(1), "^C");
}

TEST_F(Screen, ExitProgramHandsBackTheCode) {
  EXPECT_EQ(hl::Run([] { ExitProgram(3); }), 3);
  // A body that runs to its end gives Returned, which keeps it apart from a program that exits
  // with a code.
  EXPECT_EQ(hl::Run([] {}), hl::Returned);
}

TEST_F(Screen, DelaysAndClockComeFromTheScript) {
  DelayMs(50);
  // A delay of zero leaves no entry in Delays().
  DelayMs(0);
  DelayMs(7);
  EXPECT_EQ(hl::Delays(), (std::vector<long>{50, 7}));
  hl::SetClock(23, 59, 58, 99);
  std::uint16_t h, m, s, hs;
  GetTimeOfDay(h, m, s, hs);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(m, 59);
  EXPECT_EQ(s, 58);
  EXPECT_EQ(hs, 99);
}

}  // namespace
