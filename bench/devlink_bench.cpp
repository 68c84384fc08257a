// The device link on the simulated device with instant conversion: how
// many accesses each operation makes, and what each access costs with and
// without the device link's own work around it.
#include <benchmark/benchmark.h>

#include "devlink/devlink.h"
#include "devlink/portio.h"
#include "devlink/wire.h"
#include "simulator/portio_sim.h"

namespace {

sim::Qjx Device;

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  sim::Plug(Device, 0x378);
  devlink::FindDevice();
}

template <typename Op>
void Measure(benchmark::State& state, Op op) {
  Setup();
  const long before = Device.Accesses();
  for (auto _ : state) op();
  const double accesses = static_cast<double>(Device.Accesses() - before);
  state.counters["accesses"] = benchmark::Counter(accesses, benchmark::Counter::kAvgIterations);
  state.counters["ns_per_access"] =
      benchmark::Counter(accesses, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ReadAbs(benchmark::State& state) {
  Measure(state, [] { benchmark::DoNotOptimize(devlink::ReadAbs(true)); });
}
BENCHMARK(ReadAbs);

void WriteDeviceByte(benchmark::State& state) {
  std::uint8_t v = 0;
  Measure(state, [&] { devlink::WriteDeviceByte(v++); });
}
BENCHMARK(WriteDeviceByte);

void FindDevice(benchmark::State& state) {
  Measure(state, [] { devlink::FindDevice(); });
}
BENCHMARK(FindDevice);

// The backend alone: the accesses of one bit clocked in, made directly.
void BackendAccess(benchmark::State& state) {
  using namespace devlink::wire;
  constexpr std::uint16_t Data = 0x378 + Register::Data, Status = 0x378 + Register::Status,
                          Control = 0x378 + Register::Control;
  Measure(state, [] {
    devlink::PortOut(Data, devlink::PortIn(Data) & ~Serial);
    devlink::PortOut(Control, devlink::PortIn(Control) & ~Clock);
    devlink::PortOut(Control, devlink::PortIn(Control) | Clock);
    benchmark::DoNotOptimize(devlink::PortIn(Status));
  });
}
BENCHMARK(BackendAccess);

}  // namespace

BENCHMARK_MAIN();
