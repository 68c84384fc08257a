// The port backend of the -sim programs: the simulated device answers at
// its base; every other address reads 0xFF and drops writes.
#pragma once

#include <cstdint>

#include "simulator/qjx_sim.h"

namespace sim {

void Plug(Qjx& device, std::uint16_t base = 0x378);
void Unplug();

}  // namespace sim
