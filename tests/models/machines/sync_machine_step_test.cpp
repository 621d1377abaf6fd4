#include "models/machines/sync_machine_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/fatal_stop.h"
#include "kernel/network/harmonic_registry.h"
#include "tests/models/machines/machine_bench.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/models/machines/machine_messages.h"
#include "tests/support/doc_figures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Peak magnitude of a recorded series over steps [k0, k1).
template <class F>
double peak(int k0, int k1, F f) {
  double m = 0.0;
  for (int k = k0; k < k1; ++k) m = std::max(m, std::fabs(f(k)));
  return m;
}

// The machine alone at rated speed and field, released at time zero from
// the state of the compiled case's load flow (rated voltage, no power). Its
// terminal shunt resistance and damping branch load it a little, the
// damping branch's capacitance Dt / (2 Zb) growing with the time step, so
// the no-load voltage is checked at a small step.
TEST(SyncMachineStep, OpenCircuitAtRatedSpeedAndFieldGivesRatedVoltage) {
  net_setup({.nodes = 3, .branches = 3, .storage = 400, .delt = 1.0e-6});
  machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  const int n = steps_to(0.15);
  install_machine_case(n);
  drive_run(n);

  const StandinRecord& r = standin_record();
  const int cycle = steps_to(1.0 / 60.0);
  for (int p = 1; p <= 3; ++p)
    for (int k0 = steps_to(0.05); k0 + cycle <= n; k0 += cycle) {
      const double v = peak(k0, k0 + cycle, [&](int k) { return r.v(k, p); });
      EXPECT_NEAR(v / (kSqrt2 * kVb), 1.0, 1.0e-4) << "phase " << p << " at " << r.time[k0];
    }
  // Period from the rising zero crossings of phase A.
  std::vector<double> up;
  for (int k = steps_to(0.05); k < n; ++k)
    if (r.v(k - 1, 1) < 0.0 && r.v(k, 1) >= 0.0)
      up.push_back(r.time[k - 1] + DELT * r.v(k - 1, 1) / (r.v(k - 1, 1) - r.v(k, 1)));
  ASSERT_GE(up.size(), 5u);
  const double period = (up.back() - up.front()) / static_cast<double>(up.size() - 1);
  EXPECT_NEAR(period * kWb / kTwoPi, 1.0, 1.0e-4);
}

struct DqSample {
  double t, id, iq, ifd;
};

std::vector<DqSample> short_circuit_reference() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/sm_short_circuit.txt");
  EXPECT_TRUE(in.good()) << "reference sm_short_circuit.txt not found";
  std::vector<DqSample> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    DqSample d{};
    s >> d.t >> d.id >> d.iq >> d.ifd;
    v.push_back(d);
  }
  return v;
}

// A three-phase short circuit at the terminals of the machine running on
// open circuit, compared with the independent integration of its d-q
// equations (tests/reference/sync_machine_short_circuit.py) one cycle after
// the fault, 0.3 s on and 4 s on, in the rotor's own position.
TEST(SyncMachineStep, ShortCircuitCurrentsFollowTheIntegrationOfTheMachineEquations) {
  net_setup({.nodes = 3, .branches = 6, .storage = 400});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  const double tf = 0.1;
  int fault[3];
  for (int p = 0; p < 3; ++p) {
    fault[p] = net_add_switch(1, p + 1, 0, 1.0e7, 1.0e-9, false);
    standin_network().switches.push_back({.branch = fault[p], .ron = 1.0e-7, .roff = 1.0e9, .toggles = {tf}});
  }
  const int kf = steps_to(tf);
  const int n = kf + steps_to(4.02);
  install_machine_case(n);
  drive_run(n);

  const StandinRecord& r = standin_record();
  const std::vector<DqSample> ref = short_circuit_reference();
  ASSERT_FALSE(ref.empty());
  const char* names[] = {"subtransient", "transient", "steady state"};
  std::size_t j = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    double worst = 0.0, top = 0.0;
    const double t0 = ref[j].t;
    for (; j < ref.size() && ref[j].t - t0 < 0.02; ++j) {
      const int k = kf + steps_to(ref[j].t);
      const double c = std::cos(mb.out[k].theta), s = std::sin(mb.out[k].theta);
      // Currents into the machine, so the fault current is their negative.
      const double ia = -(ref[j].id * c + ref[j].iq * s) * kIb;
      const double ib = -(ref[j].id * s - ref[j].iq * c) * kIb;
      const double want[3] = {ia, std::sqrt(0.75) * ib - 0.5 * ia, -0.5 * ia - std::sqrt(0.75) * ib};
      for (int p = 0; p < 3; ++p) {
        worst = std::max(worst, std::fabs(r.i(k, fault[p]) - want[p]));
        top = std::max(top, std::fabs(want[p]));
      }
    }
    EXPECT_LT(worst, 0.02 * top) << "peak " << top << " kA";
  }
  // The steady-state short-circuit current of the data: sqrt 2 Ib / Xd.
  const double steady = peak(n - steps_to(1.0 / 60.0), n, [&](int k) { return r.i(k, fault[0]); });
  EXPECT_NEAR(steady, kSqrt2 * kIb / 1.89, 0.01 * steady);
}

struct SaturatedSample {
  int kind;  // 0 build-up, 1 after the fault
  double t, a, b, ifd;
};

