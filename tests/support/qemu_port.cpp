// A host parallel port for QEMU, preloaded into it: QEMU's isa-parallel
// in pass-through mode (-chardev parallel,path=FILE) drives a host port
// through ppdev's ioctls on FILE, and this answers them with the simulated
// QJX on the port's lines, so that a guest's own parport and ppdev drivers
// reach the device. The port is an SPP one: the data direction bit does
// nothing, reads of the data register give the latch.
//
// QJX_QEMU_PORTS lists the files that are ports and what hangs on each,
// as FILE=WHAT[,FILE=WHAT...], WHAT being none, loopback, dc:VOLTS or
// dc:VOLTS~NOISE. At the end each port's registers go to FILE.end
// ("data=.. control=..").
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "devlink/wire.h"
#include "simulator/qjx_sim.h"
#include "tests/support/fake_kernel.h"
#include "tests/support/open_interpose.h"

namespace {

constexpr int MaxFiles = 1024;
constexpr int MaxPorts = 4;

namespace wire = devlink::wire;
using interpose::RealClose;
using interpose::RealIoctl;
using interpose::RealOpenat;

struct Port {
  std::string file;
  std::optional<sim::Qjx> device;
  bool claimed = false;
  std::uint8_t data = 0, control = 0;
};

// QEMU's main loop and its vCPU threads may both reach a port.
std::mutex Lock;
Port Ports[MaxPorts];
int PortCount = -1;
Port* Files[MaxFiles];

void SaveEnd(const Port& p) {
  if (FILE* end = std::fopen((p.file + ".end").c_str(), "we")) {
    std::fprintf(end, "data=%02x control=%02x\n", p.data, p.control);
    std::fclose(end);
  }
}

struct AtExit {
  ~AtExit() {
    for (int i = 0; i < PortCount; ++i) SaveEnd(Ports[i]);
  }
} SavesEnds;

void ReadPorts() {
  PortCount = 0;
  const char* list = std::getenv("QJX_QEMU_PORTS");
  for (std::string rest = list != nullptr ? list : ""; !rest.empty() && PortCount < MaxPorts;) {
    const std::size_t comma = rest.find(',');
    const std::string entry = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    Port& p = Ports[PortCount++];
    p.file = entry.substr(0, equals);
    if (const auto options = fakekernel::DeviceNamed(entry.c_str() + equals + 1))
      p.device.emplace(*options);
  }
}

Port* PortAt(const char* path) {
  std::lock_guard<std::mutex> hold(Lock);
  if (PortCount < 0) ReadPorts();
  for (int i = 0; i < PortCount; ++i)
    if (Ports[i].file == path) return &Ports[i];
  return nullptr;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int Emulate(Port& p, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> hold(Lock);
  if (request == PPCLAIM) {
    if (p.claimed) return Fail(EINVAL);
    p.claimed = true;
    return 0;
  }
  if (!p.claimed) return Fail(EINVAL);
  auto* byte = static_cast<std::uint8_t*>(arg);
  switch (request) {
    case PPRELEASE:
      p.claimed = false;
      return 0;
    case PPRSTATUS:
      // With nothing on it every line floats high (BUSY reads inverted).
      *byte = p.device ? p.device->Read(wire::Status) : wire::Floating;
      return 0;
    case PPRDATA:
      *byte = p.data;
      return 0;
    case PPWDATA:
      p.data = *byte;
      if (p.device) p.device->Write(wire::Data, p.data);
      return 0;
    case PPRCONTROL:
      *byte = p.control;
      return 0;
    case PPWCONTROL:
      // QEMU passes the guest's register value; only bits 0-3 are lines.
      p.control = *byte & wire::ControlLines;
      if (p.device) p.device->Write(wire::Control, p.control);
      return 0;
    case PPDATADIR:
    case PPSETMODE:
      return 0;
    default:
      return Fail(ENOTTY);
  }
}

}  // namespace

int interpose::Open(int dirfd, const char* path, int flags, mode_t mode) {
  const int fd = RealOpenat(dirfd, path, flags, mode);
  if (fd < 0 || fd >= MaxFiles || path == nullptr) return fd;
  Port* p = PortAt(path);
  Files[fd] = p;
  return fd;
}

int interpose::Ioctl(int fd, unsigned long request, void* arg) {
  if (fd >= 0 && fd < MaxFiles && Files[fd] != nullptr) return Emulate(*Files[fd], request, arg);
  return RealIoctl(fd, request, arg);
}

extern "C" {

int close(int fd) {
  if (fd >= 0 && fd < MaxFiles && Files[fd] != nullptr) {
    std::lock_guard<std::mutex> hold(Lock);
    Files[fd]->claimed = false;
    Files[fd] = nullptr;
  }
  return RealClose(fd);
}

}  // extern "C"
