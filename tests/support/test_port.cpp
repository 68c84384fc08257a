/*
 * Defines devlink::PortIn and PortOut over plain memory, so that code calling them drives no real
 * port. An access goes to the plugged simulator if it falls on one of its three registers,
 * otherwise to the latches of the standard port it names. Latches, device, trace and count share
 * one global state, which lasts from test to test until Reset.
 */
#include "tests/support/test_port.h"

#include <gtest/gtest.h>

#include "devlink/portio.h"
#include "devlink/wire.h"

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

using devlink::BaseIndex;
using devlink::StandardBases;

// A stray address fails the running test but does not stop it, so callers must still handle false.
bool Check(std::uint16_t address) {
  if (BaseIndex(address) >= 0) return true;
  ADD_FAILURE() << "port access at 0x" << std::hex << address << ", outside the standard ports";
  return false;
}

}  // namespace

void Reset() { S = State{}; }

// Only the pointer is kept: the device must outlive its use here, until Reset or another Plug.
void Plug(sim::Qjx& device, std::uint16_t base) {
  S.device = &device;
  S.deviceBase = base;
}

void SetStatus(std::function<std::uint8_t(std::uint16_t)> status) { S.status = std::move(status); }

// Writes taken by a plugged device go to it alone and leave this latch unchanged.
std::uint8_t DataLatch(std::uint16_t base) { return S.ports[BaseIndex(base)].data; }

std::uint8_t StatusPresenting(std::uint8_t code, std::uint8_t data) {
  return sim::Qjx::StatusRegister(
      sim::Qjx::Presenting(code, (data & devlink::wire::Serial) != 0, false));
}

const std::vector<Access>& Trace() { return S.trace; }
void ClearTrace() { S.trace.clear(); }
// With the trace off, Accesses still counts, but Count and LastWritten miss what happens.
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
    // Unsigned wraparound makes one comparison enough: with the device at 0x378, address 0x278
    // gives 0xFF00, not below 3.
    const auto offset = static_cast<std::uint16_t>(address - S.deviceBase);
    if (S.device != nullptr && offset < 3) {
      value = S.device->Read(offset);
    } else {
      Port& p = S.ports[BaseIndex(address)];
      switch (address - StandardBases[BaseIndex(address)]) {
        case 0:
          value = p.data;
          break;
        case 1:
          value = S.status ? S.status(address) : 0xFF;
          break;
        default:
          value = p.control;
          break;
      }
    }
  }
  ++S.accesses;
  if (S.keep) S.trace.push_back({false, address, value});
  return value;
}

void PortOut(std::uint16_t address, std::uint8_t value) {
  ++S.accesses;
  // Recorded before the check, so the trace shows stray writes too.
  if (S.keep) S.trace.push_back({true, address, value});
  if (!Check(address)) return;
  const auto offset = static_cast<std::uint16_t>(address - S.deviceBase);
  if (S.device != nullptr && offset < 3) {
    S.device->Write(offset, value);
    return;
  }
  Port& p = S.ports[BaseIndex(address)];
  const int reg = address - StandardBases[BaseIndex(address)];
  // A write to register 1, the status, changes nothing.
  if (reg == 0) p.data = value;
  if (reg == 2) p.control = value;
}

}  // namespace devlink
