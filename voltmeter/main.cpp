#include <cstdlib>

#include "devlink/devlink.h"
#include "portio/parport.h"
#include "voltmeter/voltmeter.h"

int main() {
  // Registered first, so it runs last: after the console has put the
  // terminal back, the port's report reaches a readable terminal.
  std::atexit([] { portio::EndOfProgram(devlink::PortBase != 0); });
  voltmeter::RunVoltmeter();
}
