// The voltmeter on the simulated QJX at 0x378, its input on a slow
// triangle of about +/-2 V with 50 Hz ripple and a little noise: within a
// minute every field moves, and the narrow range visibly clips.
#include "console/arguments.h"
#include "simulator/portio_sim.h"
#include "voltmeter/voltmeter.h"

int main(int argc, char** argv) {
  console::TakeArguments(argc, argv, voltmeter::Usage);
  sim::Options options;
  options.input.kind = sim::Source::Triangle;
  options.input.amplitude = 2.0;
  options.input.frequency = 1.0 / 40.0;
  options.input.ripple = 0.05;
  options.input.rippleFrequency = 50.0;
  options.noise = 0.005;
  options.realTime = true;
  static sim::Qjx device(options);
  sim::Plug(device, 0x378);
  voltmeter::RunVoltmeter();
}
