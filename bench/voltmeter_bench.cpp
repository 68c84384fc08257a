// One measurement pass of the meter on the simulated device with instant
// conversion, the console presenting to a pty: the software's own cost per
// pass, the frames and bytes that reach the terminal, and the bytes that
// sending every change at once would take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "console/console.h"
#include "console/internal.h"
#include "devlink/devlink.h"
#include "devlink/portio.h"
#include "devlink/wire.h"
#include "pty_terminal.h"
#include "simulator/portio_sim.h"
#include "voltmeter/internal.h"

namespace {

bench::PtyTerminal* Terminal;
sim::Qjx* Device;

void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  sim::Options options;
  options.input = {sim::Source::Sine, 2.0, 0.0, 50.0};  // on the simulated clock
  static sim::Qjx device(options);
  Device = &device;
  sim::Plug(device, 0x378);
  console::SetTextMode(console::Mode40);
  voltmeter::internal::HideCursor();
  devlink::FindDevice();
  devlink::SetPower(true);
  voltmeter::internal::Readings.WideRange = true;
  voltmeter::internal::DrawScreen();
}

void Passes(benchmark::State& state, bool atOnce) {
  Start();
  console::internal::PresentAtOnce = atOnce;
  voltmeter::internal::LoopState loop{0, 0};
  const long accesses = Device->Accesses();
  const long frames = console::internal::FramesSent;
  const unsigned long bytes = Terminal->Bytes();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) voltmeter::internal::MeasurementPass(loop);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long framesSent = console::internal::FramesSent - frames;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the drain catches up
  const double sent = static_cast<double>(Terminal->Bytes() - bytes);
  const double n = static_cast<double>(state.iterations());
  state.counters["accesses"] = static_cast<double>(Device->Accesses() - accesses) / n;
  state.counters["frames_per_s"] = static_cast<double>(framesSent) / seconds;
  state.counters["bytes_per_s"] = sent / seconds;
  state.counters["bytes_per_pass"] = sent / n;
  state.counters["passes_per_s"] = n / seconds;
  console::internal::PresentAtOnce = false;
}

void Pass(benchmark::State& state) { Passes(state, false); }
BENCHMARK(Pass)->MinTime(1.0);

void PassPresentingEveryChange(benchmark::State& state) { Passes(state, true); }
BENCHMARK(PassPresentingEveryChange)->MinTime(1.0);

// The backend alone, with the access mix of one reading: 13 accesses.
void PortAccesses(benchmark::State& state) {
  using namespace devlink::wire;
  constexpr std::uint16_t Data = 0x378 + Register::Data, Status = 0x378 + Register::Status;
  Start();
  for (auto _ : state) {
    for (std::uint8_t bit : {Latch, Convert}) devlink::PortOut(Data, devlink::PortIn(Data) | bit);
    benchmark::DoNotOptimize(devlink::PortIn(Status));
    for (std::uint8_t bit : {Serial, Convert}) devlink::PortOut(Data, devlink::PortIn(Data) & ~bit);
    benchmark::DoNotOptimize(devlink::PortIn(Status));
    devlink::PortOut(Data, devlink::PortIn(Data) | Serial);
    benchmark::DoNotOptimize(devlink::PortIn(Status));
  }
  state.counters["accesses"] = 13;
}
BENCHMARK(PortAccesses);

}  // namespace

int main(int argc, char** argv) {
  static bench::PtyTerminal terminal;
  Terminal = &terminal;
  return bench::RunWithReportOn(terminal.ReportFd(), argc, argv);
}
