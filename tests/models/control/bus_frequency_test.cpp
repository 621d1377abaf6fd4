#include "models/control/bus_frequency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThird = 2.0 * kPi / 3.0;

// Phase voltages of a positive-sequence set of line-to-line RMS v (kV) at
// f Hz plus a common offset, at the present TIME.
void phases(double v, double f, double offset, double (&out)[3]) {
  const double peak = v * std::sqrt(2.0 / 3.0);
  for (int k = 0; k < 3; ++k) out[k] = peak * std::cos(2.0 * kPi * f * TIME + 0.7 - k * kThird) + offset;
}

struct Sample {
  double t, w, d, v;
};

// Either form on a set of line-to-line RMS `level` x VR at 60 Hz, nominal
// 50 Hz, TS 0.05 s, 0.1 ms steps: the outputs at every step (v the
// voltage in per unit).
std::vector<Sample> run_meter(bool stor_form, double level, int nsteps) {
  const double vr = 230.0, f0 = 50.0, ts = 0.05;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
  b.solve = false;
  std::vector<Sample> out;
  if (!stor_form) {
    b.setup = [&] { FWAV22(vr, f0, ts); };
    b.setup_advance = {.rtcf = 7};
  }
  b.output = [&] {
    double v[3];
    phases(level * vr, 60.0, 0.0, v);
    Sample s{TIME, 0.0, 0.0, 0.0};
    if (stor_form) {
      double f = 0.0, kv = 0.0;
      FWAV22_STOR(v[0], v[1], v[2], vr, 2.0 * kPi * f0, ts, f, s.w, s.d, kv);
      s.v = kv / vr;
      EXPECT_NEAR(f, s.w / (2.0 * kPi), 1e-12);
    } else {
      FWAV22_RUN(v, s.w, s.d, s.v);
    }
    out.push_back(s);
  };
  b.output_advance = stor_form ? Advance{.stor = 22} : Advance{.storf = 15, .stori = 7, .rtcf = 7};
  b.run(nsteps);
  EXPECT_FALSE(b.stopped());
  EXPECT_TRUE(b.console().empty());
  return out;
}

TEST(BusFrequency, BothFormsFollowAStepFromFiftyToSixtyHertz) {
  const double w50 = 2.0 * kPi * 50.0, w60 = 2.0 * kPi * 60.0, ts = 0.05;
  const struct {
    bool stor_form;
    double w_tol;  // relative, at 0.2 s
  } cases[] = {{false, 1e-4}, {true, 0.01}};
  for (const auto& c : cases) {
    const std::vector<Sample> s = run_meter(c.stor_form, 1.0, 3000);
    const double final_d = ts * (w60 - w50);
    for (const Sample& x : s) {
      // Nothing is filtered before the first update at 0.1 s.
      if (x.t < 0.1 - 1e-9) {
        ASSERT_EQ(x.w, w50) << x.t;
        ASSERT_EQ(x.d, 0.0) << x.t;
      } else {
        ASSERT_NEAR(x.d, final_d * (1.0 - std::exp(-(x.t - 0.1) / ts)), 0.03 * final_d) << c.stor_form << " " << x.t;
      }
      if (x.t >= 0.2 - 1e-9) {
        ASSERT_NEAR(x.w, w60, c.w_tol * w60) << c.stor_form << " " << x.t;
      }
      ASSERT_NEAR(x.v, 1.0, 0.01) << c.stor_form << " " << x.t;
    }
  }
}

TEST(BusFrequency, LowVoltageHoldsTheFrequency) {
  // At 70 % voltage the filters hold: W and D stay at their start values
  // while the voltage follows.
  for (const bool stor_form : {false, true}) {
    const std::vector<Sample> s = run_meter(stor_form, 0.7, 2500);
    for (const Sample& x : s) {
      ASSERT_EQ(x.w, 2.0 * kPi * 50.0) << stor_form << " " << x.t;
      ASSERT_EQ(x.d, 0.0) << stor_form << " " << x.t;
    }
    EXPECT_NEAR(s.back().v, 0.7, 0.01) << stor_form;
  }
}

TEST(BusFrequency, UnbalanceIsReportedAtEveryUpdate) {
  // A zero-sequence offset of 23 kV per phase: 0.1 per unit of 230 kV.
  for (const bool stor_form : {false, true}) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
    b.solve = false;
    if (!stor_form) b.setup = [] { FWAV22(230.0, 50.0, 0.05); };
    b.setup_advance = stor_form ? Advance{} : Advance{.rtcf = 7};
    std::vector<int> at;
    std::size_t lines = 0;
    b.output = [&] {
      double v[3], w = 0.0, d = 0.0, y = 0.0, f = 0.0;
      phases(230.0, 50.0, 23.0 / 3.0, v);
      if (stor_form)
        FWAV22_STOR(v[0], v[1], v[2], 230.0, 2.0 * kPi * 50.0, 0.05, f, w, d, y);
      else
        FWAV22_RUN(v, w, d, y);
    };
    b.output_advance = stor_form ? Advance{.stor = 22} : Advance{.storf = 15, .stori = 7, .rtcf = 7};
    b.start(1200);
    while (b.step()) {
      if (b.console().size() > lines) at.push_back(b.next_step() - 1);
      lines = b.console().size();
    }
    ASSERT_FALSE(b.stopped());
    for (const std::string& l : b.console()) EXPECT_EQ(l, " FWAV22 MEASURING 230.00KV BUS DETECTS0.100 PU UNBALANCE");
    // From the first update at 0.1 s, every 1 ms.
    ASSERT_EQ(at.size(), 21u) << stor_form;
    EXPECT_EQ(at.front(), 1000);
    for (std::size_t k = 1; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], 10) << stor_form;
  }
}

