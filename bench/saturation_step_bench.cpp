// The saturation steps. The transformer step of one subsystem, DSMDYN, with
// 1 and with 20 saturable (magnetic-circuit) transformers of core type 3
// (single-phase, two windings) or core type 2 (three-phase five-limb, six
// windings), on the linear part of their curve (fluxes at zero) and
// saturated (fluxes beyond the knee: the circuit solved at the last and at
// the predicted fluxes every step). The figure is the time of one call
// and, as "per_transformer", of one transformer's step. Then whole time
// steps of a network with a three-phase magnetising saturation (the
// compiled case's bank behind 0.5 ohm and 50 mH, on branches and between
// nodes, there also without zero sequence), fed at its rated voltage (the
// network solution holds every state of this network, so each step is
// settled to 1e-6 of the branch's current: about two solutions and two
// factorisations a step, with or without zero sequence) and at 1.6 times
// it (far into saturation every half cycle:
// "refactorisations" per step, "passes" the solutions of a step, 1 and its
// re-solutions where the current the characteristic gives at a branch's
// solved flux was not its companion's, "unsettled" the steps that kept
// their last); the figure is the time of a step. Then whole steps of a single-phase magnetic-circuit
// transformer, rated and saturated, with the solutions per step. Every
// operator new inside the timed calls is counted, and calls that
// allocate are reported as an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "bench/support/step_timing.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/generic_transformer.h"
#include "models/transformers/saturation_ramp.h"
#include "models/transformers/three_phase_saturation.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_step.h"
#include "models/transformers/transformer_variants.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

