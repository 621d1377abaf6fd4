// The main page's per-step components over one whole run of the data set,
// in-process, with the case's routines talking to a fake front end: the
// breaker and fault reports and the meters' sends in their order, the
// machine held at its imposed speed until its enable time, the current
// transformer's secondary current, the saturation's magnetising currents
// in subsystem 2 against the characteristic at the fluxes of their own
// voltages, before the fault and offset after it, the meters' powers against the run's own voltages and
// currents, the capacitive voltage transformer against its bus, and the
// zero-sequence reading of equal currents.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "case/case_modules.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/case_data_set.h"
#include "tests/support/linked_engine.h"
#include "tests/support/reference_table.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// What the front end received: the named integers and, per display step,
// the named reals.
struct Named {
  int id, value;
  std::string name;
};
struct NamedReal {
  int id;
  double value;
  std::string name;
};

// Slots of the main page's persistent reals (its bases are 0: it is the
// first module of every walk).
constexpr int kI3A = 35, kI3A_SEC = 36, kSpeedPu = 88;
constexpr int kQ5 = 24, kV3A = 44, kV3A1 = 34;
constexpr int kP5 = 25, kI5A = 57, kI5B = 56, kI5C = 55, kV5A = 60, kV5B = 59, kV5C = 58;

class MainDynamics : public CaseDataSetRun {};

// The bank's magnetising characteristic (kA) at the flux linkage l (kV s),
// from the constants of tests/reference/three_phase_saturation.py.
double magnetising(double l) {
  auto c = [](const char* n) { return reference_value("models/transformers/three_phase_saturation.txt", n); };
  const double la = c("La"), lk = c("lk"), dd = c("D");
  const double s2 = 4.0 * la * dd, s3 = 0.5 / la, i0 = s3 * (std::sqrt(s2 + lk * lk) - lk);
  const double d = std::fabs(l) - lk, i = s3 * (d + std::sqrt(s2 + d * d)) - i0;
  return l < 0.0 ? -i : i;
}

