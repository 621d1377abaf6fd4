#include "models/machines/sync_machine_startup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "tests/models/machines/machine_bench.h"
#include "tests/support/model_bench.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// The flux of a piecewise-linear curve at magnetizing current im, by
// interpolation between its points (extended beyond the last one).
double curve_flux(const double* xs, const double* ys, int n, double im) {
  const double a = std::fabs(im);
  int s = n - 2;
  for (int k = 0; k + 1 < n; ++k)
    if (a < xs[k + 1]) {
      s = k;
      break;
    }
  const double f = ys[s] + (ys[s + 1] - ys[s]) / (xs[s + 1] - xs[s]) * (a - xs[s]);
  return im > 0.0 ? f : -f;
}

// The state from a load flow satisfies the machine's steady-state equations
// at the terminal voltage V at angle (phase A = Vp sin(wt + angle), the
// rotor at theta0 + wt) and delivers P and Q:
//   vd = psi_q + Ra id,  -vq = psi_d - Ra iq,  P = -(vd id + vq iq) / 2,
//   Q = -(vd iq - vq id) / 2, with vd = Vp sin(angle - theta0) and
//   vq = Vp cos(angle - theta0), currents into the machine.
TEST(SyncMachineStartup, LoadFlowStateIsASteadyStateOfTheMachine) {
  const double ra = 0.00287, xl = 0.13, xmq = 1.67;
  // A saturating curve: the air-gap line of slope 1.76 up to (1, 1.76),
  // then 0.6 and 0.2.
  const double xs[4] = {0.0, 1.0, 2.0, 3.0}, ys[4] = {0.0, 1.76, 2.36, 2.56};
  const double slope[4] = {1.76, 0.6, 0.2, 0.2};
  struct Case {
    double v, angle, p, q;
  };
  const Case cases[] = {
      {1.0, -0.095993, 0.0, 0.0}, {1.02, 0.2, 0.8, 0.3}, {0.95, -1.0, -0.5, -0.4},
      {1.05, 2.5, 0.9, 0.6},      {1.0, 0.0, 0.0, -0.7}, {0.001, 0.3, 0.002, 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    double th, id, iq, ifd;
    SM_INIT_PHASORS2(4, ra, xl, xmq, xs, ys, slope, c.v, c.angle, c.p, c.q, th, id, iq, ifd);
    const double vp = kSqrt2 * std::max(c.v, 0.01);
    const double vd = vp * std::sin(c.angle - th), vq = vp * std::cos(c.angle - th);
    const double psid = xl * id + curve_flux(xs, ys, 4, id + ifd);
    const double psiq = (xl + xmq) * iq;
    EXPECT_NEAR(vd, psiq + ra * id, 1e-12);
    EXPECT_NEAR(-vq, psid - ra * iq, 1e-12);
    EXPECT_NEAR(-0.5 * (vd * id + vq * iq), c.p, 1e-12);
    EXPECT_NEAR(-0.5 * (vd * iq - vq * id), c.q, 1e-12);
  }
  // No current: the rotor angle is the voltage's plus half a turn.
  double th, id, iq, ifd;
  SM_INIT_PHASORS2(4, ra, xl, xmq, xs, ys, slope, 1.0, 0.3, 0.0, 0.0, th, id, iq, ifd);
  EXPECT_DOUBLE_EQ(th, 0.3 + 3.141592653589793);
  EXPECT_EQ(id, 0.0);
  EXPECT_EQ(iq, 0.0);
}

// The machine alone as its start-up source: nothing else at its terminals,
// so the terminal voltage is the source's.
class StartUpSource : public ::testing::Test {
 protected:
  void SetUp() override {
    net_setup({.nodes = 3, .branches = 6, .storage = 400});
    mb = &machine_bench_reset();
    machine_branches(1, 1, 2, 3);
    mb->setup.state = {1.0, 0.4, 0.0, 0.0, 0.0};
  }
  void run(double t) {
    n = steps_to(t);
    install_machine_case(n);
    drive_run(n);
  }
  MachineBench* mb = nullptr;
  int n = 0;
};

TEST_F(StartUpSource, MagnitudeRampsUpToTheReleaseTime) {
  mb->inputs = [](MachineInputs& in) { in.release = 0; };
  run(0.15);
  const StandinRecord& r = standin_record();
  for (int k = 0; k <= n; k += 97) {
    const double t = r.time[k];
    const double mag = kVb * std::min(t / 0.1, 1.0);
    const double want = kSqrt2 * mag * std::sin(kWb * t + 0.4);
    EXPECT_NEAR(r.v(k, 1), want, 1e-9 * kVb) << t;
    EXPECT_EQ(mb->out[k].machineMode, 0);
    EXPECT_EQ(mb->out[k].loadAngle, 0.0);
    EXPECT_EQ(mb->out[k].speed, kWb);
  }
  // The first step of the source measures no power.
  EXPECT_EQ(mb->out[0].p, 0.0);
  EXPECT_EQ(mb->out[0].q, 0.0);
}

TEST_F(StartUpSource, WithoutAReleaseTimeTheRequestCountsFromFortyMilliseconds) {
  mb->setup.tsm = 0.0;
  mb->inputs = [](MachineInputs& in) { in.release = TIMEZERO ? 0 : 1; };
  run(0.1);
  const StandinRecord& r = standin_record();
  for (int k = 0; k <= n; ++k) EXPECT_EQ(mb->out[k].machineMode, r.time[k] > 0.04 ? 1 : 0) << r.time[k];
}

TEST_F(StartUpSource, SourceConductanceStepsDownAfterTheRelease) {
  mb->setup.tsm = 0.0;
  const double tr = 0.05;
  mb->inputs = [tr](MachineInputs& in) { in.release = (!TIMEZERO && TIME >= tr) ? 1 : 0; };
  static std::vector<double> g;
  g.clear();
  mb->after = [] { g.push_back(GEQ(machine_bench().br[0], 1)); };
  run(0.12);
  const int kr = steps_to(tr);
  // Before the release the source alone: 100 / Zb; once the source has
  // stopped, the machine's own conductance.
  EXPECT_NEAR(g[kr - 1], 100.0 / kZb, 1e-9);
  const double gm = g.back();
  for (int k = kr; k <= n; ++k) {
    const double t = mb->out[k].time - mb->out[kr].time;
    // From 1 / Zb down in steps of 0.05 / Zb every 2 ms, the last one held
    // until the source stops 0.04 s after the release (instants on a
    // boundary are left out: they fall either way by a rounding).
    const double x = 20.0 - 500.0 * t;
    if (std::fabs(x - std::floor(x) - 0.5) < 1e-6 || std::fabs(t - 0.04) < 1e-9) continue;
    const double steps = t > 0.04 ? 0.0 : std::max(1.0, std::round(x));
    EXPECT_NEAR(g[k] - gm, steps * 0.05 / kZb, 1e-9) << t;
  }
}

TEST_F(StartUpSource, PowerControlTrimsTheSourceAngleToThePowerReference) {
  // A bus at 0 rad through a line of 0.1 pu: 0.4 rad delivers far more
  // than the reference of 300 MW.
  net_setup({.nodes = 6, .branches = 12, .storage = 400});
  mb = &machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  for (int p = 0; p < 3; ++p) {
    const int src = net_add_ideal_source(1, 0, 4 + p, 0.0);
    net_add_rlc(1, p + 1, 4 + p, 0.005 * kZb, 0.1 * kZb / kWb, 0.0);
    standin_network().sources.push_back(
        {.branch = src, .kv = [p](double t) { return kSqrt2 * kVb * std::sin(kWb * t - p * kTwoPi / 3.0); }});
  }
  mb->setup.state = {1.0, 0.1, 0.0, 0.0, 0.0};
  mb->setup.tsm = 0.0;
  mb->setup.kp = 1.0;
  mb->inputs = [](MachineInputs& in) {
    in.release = 0;
    in.pctl = 1;
    in.pref = 300.0;
  };
  run(1.0);
  EXPECT_NEAR(mb->out[n].p, 300.0, 3.0);
  EXPECT_NEAR(mb->out[0].p, 0.0, 0.0);
}

TEST_F(StartUpSource, ZeroMultiplierInjectsNothing) {
  // A resistor keeps the terminals grounded when the machine is absent.
  for (int p = 1; p <= 3; ++p) net_add_rlc(1, p, 0, 10.0, 0.0, 0.0);
  mb->setup.tsm = 0.0;
  mb->inputs = [](MachineInputs& in) {
    in.k = -1.0;
    in.release = (!TIMEZERO && TIME >= 0.05) ? 1 : 0;
  };
  run(0.1);
  const StandinRecord& r = standin_record();
  for (int k = 0; k <= n; ++k) {
    EXPECT_NEAR(r.v(k, 1), 0.0, 1e-6) << k;
    EXPECT_EQ(mb->out[k].p, 0.0);
    EXPECT_EQ(mb->out[k].q, 0.0);
  }
  EXPECT_EQ(mb->out[steps_to(0.03)].te, 0.0) << "source mode";
}

}  // namespace

