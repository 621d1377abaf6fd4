// Linked output samples per second over loopback: at every sample the
// engine takes its credit of one sample from the front end (waiting for
// it), sends progress and 100 monitored channels, and the front end grants
// the next sample once it has the values, as a front end that paces the run
// one sample at a time does. And the front-end meters of one time step.
// Operator new is counted on the engine's thread; a timed loop that
// allocates there is reported as an error.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdlib>
#include <new>

#include "bench/support/alloc_counter.h"
#include "input/alloc_arrays.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_meters.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/probe_tables.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/linked_engine.h"

namespace {

constexpr int kChannels = 100;

// Half output channels, half node voltages.
void monitor_channels() {
  PGB.allocate({kChannels});
  VNODE.allocate({kChannels, 1});
  for (int i = 1; i <= kChannels; ++i) {
    PGB(i) = 0.5 * i;
    VNODE(i, 1) = -0.25 * i;
  }
  NMONITORED = 0;
  for (int i = 1; i <= kChannels / 2; ++i) {
    MONITORED(++NMONITORED) = (6 << 24) | i;
    MONITORED(++NMONITORED) = (9 << 24) | (1 << 16) | i;
  }
}

// One linked output sample as the run loop makes it, the front end on its
// own thread. Argument: 0 the front end in the engine's byte order, 1 in
// the other.
void BM_LinkedSample(benchmark::State& state) {
  const bool native_little = std::endian::native == std::endian::little;
  const bool swapped = state.range(0) == 1;
  LinkedEngine link(native_little != swapped ? ByteOrder::Little : ByteOrder::Big);
  if (!link.Open()) {
    state.SkipWithError("no loopback link");
    return;
  }
  monitor_channels();
  NSTEPS = 1000000000;
  DELT = 50.0e-6;
  NBUTTONS = 0;

  // The front end grants a sample, takes the values, grants the next, until
  // the engine ends the run.
  std::atomic<long> values{0};
  link.fe.Start([&](FakeFrontEnd& f) {
    if (!f.Send({REQ_GRANT_STEPS, 1})) return;
    for (;;) {
      std::optional<FrontEndMessage> m = f.Receive();
      if (!m || m->Code() == MSG_RUN_END) return;
      if (m->Code() != MSG_MONITOR_VALUES) continue;
      values.fetch_add(static_cast<long>(m->Body().size() - 4) / 8, std::memory_order_relaxed);
      if (!f.Send({REQ_GRANT_STEPS, 1})) return;
    }
  });

  int credit = 0;
  bool stop = false;
  ISTEP = 0;
  FIRSTSTEP = true;
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    RESTORE_BUTTONS();
    RUNTIME_MESSAGES(credit, stop);
    TIME = ISTEP * DELT;
    SEND_PROGRESS();
    SEND_MONITORED();
    ++ISTEP;
    credit = credit > 0 ? credit - 1 : 0;
    FIRSTSTEP = false;
  }
  const long allocated = allocations_on_this_thread() - before;
  // The front end's last grant is left unread.
  SEND_RUN_END();
  link.fe.Join();
  if (stop || LINK_FAILED) state.SkipWithError("the link failed");
  if (allocated != 0) state.SkipWithError("the engine allocated during linked samples");
  if (values.load() != static_cast<long>(state.iterations()) * kChannels)
    state.SkipWithError("the front end did not get every monitored value");
  state.SetItemsProcessed(state.iterations());
  state.counters["channels"] = kChannels;
  PGB.release();
  VNODE.release();
}
BENCHMARK(BM_LinkedSample)->Arg(0)->Arg(1)->UseRealTime();

// The front-end meters of one linked time step: 20 three-phase voltage
// meters, each with a branch meter of two branches and a transformer
// winding per phase.
void BM_ProbeUpdate(benchmark::State& state) {
  constexpr int kMeters = 20;
  NSUBSYS = 1;
  NBUS.allocate({1});
  NBRANCH.allocate({1});
  NBUS(1) = 3 * kMeters;
  NBRANCH(1) = 6 * kMeters;
  VNODE.allocate({NBUS(1), 1});
  IEF.allocate({NBRANCH(1), 1});
  IET.allocate({NBRANCH(1), 1});
  CBR.allocate({NBRANCH(1), 1});
  NXFMR = 1;
  XFMR_NWDG.allocate({1});
  XFMR_NWDG(1) = 1;
  XFMR_NODE1.allocate({1, 1});
  XFMR_NODE2.allocate({1, 1});
  XFMR_IWTOT.allocate({1, 1});
  ALLOCGRP18(kMeters, kMeters, 2, 1, 1);
  for (int i = 1; i <= kMeters; ++i) {
    PROBE_KIND(i, 1) = 1;
    PROBE_KIND(i, 2) = 3;
    PROBE_SSLIST(i) = i;
    for (int d = 1; d <= 3; ++d) {
      const int n = 3 * (i - 1) + d;
      PROBE_NODES(i, d) = n;
      VNODE(n, 1) = 1.0 + n;
      for (int k = 1; k <= 2; ++k) {
        const int b = 6 * (i - 1) + 2 * (d - 1) + k;
        IEF(b, 1) = n;
        CBR(b, 1) = 0.1 * b;
        PROBE_LIST1(i, d, k) = b;
      }
      PROBE_LIST2(i, d, 1, 1) = 1;
      PROBE_LIST2(i, d, 1, 2) = 1;
    }
  }
  DELT = 50.0e-6;
  FIRSTSTEP = true;
  PROBE_UPDATE();
  FIRSTSTEP = false;
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    PROBE_UPDATE();
    benchmark::DoNotOptimize(PROBE_BRVAL(kMeters, 3));
  }
  if (allocations_on_this_thread() != before) state.SkipWithError("the meters allocated during a step");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeUpdate);

}  // namespace
