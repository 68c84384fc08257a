// How the QJX sits on the parallel port's lines: the registers, what each
// line carries, the order its shift register takes a byte's bits, and the
// full scales. The one place of these facts for the device link, the port
// backends, the simulated device and the tests' emulated ports.
#pragma once

#include <cstdint>

namespace devlink::wire {

// The port's registers, as offsets from its base.
enum Register : std::uint16_t { Data = 0, Status = 1, Control = 2 };

// Data register. Bits 3-7 power the device (all set: on); the latch moves
// the shift register to the output on its rising edge; a falling edge of
// the conversion line starts a conversion, and while it is low the status
// lines present the converter's code instead of the shift register; the
// serial line carries the next bit in and selects which group of four
// bits the status lines present.
inline constexpr std::uint8_t Latch = 0x01, Convert = 0x02, Serial = 0x04, Power = 0xF8;

// Status register. The four lines that present a byte, four bits at a
// time; the port inverts BUSY. ERROR is high while a conversion runs (and
// while the conversion line is high). Bits 0-2 have no line and read high.
inline constexpr std::uint8_t Busy = 0x80, Ack = 0x40, PaperEnd = 0x20, Select = 0x10,
                              Converting = 0x08, NoLines = 0x07;
// Every status line high, as on a port with nothing on it.
inline constexpr std::uint8_t Floating = Ack | PaperEnd | Select | Converting | NoLines;

// Which bit of the presented byte each status line carries, for the group
// the serial line selects (low: First, high: Second).
struct Group {
  std::uint8_t busy, ack, paperEnd, select;
};
inline constexpr Group First{0x80, 0x40, 0x01, 0x08}, Second{0x20, 0x10, 0x02, 0x04};

// Control register: STROBE sets the range (register bit set, pin low: the
// narrow range); INIT clocks the serial line into the shift register on
// its rising edge. Only bits 0-3 are lines; bit 5 would turn the data
// lines around.
inline constexpr std::uint8_t Narrow = 0x01, Clock = 0x04, ControlLines = 0x0F, Reverse = 0x20;

// The byte's bits in the order they are clocked in.
inline constexpr std::uint8_t ShiftOrder[8] = {0x01, 0x10, 0x40, 0x80, 0x02, 0x04, 0x08, 0x20};

// Volts at the ends of each range; a code step is a 128th of it.
inline constexpr double WideScale = 2.5, NarrowScale = 1.25;
constexpr double FullScale(bool wide) { return wide ? WideScale : NarrowScale; }

}  // namespace devlink::wire