std::vector<SaturatedSample> saturated_reference() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/sm_saturated_runs.txt");
  EXPECT_TRUE(in.good()) << "reference sm_saturated_runs.txt not found";
  std::vector<SaturatedSample> v;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    SaturatedSample d{};
    s >> d.kind >> d.t >> d.a;
    if (d.kind == 0) {
      d.ifd = d.a;
      s >> d.ifd;
      d.b = 0.0;
    } else {
      s >> d.b >> d.ifd;
    }
    v.push_back(d);
  }
  return v;
}

// A machine given as its circuit, on a saturated open-circuit characteristic
// (field current 0, 0.8, 1, 1.2, 1.5, 2, 3 against voltage 0, 0.8, 0.95,
// 1.04, 1.12, 1.2, 1.3), started at rated speed with no flux and a field
// voltage of 1.3 times the air-gap line's: its terminal voltage builds up
// into the knee, and at 1.5 s a three-phase fault shorts its terminals.
// Both against the independent integration of its d-q equations with the
// same characteristic (tests/reference/sync_machine_saturated_runs.py),
// within 1 %: the terminal voltage and the field current during the
// build-up, the fault currents (in the rotor's own position) and the field
// current one cycle after the fault, 0.05 s and 0.3 s on.
TEST(SyncMachineStep, SaturatedBuildUpAndShortCircuitFollowTheIntegrationOfTheMachineEquations) {
  net_setup({.nodes = 3, .branches = 6, .storage = 400});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  mb.setup.form = 0;
  mb.setup.initMode = 2;
  // Xmd, Rfd, Xfd, Rkd, Xkd, Xkf, Xmq, Rkq1, Xkq1 and no second q damper.
  mb.setup.data = {1.76, 0.02, 0.12, 0.03, 0.06, 0.0, 1.67, 0.03, 0.2, 1.0e6, 1.0e6, 1.0e6};
  mb.setup.satX = {0.0, 0.8, 1.0, 1.2, 1.5, 2.0, 3.0, -1.0, 0.0, 0.0};
  mb.setup.satY = {0.0, 0.8, 0.95, 1.04, 1.12, 1.2, 1.3, 0.0, 0.0, 0.0};
  mb.setup.state = {0.3, 0.0, 0.0, 0.0, 1.0};
  const double efd = 1.3;
  mb.inputs = [efd](MachineInputs& in) {
    in.zeroStart = 1;
    in.efd = efd;
  };
  const double tf = 1.5;
  int fault[3];
  for (int p = 0; p < 3; ++p) {
    fault[p] = net_add_switch(1, p + 1, 0, 1.0e7, 1.0e-9, false);
    standin_network().switches.push_back({.branch = fault[p], .ron = 1.0e-7, .roff = 1.0e9, .toggles = {tf}});
  }
  const int kf = steps_to(tf);
  const int n = kf + steps_to(0.32);
  install_machine_case(n);
  drive_run(n);

  const StandinRecord& r = standin_record();
  const std::vector<SaturatedSample> ref = saturated_reference();
  ASSERT_EQ(ref.size(), 652u);
  // Build-up: the terminal voltage's magnitude (pu, peak) from the three
  // phases, against 1 % of the open-circuit voltage it builds up to.
  const double vfinal = ref[150].a, ifinal = ref[150].ifd;
  ASSERT_EQ(ref[150].t, tf);
  EXPECT_LT(vfinal, 0.85 * kSqrt2 * efd) << "well below the air-gap line";
  double worst_v = 0.0, worst_i = 0.0;
  // The solution at the fault's instant has the fault closed already.
  for (std::size_t j = 0; j < 150; ++j) {
    const int k = steps_to(ref[j].t);
    double s = 0.0;
    for (int p = 1; p <= 3; ++p) s += r.v(k, p) * r.v(k, p);
    const double v = std::sqrt(2.0 * s / 3.0) / kVb;
    worst_v = std::max(worst_v, std::fabs(v - ref[j].a));
    worst_i = std::max(worst_i, std::fabs(mb.out[k].ifd - ref[j].ifd));
  }
  EXPECT_LT(worst_v, 0.01 * vfinal);
  EXPECT_LT(worst_i, 0.01 * ifinal);
  // After the fault: the three windows.
  const char* names[] = {"subtransient", "transient", "steady state"};
  std::size_t j = 151;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    double worst = 0.0, top = 0.0, wf = 0.0, topf = 0.0;
    const double t0 = ref[j].t;
    for (; j < ref.size() && ref[j].t - t0 < 0.02; ++j) {
      const int k = kf + steps_to(ref[j].t);
      const double c = std::cos(mb.out[k].theta), sn = std::sin(mb.out[k].theta);
      const double ia = (ref[j].a * c + ref[j].b * sn) * kIb;
      const double ib = (ref[j].a * sn - ref[j].b * c) * kIb;
      const double want[3] = {ia, std::sqrt(0.75) * ib - 0.5 * ia, -0.5 * ia - std::sqrt(0.75) * ib};
      for (int p = 0; p < 3; ++p) {
        worst = std::max(worst, std::fabs(r.i(k, fault[p]) - want[p]));
        top = std::max(top, std::fabs(want[p]));
      }
      wf = std::max(wf, std::fabs(mb.out[k].ifd - ref[j].ifd));
      topf = std::max(topf, std::fabs(ref[j].ifd));
    }
    EXPECT_LT(worst, 0.01 * top) << "peak " << top << " kA";
    EXPECT_LT(wf, 0.01 * topf);
  }
}

