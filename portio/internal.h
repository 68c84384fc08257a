// The hardware backend's own state, for its file and the tests: how each
// base fared, and the line that says why no device could be reached.
#pragma once

#include <cstdint>
#include <string>

namespace portio::internal {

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

// A base's state, and its device file where the kernel lists a port for
// it.
PortState StateOf(std::uint16_t base);
std::string FileOf(std::uint16_t base);

// One line for the user on why no device could be reached through the
// ports tried, naming the most telling reason.
std::string Hint();

}  // namespace portio::internal
