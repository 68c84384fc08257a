// The hardware port backend: the three standard parallel-port bases, each
// reached through the kernel's ppdev interface on /dev/parportN, opened
// exclusively at its first access and kept to the end of the program. A
// base is served by the kernel's port at that base, else by a card's port
// (PCI and PCIe cards sit at other bases), cards in the kernel's order.
// Nothing else is ever touched: no /dev/port, no /dev/lp, no ioperm or iopl.
#pragma once

#include <cstdint>
#include <string>

namespace portio {

enum class PortState {
  Untried,       // not accessed yet
  Open,          // claimed, accesses go to the port
  NoDriver,      // no parport driver loaded
  NoSuchPort,    // the kernel knows no port at this base
  NoPpdev,       // no ppdev device file for it (ppdev not loaded)
  NoPermission,  // /dev/parportN is not readable and writable
  Busy,          // another driver or program has the port
  Failed,        // opening or claiming failed otherwise
  Stopped,       // was open, then an access failed: the port went away
};

// What the tests look at: a base's state, and its device file where the
// kernel lists a port for it.
PortState StateOf(std::uint16_t base);
std::string FileOf(std::uint16_t base);

// What serves a base, for the user: "/dev/parport0", or "/dev/parport1
// (a card at 0xE010)" where a card stands in for it.
std::string Describe(std::uint16_t base);

// One line for the user on why no device could be reached through the
// ports tried, naming the most telling reason.
std::string Hint();

// For the programs' mains: what ends the program when a port that was
// open stops answering (its driver or card went away). Without it the
// port reads 0xFF from then on and its writes are dropped.
void OnStop(void (*action)());

// For the programs' mains, at the very end (after the terminal is put
// back): releases and closes every port, then says on standard error why
// no device could be reached, when none was found, and which port stopped
// answering while the program ran.
void EndOfProgram(bool deviceFound);

}  // namespace portio
