#include "portio/parport.h"

#include <fcntl.h>
#include <ieee1284.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devlink/devlink.h"
#include "devlink/portio.h"

namespace portio {
namespace {

constexpr std::uint16_t Bases[3] = {0x378, 0x278, 0x3BC};
constexpr unsigned PpdevMajor = 99;

struct Port {
  PortState state = PortState::Untried;
  parport* port = nullptr;
  std::string file;
  // data and control are latches: reads are answered from what was
  // written, which also spares a system call per read-modify-write.
  std::uint8_t data = 0, control = 0;
};

Port Ports[3];
parport_list List;
bool Listed;

void CloseAll() {
  for (Port& p : Ports)
    if (p.state == PortState::Open) {
      ieee1284_release(p.port);
      ieee1284_close(p.port);
      p.state = PortState::Failed;
    }
  if (Listed) ieee1284_free_ports(&List);
  Listed = false;
}

// At exit, after the console has put the terminal back.
void ReportAtExit() {
  if (devlink::PortBase == 0) {
    const std::string hint = Hint();
    if (!hint.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, hint.c_str());
  }
  CloseAll();
}

// The ppdev file of a kernel port: /dev/parportN for port parportN.
std::string DeviceFile(const parport* port) {
  if (port->filename != nullptr && std::strncmp(port->filename, "/dev/parport", 12) == 0)
    return port->filename;
  const char* digits = port->name;
  while (*digits != '\0' && (*digits < '0' || *digits > '9')) ++digits;
  return *digits != '\0' ? std::string("/dev/parport") + digits : std::string();
}

PortState Open(Port& p, std::uint16_t base) {
  // Without the kernel's driver the library would guess ports on
  // /dev/port; never let it look.
  if (access("/proc/sys/dev/parport", F_OK) != 0) return PortState::NoDriver;
  if (!Listed) {
    if (ieee1284_find_ports(&List, 0) != E1284_OK) return PortState::NoDriver;
    Listed = true;
  }
  for (int i = 0; i < List.portc; ++i)
    if (List.portv[i]->base_addr == base) p.port = List.portv[i];
  if (p.port == nullptr) return List.portc == 0 ? PortState::NoDriver : PortState::NoSuchPort;
  p.file = DeviceFile(p.port);
  if (p.file.empty()) return PortState::NoPpdev;

  // Check the file ourselves first: where ppdev cannot be used, the
  // library would fall back to direct I/O for root.
  struct stat st;
  if (stat(p.file.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) != PpdevMajor)
    return PortState::NoPpdev;
  const int fd = open(p.file.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return PortState::NoPermission;
    if (errno == EBUSY) return PortState::Busy;
    return errno == ENXIO || errno == ENODEV ? PortState::NoPpdev : PortState::Failed;
  }
  close(fd);

  if (ieee1284_open(p.port, F1284_EXCL, nullptr) != E1284_OK) return PortState::Busy;
  // Make sure the library did take ppdev: its descriptor is the file's.
  const int libraryFd = ieee1284_get_irq_fd(p.port);
  if (libraryFd < 0 || fstat(libraryFd, &st) != 0 || !S_ISCHR(st.st_mode) ||
      major(st.st_rdev) != PpdevMajor) {
    ieee1284_close(p.port);
    return PortState::NoPpdev;
  }
  if (ieee1284_claim(p.port) != E1284_OK) {
    ieee1284_close(p.port);
    return PortState::Busy;
  }
  return PortState::Open;
}

Port* Usable(std::uint16_t address, int& reg) {
  const int i = BaseIndex(address);
  if (i < 0) return nullptr;
  Port& p = Ports[i];
  if (p.state == PortState::Untried) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(ReportAtExit);
    }
    p.state = Open(p, Bases[i]);
  }
  if (p.state != PortState::Open) return nullptr;
  reg = address - Bases[i];
  return &p;
}

const char* BaseName(int i) {
  static const char* const Names[3] = {"0x378", "0x278", "0x3BC"};
  return Names[i];
}

}  // namespace

int BaseIndex(std::uint16_t address) {
  for (int i = 0; i < 3; ++i)
    if (address >= Bases[i] && address <= Bases[i] + 2) return i;
  return -1;
}

std::uint8_t StatusFromLines(int lines) { return static_cast<std::uint8_t>(lines ^ 0x80); }
int LinesFromControl(std::uint8_t reg) { return (reg ^ 0x0B) & 0x0F; }
std::uint8_t ControlFromLines(int lines) { return static_cast<std::uint8_t>((lines ^ 0x0B) & 0x0F); }

PortState StateOf(std::uint16_t base) {
  const int i = BaseIndex(base);
  return i < 0 ? PortState::NoSuchPort : Ports[i].state;
}

std::string FileOf(std::uint16_t base) {
  const int i = BaseIndex(base);
  return i < 0 ? std::string() : Ports[i].file;
}

std::string Hint() {
  // The reason that a user can do most about comes first.
  static constexpr PortState Order[] = {PortState::NoPermission, PortState::Busy,
                                        PortState::NoPpdev,      PortState::Failed,
                                        PortState::Open,         PortState::NoDriver,
                                        PortState::NoSuchPort};
  for (PortState want : Order)
    for (int i = 0; i < 3; ++i) {
      if (Ports[i].state != want) continue;
      const std::string where = Ports[i].file.empty()
                                    ? std::string("the port at ") + BaseName(i)
                                    : Ports[i].file + " at " + BaseName(i);
      switch (want) {
        case PortState::NoPermission:
          return where + " is not readable and writable: join group lp "
                         "(sudo usermod -aG lp $USER) and log in again";
        case PortState::Busy:
          return where + " is busy: another driver such as lp or another program holds it "
                         "(sudo rmmod lp)";
        case PortState::NoPpdev:
          return where + " is not served by ppdev: load it (sudo modprobe ppdev)";
        case PortState::Failed:
          return where + " could not be opened";
        case PortState::Open:
          return "no QJX answered on " + where;
        case PortState::NoDriver:
          return "no parallel port driver is loaded (sudo modprobe parport_pc ppdev)";
        default:
          return "the kernel has no parallel port at 0x378, 0x278 or 0x3BC";
      }
    }
  return std::string();
}

}  // namespace portio

namespace devlink {

std::uint8_t PortIn(std::uint16_t address) {
  int reg = 0;
  portio::Port* p = portio::Usable(address, reg);
  if (p == nullptr) return 0xFF;
  switch (reg) {
    case 0:
      return p->data;
    case 1: {
      const int lines = ieee1284_read_status(p->port);
      return lines < 0 ? 0xFF : portio::StatusFromLines(lines);
    }
    default:
      return p->control;
  }
}

void PortOut(std::uint16_t address, std::uint8_t value) {
  int reg = 0;
  portio::Port* p = portio::Usable(address, reg);
  if (p == nullptr) return;
  if (reg == 0) {
    p->data = value;
    ieee1284_write_data(p->port, value);
  } else if (reg == 2) {
    // Bit 5 would turn the data lines around; only bits 0-3 are lines.
    p->control = value & 0x0F;
    ieee1284_write_control(p->port, static_cast<unsigned char>(portio::LinesFromControl(value)));
  }
}

}  // namespace devlink
