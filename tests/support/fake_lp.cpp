// A stand-in for the printer driver lp on an emulated port: it registers
// (shared, as lp does) and, if asked, holds the port claimed as while
// printing; it says "ready" and keeps the port until it is killed.
// Arguments: the state directory, the port number, "register" or "claim".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/fake_kernel.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fake_lp DIR PORT register|claim\n");
    return 2;
  }
  const int port = std::atoi(argv[2]);
  if (fakekernel::Register(argv[1], port, false) < 0) {
    std::perror("fake_lp: register");
    return 1;
  }
  if (std::strcmp(argv[3], "claim") == 0 && fakekernel::Claim(argv[1], port) < 0) {
    std::perror("fake_lp: claim");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
