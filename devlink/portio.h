// The port seam: one byte read or written at an I/O address, complete
// when the call returns, in program order. Supplied at link time by the
// hardware backend, the simulated device or a test's own port.
#pragma once

#include <cstdint>

namespace devlink {

std::uint8_t PortIn(std::uint16_t address);
void PortOut(std::uint16_t address, std::uint8_t value);

}  // namespace devlink
