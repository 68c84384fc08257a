#include "tests/support/test_port.h"

#include <gtest/gtest.h>

#include "devlink/portio.h"

namespace testport {
namespace {

struct Port {
  std::uint8_t data = 0, control = 0;
};

struct State {
  Port ports[3];
  sim::Qjx* device = nullptr;
  std::uint16_t deviceBase = 0;
  std::function<std::uint8_t(std::uint16_t)> status;
  std::vector<Access> trace;
  bool keep = true;
  long accesses = 0;
};
State S;

constexpr std::uint16_t Bases[3] = {0x378, 0x278, 0x3BC};

// Which standard port an address belongs to, or -1.
int PortOf(std::uint16_t address) {
  for (int i = 0; i < 3; ++i)
    if (address >= Bases[i] && address <= Bases[i] + 2) return i;
  return -1;
}

bool Check(std::uint16_t address) {
  if (PortOf(address) >= 0) return true;
  ADD_FAILURE() << "port access at 0x" << std::hex << address
                << ", outside the standard ports";
  return false;
}

}  // namespace

void Reset() { S = State{}; }

void Plug(sim::Qjx& device, std::uint16_t base) {
  S.device = &device;
  S.deviceBase = base;
}

void SetStatus(std::function<std::uint8_t(std::uint16_t)> status) { S.status = std::move(status); }

std::uint8_t DataLatch(std::uint16_t base) { return S.ports[PortOf(base)].data; }

std::uint8_t StatusPresenting(std::uint8_t code, std::uint8_t data) {
  const bool second = data & 0x04;
  const bool busy = code & (second ? 0x20 : 0x80), ack = code & (second ? 0x10 : 0x40),
             paperEnd = code & (second ? 0x02 : 0x01), select = code & (second ? 0x04 : 0x08);
  return static_cast<std::uint8_t>((busy ? 0 : 0x80) | (ack ? 0x40 : 0) | (paperEnd ? 0x20 : 0) |
                                   (select ? 0x10 : 0) | 0x07);
}

const std::vector<Access>& Trace() { return S.trace; }
void ClearTrace() { S.trace.clear(); }
void KeepTrace(bool keep) { S.keep = keep; }
long Accesses() { return S.accesses; }

long Count(bool write, std::uint16_t address) {
  long n = 0;
  for (const Access& a : S.trace) n += a.write == write && a.address == address;
  return n;
}
long Reads(std::uint16_t address) { return Count(false, address); }
long Writes(std::uint16_t address) { return Count(true, address); }

int LastWritten(std::uint16_t address) {
  for (auto it = S.trace.rbegin(); it != S.trace.rend(); ++it)
    if (it->write && it->address == address) return it->value;
  return -1;
}

}  // namespace testport

namespace devlink {

using namespace testport;

std::uint8_t PortIn(std::uint16_t address) {
  std::uint8_t value = 0xFF;
  if (Check(address)) {
    const auto offset = static_cast<std::uint16_t>(address - S.deviceBase);
    if (S.device != nullptr && offset < 3) {
      value = S.device->Read(offset);
    } else {
      Port& p = S.ports[PortOf(address)];
      switch (address - Bases[PortOf(address)]) {
        case 0: value = p.data; break;
        case 1: value = S.status ? S.status(address) : 0xFF; break;
        default: value = p.control; break;
      }
    }
  }
  ++S.accesses;
  if (S.keep) S.trace.push_back({false, address, value});
  return value;
}

void PortOut(std::uint16_t address, std::uint8_t value) {
  ++S.accesses;
  if (S.keep) S.trace.push_back({true, address, value});
  if (!Check(address)) return;
  const auto offset = static_cast<std::uint16_t>(address - S.deviceBase);
  if (S.device != nullptr && offset < 3) {
    S.device->Write(offset, value);
    return;
  }
  Port& p = S.ports[PortOf(address)];
  const int reg = address - Bases[PortOf(address)];
  if (reg == 0) p.data = value;
  if (reg == 2) p.control = value;
}

}  // namespace devlink
