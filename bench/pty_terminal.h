// Runs a benchmark program with its standard input and output on a pty, as
// a program presenting to a terminal does, while the benchmark's own report
// goes to the original standard output. A thread drains the pty and counts
// what the program sent.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace bench {

class PtyTerminal {
 public:
  PtyTerminal() {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    report_ = dup(STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    drain_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        bytes_ += static_cast<unsigned long>(n);
      }
    });
    drain_.detach();
  }
  int ReportFd() const { return report_; }
  // Keys typed at the terminal.
  void Type(const char* bytes) {
    const ssize_t n = write(master_, bytes, std::strlen(bytes));
    (void)n;
  }
  unsigned long Bytes() const { return bytes_.load(); }

 private:
  int master_ = -1, slave_ = -1, report_ = STDOUT_FILENO;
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
