// The screen left on the terminal at the end, as the bytes that go out:
// each case a screen and a way of writing it, and the text it must make.
#include <gtest/gtest.h>

#include <string>

#include "console/tty/final_screen.h"

namespace {

using console::internal::Cell;
using console::internal::ScreenState;
using console::tty::final::Format;
using console::tty::final::Look;

// Rows given as text, in one attribute each, over a blank 80-column screen.
struct Put {
  int row, column;
  const char* text;
  std::uint8_t attr;
};

ScreenState ScreenWith(std::initializer_list<Put> puts) {
  ScreenState screen{};
  screen.columns = 80;
  for (auto& row : screen.cells)
    for (Cell& cell : row) cell = {' ', 0x07};
  for (const Put& p : puts)
    for (int i = 0; p.text[i] != '\0'; ++i)
      screen.cells[p.row][p.column + i] = {static_cast<std::uint8_t>(p.text[i]), p.attr};
  return screen;
}

// A terminal of 3 columns and 3 lines in colours.
constexpr Look Small{.colors = true, .ascii = false, .over = false, .lines = 3, .columns = 3};
constexpr Look Colours{.colors = true, .ascii = false, .over = false, .lines = 30, .columns = 100};

struct Case {
  const char* name;
  ScreenState screen;
  Look look;
  std::string text;
  bool lineLeftOpen;
};

const std::string Grey = "\x1b[0;37;40m", Reset = "\x1b[0m";

TEST(FinalScreen, TheRowsThatShowInThePcsColoursToTheEdge) {
  Look mono = Colours;
  mono.colors = false;
  Look ascii = Small;
  ascii.ascii = true;
  Look over = Small;
  over.over = true;
  over.eraseLine = "<el>";
  over.eraseLineLength = 4;
  over.eraseBelow = "<ed>";
  over.eraseBelowLength = 4;
  const Case cases[] = {
      {"a blank screen leaves nothing", ScreenWith({}), Small, "", false},
      {"grey text and its blanks to the area's edge", ScreenWith({{0, 0, "Hi", 0x07}}), Small,
       Grey + "Hi " + Reset + "\r\n", false},
      {"to the screen's width on a wider terminal", ScreenWith({{0, 0, "x", 0x07}}), Colours,
       Grey + "x" + std::string(79, ' ') + Reset + "\r\n", false},
      {"text on the terminal's last line: shown, that line kept, its blanks cut",
       ScreenWith({{2, 0, "en", 0x07}}), Small,
       Grey + "   " + Reset + "\r\n" + Grey + "   " + Reset + "\r\n" + Grey + "en" + Reset, true},
      // Bright red (PC 12) on blue (PC 1): ANSI 91 on 44; one SGR a run.
      {"colours change where the attribute does",
       ScreenWith({{0, 0, "ab", 0x1C}, {0, 2, "c", 0x07}}), Small,
       "\x1b[0;91;44mab" + Grey + "c" + Reset + "\r\n", false},
      {"a blank with a background shows, and the rows above it", ScreenWith({{1, 1, " ", 0x70}}),
       Small,
       Grey + "   " + Reset + "\r\n" + Grey + " \x1b[0;30;47m " + Grey + " " + Reset + "\r\n",
       false},
      {"line drawing in UTF-8", ScreenWith({{0, 0, "\xC9\xCD\xBB", 0x07}}), Small,
       Grey + "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97" + Reset + "\r\n", false},
      {"line drawing in ASCII where the locale is not UTF-8",
       ScreenWith({{0, 0, "\xC9\xCD\xBA", 0x07}}), ascii, Grey + "+-|" + Reset + "\r\n", false},
      {"over the program's own screen: each row erased, and below", ScreenWith({{1, 0, "z", 0x07}}),
       over, Grey + "   " + Reset + "<el>\r\n" + Grey + "z  " + Reset + "<el>\r\n<ed>", false},
      {"text beyond a narrower terminal's width goes out all the same",
       ScreenWith({{0, 0, "abcd", 0x07}}), Small, Grey + "abcd" + Reset + "\r\n", false},
      {"without colours: bright bold, a colour underlined, a background reversed",
       ScreenWith({{0, 0, "B", 0x0F}, {0, 1, "r", 0x04}, {0, 2, "v", 0x70}}), mono,
       "\x1b[0;1mB\x1b[0;4mr\x1b[0;7mv" + Reset + "\r\n", false},
      {"without colours: the rows down to the last that shows, blanks cut",
       ScreenWith({{2, 1, "x", 0x07}}), mono, "\r\n\r\n\x1b[0m x" + Reset + "\r\n", false},
  };
  for (const Case& c : cases) {
    char text[1 << 16];
    const auto made = Format(c.screen, c.look, text, sizeof text);
    EXPECT_EQ(std::string(text, made.length), c.text) << c.name;
    EXPECT_EQ(made.lineLeftOpen, c.lineLeftOpen) << c.name;
  }
}

TEST(FinalScreen, AFullScreenCutToTheRoomGiven) {
  ScreenState screen = ScreenWith({});
  for (int r = 0; r < console::ScreenRows; ++r)
    for (int c = 0; c < 80; ++c) screen.cells[r][c] = {0xDB, static_cast<std::uint8_t>(r + c)};
  for (std::size_t room :
       {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{200}, std::size_t{4096}}) {
    std::string text(room + 16, '\x55');
    const auto made = Format(screen, Colours, text.data(), room);
    EXPECT_LE(made.length, room) << room;
    EXPECT_EQ(text.substr(room), std::string(16, '\x55')) << "written past the room: " << room;
  }
}

}  // namespace