// The largest differences, over a run, of a machine's real and reactive
// power (pu of its rating) and of its speed (pu) from the load flow it was
// started in, and of the current its bus delivers into each terminal from
// the load flow's (pu of the machine's current): the argument form [0] and
// the data-file form [1].
struct BusErrors {
  double p[2] = {}, q[2] = {}, w[2] = {}, i[2] = {};
};

// Both forms of the machine, each on an infinite bus of its own (ideal
// sources at its terminals, at the load flow's voltage and angle), released
// at time zero from the state their set-up computed for that voltage and
// 0.8 + j0.3 pu delivered, with the field voltage that holds the state's
// field current; the rotor held at its speed or free, driven by the
// air-gap torque of the load flow.
BusErrors on_infinite_bus(double dt, bool free, double seconds) {
  const double v = 1.02, angle = 0.2, pw = 0.8, qw = 0.3;
  ScratchDir dir;
  MachineRecords rec;
  rec.r[7] = "1.02 0.2 0.8 0.3";
  open_machine_data("sm.dat", rec.text());
  net_setup({.nodes = 6, .branches = 9, .storage = 800, .delt = dt});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  int src[2][3];
  for (int m = 0; m < 2; ++m)
    for (int p = 0; p < 3; ++p) {
      const int node = 3 * m + p + 1;
      src[m][p] = net_add_ideal_source(1, 0, node, 0.0);
      const double ph = angle - p * kTwoPi / 3.0;
      standin_network().sources.push_back(
          {.branch = src[m][p], .kv = [v, ph](double t) { return kSqrt2 * v * kVb * std::sin(kWb * t + ph); }});
      // The bus before the time-zero step, as initial voltages give it.
      VNODE(node, 1) = standin_network().sources.back().kv(-DELT);
    }
  mb.setup.state = {v, angle, pw, qw, 0.0};
  mb.inputs = [free, pw, qw, v](MachineInputs& in) {
    // The field voltage that holds the initial field current C(37).
    in.efd = RTCF(1 + 37) * (1.89 - 0.13) / kSqrt2;
    in.freeRotor = free ? 1 : 0;
    in.tm = pw + machine_bench().check.ra * (pw * pw + qw * qw) / (v * v);
  };
  static std::vector<FileOutputs> file;
  file.clear();
  mb.after = [] {
    MachineInputs in;
    machine_bench().inputs(in);
    file.push_back(file_machine_step(3, in, in.efd, kVb, 0.0, 0));
  };
  const int n = steps_to(seconds);
  file.reserve(static_cast<std::size_t>(n) + 1);
  install_machine_case(n);
  drive_run(n);
  close_machine_data();

  // The bus feeds the terminal shunt of 300 pu and the damping branch, 20
  // base impedances in series with a capacitance of DELT / (2 Zb), which the
  // trapezoidal rule makes -j Zb cot(w DELT / 2) at the bus frequency, and
  // takes what the machine delivers (pu phasors, phase A's, with the
  // voltage's angle).
  using C = std::complex<double>;
  const C vt = std::polar(v, angle);
  const C iout = std::conj(C(pw, qw) / vt);
  const C ibus = vt / 300.0 + vt / C(20.0, -1.0 / std::tan(0.5 * kWb * dt)) - iout;
  const double sb = 3.0 * kVb * kIb;
  const double psh = 3.0 * (v * kVb) * (v * kVb) / (300.0 * kZb);  // MW into the terminal shunt
  const StandinRecord& r = standin_record();
  // The damping branch starts uncharged, its transient gone after a few
  // hundred steps.
  const int settled = steps_to(0.05);
  BusErrors e;
  for (int k = 0; k <= n; ++k)
    for (int f = 0; f < 2; ++f) {
      const double p = f == 0 ? mb.out[k].p : file[k].p, q = f == 0 ? mb.out[k].q : file[k].q;
      const double w = f == 0 ? mb.out[k].speed : file[k].speed;
      e.p[f] = std::max(e.p[f], std::fabs(p - (pw * sb - psh)) / sb);
      e.q[f] = std::max(e.q[f], std::fabs(q - qw * sb) / sb);
      e.w[f] = std::max(e.w[f], std::fabs(w / kWb - 1.0));
      if (k < settled) continue;
      for (int ph = 0; ph < 3; ++ph) {
        const double ref = kSqrt2 * kIb * std::imag(ibus * std::polar(1.0, kWb * r.time[k] - ph * kTwoPi / 3.0));
        e.i[f] = std::max(e.i[f], std::fabs(r.i(k, src[f][ph]) - ref) / (kSqrt2 * kIb * std::abs(iout)));
      }
    }
  return e;
}

