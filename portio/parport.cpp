#include "portio/parport.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "devlink/portio.h"
#include "devlink/wire.h"
#include "portio/internal.h"

namespace portio {

using internal::PortState;

namespace {

using devlink::BaseIndex;
using devlink::StandardBases;
constexpr int Bases = static_cast<int>(std::size(StandardBases));
constexpr unsigned PpdevMajor = 99;
constexpr char KernelPorts[] = "/proc/sys/dev/parport";

struct Port {
  PortState state = PortState::Untried;
  int fd = -1;         // open and claimed while >= 0, whatever the state says
  int number = -1;     // the kernel's parportN that serves this base
  long cardBase = -1;  // where a card stands in: the card's own base
  std::string file;
  int error = 0;  // why it stopped
  // data and control are latches: reads are answered from what was
  // written, which also spares a system call per read-modify-write.
  std::uint8_t data = 0, control = 0;
};

Port Ports[Bases];
bool Listed = false;
PortState Unserved = PortState::NoDriver;  // a base that no kernel port serves
void (*LostAction)() = nullptr;

// A decimal number as the kernel writes it: digits only, no leading zero,
// ending where the text or its first field ends; -1 for anything else.
long KernelNumber(const char* text, char stop) {
  if (text[0] < '0' || text[0] > '9' || (text[0] == '0' && text[1] >= '0' && text[1] <= '9'))
    return -1;
  long n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    n = n * 10 + (*text - '0');
    if (n > 0xFFFF) return -1;
  }
  return *text == '\0' || *text == stop || *text == '\n' ? n : -1;
}

// The first number of a base-addr file: the base (the second is the ECP
// base). Opened without blocking, whatever the file turns out to be.
long BaseAddress(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[64];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  return KernelNumber(text, '\t');
}

// Which kernel port serves each base: the port at that very base, else a
// card (a port at any other base). Cards take the bases that no port
// holds, in the order they are searched, in the order of the kernel's
// numbers, so a PC whose one port is a card has it as 0x378.
void ListKernelPorts() {
  Listed = true;
  DIR* dir = opendir(KernelPorts);
  if (dir == nullptr) return;
  std::vector<std::pair<long, long>> cards;  // number, base
  bool any = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "parport", 7) != 0) continue;
    const long number = KernelNumber(entry->d_name + 7, '\0');
    if (number < 0) continue;
    any = true;
    const long base = BaseAddress(std::string(KernelPorts) + "/" + entry->d_name + "/base-addr");
    if (number > 255 || base < 0) continue;
    int i = 0;
    while (i < Bases && StandardBases[i] != base) ++i;
    if (i < Bases)
      Ports[i].number = static_cast<int>(number);
    else
      cards.emplace_back(number, base);
  }
  closedir(dir);
  Unserved = any ? PortState::NoSuchPort : PortState::NoDriver;
  std::sort(cards.begin(), cards.end());
  auto card = cards.begin();
  for (Port& p : Ports)
    if (p.number < 0 && card != cards.end()) {
      p.number = static_cast<int>(card->first);
      p.cardBase = card->second;
      ++card;
    }
}

// An ioctl that a signal interrupted is asked again: only its own failure
// counts.
int Retried(int fd, unsigned long request, void* arg) {
  int result;
  do result = ioctl(fd, request, arg);
  while (result != 0 && errno == EINTR);
  return result;
}

bool IsPpdevNode(const struct stat& st, int number) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == PpdevMajor &&
         static_cast<int>(minor(st.st_rdev)) == number;
}

PortState Open(Port& p) {
  if (!Listed) ListKernelPorts();
  const int number = p.number;
  if (number < 0) return Unserved;
  p.file = "/dev/parport" + std::to_string(number);

  // Only ever open what is the ppdev node of this very port.
  struct stat st;
  if (stat(p.file.c_str(), &st) != 0)
    return errno == EACCES ? PortState::NoPermission : PortState::NoPpdev;
  if (!IsPpdevNode(st, number)) return PortState::NoPpdev;
  const int fd = open(p.file.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return PortState::NoPermission;
    if (errno == EBUSY) return PortState::Busy;
    return errno == ENXIO || errno == ENODEV || errno == ENOENT ? PortState::NoPpdev
                                                                : PortState::Failed;
  }
  if (fstat(fd, &st) != 0 || !IsPpdevNode(st, number)) {
    close(fd);
    return PortState::NoPpdev;
  }
  // Exclusive: a port that lp or anyone else has registered fails at
  // once instead of blocking the claim until they let go.
  if (Retried(fd, PPEXCL, nullptr) != 0 || Retried(fd, PPCLAIM, nullptr) != 0) {
    const int error = errno;
    close(fd);
    return error == ENXIO || error == EBUSY ? PortState::Busy : PortState::Failed;
  }
  p.fd = fd;
  return PortState::Open;
}

Port* Usable(std::uint16_t address, int& reg) {
  const int i = BaseIndex(address);
  if (i < 0) return nullptr;
  Port& p = Ports[i];
  if (p.state == PortState::Untried) p.state = Open(p);
  if (p.state != PortState::Open) return nullptr;
  reg = address - StandardBases[i];
  return &p;
}

