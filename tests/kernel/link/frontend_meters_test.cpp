#include "kernel/link/frontend_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "input/alloc_arrays.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/link/probe_tables.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/meter_tables.h"

namespace { namespace KAVEL_TEST_FILE {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr double PI = std::numbers::pi;
constexpr double W = 2.0 * PI * 50.0;  // rad/s
constexpr double DT = 50.0e-6;         // s
constexpr int CYCLE = 400;             // steps of one 50 Hz cycle

// A small case: two subsystems of six nodes and five branches, one
// two-winding transformer and one three-conductor travelling-wave line
// from subsystem 1 to subsystem 2.
class Meters : public testing::Test {
 protected:
  void SetUp() override {
    LINKED = false;
    NSUBSYS = 2;
    NBUS.allocate({2});
    NBRANCH.allocate({2});
    NBUS(1) = NBUS(2) = 6;
    NBRANCH(1) = NBRANCH(2) = 5;
    VNODE.allocate({6, 2});
    IEF.allocate({5, 2});
    IET.allocate({5, 2});
    CBR.allocate({5, 2});
    NXFMR = 1;
    XFMR_NWDG.allocate({1});
    XFMR_NWDG(1) = 2;
    XFMR_NODE1.allocate({2, 1});
    XFMR_NODE2.allocate({2, 1});
    XFMR_IWTOT.allocate({2, 1});
    NTLINE = 1;
    NTLINE_PH = NTLINE_MFDTD = 0;
    TLINE_DIR.allocate({1, 3});
    TLINE_DIR(1, 1) = 0;  // travelling wave
    TLINE_DIR(1, 2) = 1;  // first of its kind
    TLINE_DIR(1, 3) = 0;  // its conductors start at the first node-list entry
    for (auto* a : {&TL_SS1, &TL_SS2, &TL_NCOND}) a->allocate({1});
    TL_SS1(1) = 1;
    TL_SS2(1) = 2;
    TL_NCOND(1) = 3;
    TL_NODE1.allocate({3});
    TL_NODE2.allocate({3});
    for (int q = 1; q <= 3; ++q) TL_NODE1(q) = TL_NODE2(q) = q;
    TL_VEND.allocate({3, 2, 1});

    // The meter tables are sized once per process; each test sizes them anew.
    release_meter_tables();
    ALLOCGRP18(3, 3, 3, 2, 2);
    for (auto* a : {&PROBE_KIND, &PROBE_NODES}) a->fill(0);
    PROBE_SSLIST.fill(0);
    PROBE_LIST1.fill(0);
    PROBE_LIST2.fill(0);
    PROBE_LIST3.fill(0);
    PROBE_VAL.fill(0.0);
    PROBE_BRVAL.fill(0.0);
    DELT = DT;
  }

  void NodeMeter(int i, int ss, int c, int k1, int k2 = 0, int k3 = 0) {
    PROBE_KIND(i, 1) = ss;
    PROBE_KIND(i, 2) = c;
    PROBE_NODES(i, 1) = k1;
    PROBE_NODES(i, 2) = k2;
    PROBE_NODES(i, 3) = k3;
  }