// On the bus the machine's discrete equations hold the load flow's state
// exactly, at every step size: its powers keep to it within rounding
// (1e-11 pu), and so does the current the bus delivers, but for the
// phase currents' factor of 0.866025 (4.0e-7 of the current). A machine
// whose rotor starts at the load flow's angle stands a step ahead of it
// at the time-zero solution and stays there: it was 0.029, 0.148 and
// 0.299 pu off in real power at 10, 50 and 100 us (first order), the
// free rotor swinging; a machine current placed half a step early or late
// is 0.0094 of the current off at 50 us.
TEST(SyncMachineStep, OnAnInfiniteBusTheLoadFlowIsTheSteadyStateAtEveryStep) {
  constexpr double kSteps[3] = {10.0e-6, 50.0e-6, 100.0e-6};
  constexpr double kPowerAndSpeed = 1.0e-9, kCurrent = 1.0e-6;
  for (const bool free : {false, true})
    for (const double dt : kSteps) {
      SCOPED_TRACE(testing::Message() << (free ? "free rotor" : "held at speed") << " at " << dt * 1.0e6 << " us");
      const BusErrors e = on_infinite_bus(dt, free, 0.3);
      for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f == 0 ? "argument form" : "data-file form");
        EXPECT_LT(e.p[f], kPowerAndSpeed);
        EXPECT_LT(e.q[f], kPowerAndSpeed);
        EXPECT_LT(e.w[f], kPowerAndSpeed);
        EXPECT_LT(e.i[f], kCurrent);
      }
    }
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| synchronous machine, both forms, held at its speed or free, released at time zero | "
                  "infinite bus, from its load flow | {}, {}, {} us | powers and speed within {} pu of the "
                  "load flow at every step; the bus current within {} of the machine's |");
  EXPECT_TRUE(holds(doc, 0, {kSteps[0] * 1e6, kSteps[1] * 1e6, kSteps[2] * 1e6, kPowerAndSpeed, kCurrent}));
}

// Started as a source behind a conductance, feeding a bus through a line,
// then released: the line current goes on without a jump when the machine
// takes over and when the source stops 0.04 s later.
TEST(SyncMachineStep, ReleasedFromItsStartUpSourceTheMachineTakesOverWithoutAJump) {
  net_setup({.nodes = 6, .branches = 12, .storage = 400});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  int line[3];
  for (int p = 0; p < 3; ++p) {
    const int src = net_add_ideal_source(1, 0, 4 + p, 0.0);
    line[p] = net_add_rlc(1, p + 1, 4 + p, 0.005 * kZb, 0.1 * kZb / kWb, 0.0);
    standin_network().sources.push_back(
        {.branch = src, .kv = [p](double t) { return kSqrt2 * kVb * std::sin(kWb * t - p * kTwoPi / 3.0); }});
  }
  // The source stands at 0.05 rad ahead of the bus, without a ramp; the
  // monitored outputs show the source-mode flag and the release latch.
  mb.setup.state = {1.0, 0.05, 0.0, 0.0, 0.0};
  mb.setup.tsm = 0.0;
  mb.setup.out = {1, 294, 1, 1, 1, 1};
  const double tr = 0.2;
  // After the release an exciter holds the field voltage the machine took
  // over with.
  static double efd;
  efd = 0.0;
  mb.inputs = [tr](MachineInputs& in) {
    in.release = (!TIMEZERO && TIME >= tr) ? 1 : 0;
    const auto& o = machine_bench().out;
    if (efd == 0.0 && !o.empty() && o.back().machineMode == 1) efd = o.back().ifd;
    in.efd = efd;
  };
  const int n = steps_to(0.4);
  install_machine_case(n);
  drive_run(n);

  const StandinRecord& r = standin_record();
  const int kr = steps_to(tr), ke = kr + steps_to(0.04);
  for (int k = 0; k <= n; ++k) {
    const MachineOutputs& o = mb.out[k];
    ASSERT_EQ(o.dNexc, 375) << k;
    ASSERT_EQ(o.dNrtcf, 98) << k;
    ASSERT_EQ(o.dNrtci, 10) << k;
    EXPECT_EQ(o.machineMode, k >= kr ? 1 : 0) << k;
    EXPECT_EQ(o.mon[1], k >= kr ? 1.0 : 0.0) << k;
    EXPECT_EQ(o.mon[0], k <= ke ? 1.0 : 0.0) << k;
    EXPECT_EQ(o.speed, kWb) << k;
  }
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const auto i = [&](int k) { return r.i(k, line[p]); };
    const double amp = peak(kr - steps_to(1.0 / 60.0), kr, i);
    EXPECT_GT(amp, 20.0) << "the source delivers about half the machine's rating";
    // A jump shows as a second difference far above the smooth wave's
    // (3e-4 of the amplitude). The takeover itself leaves a kink of about
    // 1.5 % in the release step, which moves with what is left at the
    // release of the line's offset from the start of the run.
    for (int k = kr - 5; k <= ke + 50; ++k)
      EXPECT_LT(std::fabs(i(k) - 2.0 * i(k - 1) + i(k - 2)), 0.02 * amp) << r.time[k];
    const double after = peak(ke + steps_to(0.05), ke + steps_to(0.05 + 1.0 / 60.0), i);
    EXPECT_NEAR(after, amp, 0.01 * amp);
    // Once the source has stopped, the factorised matrix carries the
    // phase branch's own conductance: the terminal node's currents balance.
    for (int k = ke - 2; k <= ke + 10; ++k) EXPECT_NEAR(r.i(k, mb.br[p]) + i(k), 0.0, 1.0e-9 * amp) << r.time[k];
  }
}

