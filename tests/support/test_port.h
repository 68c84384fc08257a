// The port of the tests: the PC's three standard parallel ports as bare
// registers (data and control are latches, status comes from a script),
// with a simulated device plugged in at one base if a test wants one.
// Every access is recorded, and every address is checked: an access
// anywhere but a standard base plus 0 to 2 fails the running test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "simulator/qjx_sim.h"

namespace testport {

// The device link's accesses in one pass of the search: one that finds
// nothing (power, 101 attempts of 54, the latch pulse, the last read), one
// that finds the device at once, and a whole search that finds nothing.
inline constexpr long FailedSearchPass = 2 + 101 * 54 + 6 + 6;
inline constexpr long FoundSearchPass = 2 + 54 + 6 + 6;
inline constexpr long FailedSearch = 3 * FailedSearchPass;

struct Access {
  bool write;
  std::uint16_t address;
  std::uint8_t value;
  bool operator==(const Access&) const = default;
};

// No device, status reading 0xFF, an empty trace.
void Reset();
void Plug(sim::Qjx& device, std::uint16_t base = 0x378);
// What the status register of a bare port reads (by its address).
void SetStatus(std::function<std::uint8_t(std::uint16_t address)> status);

// The data latch of a bare port, for status scripts that follow it.
std::uint8_t DataLatch(std::uint16_t base);
// The status a device presenting code shows for the group that data
// bit 2 selects, with the conversion done.
std::uint8_t StatusPresenting(std::uint8_t code, std::uint8_t data);

const std::vector<Access>& Trace();
void ClearTrace();
// Long runs: check and count every access, but keep no trace.
void KeepTrace(bool keep);
long Accesses();

// Counts in the trace.
long Count(bool write, std::uint16_t address);
long Reads(std::uint16_t address);
long Writes(std::uint16_t address);
// The value last written to a register, or -1.
int LastWritten(std::uint16_t address);

}  // namespace testport
