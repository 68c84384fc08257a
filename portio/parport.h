// The hardware port backend: the three standard parallel-port bases, each
// reached through the kernel's parport driver and ppdev (/dev/parportN),
// opened exclusively at its first access and kept to the end of the
// program. Nothing else is ever touched: no /dev/port, no ioperm.
#pragma once

#include <cstdint>
#include <string>

namespace portio {

enum class PortState {
  Untried,       // not accessed yet
  Open,          // claimed, accesses go to the port
  NoDriver,      // no parport driver loaded
  NoSuchPort,    // the kernel knows no port at this base
  NoPpdev,       // no /dev/parportN for it (ppdev not loaded)
  NoPermission,  // /dev/parportN is not readable and writable
  Busy,          // another driver or program holds the port
  Failed,        // opening or claiming failed otherwise
};

PortState StateOf(std::uint16_t base);
// The device file of a base, where one was found.
std::string FileOf(std::uint16_t base);

// One line for the user on why no device could be reached through the
// ports tried, naming the most telling reason.
std::string Hint();

// Between PC register bits and libieee1284's line values.
std::uint8_t StatusFromLines(int lines);
int LinesFromControl(std::uint8_t reg);
std::uint8_t ControlFromLines(int lines);
// Which standard base an address belongs to (0..2), or -1.
int BaseIndex(std::uint16_t address);

}  // namespace portio