// The compiled case imposes the rated speed until its enable time and then
// lets the mechanical torque drive the rotor.
TEST(SyncMachineStep, ImposedSpeedIsHeldExactlyUntilTheSwingEquationTakesOver) {
  net_setup({.nodes = 3, .branches = 3, .storage = 400});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  mb.setup.d = 0.1;
  const double te0 = 0.05, tm = 0.5;
  mb.inputs = [te0, tm](MachineInputs& in) {
    in.freeRotor = TIME >= te0 ? 1 : 0;
    in.tm = tm;
  };
  const int n = steps_to(0.15);
  install_machine_case(n);
  drive_run(n);

  const int ke = steps_to(te0);
  for (int k = 0; k < ke; ++k) {
    const MachineOutputs& o = mb.out[k];
    ASSERT_EQ(o.speed, kWb) << k;
    EXPECT_EQ(o.freeMode, 0);
    // The torque that would hold the rated speed: its friction D.
    EXPECT_NEAR(o.tHold - o.teLag, 0.1, 1e-15);
  }
  EXPECT_EQ(mb.out[ke].freeMode, 1);
  // 2H/wb dw/dt = Tm - Te - D w (pu): with the small electrical torque of
  // the shunt load averaged over the run.
  double te = 0.0;
  for (int k = ke; k <= n; ++k) te += mb.out[k].te / (n - ke + 1);
  const double dw = (tm - te - 0.1) * kWb / (2.0 * 2.445) * (n - ke + 1) * DELT;
  EXPECT_NEAR(mb.out[n].speed - kWb, dw, 0.01 * dw);
}

TEST(SyncMachineStep, TimeZeroLeavesThePhaseBranchesToTheMachineAndRegistersThem) {
  net_setup({.nodes = 3, .branches = 3, .storage = 400});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  // Phase C from ground to its terminal: no registry entries of its own.
  IEF(mb.br[2], 1) = 0;
  IET(mb.br[2], 1) = 3;
  DEFRDBR(mb.br[0], 1) = false;
  mb.inputs = [](MachineInputs& in) { in.k = 2.0; };
  install_machine_case(1);
  drive_run(0);
  EXPECT_TRUE(DEFRDBR(mb.br[0], 1));
  ASSERT_EQ(NHARM, 6);
  const int kinds[6] = {1, 0, 9, 1, 0, 9};
  for (int e = 1; e <= 6; ++e) {
    EXPECT_EQ(HARM_KIND(e), kinds[e - 1]);
    EXPECT_EQ(HARM_SS(e), 1);
    EXPECT_EQ(HARM_I2(e), 0);
  }
  EXPECT_EQ(HARM_BR(1), 1) << "the terminal node";
  EXPECT_EQ(HARM_BR(3), mb.br[0]) << "the branch";
  EXPECT_EQ(HARM_BR(4), 2);
  // The subtransient inductance of the data (H) and the shunt resistance
  // (ohm), each shared by the multiplier.
  EXPECT_NEAR(HARM_R1(1), 0.1775 * kZb / kWb / 2.0, 1e-9 * HARM_R1(1));
  EXPECT_NEAR(HARM_R1(2), 300.0 * kZb / 2.0, 1e-9 * HARM_R1(2));
}

// The compiled case's machine on open circuit at 10, 50 and 100 us, as
// given, with subtransient open-circuit time constants of 0.3 ms (the
// q axis's short-circuit one then 48 us) and with an armature time
// constant of 30 us (Ra 19.5 pu, its fastest winding rate 24 us): a
// machine whose fastest winding time constant is above half the step stays
// bounded, its terminal voltage that of its EMF behind Ra + j Xd on the
// 300 pu terminal shunt (the phasor ratio against the machine as given at
// the same step, within 0.3 %); one below it is warned about once at set-up, naming the
// time constant, the step and the bound.
TEST(SyncMachineStep, FastWindingsAreBoundedOrWarnedAtEveryStep) {
  struct Variant {
    const char* what;
    double td2, ta;  // 0: as given
    double fastest;  // s, the warning's value
  } const variants[] = {{"as given", 0.0, 0.0, 0.0},
                        {"Td0'' = Tq0'' = 0.3 ms", 0.3e-3, 0.0, 4.8326e-05},
                        {"Ta = 30 us", 0.0, 30.0e-6, 2.41747e-05}};
  for (const double delt : {10.0e-6, 50.0e-6, 100.0e-6}) {
    double given = 0.0;  // the machine as given: its last cycle's peak
    for (const Variant& v : variants) {
      SCOPED_TRACE(testing::Message() << v.what << ", DELT " << delt);
      net_setup({.nodes = 3, .branches = 3, .storage = 400, .delt = delt});
      MachineBench& mb = machine_bench_reset();
      machine_branches(1, 1, 2, 3);
      if (v.td2 > 0.0) mb.setup.data[2] = mb.setup.data[9] = v.td2;
      if (v.ta > 0.0) {
        mb.check.raForm = 0;
        mb.check.raOrTa = v.ta;
      }
      const bool warned = v.fastest > 0.0 && v.fastest < 0.5 * delt;
      const int n = warned ? 0 : steps_to(0.3);
      install_machine_case(n);
      const std::string out = run_output([n] { drive_run(n); });
      std::string text = "SYNC_MACHINE: fastest winding time constant = ";
      ffmt::put_printf(text, "%.6g", v.fastest);
      ffmt::put_printf(text, " at the step %.6g s is outside its stable range fastest winding time constant > ", delt);
      ffmt::put_printf(text,
                       "%.6g (half the step, the two-stage explicit update of its windings); left so, its state"
                       " grows without bound",
                       0.5 * delt);
      if (warned) {
        EXPECT_NE(out.find(machine_message(text)), std::string::npos) << out;
        continue;
      }
      EXPECT_EQ(out.find("outside its stable range"), std::string::npos) << out;
      const StandinRecord& r = standin_record();
      const double pk = peak(n - steps_to(1.0 / 60.0), n, [&](int k) { return r.v(k, 1); }) / (kSqrt2 * kVb);
      if (v.td2 == 0.0 && v.ta == 0.0) given = pk;
      const double ra = v.ta > 0.0 ? mb.check.ra : 0.00287;
      const double want = given * std::abs(std::complex<double>(300.0 + 0.00287, 1.89)) /
                          std::abs(std::complex<double>(300.0 + ra, 1.89));
      EXPECT_NEAR(pk, want, 3e-3);
    }
  }
}

