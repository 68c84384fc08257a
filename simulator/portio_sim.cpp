#include "simulator/portio_sim.h"

#include "devlink/portio.h"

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
  const auto offset = static_cast<std::uint16_t>(address - sim::Base);
  if (sim::Device != nullptr && offset < 3) return sim::Device->Read(offset);
  return 0xFF;
}

void PortOut(std::uint16_t address, std::uint8_t value) {
  const auto offset = static_cast<std::uint16_t>(address - sim::Base);
  if (sim::Device != nullptr && offset < 3) sim::Device->Write(offset, value);
}

}  // namespace devlink
