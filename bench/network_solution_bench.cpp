// One forward/back substitution, one full and one partial factorisation of
// a subsystem of 10, 50 and 200 nodes, ladder and meshed. Every operator
// new inside a timed loop is counted; a loop that allocates is reported as
// an error.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "bench/support/alloc_counter.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/triangularise.h"
#include "tests/support/network_fixture.h"

namespace {

enum Shape { kLadder = 0, kMeshed = 1 };

// Ladder: a chain of R-L sections with a load to ground at every node.
// Meshed: a grid of rows x cols nodes numbered row by row, every third
// node loaded; its fill-in grows with the row length.
void build(Shape shape, int n) {
  net_setup({.nodes = n, .branches = 3 * n + 4});
  if (shape == kLadder) {
    for (int j = 1; j < n; ++j) net_add_rlc(1, j, j + 1, 0.5, 0.002, 0.0);
    for (int j = 1; j <= n; ++j) net_add_rlc(1, j, 0, 50.0, 0.0, 10.0);
  } else {
    const int rows = n == 10 ? 2 : n == 50 ? 5 : 10;
    const int cols = n / rows;
    auto id = [cols](int r, int c) { return r * cols + c + 1; };
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        if (c + 1 < cols) net_add_rlc(1, id(r, c), id(r, c + 1), 0.5, 0.002, 0.0);
        if (r + 1 < rows) net_add_rlc(1, id(r, c), id(r + 1, c), 1.0, 0.004, 0.0);
      }
    for (int j = 1; j <= n; j += 3) net_add_rlc(1, j, 0, 50.0, 0.0, 10.0);
  }
  // A breaker in the middle of the network, re-triangularised from there.
  net_add_switch(1, n / 2, n / 2 + 1, 1.0e3, 1.0e-6, true);
  for (int j = 1; j <= n; ++j) CCNODE(j, 1) = 0.01 * j;
  net_time_zero_diagonal();
  ITRIANG(1);
  net_next_step();
  INJECT_SUBSYS_CURRENTS(1, 0.0, false, false, false);
}

void BM_Substitution(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  build(shape, n);
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    FORMRHS(1, 0.0, false, false, false);
    benchmark::DoNotOptimize(VSOL.data());
    benchmark::ClobberMemory();
  }
  check_no_allocations(state, before, "the timed loop allocated");
}

void factorise_from(benchmark::State& state, int m) {
  const int n = static_cast<int>(state.range(1));
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    MXINV(1) = m;
    ITRIANG(1);
    benchmark::DoNotOptimize(VSOL.data());
    benchmark::ClobberMemory();
  }
  check_no_allocations(state, before, "the timed loop allocated");
  state.counters["rows"] = n - m + 1;
}

void BM_FullFactorisation(benchmark::State& state) {
  build(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  factorise_from(state, 1);
}

void BM_PartialFactorisation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(1));
  build(static_cast<Shape>(state.range(0)), n);
  factorise_from(state, n / 2);
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"meshed", "nodes"});
  for (int shape : {kLadder, kMeshed})
    for (int n : {10, 50, 200}) b->Args({shape, n});
}

BENCHMARK(BM_Substitution)->Apply(shapes);
BENCHMARK(BM_FullFactorisation)->Apply(shapes);
BENCHMARK(BM_PartialFactorisation)->Apply(shapes);

}  // namespace