// The set-up's warning of the fastest winding time constant in `out`: its
// value against the reference's tau (within 1e-5), the step and the bound,
// then the end of the text from the reason's first clause on.
void expect_winding_warning(const std::string& out, double tau, double delt, const std::string& rest) {
  const std::string head = "SYNC_MACHINE: fastest winding time constant = ";
  const auto at = out.find(head);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NEAR(std::stod(out.substr(at + head.size())), tau, 1e-5 * tau);
  std::string text;
  ffmt::put_printf(text, " at the step %.6g s is outside its stable range fastest winding time constant > ", delt);
  ffmt::put_printf(text, "%.6g (half the step, the two-stage explicit update of its windings", 0.5 * delt);
  EXPECT_NE(out.find(text + rest, at), std::string::npos) << out;
}

// The reference of the saturated machine near its bound
// (tests/reference/sync_machine_saturation_bound.py), per step and for the
// fastest winding time constant on the curve at 0.52 and at 0.48 of the
// step: the armature resistance, that time constant and the unsaturated
// windings' own, and the build-up.
struct BoundRun {
  double ra = 0.0, tau = 0.0, tau1 = 0.0;
  std::vector<double> t, v, ifd;
};

std::map<std::pair<double, double>, BoundRun> saturation_bound_reference(const std::string& name) {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines" / name);
  EXPECT_TRUE(in.good()) << "reference " << name << " not found";
  std::map<std::pair<double, double>, BoundRun> runs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string kind;
    double dt = 0.0, k = 0.0;
    s >> kind >> dt >> k;
    BoundRun& r = runs[{dt, k}];
    if (kind == "R") {
      s >> r.ra >> r.tau >> r.tau1;
    } else {
      double t = 0.0, v = 0.0, ifd = 0.0;
      s >> t >> v >> ifd;
      r.t.push_back(t);
      r.v.push_back(v);
      r.ifd.push_back(ifd);
    }
  }
  return runs;
}

