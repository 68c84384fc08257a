// A made-up kernel's ppdev driver, preloaded into the unmodified hardware
// programs: an open of a ppdev node (char 99:N) gets a descriptor of the
// node itself (O_PATH, so fstat still sees 99:N), and the ioctls on it are
// answered as ppdev and parport_pc answer them, with the simulated QJX on
// the port's lines. Direct port access (ioperm, iopl, /dev/port) and an
// open of a /dev/parportN that is not parportN's ppdev node are refused
// and logged, so that no run can ever reach a real port or another device.
//
// The test sets it up through its environment (the programs read none):
//   FAKE_PPDEV_DIR    the shared state: registrations, claims, and the
//                     files parportN.gone (the test makes it: from then on
//                     every access fails with ENODEV), parportN.end (the
//                     registers at release) and refused (what was refused)
//   FAKE_QJX          what hangs on the lines: none, loopback, dc:VOLTS or
//                     dc:VOLTS~NOISE
//   FAKE_QJX_PORT     on which port's lines (N of parportN; 0 if unset)
//   FAKE_PPDEV_EINTR  N: the first claim and every Nth register access
//                     are first interrupted by a signal (EINTR)
//   FAKE_PPDEV_TRACE  a file that gets every register access
//   FAKE_PPDEV_FAIL   faults of single ports, "N:CALL:ERRNO ...": every
//                     CALL (open, claim or status) on parportN fails with
//                     ERRNO (EPERM, EIO...)
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "devlink/wire.h"
#include "simulator/qjx_sim.h"
#include "tests/support/fake_kernel.h"
#include "tests/support/open_interpose.h"

