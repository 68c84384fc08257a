// The port seam: one byte read or written at an I/O address, complete
// when the call returns, in program order. Supplied at link time by the
// hardware backend, the simulated device or a test's own port.
#pragma once

#include <cstdint>
#include <iterator>

namespace devlink {

// The PC's three standard parallel ports, in the order they are searched;
// each spans its base plus 0 to 2. No backend reaches any other address.
inline constexpr std::uint16_t StandardBases[3] = {0x378, 0x278, 0x3BC};

// Which standard port an address belongs to (0..2), or -1.
constexpr int BaseIndex(std::uint16_t address) {
  for (int i = 0; i < static_cast<int>(std::size(StandardBases)); ++i)
    if (address >= StandardBases[i] && address <= StandardBases[i] + 2) return i;
  return -1;
}

std::uint8_t PortIn(std::uint16_t address);
void PortOut(std::uint16_t address, std::uint8_t value);

}  // namespace devlink
