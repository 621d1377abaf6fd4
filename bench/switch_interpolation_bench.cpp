// The switching-instant search and the switch-event pass as every solution
// pass runs them: a subsystem of pending switch branches of mixed kinds, no
// event in the interval (the common case), figures per pass and per branch.
#include <benchmark/benchmark.h>

#include "input/alloc_arrays.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/switch_interpolation.h"
#include "kernel/network/switch_services.h"

namespace {

// The dimensions go into ND ahead of the allocation calls, and CLEARARRAYS runs before any value
// below is set. Each branch runs from its own node to ground.
void make_subsystem(int n) {
  ND.fill(0);
  ND(dim::NODES) = n;
  ND(dim::SUBSYS) = 1;
  ND(dim::BRANCHES) = n;
  int st = 0;
  ALLOC_ALL(st);
  CLEARARRAYS();
  SSINDEX_ALLOC(1, st);
  SSMAT_ALLOC(1, SSDIM, st);
  NSUBSYS = 1;
  NBUS(1) = n;
  NBRANCH(1) = n;
  DELT = 50e-6;
  ISTEP = 100;
  TIME = ISTEP * DELT;
  // One step behind TIME: 100 steps of 50 us give 5 ms, so this is 4.95 ms.
  TSOLVE = TIME - DELT;
  using namespace swkind;
  const int kinds[] = {CURRENT_CROSSES, CURRENT_RISES,   CURRENT_FALLS, VOLTAGE_RISES,
                       VOLTAGE_CROSSES, VOLTAGE_EXCEEDS, TIMED};
  for (int b = 1; b <= n; ++b) {
    IEF(b, 1) = b;
    IET(b, 1) = 0;
    SWITCH(b, 1) = true;
    SWLIST(b, 1) = b;
    // The divisor is the length of kinds: branch 1 takes CURRENT_RISES, branch 7 wraps to
    // CURRENT_CROSSES. With 8 branches each kind occurs at least once.
    IORV(b, 1) = kinds[b % 7];
    // Thresholds stay out of reach: 10 against voltages of 1.0 and 1.1, and 1.0 against a time of
    // 5 ms for TIMED.
    SWTHR(b, 1) = IORV(b, 1) == TIMED ? 1.0 : 10.0;
    GEQ(b, 1) = 0.1;
    CBR(b, 1) = 0.2;
    VNODE(b, 1) = 1.0;
    VSOL(b) = 1.1;
  }
  NSWITCH(1) = n;
}

void release() {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
}

void BM_Interpol(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  make_subsystem(n);
  double F = 0.0, X = 0.0;
  for (auto _ : state) {
    // Marked pending again before each pass, so no pass depends on what the last one left in
    // SWPEND; this loop is inside the timing.
    for (int b = 1; b <= n; ++b) SWPEND(b) = true;
    INTERPOL(1, 0.0, F, X, false, false);
    benchmark::DoNotOptimize(F);
    benchmark::DoNotOptimize(X);
  }
  state.SetItemsProcessed(state.iterations() * n);
  release();
}
BENCHMARK(BM_Interpol)->Arg(8)->Arg(64)->Arg(512);

void BM_SwitchbrNothingDue(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  make_subsystem(n);
  for (auto _ : state) {
    SWITCHBR(1, 0.5);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  release();
}
BENCHMARK(BM_SwitchbrNothingDue)->Arg(64);

}  // namespace