// A machine whose armature is as fast as the step allows (armature
// resistances of 3.4 to 76 pu), given as its circuit with large rotor
// leakages, on two characteristics: (0, 0), (1, 1), (1.1, 1.03), (1.3,
// 1.08), (2, 1.12), whose flattest segment is its last, and (0, 0), (1, 1),
// (1.1, 1.03), (1.5, 1.05), (1.6, 1.08), (2, 1.12), whose flattest segment
// lies in its middle. On the flattest segment its subtransient reactance,
// and with it its armature time constant, falls by about a third. Its
// voltage builds up from no flux at rated speed with a field voltage of
// 1.8, reaching the flattest segment at about 0.35 s on the first curve
// and after 0.45 s on the second. Against the independent integration of
// its equations, at 10, 50, 100 and 200 us: with the fastest winding time
// constant there at 0.52 of the step the machine says nothing and its
// terminal voltage and field current follow within 1 % of their final
// values (on the second curve, with two kinks more to cross, within 1.1 %:
// its field current 1.003 % at 200 us, 0.29 % at 100 us); at 0.48 of the
// step (the unsaturated windings' own still 0.72 to 0.74 of it) the set-up
// warns, naming the time constant and the segment, and the run, within
// 1 % of its own reference until 0.3 s, goes wrong on that segment: its
// armature chatters there and holds the field current more than 5 % short
// of the reference's at 0.5 s (77 to 87 %).
TEST(SyncMachineStep, WindingsOnTheSaturatedCurveAreBoundedOrWarnedAtEveryStep) {
  const struct {
    const char* reference;
    std::vector<double> x, y;
    const char* segment;  // where the flattest one starts (pu)
    double follows;       // the bounded run's difference, of the final values
  } curves[] = {
      {"sm_saturation_bound.txt", {0.0, 1.0, 1.1, 1.3, 2.0, -1.0}, {0.0, 1.0, 1.03, 1.08, 1.12}, "1.3", 0.01},
      {"sm_saturation_bound_middle.txt",
       {0.0, 1.0, 1.1, 1.5, 1.6, 2.0, -1.0},
       {0.0, 1.0, 1.03, 1.05, 1.08, 1.12},
       "1.1",
       0.011},
  };
  for (const auto& curve : curves) {
    const auto ref = saturation_bound_reference(curve.reference);
    ASSERT_EQ(ref.size(), 8u);
    for (const auto& [key, want] : ref) {
      const auto [delt, ratio] = key;
      const bool inside = ratio > 0.5;
      SCOPED_TRACE(testing::Message() << curve.reference << ", DELT " << delt << ", fastest at " << ratio << " of it");
      ASSERT_EQ(want.t.size(), 51u);
      ASSERT_GT(want.tau1, 0.5 * delt) << "the unsaturated windings alone are inside the bound";
      net_setup({.nodes = 3, .branches = 3, .storage = 400, .delt = delt});
      MachineBench& mb = machine_bench_reset();
      machine_branches(1, 1, 2, 3);
      mb.check.raOrTa = want.ra;
      mb.check.xp = 0.08;
      mb.setup.form = 0;
      mb.setup.initMode = 2;
      // Xmd, Rfd, Xfd, Rkd, Xkd, Xkf, Xmq, Rkq1, Xkq1 and no second q damper.
      mb.setup.data = {1.76, 0.02, 0.3, 0.03, 0.25, 0.0, 1.0, 0.03, 0.2, 1.0e6, 1.0e6, 1.0e6};
      mb.setup.satX.fill(0.0);
      mb.setup.satY.fill(0.0);
      std::copy(curve.x.begin(), curve.x.end(), mb.setup.satX.begin());
      std::copy(curve.y.begin(), curve.y.end(), mb.setup.satY.begin());
      mb.setup.state = {0.3, 0.0, 0.0, 0.0, 1.0};
      mb.inputs = [](MachineInputs& in) {
        in.zeroStart = 1;
        in.efd = 1.8;
      };
      const int n = steps_to(want.t.back());
      install_machine_case(n);
      const std::string out = run_output([n] { drive_run(n); });
      const StandinRecord& r = standin_record();
      // Differences from the reference up to instant `until`, as fractions
      // of the final values: the terminal voltage's magnitude (pu, peak,
      // from the three phases) and the field current.
      auto worst = [&](double until) {
        double dv = 0.0, di = 0.0;
        for (std::size_t k = 0; k < want.t.size() && want.t[k] <= until; ++k) {
          const int s = steps_to(want.t[k]);
          double sq = 0.0;
          for (int p = 1; p <= 3; ++p) sq += r.v(s, p) * r.v(s, p);
          dv = std::max(dv, std::fabs(std::sqrt(2.0 * sq / 3.0) / kVb - want.v[k]));
          di = std::max(di, std::fabs(mb.out[s].ifd - want.ifd[k]));
        }
        return std::pair{dv / want.v.back(), di / want.ifd.back()};
      };
      if (inside) {
        EXPECT_EQ(out.find("outside its stable range"), std::string::npos) << out;
        const auto [dv, di] = worst(want.t.back());
        EXPECT_LT(dv, curve.follows);
        EXPECT_LT(di, curve.follows);
        std::cout << curve.reference << ", DELT " << delt << ": |v| within " << dv * 100.0 << " %, ifd " << di * 100.0
                  << " %\n";
        continue;
      }
      expect_winding_warning(out, want.tau, delt,
                             std::string(", on the saturation curve's segment from field current ") + curve.segment +
                                 " pu); left so, its state grows without bound on that segment");
      const auto [dv, di] = worst(0.3);
      EXPECT_LT(dv, 0.01);
      EXPECT_LT(di, 0.01);
      const double held = mb.out[n].ifd / want.ifd.back();
      EXPECT_LT(held, 0.95);
      std::cout << curve.reference << ", DELT " << delt << ", outside: within " << std::max(dv, di) * 100.0
                << " % up to 0.3 s, field current at " << held * 100.0 << " % of its own at 0.5 s\n";
    }
  }
}