// A steady 60 Hz set at rated voltage into a 50 Hz meter at 10, 50 and
// 100 us, for filter time constants down to a few tenths of the 1 ms
// update interval (where a forward-Euler filter runs away): at 0.3 s D is
// the continuous lag's value from the first update at 0.1 s on, towards
// TS (W60 - W50), and it never went beyond that value (the exact
// first-order step cannot overshoot). A
// negative TS is warned about once at set-up, on the console and to the
// front end.
TEST(BusFrequency, TimeConstantFilterIsBoundedOrWarnedAtEveryStep) {
  const double w50 = 2.0 * kPi * 50.0, w60 = 2.0 * kPi * 60.0;
  for (const bool stor_form : {false, true}) {
    for (const double delt : {10.0e-6, 50.0e-6, 100.0e-6}) {
      for (const double ts : {0.3e-3, 0.4e-3, 2.0e-3, 0.05, -0.05}) {
        SCOPED_TRACE(testing::Message() << (stor_form ? "one-routine form" : "set-up/run form") << ", DELT " << delt
                                        << ", TS " << ts);
        ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
        b.solve = false;
        SETCOMPID(3, 41);
        if (!stor_form) b.setup = [&] { FWAV22(230.0, 50.0, ts); };
        b.setup_advance = stor_form ? Advance{} : Advance{.rtcf = 7};
        double d = 0.0, span = 0.0;
        b.output = [&] {
          double v[3], w = 0.0, y = 0.0, f = 0.0;
          phases(230.0, 60.0, 0.0, v);
          if (stor_form)
            FWAV22_STOR(v[0], v[1], v[2], 230.0, w50, ts, f, w, d, y);
          else
            FWAV22_RUN(v, w, d, y);
          span = std::max(span, std::fabs(d));
        };
        b.output_advance = stor_form ? Advance{.stor = 22} : Advance{.storf = 15, .stori = 7, .rtcf = 7};
        b.run(static_cast<int>(std::lround(0.3 / delt)));
        ASSERT_FALSE(b.stopped());
        // The lag's value after its updates at 0.1 s, 0.101 s ... 0.3 s.
        const double final_d = ts * (w60 - w50) * (ts > 0.0 ? -std::expm1(-201 * 1.0e-3 / ts) : 1.0);
        if (ts < 0.0) {
          ASSERT_EQ(b.nonstd().size(), 1u);
          const NonstdMessage& m = b.nonstd().front();
          EXPECT_EQ(m.module, 3);
          EXPECT_EQ(m.id, 41);
          std::string want = "FWAV22: TS = -0.05";
          ffmt::put_printf(want,
                           " at the step %.6g s is outside its stable range TS > 0 (a filter time constant must"
                           " be positive); left so, its state grows without bound",
                           delt);
          EXPECT_EQ(m.text(), want);
          EXPECT_TRUE(b.printed(want));
          continue;
        }
        EXPECT_TRUE(b.nonstd().empty());
        // The one-routine form times its crossings at the step: its
        // measured frequency jitters by up to DELT in a period, 60 DELT of
        // W60, which is 6 W60 / (W60 - W50) = 36 times that of D.
        const double tol = stor_form ? 400.0 * delt : 1e-3;
        EXPECT_NEAR(d, final_d, tol * final_d);
        EXPECT_LE(span, (1.0 + tol) * final_d);
      }
    }
  }
}

TEST(BusFrequency, SmallSettingsStopTheRun) {
  const struct { double vr, f0, ts; } cases[] = {{230.0, 50.0, 0.0}, {230.0, 1.0e-7, 0.05}, {-1.0e-6, 50.0, 0.05}};
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1});
    b.solve = false;
    SETCOMPID(3, 41);
    b.setup = [&] { FWAV22(c.vr, c.f0, c.ts); };
    b.run(2);
    EXPECT_TRUE(
        stopped_with_message(b, "FWAV22", "Exteremely small values in Time constant, voltage or Frequency", 3, 41));
    EXPECT_EQ(b.stop_step(), -1);
  }
  // The one-routine form stops at its first step with message 422.
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1});
    b.solve = false;
    b.output = [&] {
      double f = 0.0, w = 0.0, d = 0.0, v = 0.0;
      FWAV22_STOR(1.0, -0.5, -0.5, c.vr, 2.0 * kPi * c.f0, c.ts, f, w, d, v);
    };
    b.run(2);
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.stop_step(), 0);
    EXPECT_TRUE(b.printed(" **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****"));
    EXPECT_TRUE(b.printed("      IN ARGUMENT OF FWAV22 SUBROUTINE"));
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
