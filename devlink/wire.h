// How the QJX sits on the parallel port's lines: the registers, what each
// line carries, the order its shift register takes a byte's bits, the
// bounds of the exchanges and the form of a code. The one place of these
// facts for the device link, the port backends, the simulated device and
// the tests' emulated ports; the full scales, which the programs need
// too, are devlink.h's.
#pragma once

#include <cstdint>

namespace devlink::wire {

// The port's registers, as offsets from its base.
enum Register : std::uint16_t { Data = 0, Status = 1, Control = 2 };
inline constexpr std::uint16_t RegisterCount = 3;

// What a read gives at an address where no port answers.
inline constexpr std::uint8_t AbsentPort = 0xFF;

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

// The byte the search sends and looks for.
inline constexpr std::uint8_t Probe = 0xAA;

// The bounds are counts of accesses, never times: the attempts at a byte
// that is not echoed, the status reads that wait for a conversion.
inline constexpr int EchoAttempts = 101;
inline constexpr std::uint32_t ConversionPolls = 100001;

// A code: bit 7 set marks a negative value, the rest is its magnitude; a
// step is a CodeSteps-th of the range's full scale.
inline constexpr std::uint8_t SignBit = 0x80, MagnitudeMask = 0x7F;
inline constexpr int CodeSteps = 128;

}  // namespace devlink::wire