namespace {

struct CoreOf {
  int windings, branches, type;
};
constexpr CoreOf kSinglePhase{2, 5, 3}, kFiveLimb{6, 19, 2};

// n transformers of the core, each winding from a node of its own to
// ground, set up from a three-point curve whose knee lies at a flux of
// 0.05; saturated: every limb starts at a flux of 1, its voltage keeps it
// rising and the windings carry currents; linear: no voltage, no current.
void build(const CoreOf& c, int n, bool saturated) {
  const int nodes = c.windings * n;
  net_setup({.nodes = nodes, .branches = 1, .windings = c.windings, .trafos = n});
  std::vector<std::vector<double>> zero(static_cast<std::size_t>(c.windings),
                                        std::vector<double>(static_cast<std::size_t>(c.windings)));
  std::vector<std::vector<double>> unit = zero;
  for (std::size_t w = 0; w < unit.size(); ++w) unit[w][w] = 1.0;
  for (int t = 1; t <= n; ++t) {
    std::vector<std::pair<int, int>> w;
    for (int k = 1; k <= c.windings; ++k) w.push_back({c.windings * (t - 1) + k, 0});
    net_add_transformer(1, w, zero, unit);
    XFMR_SATFLAG(t) = 1;
    XFMR_SATI2(t) = c.branches;
    XFMR_SATI3(t) = c.type;
    XFMR_BH_ON(t) = 1;
    const double rec[7] = {1.0, 1.0, 1.0, 2.0, 0.8, 1.5, 1.0e-8};
    for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = r <= 7 ? rec[r - 1] : 0.0;
    const double curr[3] = {10.0, 200.0, 2000.0}, flux[3] = {0.05, 0.07, 0.08};
    for (int i = 0; i < 3; ++i) {
      XFMR_UMECREC(9 + i) = curr[i];
      XFMR_UMECREC(19 + i) = flux[i];
    }
    for (int k = 1; k <= c.windings; ++k) {
      XFMR_UMECDAT(k, 1) = k % 2 == 1 ? 230.0 : 115.0;
      XFMR_UMECDAT(k, 2) = 1.0e-7;
    }
    TRANSFORMER(t, xmode::UMEC);
    XFMR_SATRAMP(t) = 1.0;
    XFMR_SATRAMP_DONE(t) = 1;
    for (int k = 1; k <= c.windings; ++k) {
      XFMR_SATV(k, t) = saturated ? 1.0 : 0.0;
      XFMR_IW(k, t) = saturated ? 0.001 * k : 0.0;
    }
  }
  NBUS(1) = nodes;
  for (int j = 1; j <= nodes; ++j) VNODE(j, 1) = saturated ? 1.0 + 0.01 * j : 0.0;
}

void BM_SaturationStep(benchmark::State& state, const CoreOf& c, bool saturated) {
  const int n = static_cast<int>(state.range(0));
  build(c, n, saturated);
  const long before = allocations_on_this_thread();
  for (auto _ : state) {
    DSMDYN(1);
    benchmark::DoNotOptimize(HISTNODE.data());
    benchmark::ClobberMemory();
  }
  check_no_allocations(state, before, "the saturation step allocated");
  bool any = false;
  for (int b = 1; b <= c.branches; ++b) any = any || XFMR_SEG(b, 1) >= 1;
  if (saturated != any) state.SkipWithError("the core left the part of its curve it was set on");
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_transformer"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  net_release();
}

BENCHMARK_CAPTURE(BM_SaturationStep, single_phase_linear, kSinglePhase, false)
    ->ArgName("transformers")
    ->Arg(1)
    ->Arg(20);
BENCHMARK_CAPTURE(BM_SaturationStep, single_phase_saturated, kSinglePhase, true)
    ->ArgName("transformers")
    ->Arg(1)
    ->Arg(20);
BENCHMARK_CAPTURE(BM_SaturationStep, five_limb_linear, kFiveLimb, false)->ArgName("transformers")->Arg(1)->Arg(20);
BENCHMARK_CAPTURE(BM_SaturationStep, five_limb_saturated, kFiveLimb, true)->ArgName("transformers")->Arg(1)->Arg(20);

// The compiled case's bank, its three phases each fed at k times its rated
// voltage behind 0.5 ohm and 50 mH: as branches (SAT3PH) or between its
// nodes and ground (TSAT21). Its flux decays in 20 ms, so that the offsets
// the start leaves are gone before the timing.
constexpr double kBankMva = 241.6666666666664, kBankKv = 132.72878543481067;
enum class Form { Branches, Nodes, NodesWithoutZeroSequence };
int g_src[3], g_sat[3], g_term[3];
double g_k = 1.0;
Form g_form = Form::Branches;

void bank_dynamics() {
  const double w = 2.0 * std::numbers::pi * 60.0;
  for (int x = 0; x < 3; ++x)
    EBR(g_src[x], 1) = g_k * std::sqrt(2.0) * kBankKv * std::cos(w * TIME - 2.0 * std::numbers::pi / 3.0 * x);
  if (g_form == Form::Branches)
    SAT3PH_RUN(g_sat[0], g_sat[1], g_sat[2], 1, 1.0, 1);
  else
    TSAT21(g_term[0], 0, g_term[1], 0, g_term[2], 0, 1, kBankMva, kBankKv, g_form == Form::Nodes ? 0.2 : 0.0, 1.25,
           60.0, 0.02, 0.01, 0.0, 1);
}

void BM_MagnetisingSaturationStep(benchmark::State& state, Form form, double k) {
  net_setup({.nodes = 3, .branches = 6, .delt = 50.0e-6});
  for (int x = 0; x < 3; ++x) {
    g_term[x] = x + 1;
    g_src[x] = net_add_rlc(1, 0, g_term[x], 0.5, 0.05, 0.0, 1.0e-9);
    g_sat[x] = net_add_switch(1, g_term[x], 0, 1.0e-9, 1.0e-9, true);
  }
  g_form = form;
  g_k = k;
  reset_standin_case();
  standin_case().dsdyn_begin = [] {
    if (g_form == Form::Branches)
      SAT3PH_SETUP(g_sat[0], g_sat[1], g_sat[2], 1, kBankMva, kBankKv, 0.2, 1.25, 60.0, 0.02, 1.0, 0.0);
  };
  standin_case().dsdyn = bank_dynamics;
  drive_run_start(1 << 30);
  // Past the start, into the steady state.
  for (int n = 0; n < 8000; ++n) drive_step();
  const int factorised = NTRIANG(1), resolved = NRESOLVED(1), unsettled = NUNSETTLED(1);
  long steps = 0;
  time_per_step(
      state, 400, [&] { drive_step(), ++steps; }, "the step allocated");
  const double per = 1.0 / static_cast<double>(steps > 0 ? steps : 1);
  state.counters["refactorisations"] = static_cast<double>(NTRIANG(1) - factorised) * per;
  state.counters["passes"] = 1.0 + static_cast<double>(NRESOLVED(1) - resolved) * per;
  state.counters["unsettled"] = static_cast<double>(NUNSETTLED(1) - unsettled) * per;
  reset_standin_case();
  net_release();
}

// Whole time steps of a single-phase magnetic-circuit transformer (core
// type 3, the bank's unit) behind 0.5 ohm and 50 mH, its secondary open,
// fed at k times its rated voltage: at 1 on the linear part of its curve,
// at 1.6 saturated every half cycle. "passes" counts the solutions of a
// step (1 and the step's re-solutions on the segments reached),
// "refactorisations" the factorisations per step.
int g_umec_src = 0, g_umec = 0;
void umec_dynamics() {
  EBR(g_umec_src, 1) = g_k * std::sqrt(2.0) * kBankKv * std::sin(2.0 * std::numbers::pi * 60.0 * TIME);
  SATRAMP(1, g_umec, 60.0);
}

void BM_UmecStep(benchmark::State& state, double k) {
  net_setup({.nodes = 3, .branches = 3, .delt = 50.0e-6, .windings = 2});
  g_umec_src = net_add_ideal_source(1, 0, 1, 0.0);
  net_add_rlc(1, 1, 2, 0.5, 0.05, 0.0);
  g_umec = net_add_transformer(1, {{2, 0}, {3, 0}}, {{0.0, 0.0}, {0.0, 0.0}}, {{1.0, 0.0}, {0.0, 1.0}});
  XFMR_SATFLAG(g_umec) = 1;
  XFMR_SATI2(g_umec) = 5;
  XFMR_SATI3(g_umec) = 3;
  XFMR_BH_ON(g_umec) = 1;
  g_k = k;
  reset_standin_case();
  standin_case().dsdyn_begin = [] {
    for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = 0.0;
    const double x[4] = {1.0, 2.0, 10.0, 510.0}, y[4] = {1.0, 1.1, 1.2, 2.2};
    for (int j = 0; j < 4; ++j) {
      XFMR_UMECREC(9 + j) = x[j];
      XFMR_UMECREC(19 + j) = y[j];
    }
    UMEC_TF_2WDG(g_umec, kBankMva, 60.0, 0.091, kBankKv, 22.8, 1.0, 1.0, 1.0);
  };
  standin_case().dsdyn = umec_dynamics;
  drive_run_start(1 << 30);
  for (int n = 0; n < 8000; ++n) drive_step();
  const int factorised = NTRIANG(1), resolved = NRESOLVED(1);
  long steps = 0;
  time_per_step(
      state, 400, [&] { drive_step(), ++steps; }, "the step allocated");
  const double per = 1.0 / static_cast<double>(steps > 0 ? steps : 1);
  state.counters["refactorisations"] = static_cast<double>(NTRIANG(1) - factorised) * per;
  state.counters["passes"] = 1.0 + static_cast<double>(NRESOLVED(1) - resolved) * per;
  reset_standin_case();
  net_release();
}

BENCHMARK_CAPTURE(BM_UmecStep, rated, 1.0);
BENCHMARK_CAPTURE(BM_UmecStep, saturated, 1.6);

BENCHMARK_CAPTURE(BM_MagnetisingSaturationStep, branches_rated, Form::Branches, 1.0);
BENCHMARK_CAPTURE(BM_MagnetisingSaturationStep, branches_saturated, Form::Branches, 1.6);
BENCHMARK_CAPTURE(BM_MagnetisingSaturationStep, nodes_rated, Form::Nodes, 1.0);
BENCHMARK_CAPTURE(BM_MagnetisingSaturationStep, nodes_saturated, Form::Nodes, 1.6);
BENCHMARK_CAPTURE(BM_MagnetisingSaturationStep, nodes_zero_sequence_rated, Form::NodesWithoutZeroSequence, 1.0);
BENCHMARK_CAPTURE(BM_MagnetisingSaturationStep, nodes_zero_sequence_saturated, Form::NodesWithoutZeroSequence, 1.6);

}  // namespace
