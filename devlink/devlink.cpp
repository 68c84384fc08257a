/*
 * Drives the device through single port accesses: a byte goes out bit by bit on the serial line
 * and comes back four bits at a time on the status lines. Each byte written is read back as a
 * check before it is latched, and the converter's code arrives by the same read path. All of it
 * shares one base address, which the search has to set before the other operations have an effect.
 */
#include "devlink/devlink.h"

#include <cmath>
#include <iterator>

#include "devlink/portio.h"
#include "devlink/wire.h"

namespace devlink {
namespace {

std::uint16_t Base;

using namespace wire;

// Reads the register first so that its other lines, the power bits among them, keep their levels.
void SetBits(std::uint16_t address, std::uint8_t bits) {
  PortOut(address, static_cast<std::uint8_t>(PortIn(address) | bits));
}

void ClearBits(std::uint16_t address, std::uint8_t bits) {
  PortOut(address, static_cast<std::uint8_t>(PortIn(address) & ~bits));
}

// The group of bits that the status lines present; BUSY comes inverted.
std::uint8_t Bits(std::uint8_t status, const Group& group) {
  std::uint8_t bits = 0;
  if (!(status & Busy)) bits |= group.busy;
  if (status & Ack) bits |= group.ack;
  if (status & PaperEnd) bits |= group.paperEnd;
  if (status & Select) bits |= group.select;
  return bits;
}

// The bit is taken on the clock's rising edge, so the serial line is set before it.
void ShiftBit(std::uint16_t port, std::uint8_t bit) {
  if (bit != 0)
    SetBits(port + Data, Serial);
  else
    ClearBits(port + Data, Serial);
  ClearBits(port + Control, Clock);
  SetBits(port + Control, Clock);
}

// Undoes two's complement: 0xC0 gives 64. 0x80 has no low bits to decrement and gives 127, as 0x81
// does.
std::uint8_t NegMagnitude(std::uint8_t code) {
  std::uint8_t m = code & MagnitudeMask;
  if (m > 0) --m;
  return static_cast<std::uint8_t>(~m & MagnitudeMask);
}

// 127 becomes 0x81; 0 wraps to 0x00, without the sign bit.
std::uint8_t NegCode(std::uint8_t magnitude) { return static_cast<std::uint8_t>(256 - magnitude); }

}  // namespace

const std::uint16_t& PortBase = Base;

// With no base there is no port to address: every operation but
// FindDevice returns at once without an access.

void SetPower(bool on) {
  if (Base == 0) return;
  PortOut(Base + Data, on ? 0xFF : 0x00);
  PortOut(Base + Control, 0x00);
}

std::uint8_t ReadDeviceByte() {
  if (Base == 0) return 0;
  std::uint8_t result = 0;
  // Only the serial line moves, not the clock, so the shift register keeps its byte.
  ClearBits(Base + Data, Serial);
  result |= Bits(PortIn(Base + Status), First);
  SetBits(Base + Data, Serial);
  result |= Bits(PortIn(Base + Status), Second);
  return result;
}

void WriteDeviceByte(std::uint8_t value) {
  if (Base == 0) return;
  std::uint8_t attempts = 0;
  for (;;) {
    for (std::uint8_t mask : ShiftOrder) ShiftBit(Base, value & mask);
    ++attempts;
    // After the last attempt the byte is latched even without a matching echo.
    if (ReadDeviceByte() == value || attempts >= EchoAttempts) break;
  }
  SetBits(Base + Data, Latch);
  ClearBits(Base + Data, Latch);
  SetBits(Base + Data, Latch);
}

void FindDevice() {
  bool found = false;
  constexpr std::size_t Bases = std::size(StandardBases);
  std::size_t next = 0;
  Base = StandardBases[next];
  // A pass for each base, always all of them.
  for (std::size_t pass = 0; pass < Bases; ++pass) {
    SetPower(true);
    WriteDeviceByte(Probe);
    // One match is enough: later passes probe the same base again.
    if (ReadDeviceByte() == Probe) found = true;
    // The last base stays for the last pass.
    if (!found && next + 1 < Bases) Base = StandardBases[++next];
  }
  if (!found) Base = 0;
}

void SetRange(bool wide) {
  if (Base == 0) return;
  if (wide)
    ClearBits(Base + Control, Narrow);
  else
    SetBits(Base + Control, Narrow);
}

std::uint8_t ReadAdc() {
  if (Base == 0) return 0;
  SetBits(Base + Data, Latch);
  ClearBits(Base + Data, Convert);
  std::uint32_t counter = 0;
  for (;;) {
    ++counter;
    if (!(PortIn(Base + Status) & Converting) || counter >= ConversionPolls) break;
  }
  // Read before the conversion line rises, while the status lines still present the converter's
  // code.
  const std::uint8_t code = ReadDeviceByte();
  SetBits(Base + Data, Convert);
  return code;
}

double ReadAbs(bool wide) {
  if (Base == 0) return 0.0;
  const std::uint8_t code = ReadAdc();
  if (code & SignBit) {
    const int count = NegMagnitude(code) + 1;
    return -(count / double{CodeSteps} * FullScale(wide));
  }
  // 0x40 counts as 63 steps, about 1.23 V on the wide range.
  const int count = (code == 0x00 || code == 0x7F) ? code : code - 1;
  return count / double{CodeSteps} * FullScale(wide);
}

void SetByte(double value, bool wide) {
  if (Base == 0) return;
  const double fullScale = FullScale(wide);
  if (value > fullScale) value = fullScale;
  if (value < -fullScale) value = -fullScale;
  const bool negative = value < 0;
  // Truncated toward zero; written so that no value, NaN included, can
  // reach the conversion outside 0..127.
  const double scaled = std::fabs(value) / fullScale * CodeSteps;
  // Full scale gives 128 and is capped at 127; -1.25 V on the wide range gives 64, sent as 0xC0.
  const std::uint8_t m = scaled >= MagnitudeMask ? MagnitudeMask
                         : scaled >= 0.0         ? static_cast<std::uint8_t>(scaled)
                                                 : 0;
  WriteDeviceByte(negative ? NegCode(m) : m);
}

}  // namespace devlink
