// Runs a benchmark program with its standard input and output on a pty, as
// a program presenting to a terminal does, while the benchmark's own report
// goes to the original standard output. A thread drains the pty and counts
// what the program sent.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/pty_pair.h"

namespace bench {

class PtyTerminal {
 public:
  PtyTerminal() : pty_(30, 100) {
    if (!pty_.Ok()) return;
    report_ = dup(STDOUT_FILENO);
    dup2(pty_.Slave(), STDIN_FILENO);
    dup2(pty_.Slave(), STDOUT_FILENO);
    drain_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = read(pty_.Master(), buf, sizeof buf);
        if (n <= 0) break;
        bytes_ += static_cast<unsigned long>(n);
      }
    });
    drain_.detach();
  }
  int ReportFd() const { return report_; }
  // Keys typed at the terminal.
  void Type(const char* bytes) {
    const ssize_t n = write(pty_.Master(), bytes, std::strlen(bytes));
    (void)n;
  }
  unsigned long Bytes() const { return bytes_.load(); }

 private:
  support::PtyPair pty_;
  int report_ = STDOUT_FILENO;
  std::thread drain_;
  std::atomic<unsigned long> bytes_{0};
};

// main() for benchmarks whose program side writes to the terminal.
inline int RunWithReportOn(int fd, int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::ofstream out("/dev/fd/" + std::to_string(fd));
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  out.flush();
  return 0;
}

}  // namespace bench
