// The hardware port backend: the three standard parallel-port bases, each
// reached through the kernel's ppdev interface on /dev/parportN, opened
// exclusively at its first access and kept to the end of the program. A
// base is served by the kernel's port at that base, else by a card's port
// (PCI and PCIe cards sit at other bases), cards in the kernel's order.
// Nothing else is ever touched: no /dev/port, no /dev/lp, no ioperm or iopl.
// What the tests look at is in internal.h.
#pragma once

#include <cstdint>
#include <string>

namespace portio {

// What serves a base, for the user: "/dev/parport0", or "/dev/parport1
// (a card at 0xE010)" where a card stands in for it.
std::string Describe(std::uint16_t base);

// For the programs' mains: what ends the program when a port that was
// open stops answering (its driver or card went away). Without it the
// port reads 0xFF from then on and its writes are dropped.
void OnPortLost(void (*action)());

// For the programs' mains, at the very end (after the terminal is put
// back): releases and closes every port, then returns the lines for
// standard error, each ending in a line end: why no device could be
// reached, when none was found, and which port stopped answering while the
// program ran. The mains write them where the terminal side says.
std::string EndOfProgram(bool deviceFound);

}  // namespace portio