// One access; a port that fails one is given up, and the program ends
// where it said how.
bool Access(Port& p, unsigned long request, std::uint8_t* value) {
  if (Retried(p.fd, request, value) == 0) return true;
  p.error = errno;
  p.state = PortState::Stopped;
  if (LostAction != nullptr) LostAction();
  return false;
}

std::string Hex(long base) {
  char name[8];
  std::snprintf(name, sizeof name, "0x%03lX", base & 0xFFFF);
  return name;
}

std::string Where(int i) {
  const Port& p = Ports[i];
  const std::string base = Hex(StandardBases[i]);
  if (p.file.empty()) return "the port at " + base;
  if (p.cardBase < 0) return p.file + " at " + base;
  return p.file + " (a card at " + Hex(p.cardBase) + ", as " + base + ")";
}

std::string StopLine(int i) {
  return Where(i) + " stopped answering: " + std::strerror(Ports[i].error);
}

void CloseAll() {
  for (Port& p : Ports)
    if (p.fd >= 0) {
      ioctl(p.fd, PPRELEASE);
      close(p.fd);
      p.fd = -1;
    }
}

}  // namespace

PortState internal::StateOf(std::uint16_t base) {
  const int i = BaseIndex(base);
  return i < 0 ? PortState::NoSuchPort : Ports[i].state;
}

std::string internal::FileOf(std::uint16_t base) {
  const int i = BaseIndex(base);
  return i < 0 ? std::string() : Ports[i].file;
}

std::string Describe(std::uint16_t base) {
  const int i = BaseIndex(base);
  if (i < 0 || Ports[i].file.empty()) return "the port at " + Hex(base);
  const Port& p = Ports[i];
  return p.cardBase < 0 ? p.file : p.file + " (a card at " + Hex(p.cardBase) + ")";
}

std::string internal::Hint() {
  // The reason that a user can do most about comes first.
  static constexpr PortState Order[] = {
      PortState::NoPermission, PortState::Busy, PortState::NoPpdev,  PortState::Failed,
      PortState::Stopped,      PortState::Open, PortState::NoDriver, PortState::NoSuchPort};
  for (PortState want : Order)
    for (int i = 0; i < Bases; ++i) {
      if (Ports[i].state != want) continue;
      switch (want) {
        case PortState::NoPermission:
          return Where(i) +
                 " is not readable and writable: join group lp "
                 "(sudo usermod -aG lp $USER) and log in again";
        case PortState::Busy:
          return Where(i) +
                 " is busy: another driver such as lp or another program holds it "
                 "(sudo rmmod lp)";
        case PortState::NoPpdev:
          return Where(i) + " is not served by ppdev: load it (sudo modprobe ppdev)";
        case PortState::Failed:
          return Where(i) + " could not be opened";
        case PortState::Stopped:
          return StopLine(i);
        case PortState::Open:
          return "no QJX answered on " + Where(i);
        // A card with serial ports too is parport_serial's; lspci -k
        // names the driver of a card that shows no port.
        case PortState::NoDriver:
          return "no parallel port driver is loaded (sudo modprobe parport_pc ppdev, and "
                 "parport_serial for a card with serial ports too; lspci -k shows a card's "
                 "driver)";
        default:
          return "the kernel has no parallel port at 0x378, 0x278 or 0x3BC, nor a card's "
                 "port to stand in for one";
      }
    }
  return std::string();
}

void OnPortLost(void (*action)()) { LostAction = action; }

std::string EndOfProgram(bool deviceFound) {
  CloseAll();
  std::vector<std::string> lines;
  if (!deviceFound) {
    std::string hint = internal::Hint();
    if (!hint.empty()) lines.push_back(std::move(hint));
  }
  for (int i = 0; i < Bases; ++i)
    if (Ports[i].state == PortState::Stopped && (lines.empty() || lines[0] != StopLine(i)))
      lines.push_back(StopLine(i));
  std::string text;
  for (const std::string& line : lines)
    text += std::string(program_invocation_short_name) + ": " + line + "\n";
  return text;
}

}  // namespace portio

namespace devlink {

std::uint8_t PortIn(std::uint16_t address) {
  int reg = 0;
  portio::Port* p = portio::Usable(address, reg);
  if (p == nullptr) return wire::AbsentPort;
  switch (reg) {
    case wire::Data:
      return p->data;
    case wire::Status: {
      std::uint8_t status = wire::AbsentPort;
      return portio::Access(*p, PPRSTATUS, &status) ? status : wire::AbsentPort;
    }
    default:
      return p->control;
  }
}

void PortOut(std::uint16_t address, std::uint8_t value) {
  int reg = 0;
  portio::Port* p = portio::Usable(address, reg);
  if (p == nullptr) return;
  if (reg == wire::Data) {
    p->data = value;
    portio::Access(*p, PPWDATA, &value);
  } else if (reg == wire::Control) {
    // Only the line bits: the direction bit would turn the data lines around.
    p->control = value & wire::ControlLines;
    portio::Access(*p, PPWCONTROL, &p->control);
  }
}

}  // namespace devlink
