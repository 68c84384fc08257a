// devtest on the simulated QJX at 0x378, with the loopback cable and a
// little noise on the input, as on a real bench: now and then a row a
// step off in the narrow range, never beyond half a step of the wide
// range, so that a good device passes (a sweep's first row is already a
// step off, its output clipped at -127).
#include <cstdlib>

#include "console/arguments.h"
#include "devtest/devtest.h"
#include "simulator/portio_sim.h"

int main(int argc, char** argv) {
  console::TakeArguments(argc, argv, devtest::Usage);
  sim::Options options;
  options.input.kind = sim::Source::Loopback;
  options.noise = 0.004;
  options.noiseLimit = 0.009;
  options.realTime = true;
  static sim::Qjx device(options);
  sim::Plug(device, 0x378);
  // Before the console starts, so that it comes after the terminal is back.
  std::atexit([] { devtest::PrintSummary("the simulated port"); });
  devtest::RunDevTest();
}