namespace {

constexpr unsigned PpdevMajor = 99;
constexpr int MaxPorts = 16;  // the kernel's PARPORT_MAX
constexpr int MaxFiles = 1024;

namespace wire = devlink::wire;
using interpose::RealClose;
using interpose::RealIoctl;
using interpose::RealOpenat;

const char* Dir() { return std::getenv("FAKE_PPDEV_DIR"); }

void Refused(const char* what) {
  const char* dir = Dir();
  const std::string line = std::string(what) + "\n";
  if (dir != nullptr) {
    const std::string path = std::string(dir) + "/refused";
    const int fd =
        RealOpenat(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const ssize_t ignored = write(fd, line.data(), line.size());
      (void)ignored;
      RealClose(fd);
      return;
    }
  }
  const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

// One port's lines, as this process drives them.
struct Lines {
  bool attached = false;
  std::uint8_t data = 0, control = 0;
  std::optional<sim::Qjx> device;
  std::string gone, end;
};
Lines Ports[MaxPorts];
FILE* Trace;

// An open ppdev file, as ppdev's pp_struct keeps it.
struct PpFile {
  bool used = false;
  int port = 0;
  bool exclusive = false;
  int registration = -1, claim = -1;
};
PpFile Files[MaxFiles];

void Attach(int port) {
  Lines& l = Ports[port];
  if (l.attached) return;
  l.attached = true;
  const char* on = std::getenv("FAKE_QJX_PORT");
  if (const auto options = fakekernel::DeviceNamed(std::getenv("FAKE_QJX"));
      options && port == (on != nullptr ? std::atoi(on) : 0))
    l.device.emplace(*options);
  l.gone = fakekernel::StateFile(Dir(), port, "gone");
  l.end = fakekernel::StateFile(Dir(), port, "end");
  if (const char* trace = std::getenv("FAKE_PPDEV_TRACE"); trace != nullptr && Trace == nullptr)
    Trace = std::fopen(trace, "we");
}

// True for a call that a signal interrupts before it did anything: the
// first claim and every Nth access; the call asked again goes through.
bool Interrupted(bool claim) {
  static const long every = [] {
    const char* n = std::getenv("FAKE_PPDEV_EINTR");
    return n != nullptr ? std::atol(n) : 0L;
  }();
  static long accesses = 0;
  static bool claimed = false, retry = false;
  if (every <= 0) return false;
  if (retry) {
    retry = false;
    return false;
  }
  if (claim) {
    retry = !claimed;
    claimed = true;
  } else {
    retry = ++accesses % every == 0;
  }
  return retry;
}

enum Call { OpenCall, ClaimCall, StatusCall, Calls };

// The errno that FAKE_PPDEV_FAIL gives a call on a port, or 0; an entry
// it cannot read ends the program, so that no case passes on a typo.
int Fault(int port, Call call) {
  static int table[MaxPorts][Calls];
  static const bool parsed = [] {
    static const char* const names[Calls] = {"open", "claim", "status"};
    const char* faults = std::getenv("FAKE_PPDEV_FAIL");
    std::istringstream in(faults != nullptr ? faults : "");
    for (std::string entry; in >> entry;) {
      int n = -1, c = 0, error = 0;
      char name[16] = "", code[16] = "";
      if (std::sscanf(entry.c_str(), "%d:%15[a-z]:%15s", &n, name, code) == 3)
        for (int e = 1; e < 256 && error == 0; ++e)
          if (const char* known = strerrorname_np(e); known && std::strcmp(known, code) == 0)
            error = e;
      while (c < Calls && std::strcmp(names[c], name) != 0) ++c;
      if (n < 0 || n >= MaxPorts || c == Calls || error == 0) {
        std::fprintf(stderr, "FAKE_PPDEV_FAIL: no fault %s\n", entry.c_str());
        std::abort();
      }
      table[n][c] = error;
    }
    return true;
  }();
  (void)parsed;
  return table[port][call];
}

void Record(char kind, int reg, std::uint8_t value) {
  if (Trace != nullptr) std::fprintf(Trace, "%c%d %02x\n", kind, reg, value);
}

void Release(PpFile& f) {
  RealClose(f.claim);
  f.claim = -1;
  const Lines& l = Ports[f.port];
  if (FILE* end = std::fopen(l.end.c_str(), "we")) {
    std::fprintf(end, "data=%02x control=%02x\n", l.data, l.control);
    std::fclose(end);
  }
  if (Trace != nullptr) std::fflush(Trace);
}

int Fail(int error) {
  errno = error;
  return -1;
}

void WriteControl(Lines& l, std::uint8_t value) {
  if (value & wire::Reverse) Refused("control bit 5 (data lines turned around)");
  // parport_pc changes the four line bits only.
  l.control =
      static_cast<std::uint8_t>((l.control & ~wire::ControlLines) | (value & wire::ControlLines));
  if (l.device) l.device->Write(wire::Control, l.control & wire::ControlLines);
}

int Emulate(PpFile& f, unsigned long request, void* arg) {
  Lines& l = Ports[f.port];
  switch (request) {
    case PPCLAIM:
      if (f.claim >= 0) return Fail(EINVAL);
      if (Interrupted(true)) return Fail(EINTR);
      if (const int error = Fault(f.port, ClaimCall)) return Fail(error);
      Attach(f.port);
      if (access(l.gone.c_str(), F_OK) == 0) return Fail(ENXIO);
      if (f.registration < 0) {
        f.registration = fakekernel::Register(Dir(), f.port, f.exclusive);
        if (f.registration < 0) return -1;
      }
      f.claim = fakekernel::Claim(Dir(), f.port);
      return f.claim < 0 ? -1 : 0;
    case PPEXCL:
      if (f.registration >= 0) return f.exclusive ? 0 : Fail(EINVAL);
      f.exclusive = true;
      return 0;
    default:
      break;
  }
  // Everything else needs the claim.
  if (f.claim < 0) return Fail(EINVAL);
  if (access(l.gone.c_str(), F_OK) == 0) return Fail(ENODEV);
  if (Interrupted(false)) return Fail(EINTR);
  auto* byte = static_cast<std::uint8_t*>(arg);
  switch (request) {
    case PPRSTATUS:
      if (const int error = Fault(f.port, StatusCall)) return Fail(error);
      // A port with nothing on it: every line floats high.
      *byte = l.device ? l.device->Read(wire::Status) : wire::Floating;
      Record('R', wire::Status, *byte);
      return 0;
    case PPRDATA:
      *byte = l.data;
      return 0;
    case PPRCONTROL:
      *byte = l.control;
      return 0;
    case PPWDATA:
      l.data = *byte;
      if (l.device) l.device->Write(wire::Data, l.data);
      Record('W', wire::Data, *byte);
      return 0;
    case PPWCONTROL:
      WriteControl(l, *byte);
      Record('W', wire::Control, *byte);
      return 0;
    case PPFCONTROL: {
      const auto* frob = static_cast<const ppdev_frob_struct*>(arg);
      const auto value =
          static_cast<std::uint8_t>((l.control & ~frob->mask) | (frob->val & frob->mask));
      WriteControl(l, value);
      Record('W', wire::Control, value);
      return 0;
    }
    case PPRELEASE:
      Release(f);
      return 0;
    default:
      return Fail(EINVAL);
  }
}

bool Forbidden(const char* path) {
  return std::strcmp(path, "/dev/port") == 0 || std::strcmp(path, "/dev/mem") == 0 ||
         std::strncmp(path, "/dev/lp", 7) == 0;
}

// A /dev/parportN that is there but not char 99:N: the node of another
// port, or another device altogether.
bool OtherNode(const char* path) {
  constexpr char Prefix[] = "/dev/parport";
  if (std::strncmp(path, Prefix, sizeof Prefix - 1) != 0) return false;
  const char* number = path + sizeof Prefix - 1;
  char* end = nullptr;
  const long n = std::strtol(number, &end, 10);
  struct stat st;
  if (end == number || *end != '\0' || stat(path, &st) != 0) return false;
  return !S_ISCHR(st.st_mode) || major(st.st_rdev) != PpdevMajor ||
         static_cast<long>(minor(st.st_rdev)) != n;
}

}  // namespace

int interpose::Open(int dirfd, const char* path, int flags, mode_t mode) {
  if (path != nullptr && Forbidden(path)) {
    Refused((std::string("open ") + path).c_str());
    return Fail(EACCES);
  }
  if (path != nullptr && OtherNode(path)) {
    Refused((std::string("open ") + path + ", not the ppdev node of its port").c_str());
    return Fail(EACCES);
  }
  struct stat st;
  if (Dir() == nullptr || path == nullptr || fstatat(dirfd, path, &st, 0) != 0 ||
      !S_ISCHR(st.st_mode) || major(st.st_rdev) != PpdevMajor)
    return RealOpenat(dirfd, path, flags, mode);
  // The kernel checks the node's mode at open.
  const int access = (flags & O_ACCMODE) == O_RDONLY   ? R_OK
                     : (flags & O_ACCMODE) == O_WRONLY ? W_OK
                                                       : R_OK | W_OK;
  if (faccessat(dirfd, path, access, AT_EACCESS) != 0) return -1;
  const int port = static_cast<int>(minor(st.st_rdev));
  if (port >= MaxPorts) return Fail(ENXIO);
  if (const int error = Fault(port, OpenCall)) return Fail(error);
  const int fd = RealOpenat(dirfd, path, O_PATH | (flags & O_CLOEXEC), 0);
  if (fd < 0) return -1;
  if (fd >= MaxFiles) {
    RealClose(fd);
    return Fail(EMFILE);
  }
  Files[fd] = PpFile{true, port, false, -1, -1};
  return fd;
}

int interpose::Ioctl(int fd, unsigned long request, void* arg) {
  if (fd >= 0 && fd < MaxFiles && Files[fd].used) return Emulate(Files[fd], request, arg);
  return RealIoctl(fd, request, arg);
}

extern "C" {

int close(int fd) {
  if (fd >= 0 && fd < MaxFiles && Files[fd].used) {
    PpFile& f = Files[fd];
    if (f.claim >= 0) Release(f);
    if (f.registration >= 0) RealClose(f.registration);
    f = PpFile{};
  }
  return RealClose(fd);
}

int ioperm(unsigned long from, unsigned long num, int turnOn) __THROW {
  char what[64];
  std::snprintf(what, sizeof what, "ioperm 0x%lx %lu %d", from, num, turnOn);
  Refused(what);
  return Fail(EPERM);
}

int iopl(int level) __THROW {
  char what[32];
  std::snprintf(what, sizeof what, "iopl %d", level);
  Refused(what);
  return Fail(EPERM);
}

}  // extern "C"
