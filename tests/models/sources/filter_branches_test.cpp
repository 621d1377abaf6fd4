// Filter branches: the high-pass filter branch in a network against the
// bilinear discretisation of its circuit (SciPy, committed table), the
// set-up checks, and the tuned, band-pass and C-type conversions against
// the resonance and reactive-power conditions they are built on.
#include "models/sources/filter_branches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "models/sources/sine_source.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"
#include "tests/support/reference_table.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The filter of quality factor 2, base 60 Hz, cutoff 300 Hz, 10 MVAr at
// 10 kV (C = 265.258 uF, R = 4 ohm), given by its design data and by its
// R, L, C, on branch 2 from node 1 to ground, fed at 180 Hz through 1 ohm.
TEST(FilterBranches, HighPassCurrentMatchesTheBilinearCircuit) {
  const auto rows = reference_rows("models/sources/highpass_filter_bilinear.txt");
  ASSERT_EQ(rows.size(), 1001u);
  const double c = 1.0e6 * 10.0 / (kTwoPi * 60.0 * 100.0);
  const double l = 1.0 / (std::pow(kTwoPi * 300.0, 2) * c * 1.0e-6);
  const double r = 2.0 * kTwoPi * 300.0 * l;
  EXPECT_NEAR(c, 265.258, 5e-4);
  EXPECT_NEAR(r, 4.0, 1e-12);
  const std::function<void()> setups[] = {[] { HIGHPASSFILT(1, 2.0, 60.0, 300.0, 10.0, 10.0); },
                                          [&] { HIGHPASSFILT(0, r, l, c, 0.0, 0.0); }};
  for (const auto& setup : setups) {
    ModelBench b({.nodes = 1, .branches = 2, .storage = 32});
    const int src = net_add_rlc(1, 0, 1, 1.0, 0.0, 0.0);
    SOURCE(src, 1) = true;
    const int f = net_add_rlc(1, 1, 0, 1.0e3, 0.0, 0.0);
    b.setup = setup;
    b.setup_advance = {.rtcf = 9};
    b.dynamics = [&] {
      PVSRC1(1, src, 0.0, true, 10.0, kTwoPi * 180.0, 0.0);
      HIGHPASSFILT_RUN(1, f);
    };
    b.dynamics_advance = {.storf = 9, .stori = 6, .storl = 1, .rtcf = 9};
    double worst = 0.0;
    b.output = [&] { worst = std::fmax(worst, std::fabs(CBR(f, 1) - rows[ISTEP][2])); };
    b.run(1000);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    EXPECT_LT(worst, 1e-9);
    EXPECT_TRUE(DEFRDBR(f, 1));
    ASSERT_EQ(NHARM, 1);
    EXPECT_EQ(HARM_KIND(1), 5);
    EXPECT_EQ(HARM_BR(1), 0) << "the to-node";
    EXPECT_EQ(HARM_I2(1), 1) << "the from-node";
    EXPECT_NEAR(HARM_R1(1), r, 1e-12);
    EXPECT_NEAR(HARM_R2(1), l, 1e-15);
    EXPECT_NEAR(HARM_R3(1), c * 1e-6, 1e-15);
    EXPECT_EQ(HARM_R4(1), 2.0);
    EXPECT_NEAR(BRANCH_R(f, 1), 1.0 / GEQ(f, 1), 1e-12);
  }
}

struct Reject {
  const char* name;
  const char* text;
  std::function<void()> call;
};

