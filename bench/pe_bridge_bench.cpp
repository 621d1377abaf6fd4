// A six-diode bridge with interpolation on: three 60 Hz phase sources
// behind 0.01 ohm and 1 mH, six diodes, an R-L load on the DC side. Each
// iteration runs 10,000 steps (the sources, the six switch calls and the
// network solution with the diode events found inside the steps). Figures:
// steps per second, and the diode switchings per step.
#include <benchmark/benchmark.h>

#include <numbers>

#include "bench/support/alloc_counter.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/sources/pe_switch.h"
#include "models/sources/sine_source.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kSteps = 10000;
int g_src[3], g_diode[6];
int g_kind[6];
bool g_open[6];
long g_events = 0;

void bridge() {
  PVSRC3(1, g_src[0], g_src[1], g_src[2], 0.0, true, 10.0, 2.0 * std::numbers::pi * 60.0, 0.0);
  for (int d = 0; d < 6; ++d) {
    // A diode switched since its last call, inside the step or by itself.
    if (OPENBR(g_diode[d], 1) != g_open[d]) ++g_events;
    PESWITCH(1, g_diode[d], 0.01, 1.0e6, 0, 0.0, g_kind[d], 0, 100.0, 100.0, 0.0, 0.0);
    g_open[d] = OPENBR(g_diode[d], 1);
  }
}

// Phase nodes 1-3; the positive rail 4, the negative rail 5.
void build() {
  net_setup({.nodes = 5, .branches = 12, .storage = 256, .delt = 50.0e-6});
  GSHORT(1) = 1.0e8;
  for (int p = 0; p < 3; ++p) {
    g_src[p] = net_add_rlc(1, 0, p + 1, 0.01, 0.001, 0.0);
    SOURCE(g_src[p], 1) = true;
  }
  for (int p = 0; p < 3; ++p) {
    g_diode[p] = net_add_switch(1, p + 1, 4, 100.0, 1.0e-6, false);
    g_diode[p + 3] = net_add_switch(1, 5, p + 1, 100.0, 1.0e-6, false);
  }
  net_add_rlc(1, 4, 5, 10.0, 0.01, 0.0);
  net_add_rlc(1, 5, 0, 1.0e5, 0.0, 0.0);
  for (int& k : g_kind) k = 0;
  INTERP(1) = true;
  EXTRAP(1) = true;
  reset_standin_network();
  standin_network().record = false;
  standin_network().dsdyn_extra = bridge;
  install_standin_network(0);
  drive_run_start(1 << 30);
  for (int k = 0; k < 100; ++k) drive_step();
}

void BM_SixDiodeBridge(benchmark::State& state) {
  build();
  g_events = 0;
  long steps = 0;
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    for (int k = 0; k < kSteps; ++k) drive_step();
    steps += kSteps;
  }
  check_no_allocations(state, before, "the bridge steps allocated");
  state.SetItemsProcessed(steps);
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["events_per_step"] = static_cast<double>(g_events) / static_cast<double>(steps);
  net_release();
}
BENCHMARK(BM_SixDiodeBridge)->Unit(benchmark::kMillisecond);

}  // namespace
