/*
 * Routes port reads and writes to one plugged-in simulated device, held by plain pointer, so the
 * device must outlive the time between Plug and Unplug.
 */
#include "simulator/portio_sim.h"

#include "devlink/portio.h"
#include "devlink/wire.h"

namespace sim {
namespace {

Qjx* Device;
std::uint16_t Base;

}  // namespace

void Plug(Qjx& device, std::uint16_t base) {
  Device = &device;
  Base = base;
}

void Unplug() { Device = nullptr; }

}  // namespace sim

namespace devlink {

std::uint8_t PortIn(std::uint16_t address) {
  // An address below Base wraps to a large offset, 0x377 against 0x378 giving 0xFFFF, so the one
  // comparison covers both ends.
  const auto offset = static_cast<std::uint16_t>(address - sim::Base);
  if (sim::Device != nullptr && offset < wire::RegisterCount) return sim::Device->Read(offset);
  return wire::AbsentPort;
}

void PortOut(std::uint16_t address, std::uint8_t value) {
  const auto offset = static_cast<std::uint16_t>(address - sim::Base);
  if (sim::Device != nullptr && offset < wire::RegisterCount) sim::Device->Write(offset, value);
}

}  // namespace devlink