  // Steps the meters with the network values that set(t) writes; returns
  // the mean of each watched value over the last cycle and its spread.
  struct Watch {
    std::function<double()> value;
    double mean = 0.0, lo = 1e300, hi = -1e300;
  };
  void Run(int steps, const std::function<void(double)>& set, std::vector<Watch>& watch) {
    for (int k = 0; k < steps; ++k) {
      ISTEP = k;
      FIRSTSTEP = k == 0;
      TIME = k * DT;
      set(TIME);
      PROBE_UPDATE();
      if (k < steps - CYCLE) continue;
      for (Watch& w : watch) {
        const double v = w.value();
        w.mean += v / CYCLE;
        w.lo = std::min(w.lo, v);
        w.hi = std::max(w.hi, v);
      }
    }
  }
};

TEST_F(Meters, VoltageMetersSettleAtTheirRmsValues) {
  const double v = 100.0;       // kV peak
  NodeMeter(1, 1, 1, 1);        // one node
  NodeMeter(2, 1, 2, 4, 5);     // two nodes in opposition: the RMS of V |sin|
  NodeMeter(3, 2, 3, 1, 2, 3);  // a balanced three-phase bus
  const auto set = [v](double t) {
    VNODE(1, 1) = v * std::sin(W * t);
    VNODE(4, 1) = v * std::sin(W * t);
    VNODE(5, 1) = -v * std::sin(W * t);
    for (int k = 0; k < 3; ++k) VNODE(k + 1, 2) = v * std::cos(W * t - 2.0 * PI * k / 3.0);
  };
  std::vector<Watch> w(3);
  for (int i = 0; i < 3; ++i) w[i].value = [i] { return PROBE_VAL(i + 1); };
  Run(20 * CYCLE, set, w);
  // The phase RMS V / sqrt 2 and the line-to-line RMS sqrt 3 V / sqrt 2,
  // each within a cycle's ripple; the mean over a cycle closer still.
  const double expect[3] = {v / std::sqrt(2.0), v / std::sqrt(2.0), std::sqrt(3.0) * v / std::sqrt(2.0)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_NEAR(w[i].mean, expect[i], 2e-3 * expect[i]);
    EXPECT_LT(w[i].hi - w[i].lo, 0.2 * expect[i]);
    EXPECT_LE(w[i].lo, expect[i] * 1.001);
    EXPECT_GE(w[i].hi, expect[i] * 0.999);
  }
}

TEST_F(Meters, ThreePhasePowerOfBranchesWindingsAndLineEnds) {
  const double v = 10.0, cur = 2.0, phi = 0.6;  // kV, kA peak; current lags by phi
  NodeMeter(1, 1, 3, 1, 2, 3);
  PROBE_SSLIST(1) = 1;
  // Phase a: 60 % through branch 1 (leaving from its from-node), 40 % into
  // line conductor 1 at the sending end, and a branch that does not touch
  // node 1 at all.
  IEF(1, 1) = 1, IET(1, 1) = 4;
  IEF(4, 1) = 5, IET(4, 1) = 6;
  PROBE_LIST1(1, 1, 1) = 1;
  PROBE_LIST1(1, 1, 2) = 4;
  PROBE_LIST3(1, 1, 1, 1) = 1, PROBE_LIST3(1, 1, 1, 2) = 1;
  // Phase b: a branch entered at its to-node, so the current counts negated.
  IEF(2, 1) = 6, IET(2, 1) = 2;
  PROBE_LIST1(1, 2, 1) = 2;
  // Phase c: half through branch 3, half through winding 2 of the
  // transformer, whose current runs from its first node to node 3.
  IEF(3, 1) = 3, IET(3, 1) = 0;
  XFMR_NODE1(2, 1) = 0, XFMR_NODE2(2, 1) = 3;
  PROBE_LIST1(1, 3, 1) = 3;
  PROBE_LIST2(1, 3, 1, 1) = 1, PROBE_LIST2(1, 3, 1, 2) = 2;
  // A line end in the other subsystem adds nothing here.
  PROBE_LIST3(1, 3, 1, 1) = 1, PROBE_LIST3(1, 3, 1, 2) = 3;
  TL_NODE2(3) = 3;

  const auto set = [&](double t) {
    double ia[3];
    for (int k = 0; k < 3; ++k) {
      VNODE(k + 1, 1) = v * std::cos(W * t - 2.0 * PI * k / 3.0);
      ia[k] = cur * std::cos(W * t - 2.0 * PI * k / 3.0 - phi);
    }
    CBR(1, 1) = 0.6 * ia[0];
    TL_VEND(1, 1, 1) = 0.4 * ia[0];
    CBR(4, 1) = 1000.0;
    CBR(2, 1) = -ia[1];
    CBR(3, 1) = 0.5 * ia[2];
    XFMR_IWTOT(2, 1) = -0.5 * ia[2];
    TL_VEND(3, 2, 1) = 1000.0;
  };
  std::vector<Watch> w(3);
  for (int k = 0; k < 3; ++k) w[k].value = [k] { return PROBE_BRVAL(1, k + 1); };
  Run(20 * CYCLE, set, w);
  // Balanced three-phase: P = 1.5 V I cos phi and Q = 1.5 V I sin phi at
  // every instant; the RMS phase current I / sqrt 2.
  EXPECT_NEAR(w[1].mean, 1.5 * v * cur * std::cos(phi), 1e-3);
  EXPECT_NEAR(w[2].mean, 1.5 * v * cur * std::sin(phi), 1e-3);
  EXPECT_LT(w[1].hi - w[1].lo, 1e-3);
  EXPECT_NEAR(w[0].mean, cur / std::sqrt(2.0), 2e-3 * cur);
}

TEST_F(Meters, SinglePhasePower) {
  const double v = 230.0, cur = 5.0;
  for (const double phi : {0.5, -0.5, 2.6}) {  // lagging, leading, power flowing back
    SetUp();
    NodeMeter(2, 2, 1, 4);
    PROBE_SSLIST(3) = 2;
    IEF(5, 2) = 4, IET(5, 2) = 0;
    PROBE_LIST1(3, 1, 3) = 5;
    const auto set = [&](double t) {
      VNODE(4, 2) = v * std::cos(W * t);
      CBR(5, 2) = cur * std::cos(W * t - phi);
    };
    std::vector<Watch> w(3);
    for (int k = 0; k < 3; ++k) w[k].value = [k] { return PROBE_BRVAL(3, k + 1); };
    Run(20 * CYCLE, set, w);
    SCOPED_TRACE(phi);
    const double s = v * cur / 2.0;
    EXPECT_NEAR(w[0].mean, cur / std::sqrt(2.0), 3e-3 * cur);
    EXPECT_NEAR(w[1].mean, s * std::cos(phi), 5e-3 * s);
    // The reactive power is the magnitude left of the apparent power; it
    // rides on the ripple of the real power.
    EXPECT_NEAR(w[2].mean, s * std::abs(std::sin(phi)), 0.03 * s);
    EXPECT_TRUE(std::isfinite(w[2].lo) && std::isfinite(w[2].hi));
  }
}

TEST_F(Meters, ReversePowerNeverMakesTheReactivePowerNaN) {
  // A steady current with or against the voltage. After the first step
  // the smoothed real power, (1 - exp(-50 DELT)) V I, is larger in
  // magnitude than the product of the two settling RMS values,
  // b / (1 + b) V I: the reactive power keeps its value in both directions.
  for (const double sign : {-1.0, 1.0}) {
    SetUp();
    NodeMeter(1, 1, 1, 2);
    PROBE_SSLIST(1) = 1;
    IEF(1, 1) = 2;
    PROBE_LIST1(1, 1, 1) = 1;
    const auto set = [sign](double) {
      VNODE(2, 1) = 100.0;
      CBR(1, 1) = sign * 1000.0;
    };
    std::vector<Watch> w(1);
    w[0].value = [] { return PROBE_BRVAL(1, 3); };
    Run(1, set, w);
    SCOPED_TRACE(sign);
    EXPECT_NEAR(PROBE_BRVAL(1, 2), sign * (1.0 - std::exp(-50.0 * DT)) * 1.0e5, 1e-9);
    EXPECT_EQ(PROBE_BRVAL(1, 3), 0.0);
    Run(5 * CYCLE, set, w);
    EXPECT_TRUE(std::isfinite(w[0].lo) && std::isfinite(w[0].hi));
  }
}

TEST_F(Meters, MetersWithoutAThreeOrOnePhaseNodeMeterReadZero) {
  NodeMeter(1, 1, 2, 1, 2);
  NodeMeter(2, 1, 7, 1, 2, 3);
  PROBE_SSLIST(1) = 1;
  PROBE_SSLIST(2) = 2;
  PROBE_SSLIST(3) = 3;  // a node meter never sent: count 0
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 3; ++k) PROBE_BRVAL(j, k) = 9.0;
  PROBE_VAL(2) = 9.0;
  VNODE(1, 1) = 3.0;
  FIRSTSTEP = true;
  PROBE_UPDATE();
  EXPECT_EQ(PROBE_VAL(2), 0.0);
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(PROBE_BRVAL(j, k), 0.0) << j << "," << k;
}

TEST_F(Meters, LongStepsSmoothAtMostOneToOne) {
  // With a step of 40 ms the RMS weight b is 1: R = (R + sqrt(R^2 + 8 x^2)) / 4.
  DELT = 0.04;
  NodeMeter(1, 1, 1, 1);
  VNODE(1, 1) = 2.0;
  FIRSTSTEP = true;
  PROBE_UPDATE();
  EXPECT_DOUBLE_EQ(PROBE_VAL(1), std::sqrt(32.0) / 4.0);
  FIRSTSTEP = false;
  PROBE_UPDATE();
  EXPECT_DOUBLE_EQ(PROBE_VAL(1), (std::sqrt(2.0) + std::sqrt(2.0 + 32.0)) / 4.0);
}

TEST_F(Meters, EntriesNamingNothingAreDroppedWithAWarning) {
  NodeMeter(1, 3, 1, 1);         // subsystem 3 of 2
  NodeMeter(2, 1, 3, 1, 7, 2);   // node 7 of 6
  NodeMeter(3, 2, 3, 1, -2, 0);  // ground and negative nodes read 0: fine
  PROBE_SSLIST(1) = 3;
  PROBE_SSLIST(2) = 2;
  PROBE_LIST1(1, 1, 1) = 6;                                  // branch 6 of 5
  PROBE_LIST1(1, 2, 2) = -1;                                 // no branch -1
  PROBE_LIST1(1, 3, 3) = 2;                                  // a good one stays
  PROBE_LIST2(1, 1, 1, 1) = 2, PROBE_LIST2(1, 1, 1, 2) = 1;  // transformer 2 of 1
  PROBE_LIST2(1, 2, 1, 1) = 1, PROBE_LIST2(1, 2, 1, 2) = 3;  // winding 3 of 2
  PROBE_LIST2(1, 3, 2, 1) = 7, PROBE_LIST2(1, 3, 2, 2) = 0;  // half empty: empty
  PROBE_LIST3(1, 1, 1, 1) = 2, PROBE_LIST3(1, 1, 1, 2) = 1;  // line 2 of 1
  PROBE_LIST3(1, 2, 2, 1) = 1, PROBE_LIST3(1, 2, 2, 2) = 4;  // conductor 4 of 3
  PROBE_LIST3(1, 3, 1, 1) = 1, PROBE_LIST3(1, 3, 1, 2) = 2;  // good
  const std::string tail = "[           0 :           0 ]\n";
  CaptureStdout();
  FIRSTSTEP = true;
  PROBE_UPDATE();
  EXPECT_EQ(GetCapturedStdout(),
            " Front-end meter 1: subsystem 3 does not exist; the meter is switched off." + tail +
                " Front-end meter 2: node 7 is not in subsystem 1; the meter is switched off." + tail +
                " Front-end branch meter 1: branch 6 is not in subsystem 2; it is left out." + tail +
                " Front-end branch meter 1: winding 1 of transformer 2 does not exist; it is left out." + tail +
                " Front-end branch meter 1: conductor 1 of line 2 does not exist; it is left out." + tail +
                " Front-end branch meter 1: branch -1 is not in subsystem 2; it is left out." + tail +
                " Front-end branch meter 1: winding 3 of transformer 1 does not exist; it is left out." + tail +
                " Front-end branch meter 1: conductor 4 of line 1 does not exist; it is left out." + tail);
  EXPECT_EQ(PROBE_KIND(1, 2), 0);
  EXPECT_EQ(PROBE_KIND(2, 2), 0);
  EXPECT_EQ(PROBE_KIND(3, 2), 3);
  EXPECT_EQ(PROBE_LIST1(1, 1, 1), 0);
  EXPECT_EQ(PROBE_LIST1(1, 3, 3), 2);
  EXPECT_EQ(PROBE_LIST2(1, 3, 2, 1), 7);
  EXPECT_EQ(PROBE_LIST3(1, 2, 2, 1), 0);
  EXPECT_EQ(PROBE_LIST3(1, 3, 1, 2), 2);
  // Checked once per run: later steps and the next run say nothing more.
  CaptureStdout();
  FIRSTSTEP = false;
  PROBE_UPDATE();
  FIRSTSTEP = true;
  PROBE_UPDATE();
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(Meters, LinesOfEveryKindAndTheirEnds) {
  // Three lines in reading order: a travelling-wave line, a phase-domain
  // line and an MFDTD line, each with its own node lists and offsets.
  NTLINE = NTLINE_PH = NTLINE_MFDTD = 1;
  TLINE_DIR.allocate({3, 3});
  const int dir[3][3] = {{1, 1, 0}, {2, 1, 2}, {3, 1, 1}};
  for (int a = 0; a < 3; ++a)
    for (int c = 0; c < 3; ++c) TLINE_DIR(a + 1, c + 1) = dir[a][c];
  TL_VEND.allocate({2, 2, 3});
  TL_NCOND(1) = 2;
  TL_SS1(1) = 1, TL_SS2(1) = 2;
  TL_NODE1(1) = 1, TL_NODE2(1) = 3;
  for (auto* a : {&TLPH_SS1, &TLPH_SS2, &TLPH_NCOND, &TLMF_SS1, &TLMF_SS2, &TLMF_NCOND}) a->allocate({1});
  TLPH_SS1(1) = 2, TLPH_SS2(1) = 1, TLPH_NCOND(1) = 1;
  TLPH_NODE1.allocate({3});
  TLPH_NODE2.allocate({3});
  TLPH_NODE1(3) = 5, TLPH_NODE2(3) = 1;  // offset 2, conductor 1
  TLMF_SS1(1) = 1, TLMF_SS2(1) = 1, TLMF_NCOND(1) = 2;
  TLMF_NODE1.allocate({3});
  TLMF_NODE2.allocate({3});
  TLMF_NODE1(3) = 2, TLMF_NODE2(3) = 1;  // offset 1, conductor 2: sending end at node 2
  for (int a = 1; a <= 3; ++a)
    for (int e = 1; e <= 2; ++e)
      for (int q = 1; q <= 2; ++q) TL_VEND(q, e, a) = 100.0 * a + 10.0 * e + q;
  NodeMeter(1, 1, 1, 1);
  PROBE_SSLIST(1) = 1;
  // Into node 1 of subsystem 1: line 1 conductor 1 at its sending end
  // (111), line 2 conductor 1 at its receiving end (221); line 3 conductor
  // 2 ends at node 2 and 1 of the same subsystem: its sending end (node 2)
  // does not match, its receiving end does (322).
  PROBE_LIST3(1, 1, 1, 1) = 1, PROBE_LIST3(1, 1, 1, 2) = 1;
  PROBE_LIST3(1, 1, 2, 1) = 2, PROBE_LIST3(1, 1, 2, 2) = 1;
  PROBE_LIST3(1, 2, 1, 1) = 3, PROBE_LIST3(1, 2, 1, 2) = 2;  // conductor 2: not read by a one-phase meter
  VNODE(1, 1) = 1.0;
  DELT = 1.0;  // b = 1, m = exp(-50): one step settles the real power
  FIRSTSTEP = true;
  CaptureStdout();
  PROBE_UPDATE();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_NEAR(PROBE_BRVAL(1, 2), 111.0 + 221.0, 1e-9);
  PROBE_LIST3(1, 1, 1, 1) = 3, PROBE_LIST3(1, 1, 1, 2) = 2;
  PROBE_LIST3(1, 1, 2, 1) = 0;
  PROBE_UPDATE();
  EXPECT_NEAR(PROBE_BRVAL(1, 2), 322.0, 1e-9);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
