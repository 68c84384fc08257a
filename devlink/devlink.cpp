#include "devlink/devlink.h"

#include <cmath>

#include "devlink/portio.h"

namespace devlink {
namespace {

std::uint16_t Base;

// Registers, as offsets from the base.
constexpr std::uint16_t Data = 0, Status = 1, Control = 2;

// Data lines: latch, conversion start, serial data / group select.
constexpr std::uint8_t Latch = 0x01, Convert = 0x02, Serial = 0x04;
// Status: conversion done (reads 0 when finished), and the four lines that
// carry the presented byte, a group of four bits at a time; the port
// inverts BUSY.
constexpr std::uint8_t Done = 0x08, Select = 0x10, PaperEnd = 0x20, Ack = 0x40, Busy = 0x80;
// Control: range (0 is the wide range), bit clock.
constexpr std::uint8_t Narrow = 0x01, Clock = 0x04;

void SetBits(std::uint16_t address, std::uint8_t bits) {
  PortOut(address, static_cast<std::uint8_t>(PortIn(address) | bits));
}

void ClearBits(std::uint16_t address, std::uint8_t bits) {
  PortOut(address, static_cast<std::uint8_t>(PortIn(address) & ~bits));
}

void ShiftBit(std::uint16_t port, std::uint8_t bit) {
  if (bit != 0)
    SetBits(port + Data, Serial);
  else
    ClearBits(port + Data, Serial);
  ClearBits(port + Control, Clock);
  SetBits(port + Control, Clock);
}

std::uint8_t NegMagnitude(std::uint8_t code) {
  std::uint8_t m = code & 0x7F;
  if (m > 0) --m;
  return static_cast<std::uint8_t>(~m & 0x7F);
}

std::uint8_t NegCode(std::uint8_t magnitude) { return static_cast<std::uint8_t>(256 - magnitude); }

double FullScale(bool wide) { return wide ? 2.5 : 1.25; }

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
  ClearBits(Base + Data, Serial);
  std::uint8_t s = PortIn(Base + Status);
  if (!(s & Busy)) result |= 0x80;
  if (s & Ack) result |= 0x40;
  if (s & PaperEnd) result |= 0x01;
  if (s & Select) result |= 0x08;
  SetBits(Base + Data, Serial);
  s = PortIn(Base + Status);
  if (!(s & Busy)) result |= 0x20;
  if (s & Ack) result |= 0x10;
  if (s & PaperEnd) result |= 0x02;
  if (s & Select) result |= 0x04;
  return result;
}

void WriteDeviceByte(std::uint8_t value) {
  if (Base == 0) return;
  // The order in which the device's shift register takes the bits.
  static constexpr std::uint8_t Masks[8] = {0x01, 0x10, 0x40, 0x80, 0x02, 0x04, 0x08, 0x20};
  std::uint8_t attempts = 0;
  for (;;) {
    for (std::uint8_t mask : Masks) ShiftBit(Base, value & mask);
    ++attempts;
    if (ReadDeviceByte() == value || attempts > 100) break;
  }
  SetBits(Base + Data, Latch);
  ClearBits(Base + Data, Latch);
  SetBits(Base + Data, Latch);
}

void FindDevice() {
  bool found = false;
  int next = 0;
  Base = StandardBases[next];
  for (int pass = 0; pass < 3; ++pass) {
    SetPower(true);
    WriteDeviceByte(0xAA);
    if (ReadDeviceByte() == 0xAA) found = true;
    // The last base stays for the last pass.
    if (!found && next < 2) Base = StandardBases[++next];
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
    if (!(PortIn(Base + Status) & Done) || counter > 100000) break;
  }
  const std::uint8_t code = ReadDeviceByte();
  SetBits(Base + Data, Convert);
  return code;
}

double ReadAbs(bool wide) {
  if (Base == 0) return 0.0;
  const std::uint8_t code = ReadAdc();
  if (code & 0x80) {
    const int count = NegMagnitude(code) + 1;
    return -(count / 128.0 * FullScale(wide));
  }
  const int count = (code == 0x00 || code == 0x7F) ? code : code - 1;
  return count / 128.0 * FullScale(wide);
}

void SetByte(double value, bool wide) {
  if (Base == 0) return;
  const double fullScale = FullScale(wide);
  if (value > fullScale) value = fullScale;
  if (value < -fullScale) value = -fullScale;
  const bool negative = value < 0;
  // Truncated toward zero; written so that no value, NaN included, can
  // reach the conversion outside 0..127.
  const double scaled = std::fabs(value) / fullScale * 128.0;
  const std::uint8_t m = scaled >= 127.0 ? 127
                         : scaled >= 0.0 ? static_cast<std::uint8_t>(scaled)
                                         : 0;
  WriteDeviceByte(negative ? NegCode(m) : m);
}

}  // namespace devlink
