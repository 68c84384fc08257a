#include <unistd.h>

#include <cstdlib>

#include "console/arguments.h"
#include "console/console.h"
#include "devlink/devlink.h"
#include "devtest/devtest.h"
#include "portio/parport.h"

int main(int argc, char** argv) {
  console::TakeArguments(argc, argv, devtest::Usage);
  // Registered first, so it runs last: after the console has put the
  // terminal back, the port's report reaches a readable terminal.
  std::atexit([] { console::Say(STDERR_FILENO, portio::EndOfProgram(devlink::PortBase != 0)); });
  // Before the console starts, so it comes after the terminal is back too.
  std::atexit([] { devtest::PrintSummary(portio::Describe(devlink::PortBase)); });
  // A reading from a port that went away would come from nothing.
  portio::OnPortLost([] { console::ExitProgram(1); });
  devtest::RunDevTest();
}
