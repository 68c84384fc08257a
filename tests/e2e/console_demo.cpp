// Draws known text, colours and box characters, then shows each key code
// it reads until ESC. The terminal tests look at it through tmux. With the
// argument "busy" it first sets its mode and writes a line, then works for
// three seconds without a console call, as devtest searching a port does.
#include <chrono>
#include <cstdint>
#include <cstring>

#include "console/console.h"

using namespace console;

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "busy") == 0) {
    // As devtest begins its search.
    SetTextMode(Mode80);
    ClearScreen();
    SetTextColor(7);
    WriteText("Busy for a while...");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
    }
    WriteText(" done");
  }
  SetTextMode(Mode80);
  SetTextColor(10);
  WriteText("QJX console check");
  SetTextColor(15);
  MoveCursor(3, 3);
  WriteText("\xC9\xCD\xCD\xCD\xBB");
  MoveCursor(3, 4);
  WriteText("\xBA A \xBA");
  MoveCursor(3, 5);
  WriteText("\xC8\xCD\xCD\xCD\xBC");
  MoveCursor(1, 8);
  SetTextColor(12);
  SetBackground(1);
  WriteText("Red on blue");
  SetBackground(0);
  SetTextColor(7);
  MoveCursor(1, 9);
  WriteText("\x01\x03\xB0\xDB\x82");
  MoveCursor(1, 10);
  WriteReal(-2.34375, 0, 4);
  MoveCursor(1, 25);
  WriteText("bottom");
  for (;;) {
    const std::uint8_t code = ReadKeyCode();
    if (code == 27) ExitProgram(0);
    MoveCursor(1, 12);
    WriteText("Key:");
    if (code == 0) {
      WriteText(" 0");
      WriteInt(ReadKeyCode(), 4);
    } else {
      WriteInt(code, 4);
    }
    WriteText("        ");
  }
}
