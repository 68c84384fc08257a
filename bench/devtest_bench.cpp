// devtest on the simulated device, presenting to a pty: one loopback
// sweep against its 256 delays of 50 ms, and the CPU that a prompt uses
// while it waits for a key.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/console.h"
#include "devlink/devlink.h"
#include "devtest/internal.h"
#include "pty_terminal.h"
#include "simulator/portio_sim.h"

namespace {

bench::PtyTerminal* Terminal;

// Types a key every interval until stopped (or once): it answers the
// prompts, and keys that arrive during a sweep are taken one per row.
class Typist {
 public:
  explicit Typist(std::chrono::milliseconds interval, bool once = false)
      : thread_([this, interval, once] {
          do {
            std::this_thread::sleep_for(interval);
            Terminal->Type("x");
          } while (!stop_ && !once);
        }) {}
  ~Typist() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void Sweep(benchmark::State& state) {
  static sim::Options options = [] {
    sim::Options o;
    o.realTime = true;
    return o;
  }();
  static sim::Qjx device(options);
  sim::Plug(device, 0x378);
  devlink::FindDevice();
  for (auto _ : state) {
    // Answers at the prompts within 5 ms: the sweep's own time is measured.
    Typist typist(std::chrono::milliseconds(5));
    devtest::internal::LoopbackSweep(devtest::internal::WideSweep);
  }
}
BENCHMARK(Sweep)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void Drain() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  while (console::KeyWaiting()) console::ReadKeyCode();
}

void PromptWait(benchmark::State& state) {
  Drain();
  for (auto _ : state) {
    Typist typist(std::chrono::milliseconds(3000), true);
    devtest::internal::ContinuePrompt();
  }
}
BENCHMARK(PromptWait)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  static bench::PtyTerminal terminal;
  Terminal = &terminal;
  return bench::RunWithReportOn(terminal.ReportFd(), argc, argv);
}
