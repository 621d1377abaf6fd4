// Energisation of a saturable magnetic-circuit transformer (a single-phase
// unit on a core of type 3, the ratings of the compiled case's bank) at a
// voltage zero of its source, its secondary open, behind 0.5 ohm and a
// source inductance from 5 to 500 mH, against a stiff solution of its
// magnetic circuit (tests/reference/umec_energisation.py). The inrush peak
// lies within 0.2 % at 4.17 us and within 1 % at 50 us (the form reaches
// 0.07 % and 0.75 %; the compensation current alone, one step behind the
// network, ran away from about 30 mH); the terminal voltage stays finite
// and below its source's peak with a tenth to spare, without the
// alternation a change of segment would start.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/generic_transformer.h"
#include "models/transformers/saturation_ramp.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_variants.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kW = 2.0 * kPi * 60.0;
constexpr double kS = 241.6666666666664, kV1 = 132.72878543481067, kV2 = 22.8;
constexpr double kEnd = 0.1;  // s

struct Result {
  double peak = 0.0;  // kA, the source current's
  double vmax = 0.0;  // kV, the terminal's
  bool finite = true;
};

Result energise(double ls, double dt) {
  ModelBench b({.nodes = 3, .branches = 3, .delt = dt, .windings = 2});
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  const int rl = net_add_rlc(1, 1, 2, 0.5, ls, 0.0);
  const int t = net_add_transformer(1, {{2, 0}, {3, 0}}, {{0.0, 0.0}, {0.0, 0.0}}, {{1.0, 0.0}, {0.0, 1.0}});
  XFMR_SATFLAG(t) = 1;
  XFMR_SATI2(t) = 5;
  XFMR_SATI3(t) = 3;
  XFMR_BH_ON(t) = 1;
  b.setup = [&] {
    // The curve in percent of the rated current against per unit of the
    // rated flux, before the variant scales it.
    for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = 0.0;
    const double x[4] = {1.0, 2.0, 10.0, 510.0}, y[4] = {1.0, 1.1, 1.2, 2.2};
    for (int j = 0; j < 4; ++j) {
      XFMR_UMECREC(9 + j) = x[j];
      XFMR_UMECREC(19 + j) = y[j];
    }
    UMEC_TF_2WDG(t, kS, 60.0, 0.091, kV1, kV2, 1.0, 1.0, 1.0);
  };
  b.dynamics = [&] {
    EBR(src, 1) = std::sqrt(2.0) * kV1 * std::sin(kW * TIME);
    SATRAMP(1, t, 60.0);
  };
  b.dynamics_advance = {.stor = 5};
  Result r;
  b.output = [&] {
    r.peak = std::fmax(r.peak, std::fabs(CBR(rl, 1)));
    r.vmax = std::fmax(r.vmax, std::fabs(VNODE(2, 1)));
    r.finite = r.finite && std::isfinite(VNODE(2, 1)) && std::isfinite(CBR(rl, 1));
  };
  b.run(static_cast<int>(std::lround(kEnd / dt)));
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  return r;
}

TEST(UmecEnergisation, InrushPeakAgreesWithAStiffSolutionOfTheMagneticCircuit) {
  const double fine = 1.0 / (60.0 * 4000.0), coarse = 50.0e-6;
  const std::vector<std::vector<double>> rows = reference_rows("models/transformers/umec_energisation.txt");
  ASSERT_EQ(rows.size(), 5u);
  for (const std::vector<double>& row : rows)
    for (const double dt : {fine, coarse}) {
      SCOPED_TRACE("Ls " + std::to_string(row[0]) + " H, step " + std::to_string(dt * 1e6) + " us");
      const Result r = energise(row[0], dt);
      EXPECT_TRUE(r.finite);
      EXPECT_NEAR(r.peak, row[1], (dt == fine ? 0.002 : 0.01) * row[1]);
      EXPECT_LT(r.vmax, 1.1 * std::sqrt(2.0) * kV1);
    }
}

}  // namespace
