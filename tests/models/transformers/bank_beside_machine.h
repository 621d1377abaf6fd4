// TEST SUPPORT ONLY. A magnetising bank switched onto a machine's
// terminals: the machine behind 0.01 + j0.12 pu of its own bases, its two
// sets of three branches (its phases, open for a machine on its nodes,
// then its R-C or damping branches) from the terminals to ground, a wound
// rotor's slip rings where it has them, and a bank of a third of its
// rating a phase (knee 1.30 pu, 0.1 %, no flux decay) behind switches
// that close at a given instant, from residual fluxes of 0.8, -0.4 and
// -0.4 of the rated flux. The sources' angle is -0.4 rad at 0 s.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace bank_beside_machine {

// The machine's line voltage (kV), rating (MVA) and frequency (Hz), and
// per unit from them.
struct Bases {
  double v, s, f;
  double vb() const { return v / std::sqrt(3.0); }
  double zb() const { return vb() / (s / (std::sqrt(3.0) * v)); }
  double wb() const { return 2.0 * std::acos(-1.0) * f; }
  double peak() const { return std::sqrt(2.0) * vb(); }
  double rated_flux() const { return peak() / wb(); }
};

// The machine's branches: its phases ph, its other branches aux, a wound
// rotor's branches rt and their damping branches rtd (0 without one).
struct Branches {
  int ph[3] = {}, aux[3] = {}, rt[3] = {}, rtd[3] = {};
};

// The machine: its set-up at time zero and its step on its branches, its
// pointers' advances, and the storage the bench holds for it and the bank.
struct Machine {
  std::function<void(double dt)> setup;
  std::function<void(const Branches& br)> run;
  Advance setup_advance, run_advance;
  int storage;
  // A machine on its nodes: its phase branches stand open (1e12 ohm).
  bool nodes = false;
  // A machine that damps its terminals itself: its other branches stand
  // open too.
  bool own_damping = false;
  // A wound rotor: its slip rings (nodes 7-9) closed through this
  // resistance (per unit) to ground each, beside its rotor and damping
  // branches (open for a machine on its nodes); 0 for none.
  double ring = 0.0;
};

struct Energised {
  bool stopped = false;
  int unsettled = 0;
  double last[3] = {}, vmax[3] = {}, flux[3] = {};  // kA, kV, kV s
  std::vector<double> v[3];                         // kV, at the steps over the span from the switching on
};

// Nodes 1-3 the terminals, 4-6 the bank's, 7-9 a wound rotor's; branches:
// the sources, the machine's phases and other branches, the switches, the
// bank's, then a wound rotor's. The bank
// in the form m: SAT3PH on its branches keeps its zero sequence, TSAT21 on
// the nodes is the bank without one. Run at the step dt to `end`: the
// largest terminal voltage from 2 ms after the switching on, the largest
// source current over the last cycle, the bank's fluxes at the end and
// the terminal voltages over `span` from the switching on.
inline Energised energise(const Bases& u, const Machine& mach, saturation_forms::Model m, double xair, double close,
                          double dt, double end, double span) {
  using saturation_forms::Model;
  constexpr double kResidual[3] = {0.8, -0.4, -0.4};
  const double zb = u.zb(), wb = u.wb(), peak = u.peak();
  const bool wound = mach.ring > 0.0;
  ModelBench b({.nodes = wound ? 9 : 6, .branches = wound ? 24 : 15, .storage = mach.storage, .delt = dt});
  int src[3], sw[3], sat[3];
  Branches br;
  const double open = 1.0e12;
  for (int k = 0; k < 3; ++k) src[k] = net_add_rlc(1, 0, k + 1, 0.01 * zb, 0.12 * zb / wb, 0.0, 1.0);
  for (int k = 0; k < 3; ++k) br.ph[k] = net_add_rlc(1, k + 1, 0, mach.nodes ? open : 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) br.aux[k] = net_add_rlc(1, k + 1, 0, mach.own_damping ? open : 1.0, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) sw[k] = net_add_switch(1, k + 1, k + 4, 1.0e6, 1.0e-15, false);
  for (int k = 0; k < 3; ++k) sat[k] = m == Model::Tsat21 ? 0 : net_add_rlc(1, k + 4, 0, 1.0e9, 0.0, 0.0);
  for (int k = 0; wound && k < 3; ++k) {
    br.rt[k] = net_add_rlc(1, k + 7, 0, mach.nodes ? open : 1.0, 0.0, 0.0);
    br.rtd[k] = net_add_rlc(1, k + 7, 0, mach.nodes ? open : 1.0, 0.0, 0.0);
    net_add_rlc(1, k + 7, 0, mach.ring * zb, 0.0, 0.0);
  }
  INTERP(1) = true;
  const saturation_forms::Unit unit{u.s / 3.0, u.vb(), 1.30, u.f, 0.005, 0.001};
  const int term[3] = {4, 5, 6};
  int base = 0;
  Energised r;
  b.setup = [&] {
    saturation_forms::setup(m, sat, unit, xair);
    mach.setup(dt);
  };
  b.setup_advance = Advance{.rtcf = m == Model::Sat3ph ? 15 : 0} + mach.setup_advance;
  b.dynamics_advance = Advance{.stor = 21, .rtcf = m == Model::Sat3ph ? 15 : 0} + mach.run_advance;
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) EBR(src[k], 1) = peak * std::sin(wb * TIME - 0.4 - k * 2.0 * std::acos(-1.0) / 3.0);
    if (TIME - DELT < close && close <= TIME + 0.5 * DELT)
      for (int x : sw) IORV(x, 1) = swkind::TIMED, SWTHR(x, 1) = close;
    base = NEXC + 1;
    // An open magnetising branch holds no flux its characteristic draws a
    // current at: the residual fluxes are the state's from the switching
    // on, which the step after it integrates from.
    if (std::fabs(TIME - close - DELT) < 0.5 * DELT)
      for (int x = 0; x < 3; ++x) {
        STOR(base + 10 + 2 * x) = kResidual[x] * u.rated_flux();
        STOR(base + 11 + 2 * x) = -VNODE(term[x], 1);
      }
    saturation_forms::step(m, sat, term, unit, xair);
    mach.run(br);
  };
  b.output = [&] {
    // The step past the end holds the fluxes of the end.
    if (TIME > end + 1e-12) {
      for (int x = 0; x < 3; ++x) r.flux[x] = STOR(base + 10 + 2 * x);
      return;
    }
    if (TIME >= close - 1e-9 && TIME <= close + span + 1e-9)
      for (int x = 0; x < 3; ++x) r.v[x].push_back(VNODE(x + 1, 1));
    for (int x = 0; x < 3; ++x) {
      if (TIME >= close + 0.002 - 1e-12) r.vmax[x] = std::fmax(r.vmax[x], std::fabs(VNODE(x + 1, 1)));
      if (TIME >= end - 1.0 / u.f - 1e-12) r.last[x] = std::fmax(r.last[x], std::fabs(CBR(src[x], 1)));
    }
  };
  b.run(static_cast<int>(std::lround(end / dt)) + 1);
  r.stopped = b.stopped();
  r.unsettled = NUNSETTLED(1);
  return r;
}

}  // namespace bank_beside_machine