TEST(FilterBranches, BadDesignDataStopsWithItsMessage) {
  double r, l, c, c1;
  const Reject cases[] = {
      {"HIGHPASSFILT", "Resistance cannot be zero.", [] { HIGHPASSFILT(0, 0.0, 1.0, 1.0, 0.0, 0.0); }},
      {"HIGHPASSFILT", "Inductance cannot be zero.", [] { HIGHPASSFILT(0, 1.0, 1e-21, 1.0, 0.0, 0.0); }},
      {"HIGHPASSFILT", "Capacitance cannot be zero.", [] { HIGHPASSFILT(0, 1.0, 1.0, -1.0, 0.0, 0.0); }},
      {"HIGHPASSFILT", "Quality factor cannot be zero.", [] { HIGHPASSFILT(1, 0.0, 60.0, 300.0, 10.0, 10.0); }},
      {"HIGHPASSFILT", "Base frequency cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 0.0, 300.0, 10.0, 10.0); }},
      {"HIGHPASSFILT", "Cutoff frequency cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 60.0, 0.0, 10.0, 10.0); }},
      {"HIGHPASSFILT", "Megavars cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 60.0, 300.0, 0.0, 10.0); }},
      {"HIGHPASSFILT", "Phase voltage cannot be zero.", [] { HIGHPASSFILT(1, 2.0, 60.0, 300.0, 10.0, 0.0); }},
      {"HIGHPASSFILT", "Invalid high-pass filter mode.", [] { HIGHPASSFILT(2, 2.0, 60.0, 300.0, 10.0, 10.0); }},
      {"TUNED_FILTER", "Unrealistic design data in Tuned Filter",
       [&] { TUNED_FILTER(0.99e-5, 60.0, 300.0, 10.0, 10.0, r, l, c); }},
      {"TUNED_FILTER", "Unrealistic design data in Tuned Filter",
       [&] { TUNED_FILTER(1.0, 60.0, 300.0, -0.99e-4, 10.0, r, l, c); }},
      {"BPASS_FILTER", "Unrealistic design data in Band Pass Filter",
       [&] { BPASS_FILTER(1.0, 60.0, 0.0099, 10.0, 10.0, r, l, c); }},
      {"CTYPE_FILTER", "Unrealistic design data in C-Type Filter",
       [&] { CTYPE_FILTER(1.0, 60.0, 1.0, 10.0, 10.0, r, l, c, c1); }},
      {"CTYPE_FILTER", "Unrealistic design data in C-Type Filter",
       [&] { CTYPE_FILTER(1.0, 60.0, 3.0, 10.0, 0.0099, r, l, c, c1); }},
  };
  for (const Reject& k : cases) {
    SCOPED_TRACE(k.text);
    ModelBench b({.nodes = 1, .branches = 1});
    b.setup = [&] {
      SETCOMPID(3, 17);
      k.call();
    };
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, k.name, k.text, 3, 17));
  }
}

// Conversions at their limits (which pass) and in general: the resonance,
// the reactive power drawn at the base frequency and the quality factor.
TEST(FilterBranches, ConversionsMeetTheirDesignData) {
  struct Case {
    int kind;  // 0 tuned, 1 band-pass, 2 C-type
    double qf, f0, ft, q, v;
  };
  const Case cases[] = {
      {0, 1.0e-5, 60.0, 300.0, 10.0, 10.0}, {0, 40.0, 50.0, 250.0, -1.0e-4, 0.01}, {1, 1.5, 0.01, 0.01, 5.0, 20.0},
      {1, 3.0, 60.0, 420.0, 30.0, 66.0},    {2, 1.0e-5, 60.0, 1.01, 10.0, 10.0},   {2, 2.5, 50.0, 3.0, -20.0, 132.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " qf " << k.qf << " ft/h " << k.ft);
    ModelBench b({.nodes = 1, .branches = 1});
    double r = 0, l = 0, c = 0, c1 = 0;
    b.setup = [&] {
      if (k.kind == 0) TUNED_FILTER(k.qf, k.f0, k.ft, k.q, k.v, r, l, c);
      if (k.kind == 1) BPASS_FILTER(k.qf, k.f0, k.ft, k.q, k.v, r, l, c);
      if (k.kind == 2) CTYPE_FILTER(k.qf, k.f0, k.ft, k.q, k.v, r, l, c, c1);
    };
    b.run(0);
    ASSERT_FALSE(b.stopped());
    const double w0 = kTwoPi * k.f0;
    if (k.kind < 2) {
      const double wt = kTwoPi * k.ft;
      EXPECT_NEAR(wt * wt * l * c * 1e-6, 1.0, 1e-12);
      EXPECT_NEAR(w0 * c * 1e-6 * k.v * k.v / std::fabs(k.q), 1.0, 1e-12);
      EXPECT_NEAR((k.kind == 0 ? wt * l / r : r / (wt * l)) / k.qf, 1.0, 1e-12);
    } else {
      EXPECT_NEAR(w0 * w0 * l * c * 1e-6, 1.0, 1e-12);
      EXPECT_NEAR(w0 * c1 * 1e-6 * k.v * k.v / std::fabs(k.q), 1.0, 1e-12);
      EXPECT_NEAR(r * k.ft * std::fabs(k.q) / (k.qf * k.v * k.v), 1.0, 1e-12);
    }
  }
}

}  // namespace
