// A burst of console writes, as one pass of the meter makes them: built
// twice, on the headless console and on the terminal side presenting to a
// pty, so that the two give the presenter's cost at full call rate.
#include <benchmark/benchmark.h>

#include "console/console.h"
#ifdef QJX_BENCH_TTY
#include "pty_terminal.h"
#endif

namespace {

using namespace console;

void Burst(benchmark::State& state) {
  SetTextMode(Mode40);
  SetTextColor(12);
  double v = -2.5;
  for (auto _ : state) {
    // 30 calls: five fields of four calls, two times of five.
    for (int row = 4; row <= 16; row += 3) {
      MoveCursor(18, row);
      WriteReal(v < 0 ? -v : v, 1, 2);
      WriteText(" V");
      MoveCursor(17, row);
      WriteText(v < 0 ? "-" : " ");
    }
    for (int row = 13; row <= 16; row += 3) {
      MoveCursor(29, row);
      WriteInt(23, 2);
      WriteText(":");
      WriteInt(59, 2);
      WriteText(":");
    }
    v += 0.01953125;
    if (v > 2.5) v = -2.5;
  }
  state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(Burst);

}  // namespace

#ifdef QJX_BENCH_TTY
int main(int argc, char** argv) {
  static bench::PtyTerminal terminal;
  return bench::RunWithReportOn(terminal.ReportFd(), argc, argv);
}
#else
BENCHMARK_MAIN();
#endif
