// Any sequence of console operations with any arguments on the headless
// console: windows, colours and positions out of range included. The
// screen model must stay consistent and never write outside its cells
// (the sanitizers see any such write).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "console/internal.h"

namespace {

// Deals the fuzz data out as arguments. Past the end Byte gives 0, so an operation cut short still
// runs, with zeros.
struct Input {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  bool Empty() const { return at >= size; }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  // A first byte below 0x80 gives -16 to 111, which reaches past both edges of an 80x25 screen:
  // 0x50 gives 64.
  int Int() {  // small values most of the time, any 16-bit value at times
    const std::uint8_t b = Byte();
    if (b & 0x80) return static_cast<std::int16_t>(Byte() | Byte() << 8);
    return static_cast<int>(b) - 16;
  }
};

// Window and cursor are zero-based here: the window must lie on the screen, the cursor inside the
// window, and attribute bit 7 must be clear. The abort is what the fuzzer reports.
void CheckModel() {
  const auto& s = console::internal::Screen;
  const bool ok = (s.columns == 40 || s.columns == 80) && 0 <= s.winLeft &&
                  s.winLeft <= s.winRight && s.winRight < s.columns && 0 <= s.winTop &&
                  s.winTop <= s.winBottom && s.winBottom < console::ScreenRows &&
                  s.winLeft <= s.col && s.col <= s.winRight && s.winTop <= s.row &&
                  s.row <= s.winBottom && (s.attr & 0x80) == 0;
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace console;
  // Many inputs run in one process; state left by an earlier one would make a failure hard to
  // repeat from its own input.
  headless::Reset();
  Input in{data, size};
  headless::Run([&] {
    while (!in.Empty()) {
      // Any byte picks an operation: 0x1F gives 15, the default.
      switch (in.Byte() % 16) {
        case 0:
          SetTextMode(in.Byte() & 1 ? Mode40 : Mode80);
          break;
        case 1:
          ClearScreen();
          break;
        case 2: {
          // Read in its own statement, since C++ leaves the order of evaluating call arguments
          // open.
          const int c = in.Int();
          MoveCursor(c, in.Int());
          break;
        }
        case 3:
          SetTextColor(in.Int());
          break;
        case 4:
          SetBackground(in.Int());
          break;
        case 5: {
          const int l = in.Int(), t = in.Int(), r = in.Int();
          SetWindow(l, t, r, in.Int());
          break;
        }
        case 6: {
          // A length up to 255, cut short where the data ends.
          const std::size_t n = in.Byte();
          std::string text;
          while (text.size() < n && !in.Empty()) text += static_cast<char>(in.Byte());
          WriteText(text);
          break;
        }
        case 7: {
          const int v = in.Int();
          // The factor carries 16-bit values past 32 bits: 32767 becomes about 3.3e10.
          WriteInt(v * 1000003L, in.Int());
          break;
        }
        case 8: {
          // Eight raw bytes can form any double, NaN, infinities and subnormals included.
          double v;
          std::uint8_t raw[8];
          for (auto& b : raw) b = in.Byte();
          std::memcpy(&v, raw, sizeof v);
          const int w = in.Int();
          WriteReal(v, w, in.Int());
          break;
        }
        case 9:
          WriteLine();
          break;
        case 10:
          headless::TypeKeys({in.Byte()});
          break;
        case 11:
          if (KeyWaiting()) ReadKeyCode();
          break;
        case 12:
          SetCursorShape(in.Byte(), in.Byte());
          break;
        case 13:
          if (in.Byte() == 0x42) headless::PressBreak();
          break;
        case 14:
          headless::TypeExtended(in.Byte());
          break;
        default:
          DelayMs(in.Int());
          break;
      }
      // Checked after each operation, so an abort points at the one that broke the model.
      CheckModel();
    }
  });
  // For empty input the loop never runs, and this is the only check.
  CheckModel();
  return 0;
}
