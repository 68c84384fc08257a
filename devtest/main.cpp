#include <cstdlib>

#include "devlink/devlink.h"
#include "devtest/devtest.h"
#include "portio/parport.h"

int main() {
  // Registered first, so it runs last: after the console has put the
  // terminal back, the port's report reaches a readable terminal.
  std::atexit([] { portio::EndOfProgram(devlink::PortBase != 0); });
  devtest::RunDevTest();
}
