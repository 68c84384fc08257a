#include <unistd.h>

#include <cstdlib>

#include "console/arguments.h"
#include "console/console.h"
#include "devlink/devlink.h"
#include "portio/parport.h"
#include "voltmeter/voltmeter.h"

int main(int argc, char** argv) {
  console::TakeArguments(argc, argv, voltmeter::Usage);
  // Registered first, so it runs last: after the console has put the
  // terminal back, the port's report reaches a readable terminal.
  std::atexit([] { console::Say(STDERR_FILENO, portio::EndOfProgram(devlink::PortBase != 0)); });
  // A reading from a port that went away would come from nothing.
  portio::OnPortLost([] { console::ExitProgram(1); });
  voltmeter::RunVoltmeter();
}
