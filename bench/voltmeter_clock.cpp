// voltmeter-sim with an input that tells the time, for reading_age.py: a
// sawtooth through the converter's 254 readings (-128..-2, 0..125 and 127
// steps), one every 4 ms of CLOCK_MONOTONIC, so that the reading a
// terminal shows says when it was taken, to 4 ms, modulo the sawtooth's
// period of 1.016 s.
#include <time.h>

#include "console/arguments.h"
#include "devlink/devlink.h"
#include "devlink/wire.h"
#include "simulator/portio_sim.h"
#include "voltmeter/voltmeter.h"

namespace {

// reading_age.py holds the same two numbers.
constexpr long TickMicros = 4000;
constexpr int Readings = 254;

double VoltsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long micros = now.tv_sec * 1000000LL + now.tv_nsec / 1000;
  const int i = static_cast<int>(micros / TickMicros % Readings);
  // The 254th reading is 127 steps: counts -1 and 126 have no code.
  const int count = i < 127 ? i - 128 : i < 253 ? i - 127 : 127;
  return count * devlink::WideScale / devlink::wire::CodeSteps;
}

}  // namespace

int main(int argc, char** argv) {
  console::TakeArguments(argc, argv, voltmeter::Usage);
  sim::Options options;
  options.scripted = [](long) { return VoltsNow(); };
  options.realTime = true;
  static sim::Qjx device(options);
  sim::Plug(device, 0x378);
  voltmeter::RunVoltmeter();
}
