// TEST SUPPORT ONLY. One synchronous machine in a network built with the
// network fixture, run by the stand-in network case and the step driver:
// at time zero the case's data check and set-up, every step SYNC_MACHINE
// with the inputs of the step, its outputs and pointer advances recorded.
//
//   net_setup({.nodes = 3, .branches = 6, .storage = 400});
//   MachineBench& mb = machine_bench_reset();
//   machine_branches(1, 1, 2, 3);          // phases A, B, C at nodes 1-3
//   mb.inputs = [](MachineInputs& in) { in.efd = 1.0; };
//   install_machine_case(2000);
//   drive_run(2000);
//   mb.out[k].speed;                       // step k's outputs
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/machines/sync_machine_step.h"
#include "tests/models/machines/machine_case_data.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_case.h"
#include "tests/support/standin_network_case.h"

// The compiled case's machine: rated current and voltage, base frequency,
// base impedance.
constexpr double kIb = 35.283;   // kA
constexpr double kVb = 10.392;   // kV
constexpr double kWb = 376.992;  // rad/s
constexpr double kZb = kVb / kIb;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kTwoPi = 6.283185307179586;

// The step of the run that solves instant t.
inline int steps_to(double t) { return static_cast<int>(std::lround(t / DELT)); }

// The arguments 5 to 20 of SYNC_MACHINE; the defaults are the compiled
// case's before its enable time.
struct MachineInputs {
  double pref = 0.0;
  int pctl = 0, release = 1;
  double k = 1.0;
  int zeroStart = 0, freeRotor = 0;
  double wImposed = 376.992, tm = 0.0;
  int addOffset = 0, regulate = 0;
  double tReg = 1.0, kReg = 0.0, wRef = 376.992, efd = 1.0;
  int useA = 0;
  double a = 1.0;
};

struct MachineOutputs {
  double time = 0.0;
  double ifd = 0.0, vn = 0.0, in = 0.0, loadAngle = 0.0, theta = 0.0, speed = 0.0, te = 0.0, p = 0.0, q = 0.0;
  double tHold = 0.0, teLag = 0.0;
  int machineMode = 0, freeMode = 0;
  double mon[6] = {};
  int dNexc = 0, dNrtcf = 0, dNrtci = 0;  // pointer advances of the call
};

struct MachineBench {
  MachineCheck check;
  MachineSetup setup;
  int ss = 1, br[3] = {0, 0, 0};
  // Sets the inputs of the step (TIME is the step's); defaults otherwise.
  std::function<void(MachineInputs&)> inputs = {};
  // Runs after the machine every step.
  std::function<void()> after = {};
  std::vector<MachineOutputs> out;
};

inline MachineBench& machine_bench() {
  static MachineBench b;
  return b;
}

inline MachineBench& machine_bench_reset() {
  machine_bench() = MachineBench{};
  reset_standin_network();
  return machine_bench();
}

// The machine's three phase branches, each from its terminal node to
// ground, left to the machine (a model-driven switch branch, closed).
inline void machine_branches(int ss, int na, int nb, int nc) {
  MachineBench& m = machine_bench();
  m.ss = ss;
  const int nodes[3] = {na, nb, nc};
  for (int p = 0; p < 3; ++p) {
    m.br[p] = net_add_switch(ss, nodes[p], 0, 1.0, 1.0, true);
    DEFRDBR(m.br[p], ss) = true;
  }
}

inline void machine_step() {
  MachineBench& m = machine_bench();
  MachineInputs in;
  if (m.inputs) m.inputs(in);
  MachineOutputs o;
  o.time = TIME;
  const int nexc = NEXC, nrtcf = NRTCF, nrtci = NRTCI;
  SYNC_MACHINE(m.ss, m.br[0], m.br[1], m.br[2], in.pref, in.pctl, in.release, in.k, in.zeroStart, in.freeRotor,
               in.wImposed, in.tm, in.addOffset, in.regulate, in.tReg, in.kReg, in.wRef, in.efd, in.useA, in.a, o.ifd,
               o.vn, o.in, o.loadAngle, o.theta, o.speed, o.te, o.p, o.q, o.tHold, o.teLag, o.machineMode, o.freeMode,
               o.mon[0], o.mon[1], o.mon[2], o.mon[3], o.mon[4], o.mon[5]);
  o.dNexc = NEXC - nexc;
  o.dNrtcf = NRTCF - nrtcf;
  o.dNrtci = NRTCI - nrtci;
  m.out.push_back(o);
  if (m.after) m.after();
}

// Installs the stand-in network case (its sources and switches as the test
// set them in standin_network()) with the machine's set-up after its
// time-zero work and the machine's step after its sources and switches.
inline void install_machine_case(int steps) {
  MachineBench& m = machine_bench();
  m.out.clear();
  m.out.reserve(static_cast<std::size_t>(steps) + 1);
  standin_network().dsdyn_extra = machine_step;
  install_standin_network(steps);
  const auto begin = standin_case().dsdyn_begin;
  standin_case().dsdyn_begin = [begin] {
    begin();
    MachineBench& mb = machine_bench();
    SETCOMPID(1, 1651809296);
    mb.check.run();
    mb.setup.ra = mb.check.ra;
    mb.setup.xl = mb.check.xl;
    mb.setup.run();
  };
}

// What a file-form machine hands back in a step.
struct FileOutputs {
  double ifd = 0.0, vn = 0.0, in = 0.0, loadAngle = 0.0, theta = 0.0, speed = 0.0, te = 0.0, p = 0.0, q = 0.0;
  double tHold = 0.0, teLag = 0.0;
  int machineMode = 0, freeMode = 0;
  double mon[6] = {};
  int dNexc = 0, dNrtcf = 0, dNrtci = 0;
};

// The monitored slots of both forms: the source-mode flag, the release
// latch, id, ifd, the speed and the rotor angle.
inline constexpr int kMonitoredSlots[6] = {1, 294, 301, 302, 291, 290};

// One call of the file form on nodes n0 + 1 .. n0 + 3 with the inputs of
// the step and the start-up source (kV, rad).
inline FileOutputs file_machine_step(int n0, const MachineInputs& in, double efd, double kv, double phase, int units) {
  FileOutputs o;
  const int nexc = NEXC, nrtcf = NRTCF, nrtci = NRTCI;
  const int* s = kMonitoredSlots;
  SYNC_MACHINE_FILE(1, n0 + 1, n0 + 2, n0 + 3, in.pref, kv, phase, in.pctl, in.release, in.k, in.zeroStart,
                    in.freeRotor, in.wImposed, in.tm, in.addOffset, in.regulate, in.tReg, in.kReg, in.wRef, efd,
                    in.useA, in.a, o.ifd, o.vn, o.in, o.loadAngle, o.theta, o.speed, o.te, o.p, o.q, o.tHold, o.teLag,
                    o.machineMode, o.freeMode, s[0], o.mon[0], s[1], o.mon[1], s[2], o.mon[2], s[3], o.mon[3], s[4],
                    o.mon[4], s[5], o.mon[5], units);
  o.dNexc = NEXC - nexc;
  o.dNrtcf = NRTCF - nrtcf;
  o.dNrtci = NRTCI - nrtci;
  return o;
}