namespace {

// The source voltage a case gives itself: at time zero the phasor behind
// R + jX of the time step that delivers P + jQ at the terminal voltage
// (from complex arithmetic here), scaled; later steps keep it whatever
// their inputs, and every call takes two STORF slots.
TEST(SyncMachineSourceInit, TimeZeroComputesTheVoltageBehindTheSourceLaterStepsKeepIt) {
  using Cx = std::complex<double>;
  double p = 0.8, q = 0.3, v = 1.02, angle = 0.25, scale = 8.5;
  const double dt = 40.0e-6;
  std::vector<std::pair<double, double>> got;
  const auto out = run_steps(3, Advance{.storf = 2},
                             [&] {
                               double mag = 0.0, ph = 0.0;
                               SM_SOURCE_INIT(p, q, v, angle, scale, mag, ph);
                               p = q = 0.0;  // later inputs are not read
                               return std::make_pair(mag, ph);
                             },
                             {.nodes = 1, .branches = 1, .storage = 64, .delt = dt});
  const Cx vt = std::polar(1.02, 0.25);
  const Cx z(0.001015 - 0.08485 * dt, 5.103 * dt - 0.000398152);
  const Cx e = vt + z * std::conj(Cx(0.8, 0.3) / vt);
  ASSERT_EQ(out.size(), 4u);
  for (const auto& [mag, ph] : out) {
    EXPECT_NEAR(mag, 8.5 * std::abs(e), 1e-12);
    EXPECT_NEAR(ph, std::arg(e), 1e-12);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