TEST_F(MainDynamics, WholeRunInProcess) {
  copy_case_data_set({}, false);
  LinkedEngine link(ByteOrder::Little);
  ASSERT_TRUE(link.Open());
  LINKED = false;
  std::vector<Named> ints;
  std::vector<NamedReal> reals;
  link.fe.Start([&](FakeFrontEnd& f) {
    while (std::optional<FrontEndMessage> m = f.Receive(std::chrono::milliseconds(5000))) {
      if (m->Code() == MSG_NAMED_INT) {
        const LinkValues v = m->Values("IIIS");
        ints.push_back({v[1].i, v[2].i, v[3].s});
      } else if (m->Code() == MSG_NAMED_REAL) {
        const LinkValues v = m->Values("IISS");
        reals.push_back({v[1].i, std::stod(v[2].s), v[3].s});
      }
    }
  });

  // The case's routines run linked; the engine around them does not.
  auto linked = [](void (*routine)()) {
    LINKED = true;
    routine();
    LINKED = false;
  };
  standin_case().dsdyn_begin = MAIN_DSDYN_BEGIN;
  standin_case().dsout_begin = MAIN_DSOUT_BEGIN;
  standin_case().dsdyn = [&] { linked(MAIN_DSDYN); };

  int display_steps = 0, steps = 0;
  double worst_speed = 0.0, worst_ct = 0.0, ct_peak = 0.0;
  // The bank's magnetising branches (subsystem 2, branches 13 to 15 across
  // the 132.7 kV windings at nodes 7 to 9): each one's flux linkage,
  // integrated here from its solved voltage as the saturation defines it
  // (trapezoidal, decaying at 0.5 / s for its T of 1 s), and the extremes
  // of flux and current over the last cycle before the fault and over a
  // cycle long after it.
  double flux[3] = {}, uold[3] = {};
  struct Extremes {
    double lmax = -HUGE_VAL, lmin = HUGE_VAL, imax = -HUGE_VAL, imin = HUGE_VAL;
    void add(double l, double i) {
      lmax = std::max(lmax, l);
      lmin = std::min(lmin, l);
      imax = std::max(imax, i);
      imin = std::min(imin, i);
    }
  } before[3], after[3];
  double p_sum = 0.0, p_meter = 0.0, i0_of_equal = 0.0, q_sum = 0.0, q_meter = 0.0;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  int p_samples = 0;
  const double cycle = 1.0 / 60.0;
  standin_case().dsout = [&] {
    const bool last = TIME > FINTIM - DELT / 2;
    if (last) {
      // Equal currents in breaker 5's three poles.
      for (int n = 7; n <= 9; ++n) CBR(n, 5) = 1.0;
    }
    // The primary current the dynamics routine handed the current
    // transformer in this step: the one metered in the step before.
    const double i3a_used = STOF(kI3A);
    linked(MAIN_DSOUT);
    ++steps;
    if (DISPLAY_TICK) ++display_steps;
    if (last) i0_of_equal = STOF(26);
    // The machine is isolated and held at 376.992 rad/s until 0.5 s.
    if (TIME < 0.5) worst_speed = std::max(worst_speed, std::fabs(STOF(kSpeedPu) - 1.0));
    // Current transformer: 1000 / 400 A per kA of breaker 3's phase A;
    // its core stays far from saturation before the fault.
    if (TIME > 0.1 && TIME < 0.6) {
      worst_ct = std::max(worst_ct, std::fabs(STOF(kI3A_SEC) - 2.5 * i3a_used));
      ct_peak = std::max(ct_peak, std::fabs(STOF(kI3A_SEC)));
    }
    for (int x = 0; x < 3; ++x) {
      // A step whose end was solved again with every state held took the
      // voltage it ended with into the flux, and the next step goes on
      // from the one solved again.
      const double end = RENEWED(2) ? VSTEPEND(7 + x, 2) : VNODE(7 + x, 2);
      const double u = end - 0.5 * flux[x];
      flux[x] += 0.5 * DELT * (uold[x] + u);
      uold[x] = VNODE(7 + x, 2) - 0.5 * flux[x];
      if (TIME >= 0.6 - cycle && TIME < 0.6) before[x].add(flux[x], CBR(13 + x, 2));
      if (TIME >= 0.9 && TIME < 0.9 + cycle) after[x].add(flux[x], CBR(13 + x, 2));
    }
    // Breaker 5's three-phase power over the last cycle before 0.55 s,
    // from the run's own voltages and currents (kV x kA = MW).
    if (TIME > 0.55 - cycle && TIME <= 0.55 + DELT / 2) {
      p_sum += STOF(kV5A) * STOF(kI5A) + STOF(kV5B) * STOF(kI5B) + STOF(kV5C) * STOF(kI5C);
      ++p_samples;
      p_meter = STOF(kP5);
      // Reactive power from the line-to-line voltages and the phase currents.
      const double va = STOF(kV5A), vb = STOF(kV5B), vc = STOF(kV5C);
      q_sum += ((vb - vc) * STOF(kI5A) + (vc - va) * STOF(kI5B) + (va - vb) * STOF(kI5C)) / std::sqrt(3.0);
      q_meter = STOF(kQ5);
    }
    // The capacitive voltage transformer's output against its bus (point
    // 3, phase A) before the fault.
    if (TIME > 0.4 && TIME < 0.6) {
      const double x = STOF(kV3A), y = STOF(kV3A1);
      sxy += x * y;
      sxx += x * x;
      syy += y * y;
    }
  };
  int status = 0;
  const std::string out = console_run(status);
  link.fe.Join();
  ASSERT_EQ(status, -1) << out;
  EXPECT_EQ(steps, 20001);

  EXPECT_LT(worst_speed, 1e-12);
  EXPECT_GT(ct_peak, 0.4);
  EXPECT_LT(worst_ct, 1e-3 * ct_peak);
  // Before the fault each branch swings about its rated flux and carries
  // the characteristic's current there, about 0.02570 kA at the peaks; the
  // A-G fault and the trips leave the fluxes offset by a fifth of the rated
  // flux and more, phase A's downwards, where its current peaks at about
  // eight times its rated value. At every extreme the branch carries the
  // characteristic's current at the flux of its own voltage.
  for (int x = 0; x < 3; ++x) {
    SCOPED_TRACE("phase " + std::to_string(x));
    const Extremes& b = before[x];
    EXPECT_NEAR((b.imax - b.imin) / 2.0, 0.02570, 0.01 * 0.02570);
    const Extremes& a = after[x];
    EXPECT_GT(std::fabs(a.lmax + a.lmin) / 2.0, 0.1 * 0.4979);
    for (const Extremes& e : {b, a}) {
      const double peak = std::max(e.imax, -e.imin);
      EXPECT_NEAR(e.imax, magnetising(e.lmax), 0.005 * peak);
      EXPECT_NEAR(e.imin, magnetising(e.lmin), 0.005 * peak);
    }
  }
  EXPECT_LT(after[0].imin, -7.0 * 0.02570);
  EXPECT_NEAR(p_meter, p_sum / p_samples, 0.02 * std::fabs(p_sum / p_samples));
  EXPECT_LT(p_meter, -50.0);  // source 2 lags: power flows into its bus
  EXPECT_EQ(i0_of_equal, 0.9999999999999989);
  EXPECT_NEAR(q_meter, q_sum / p_samples, 0.02 * std::fabs(q_sum / p_samples));
  // The output is the bus voltage scaled, with a small phase error: the
  // divider (2920 pF over 82000 pF) and the transformer's ratio 57.252 give
  // 1000 / (57.252 x 84920 / 2920) = 0.6006 V per kV, which the tuning
  // reactor and the burden move by a few per cent.
  const double k = sxy / sxx;
  EXPECT_NEAR(k, 0.6006, 0.05 * 0.6006);
  EXPECT_LT((syy - k * sxy) / syy, 0.01);

  // First step: every breaker phase and every fault, in the routine's
  // order; breaker 8 is open (the machine isolated), all else closed and
  // no fault applied.
  struct Want {
    int id;
    int value;
    const char* name;
  };
  std::vector<Want> first;
  auto breaker = [&first](int id, int v) {
    for (const char* n : {"BOpen1", "BOpen2", "BOpen3"}) first.push_back({id, v, n});
  };
  auto fault = [&first](int id) { first.push_back({id, 0, "AG1"}); };
  for (int id : {1176654993, 1521349187, 60920807, 610470200, 1855099541}) breaker(id, 0);
  fault(602163530);
  fault(1665923213);
  breaker(1800172361, 0);
  for (int id : {1867890983, 558729302, 1656166948}) fault(id);
  breaker(315372865, 2);
  breaker(1817630898, 0);
  breaker(1871631878, 0);
  for (int id : {676885391, 497965865, 911862549, 723920372}) fault(id);
  ASSERT_GE(ints.size(), first.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(ints[k].id, first[k].id) << k;
    EXPECT_EQ(ints[k].value, first[k].value) << k;
    EXPECT_EQ(ints[k].name, first[k].name) << k;
  }
  // Then only the changes: fault 1 applied, the six poles of breakers 1
  // and 2 opening, fault 1 cleared.
  std::vector<Named> later(ints.begin() + static_cast<long>(first.size()), ints.end());
  ASSERT_EQ(later.size(), 8u);
  EXPECT_EQ(later.front().id, 676885391);
  EXPECT_EQ(later.front().value, 1);
  EXPECT_EQ(later.back().id, 676885391);
  EXPECT_EQ(later.back().value, 0);
  int opened[2] = {};
  for (std::size_t k = 1; k + 1 < later.size(); ++k) {
    EXPECT_EQ(later[k].value, 2) << k;
    if (later[k].id == 1855099541) ++opened[0];
    if (later[k].id == 610470200) ++opened[1];
  }
  EXPECT_EQ(opened[0], 3);
  EXPECT_EQ(opened[1], 3);

  // Every display step: "P" then "Q" of the nine meters in block order.
  const int meter_ids[] = {1176654993, 1521349187, 60920807,   610470200, 1855099541,
                           1800172361, 315372865,  1817630898, 1871631878};
  ASSERT_GT(display_steps, 100);
  ASSERT_EQ(reals.size(), static_cast<std::size_t>(18 * display_steps));
  for (std::size_t k = 0; k < reals.size(); ++k) {
    EXPECT_EQ(reals[k].id, meter_ids[(k / 2) % 9]) << k;
    EXPECT_EQ(reals[k].name, k % 2 == 0 ? "P" : "Q") << k;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