// A machine given as its circuit whose q axis has a damper as fast as the
// step allows, with one q damper (Xkq 0.2) and with two (an ordinary one,
// Xkq1 0.5, and the fast one, Xkq2 0.2), its d axis's fastest winding
// time constant 8.6 ms (tests/reference/sync_machine_q_axis_bound.py gives
// the damper resistances, 7 to 177 pu), released on open circuit at rated
// voltage, at 10, 50, 100 and 200 us: with the q axis's fastest time
// constant at 0.52 of the step it says nothing, and its terminal voltage
// over the last cycle of 0.5 s is that of the machine with an ordinary
// damper (0.03 pu) at the same step, within 1e-3 (the field's slow
// transient from the given state, which the first steps of the q axis
// excite a little differently, is not over); at 0.48 of the step the
// set-up warns, naming that time constant, and the run grows without bound
// (the solution's guard stops it, or its voltage passes 1000 pu: 1e91 pu
// and more by 0.5 s).
TEST(SyncMachineStep, FastQAxisDampersAreBoundedOrWarnedAtEveryStep) {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/sm_q_axis_bound.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  std::getline(in, line);
  int cases = 0;
  double worst = 0.0;  // inside: the largest difference from the ordinary machine
  for (double delt, ratio, rkq, tau, tau_d; std::getline(in, line); ++cases) {
    int nq = 0;
    std::istringstream(line) >> delt >> nq >> ratio >> rkq >> tau >> tau_d;
    SCOPED_TRACE(testing::Message() << "DELT " << delt << ", " << nq << " q dampers, fastest at " << ratio);
    ASSERT_GT(tau_d, 0.5 * delt);
    // The machine on open circuit with the fast damper's resistance r: its
    // console output, whether the solution stopped it, and the peak of its
    // phase A voltage (pu) over the last cycle run.
    auto run = [delt, nq](double r, bool& stopped, double& last) {
      net_setup({.nodes = 3, .branches = 3, .storage = 400, .delt = delt});
      MachineBench& mb = machine_bench_reset();
      machine_branches(1, 1, 2, 3);
      mb.setup.form = 0;
      mb.setup.nq = nq;
      mb.setup.initMode = 2;
      // Xmd, Rfd, Xfd, Rkd, Xkd, Xkf, Xmq, Rkq1, Xkq1, Rkq2, Xkq2, Xkq12.
      mb.setup.data = {1.76, 0.02, 0.12, 0.03, 0.06, 0.0, 1.67, r, 0.2, 1.0e6, 1.0e6, 1.0e6};
      if (nq == 2) {
        mb.setup.data[7] = 0.03;
        mb.setup.data[8] = 0.5;
        mb.setup.data[9] = r;
        mb.setup.data[10] = 0.2;
        mb.setup.data[11] = 0.0;
      }
      mb.setup.state = {0.3, 0.0, 0.0, kSqrt2 / 1.76, 1.0};
      const int n = steps_to(0.5);
      install_machine_case(n);
      testing::internal::CaptureStdout();
      stopped = false;
      try {
        drive_run(n);
      } catch (const FatalStop&) {
        stopped = true;
      }
      const std::string out = testing::internal::GetCapturedStdout();
      const StandinRecord& r1 = standin_record();
      const int end = r1.steps();
      last = peak(std::max(0, end - steps_to(1.0 / 60.0)), end, [&](int k) { return r1.v(k, 1); }) / (kSqrt2 * kVb);
      return out;
    };
    bool stopped = false;
    double last = 0.0;
    const std::string out = run(rkq, stopped, last);
    if (ratio > 0.5) {
      EXPECT_FALSE(stopped) << out;
      EXPECT_EQ(out.find("outside its stable range"), std::string::npos) << out;
      bool ordinary_stopped = false;
      double ordinary = 0.0;
      run(0.03, ordinary_stopped, ordinary);
      ASSERT_FALSE(ordinary_stopped);
      EXPECT_NEAR(last, ordinary, 1e-3 * ordinary);
      worst = std::max(worst, std::fabs(last / ordinary - 1.0));
      continue;
    }
    expect_winding_warning(out, tau, delt, "); left so, its state grows without bound");
    EXPECT_TRUE(stopped || last > 1.0e3) << last;
  }
  EXPECT_EQ(cases, 16);
  std::cout << "inside, at most " << worst << " from the machine with an ordinary damper\n";
}

TEST(SyncMachineStep, FreeRotorWithoutInertiaStops) {
  net_setup({.nodes = 3, .branches = 3, .storage = 400});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  mb.setup.h = 0.0;
  mb.inputs = [](MachineInputs& in) { in.freeRotor = TIME > 0.001 ? 1 : 0; };
  install_machine_case(100);
  const std::string out = stop_output([] { drive_run(100); });
  EXPECT_NE(out.find(machine_message("Inertia too low")), std::string::npos) << out;
  const auto m = out.find("ERROR: Unrealistic inertia in Sync. Machine");
  ASSERT_NE(m, std::string::npos) << out;
  EXPECT_LT(m, out.find(stopped_by("SYNC_MACHINE")));
}

TEST(SyncMachineStep, GivenStateStartsWithoutCurrentsWhenAsked) {
  for (int zero : {0, 1}) {
    SCOPED_TRACE(zero);
    net_setup({.nodes = 3, .branches = 3, .storage = 400});
    MachineBench& mb = machine_bench_reset();
    machine_branches(1, 1, 2, 3);
    mb.setup.initMode = 2;
    mb.setup.state = {1.0, 0.2, -0.3, 1.1, 1.0};
    mb.inputs = [zero](MachineInputs& in) { in.zeroStart = zero; };
    install_machine_case(0);
    drive_run(0);
    // The field current output after the first step.
    const double ifd = mb.out[0].ifd / ((1.89 - 0.13) / kSqrt2);
    if (zero == 1)
      EXPECT_LT(std::fabs(ifd), 0.05);
    else
      EXPECT_NEAR(ifd, 1.1, 0.05);
  }
}

}  // namespace

namespace {

// A run that goes on with another time step (as from a snapshot taken at
// another one) recomputes the constants of the step and factorises anew.
TEST(SyncMachineStep, ANewTimeStepRecomputesTheStepConstants) {
  net_setup({.nodes = 3, .branches = 6, .storage = 400});
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  for (int p = 1; p <= 3; ++p) net_add_rlc(1, p, 0, 50.0, 0.0, 0.0);
  static std::vector<double> b179, b289;
  b179.clear();
  b289.clear();
  mb.after = [] {
    b179.push_back(sm::B(179));
    b289.push_back(sm::B(289));
    if (ISTEP == 20) DELT_RUN = 20.0e-6;
  };
  install_machine_case(40);
  drive_run(40);
  const StandinRecord& r = standin_record();
  EXPECT_EQ(b289[20], 50.0e-6);
  EXPECT_EQ(b289[21], 20.0e-6);
  EXPECT_DOUBLE_EQ(b179[21], b179[20] * 20.0 / 50.0);
  EXPECT_EQ(r.factorisations(21), r.factorisations(20) + 1);
  EXPECT_EQ(r.factorisations(40), r.factorisations(21));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
