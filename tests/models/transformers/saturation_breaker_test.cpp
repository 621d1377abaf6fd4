// A magnetising bank switched in by a breaker: the unit of the stiff-solution
// tests (2/3 MVA and 2.4 kV a phase, knee 1.30 pu, 0.1 %) behind 0.01 +
// j0.12 pu of a 60 Hz source, on the network's own switches from the
// terminals to the bank, in each form, its air core 0 and 0.3 pu, at 50 and
// 100 us, the breaker closing on a step's end and inside a step. The bank
// comes in with no flux, and its current stays some microamperes while the
// flux builds over the first steps: SAT3PH's and TSAT21's terminals keep
// the source's voltage, less the drop of that current, at the closing
// instant and after it; TSAT21B's branches hold its damping capacitance,
// whose charging the terminals see, the same with either air core.
// Before, a bank on an open breaker kept the floor of its companion's
// slope, a tenth of half the air core's, and the solution at the closing
// instant drew the terminal voltage's jump across it: with no air core the
// terminal stood at 28 % of the source's for that sample and rang for four
// steps (beside a machine each flux was then left up to 0.4 % at 50 us and
// 0.85 % at 100 us of the rated flux off for the rest of the run).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using saturation_forms::Model;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kV = 4.16, kS = 2.0, kF = 60.0;
const double kVb = kV / std::sqrt(3.0), kZb = kVb / (kS / (std::sqrt(3.0) * kV)), kWb = kTwoPi * kF;
const double kPeak = std::sqrt(2.0) * kVb;

// The departures (kV) of the terminals' voltages from their sources' over
// the closing instant and the `steps` after it.
std::vector<double> departures(Model m, double xair, double close, double dt, int steps, bool remove = true) {
  ModelBench b({.nodes = 6, .branches = 9, .storage = 64, .delt = dt});
  int src[3], sw[3], sat[3] = {};
  for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 0.01 * kZb, 0.12 * kZb / kWb, 0.0, 1.0);
  for (int k = 0; k < 3; ++k) sw[k] = net_add_switch(1, k + 1, k + 4, 1.0e6, 1.0e-15, false);
  if (m != Model::Tsat21)
    for (int k = 0; k < 3; ++k) sat[k] = net_add_rlc(1, k + 4, 0, 1.0e9, 0.0, 0.0);
  INTERP(1) = true;
  const saturation_forms::Unit unit{kS / 3.0, kVb, 1.30, kF, 0.005, 0.001};
  const int term[3] = {4, 5, 6};
  auto e = [](int k, double t) { return kPeak * std::sin(kWb * t - 0.4 - k * kTwoPi / 3.0); };
  b.setup = [&] {
    saturation_forms::setup(m, sat, unit, xair);
    REMCHAT(1) = remove;
  };
  const Advance form = m == Model::Sat3ph ? Advance{.stor = 21, .rtcf = 15} : Advance{.stor = 21};
  b.setup_advance = Advance{.rtcf = m == Model::Sat3ph ? 15 : 0};
  b.dynamics_advance = form;
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) EBR(src[k], 1) = e(k, TIME);
    if (TIME - DELT < close && close <= TIME + 0.5 * DELT)
      for (int x : sw) IORV(x, 1) = swkind::TIMED, SWTHR(x, 1) = close;
    saturation_forms::step(m, sat, term, unit, xair);
  };
  std::vector<double> d;
  b.output = [&] {
    if (TIME < close - 1e-9 || TIME > close + steps * dt + 1e-9) return;
    for (int k = 0; k < 3; ++k) d.push_back(VNODE(k + 1, 1) - e(k, TIME));
  };
  b.run(static_cast<int>(std::lround((close + steps * dt) / dt)) + 1);
  EXPECT_FALSE(b.stopped());
  return d;
}

double largest(const std::vector<double>& d) {
  double m = 0.0;
  for (double x : d) m = std::fmax(m, std::fabs(x));
  return m;
}

TEST(SaturationBreaker, TheBankComesInAtTheClosingInstantWithTheCurrentItHasThere) {
  for (Model m : {Model::Sat3ph, Model::Tsat21, Model::Tsat21b})
    for (double dt : {50e-6, 100e-6})
      // On a step's end, and a fifth of a step into one; with chatter
      // removal and without.
      for (double close : {0.01, 0.01 + 0.2 * dt})
        for (bool remove : {true, false}) {
          SCOPED_TRACE(std::string(saturation_forms::name(m)) + ", step " + std::to_string(dt * 1e6) +
                       " us, closing at " + std::to_string(close) + " s" + (remove ? "" : ", REMOVE_CHATTER = NO"));
          const std::vector<double> d0 = departures(m, 0.0, close, dt, 4, remove),
                                    d3 = departures(m, 0.3, close, dt, 4, remove);
          ASSERT_GE(d0.size(), 12u);
          ASSERT_EQ(d3.size(), d0.size());
          if (m != Model::Tsat21b) {
            EXPECT_LE(largest(d0), 1.0e-3 * kPeak);
            EXPECT_LE(largest(d3), 1.0e-3 * kPeak);
          }
          double apart = 0.0;
          for (std::size_t k = 0; k < d0.size(); ++k) apart = std::fmax(apart, std::fabs(d0[k] - d3[k]));
          EXPECT_LE(apart, 1.0e-3 * kPeak);
        }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
