// The made-up kernel's shared state for an emulated parallel port, kept in
// files of a directory of the test's own, so that every process on the
// port sees it: registrations and the claim are flock()s, which the kernel
// drops when their holder ends, as parport drops a dead program's device.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "simulator/qjx_sim.h"

namespace fakekernel {

// dir/parportN.what
inline std::string StateFile(const char* dir, int port, const char* what) {
  return std::string(dir) + "/parport" + std::to_string(port) + "." + what;
}

// Read-only is enough for flock, so any user can lock what another made.
inline int LockFile(const char* dir, int port, const char* what) {
  return open(StateFile(dir, port, what).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
}

// A device registered on the port, as parport registers one: exclusive
// fails while anyone is registered, shared fails while an exclusive one
// is. Returns the registration (to be closed to unregister), or -1 with
// errno ENXIO, as ppdev's claim reports a failed registration.
inline int Register(const char* dir, int port, bool exclusive) {
  const int fd = LockFile(dir, port, "reg");
  if (fd < 0) return -1;
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return fd;
  close(fd);
  errno = ENXIO;
  return -1;
}

// The claim of a registered device: waits while another one holds it.
inline int Claim(const char* dir, int port) {
  const int fd = LockFile(dir, port, "claim");
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      const int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
  }
  return fd;
}

// What hangs on the port's lines, as the test names it: "none" (or
// nothing), "loopback" (the cable from output to input), "dc:VOLTS" or
// "dc:VOLTS~NOISE" (a reading that never settles, NOISE volts standard
// deviation). Deterministic: the device's clock runs by accesses, and the
// noise comes from a fixed seed.
inline std::optional<sim::Options> DeviceNamed(const char* what) {
  if (what == nullptr || std::strcmp(what, "none") == 0) return std::nullopt;
  sim::Options options;
  options.conversionReads = 2;
  if (std::strncmp(what, "dc:", 3) == 0) {
    options.input.kind = sim::Source::Dc;
    char* rest = nullptr;
    options.input.offset = std::strtod(what + 3, &rest);
    if (*rest == '~') options.noise = std::strtod(rest + 1, nullptr);
  } else {
    options.input.kind = sim::Source::Loopback;
  }
  return options;
}

}  // namespace fakekernel
