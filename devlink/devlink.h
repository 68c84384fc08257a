// The device link: the only code that talks to the QJX. Every operation is
// a fixed sequence of register accesses on the parallel port at PortBase.
#pragma once

#include <cstdint>

namespace devlink {

// The base of the port on which the device answered (0x378, 0x278 or
// 0x3BC), or 0 when none did. Written by FindDevice only.
extern const std::uint16_t& PortBase;

// Volts at the ends of each range: wide (WideRange true) and narrow.
inline constexpr double WideScale = 2.5, NarrowScale = 1.25;
constexpr double FullScale(bool wide) { return wide ? WideScale : NarrowScale; }

void FindDevice();
void SetPower(bool on);
std::uint8_t ReadDeviceByte();
void WriteDeviceByte(std::uint8_t value);

void SetRange(bool wide);
std::uint8_t ReadAdc();
double ReadAbs(bool wide);
void SetByte(double value, bool wide);

}  // namespace devlink
