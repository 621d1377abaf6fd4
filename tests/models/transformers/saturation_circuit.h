// TEST SUPPORT ONLY. The circuits on which the stiff-solution tests energise
// the saturation forms. The magnetising saturation: each present phase x of a source
// sqrt 2 V sin(w t + a + s) (a = 0, -120 and +120 degrees, s the switching
// angle) drives its terminal x + 1 through Rs and Ls, and the form sits at
// the terminals (SAT3PH and TSAT21B on a branch of 1e9 ohm from each
// terminal to ground, TSAT21 between the terminal and ground).
//
// The source is a series R-L branch with its source voltage (the network
// solution holds its state), or a three-phase source model behind the same
// R and L, a source with a state of its own, which the network solution
// takes as the model gives it: on its phase branches or, in its node form,
// as Norton injections at the terminals (each on a branch of 1e9 ohm to
// ground, which keeps the node in the network); with `idle_bus` a node of its own carries a
// Norton bus that injects nothing, as another model's would; with
// `idle_core` two nodes of their own carry a magnetic-circuit transformer
// (the compiled case's bank's unit, secondary open) that nothing
// energises: a saturable core in the subsystem; with `rload`
// a resistance from each terminal to ground, in series with `lload`: a
// plain branch, or with `load_model` a model of its own that injects the
// load's trapezoidal companion at the terminal as a Norton bus, its
// current a state it takes from the voltages of each solution and says
// nothing of how it is held; with `svc` a static var compensator at the
// three terminals.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/variable_branches.h"
#include "models/sources/filter_branches.h"
#include "models/sources/static_var_compensator.h"
#include "models/sources/three_phase_source.h"
#include "models/transformers/saturation_ramp.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_variants.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace saturation_circuit {

enum class Source { Branch, Model, NodeModel };

struct Circuit {
  saturation_forms::Model model;
  saturation_forms::Unit unit;
  double xair;
  double rs;         // ohm
  double ls;         // H
  double dt;         // s
  double angle = 0;  // degrees, phase A's source at the switching
  int np = 1;        // 1: phase A alone; 3: the three phases
  double end = 0.2;  // s
  // Steps run past the end, which record nothing: one holds the fluxes of
  // the end in the state (a step integrates the flux of the last).
  int after = 0;
  // Each phase's flux at the start, per unit of the rated flux; none when
  // the first is NaN.
  double residual[3] = {NAN, NAN, NAN};
  Source source = Source::Branch;
  // The source model on its branches with a zero sequence of its own: L
  // alone (R0 1e10 ohm in parallel).
  bool source_zero_sequence = false;
  bool idle_bus = false;
  bool idle_core = false;
  double rload = 0.0;  // ohm, none where 0
  double lload = 0.0;  // H
  bool load_model = false;
  // A high-pass filter arm (C in series with R || L, about 10 MVAr a phase
  // at 127 kV and 60 Hz, tuned to the fifth harmonic) from each terminal to
  // ground: none (0), on a branch (1), on its nodes (2) or its nodes and a
  // branch that keeps its conductance (3).
  int filter = 0;
  // A static var compensator at the terminals (three phases) and its
  // firing angle order (rad).
  bool svc = false;
  double svc_alpha = 2.0;
  // The step (s) whose time constant the compensator's damping branches
  // take, ten of them; its own where 0.
  double svc_damped = 0.0;
  // The data of the branches SAT3PH and TSAT21B sit on (ohm, H); the
  // model sets their conductance.
  double sat_r = 1.0e9, sat_l = 0.0;
  bool remove_chatter = true;
  bool detect_chatter = true;
  double record_from = 0.002;  // s, where the largest voltages are taken from
};

struct Energised {
  bool stopped = false;
  int unsettled = 0;           // steps that kept an unsettled solution
  bool bounded = true;         // every node voltage finite and within ten times the source's peak
  double first[3] = {};        // kA, the source current's peak over the first cycle
  double last[3] = {};         // kA, over the last cycle before the end
  double vmax[3] = {};         // kV, the terminal's largest magnitude from record_from on
  double vat[3] = {};          // s, where
  std::vector<double> v[3];    // kV, the terminals' voltages at every step
  std::vector<double> lam[3];  // the fluxes of the form's state at every step
  double flux_end[3] = {};     // kV s, the fluxes of the end, where the run went on past it
  std::vector<std::string> console;
};

inline double peak(const Circuit& c) { return std::sqrt(2.0) * c.unit.v; }

// A stiff solution's voltages v run smoothly at step k of dt: their change
// over the two steps around k within a source's of the peak and angular
// frequency w at its steepest, and their second difference within 1 % of
// the peak. Elsewhere they are on the edge of a knee, which a step does
// not resolve.
inline bool smooth(const std::vector<double>& v, std::size_t k, double dt, double peak, double w) {
  return std::fabs(v[k + 1] - v[k - 1]) <= 2.0 * w * dt * peak &&
         std::fabs(v[k + 1] - 2.0 * v[k] + v[k - 1]) <= 0.01 * peak;
}
// A finer run's voltages at the instants of a run every `every` of its
// steps.
inline std::vector<double> at_steps(const std::vector<double>& fine, std::size_t every) {
  std::vector<double> v;
  for (std::size_t k = 0; k * every < fine.size(); ++k) v.push_back(fine[k * every]);
  return v;
}
// The largest distance of v from ref (at the same instants, ref no
// shorter) where ref runs smoothly, from 2 ms on.
inline double worst_where_smooth(const std::vector<double>& ref, const std::vector<double>& v, double dt, double peak,
                                 double w) {
  double worst = 0.0;
  for (std::size_t k = static_cast<std::size_t>(std::lround(0.002 / dt)); k + 1 < v.size(); ++k)
    if (smooth(ref, k, dt, peak, w)) worst = std::fmax(worst, std::fabs(v[k] - ref[k]));
  return worst;
}
// What a coarse run may stand off a fine run of the same circuit: its
// largest sample beyond the fine run's (of the peak), its last-cycle
// current (of the fine run's), its flux at the end (of the rated flux) and
// a sample where the fine run is smooth (of the peak).
struct KeepTo {
  double vmax, last, flux, smooth;
};
// Every phase of the run r at the step dt against the run fine at fine_dt
// (runs with vmax, last, flux and the voltages v of each phase), for a
// source of that peak, rated flux and angular frequency w.
template <class Run>
void expect_keeps_to(const Run& fine, const Run& r, double fine_dt, double dt, const KeepTo& b, double peak,
                     double rated_flux, double w) {
  const std::size_t every = static_cast<std::size_t>(std::lround(dt / fine_dt));
  for (int y = 0; y < 3; ++y) {
    EXPECT_LE(r.vmax[y], fine.vmax[y] + b.vmax * peak) << "phase " << y;
    EXPECT_NEAR(r.last[y], fine.last[y], b.last * fine.last[y]) << "phase " << y;
    EXPECT_NEAR(r.flux[y], fine.flux[y], b.flux * rated_flux) << "phase " << y;
    const std::vector<double> ref = at_steps(fine.v[y], every);
    ASSERT_GE(ref.size(), r.v[y].size());
    EXPECT_LE(worst_where_smooth(ref, r.v[y], dt, peak, w), b.smooth * peak) << "phase " << y;
  }
}
inline double rated_flux(const Circuit& c) { return peak(c) / (2.0 * std::numbers::pi * c.unit.f); }

// The knee-exit unit (100 MVA a phase, 127 kV, knee 1.30 pu, 0.1 %, decay
// time 1 s, 60 Hz) on form m at air core xair, its np phases energised
// behind 0.3 ohm and ls at the step dt and switching angle `angle` from
// residual fluxes of 0.8, -0.4 and -0.4 of the rated flux, a step run past
// the end to hold the fluxes of the end.
inline constexpr saturation_forms::Unit kKneeExitUnit{100.0, 127.0, 1.30, 60.0, 1.0, 0.001};
inline Circuit knee_exit_circuit(saturation_forms::Model m, double xair, double ls, double dt, double angle, int np) {
  Circuit c{m, kKneeExitUnit, xair, 0.3, ls, dt, angle, np};
  c.residual[0] = 0.8;
  c.residual[1] = c.residual[2] = -0.4;
  c.after = 1;
  return c;
}

// A stiff solution's figures of one phase, a row of its table ("... phase
// last(kA) vmax(kV) flux(kV s)", ten values) whose leading values are the
// key's (a NaN in the key matches any value); none when no row is.
inline const std::vector<double>* stiff_row(const std::vector<std::vector<double>>& rows,
                                            const std::vector<double>& key) {
  for (const std::vector<double>& row : rows) {
    if (row.size() != 10) continue;
    bool match = true;
    for (std::size_t j = 0; j < key.size() && match; ++j)
      match = std::isnan(key[j]) || std::fabs(row[j] - key[j]) <= 1e-9 * std::fmax(1.0, std::fabs(key[j]));
    if (match) return &row;
  }
  return nullptr;
}

// Phase x of the run r of circuit c against the stiff solution's row: its
// last-cycle current within `last` of the row's, no sample beyond the row's
// largest by more than `vmax` of the peak, its flux at the end within
// `flux` of the rated flux.
inline void expect_stiff_figures(const Energised& r, const Circuit& c, int x, const std::vector<double>& row,
                                 double last, double vmax, double flux) {
  EXPECT_NEAR(r.last[x], row[7], last * row[7]) << "phase " << x;
  EXPECT_LE(r.vmax[x], row[8] + vmax * peak(c))
      << "phase " << x << ": " << r.vmax[x] << " kV at " << r.vat[x] << " s against " << row[8] << " kV";
  EXPECT_NEAR(r.flux_end[x], row[9], flux * rated_flux(c)) << "phase " << x;
}

// A single-phase magnetic-circuit unit (core type 3, its secondary open)
// energised at a voltage zero of its source behind Rs and Ls: its curve
// in percent of the rated current against per unit of the rated flux.
struct UmecUnit {
  double S, V1, V2, X, Ar, Lr;
  double x[5], y[5];  // a point of flux 0 ends the curve
  double rs;          // ohm, the source's resistance
};
// The ratings of the compiled case's bank.
constexpr UmecUnit kUmecBank{241.6666666666664,
                             132.72878543481067,
                             22.8,
                             0.091,
                             1.0,
                             1.0,
                             {1.0, 2.0, 10.0, 510.0, 0.0},
                             {1.0, 1.1, 1.2, 2.2, 0.0},
                             0.5};
// Unit u's curve and its set-up on transformer t (its two windings on
// the transformer's nodes), at time zero.
inline void umec_setup(const UmecUnit& u, int t) {
  // The curve before the variant scales it.
  for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = 0.0;
  for (int j = 0; j < 5; ++j) {
    XFMR_UMECREC(9 + j) = u.x[j];
    XFMR_UMECREC(19 + j) = u.y[j];
  }
  UMEC_TF_2WDG(t, u.S, 60.0, u.X, u.V1, u.V2, 1.0, u.Ar, u.Lr);
}

inline Energised energise(const Circuit& c) {
  using saturation_forms::Model;
  constexpr double kPi = std::numbers::pi;
  const double w = 2.0 * kPi * c.unit.f, pk = peak(c), sw = c.angle * kPi / 180.0;
  const bool node_source = c.source == Source::NodeModel, branch_model = c.source == Source::Model;
  const bool model_source = branch_model || node_source;
  ModelBench b(
      {.nodes = 6, .branches = 18, .storage = c.svc ? 640 : 256, .delt = c.dt, .windings = c.idle_core ? 2 : 1});
  int src[3] = {}, sat[3] = {}, term[3] = {};
  for (int x = 0; x < c.np; ++x) {
    term[x] = x + 1;
    // The model's phase branches are its own, from ground to the
    // terminals; the plain source is a branch with its source voltage.
    if (node_source)
      net_add_rlc(1, term[x], 0, 1.0e9, 0.0, 0.0);
    else
      src[x] = branch_model ? net_add_switch(1, 0, term[x], 1.0, 1.0, true)
                            : net_add_rlc(1, 0, term[x], c.rs, c.ls, 0.0, 1.0);
  }
  for (int x = 0; x < c.np; ++x)
    if (c.model != Model::Tsat21) sat[x] = net_add_rlc(1, term[x], 0, c.sat_r, c.sat_l, 0.0);
  if (c.rload > 0.0)
    for (int x = 0; x < c.np; ++x) {
      if (c.load_model)
        net_add_norton(1, term[x], 0.0, 0.0);
      else
        net_add_rlc(1, term[x], 0, c.rload, c.lload, 0.0);
    }
  // The load model: i = g v + h over a step, g = 1 / (R + 2L / dt), h from
  // the voltage and current the step before ended with.
  const double gload = c.rload > 0.0 ? 1.0 / (c.rload + 2.0 * c.lload / c.dt) : 0.0;
  double iload[3] = {}, vload[3] = {};
  auto load = [&] {
    if (!c.load_model || c.rload <= 0.0) return;
    for (int x = 0; x < c.np; ++x) {
      if (!TIMEZERO) {
        const double v = VNODE(term[x], 1), h = gload * (vload[x] + (2.0 * c.lload / c.dt - c.rload) * iload[x]);
        iload[x] = gload * v + h;
        vload[x] = v;
      }
      const double h = gload * (vload[x] + (2.0 * c.lload / c.dt - c.rload) * iload[x]);
      GNORTON(term[x], 1) += gload;
      CNORTON(term[x], 1) -= h;
    }
  };
  // The filter: R (ohm), L (H) and C (uF), on its branches where it has
  // them.
  constexpr double kFr = 646.0, kFl = 0.171, kFc = 1.64;
  int fbr[3] = {};
  for (int x = 0; c.filter != 0 && c.filter != 2 && x < c.np; ++x) fbr[x] = net_add_rlc(1, term[x], 0, 1.0, 0.0, 0.0);
  double ifilt = 0.0;
  auto filter = [&] {
    for (int x = 0; x < c.np; ++x) {
      if (c.filter == 1) HIGHPASSFILT_RUN(1, fbr[x]);
      if (c.filter == 2) HIGHPASS_NODAL(1, term[x], 0, -kFr, kFl, kFc, 0.0, 0.0, ifilt);
      if (c.filter == 3) HIGHPASS_BRANCH(1, fbr[x], kFr, kFl, kFc);
    }
  };
  // The compensator (100 MVA at the unit's line voltage): its terminal
  // branches from ground and its damping branches to ground.
  int svt[3] = {}, svd[3] = {};
  const double svz = 3.0 * c.unit.v * c.unit.v / 100.0;
  for (int x = 0; c.svc && x < 3; ++x) {
    svt[x] = net_add_rlc(1, 0, term[x], 1.0e6, 0.0, 0.0);
    svd[x] = net_add_rlc(1, term[x], 0, 7.0 * svz, 0.0, c.dt * 1.0e7 / (7.0 * svz));
  }
  auto svc = [&] {
    if (!c.svc) return;
    int nreq = 0, nswip = 0, nstage = 0;
    SVC_RUN(1, svt[0], svt[1], svt[2], c.svc_alpha, nreq, 1, nswip, nstage, 0);
  };
  if (c.idle_bus) {
    net_add_rlc(1, c.np + 1, 0, 1.0e3, 0.0, 0.0);
    net_add_norton(1, c.np + 1, 0.0, 0.0);
  }
  // The core's windings on the next two nodes.
  const int n1 = c.np + (c.idle_bus ? 2 : 1);
  const int core = c.idle_core ? net_add_transformer(1, {{n1, 0}, {n1 + 1, 0}}, {{0.0, 0.0}, {0.0, 0.0}},
                                                     {{1.0, 0.0}, {0.0, 1.0}})
                               : 0;
  if (core > 0) {
    XFMR_SATFLAG(core) = 1;
    XFMR_SATI2(core) = 5;
    XFMR_SATI3(core) = 3;
    XFMR_BH_ON(core) = 1;
  }
  auto sources = [&] {
    if (model_source) return;
    for (int x = 0; x < c.np; ++x) EBR(src[x], 1) = pk * std::sin(w * TIME + sw - 2.0 * kPi / 3.0 * x);
  };
  // The model's source: line-to-line RMS kV, its angle in radians at the
  // run half; no zero sequence of its own, Rs in series with L.
  const double mag = std::sqrt(3.0) * c.unit.v;
  double p = 0.0, q = 0.0, m = 0.0, a = 0.0, inode[3] = {};
  auto model = [&] {
    if (node_source) {
      // -Rp, Rs, L, R0 and L0 as the branch form's set-up gives them.
      const bool zs = c.source_zero_sequence;
      ESYS65(1, term[0], term[1], term[2], 0, 1, term[0], term[1], term[2], -1.0e10, c.rs, c.ls, zs ? 1.0e10 : 1.0,
             zs ? c.ls : 80.0, c.unit.f, c.unit.f, 0, mag, 0.0, 1.0, 1.0, 1.0, sw, mag, 100.0, 1.0, mag, 0.02, 0.05,
             1.0, 0.02, 0.05, zs ? 1 : 0, p, q, m, a, inode[0], inode[1], inode[2]);
      return;
    }
    ESYS65_B_RUN(1, src[0], src[1], src[2], 0, 0, 0, 1, term[0], term[1], term[2], 0, c.unit.f, mag, 0.0, 1.0, 1.0, 1.0,
                 sw, 1.0, 0.02, 0.05, 1.0, 0.02, 0.05, p, q, m, a);
  };
  int base = 0;
  b.setup = [&] {
    if (branch_model)
      ESYS65_B_SETUP(3, 4, 0, c.source_zero_sequence ? 1 : 0, 0, 1, src[0], src[1], src[2], 0, 0, 0, c.unit.f, c.unit.f,
                     0.0, mag, 0.0, 0.0, 100.0, mag, mag, 1.0, 80.0, 2.0, c.rs, 1.0e10, c.ls, 1.0, 80.0,
                     c.source_zero_sequence ? 1.0e10 : 1.0, c.source_zero_sequence ? c.ls : 1.0);
    for (int x = 0; c.filter == 1 && x < c.np; ++x) HIGHPASSFILT(0, kFr, kFl, kFc, 0.0, 0.0);
    if (c.svc) {
      SETCOMPID(3, 77);
      int ncap = 4, nc0 = 4;
      SVC(1, svt[0], svt[1], svt[2], svd[0], svd[1], svd[2], 100.0, std::sqrt(3.0) * c.unit.v, 20.0, 0.01, 0.01, 0.01,
          c.unit.f, 0.1, 0.1, 0.05, 100.0, 100.0, 10.0, 1000.0, 0.1, 1.0e-3, 1.0e6, 1.0e5, ncap, nc0, 50.0, 2000.0, 10,
          4, 0.2, 3.0, 0.0, 0.1, 1.0);
      if (c.svc_damped > 0.0)
        for (int x = 0; x < 3; ++x) VARR_INIT(1, svd[x], 7.0 * svz, c.svc_damped * 1.0e7 / (7.0 * svz));
    }
    saturation_forms::setup(c.model, sat, c.unit, c.xair);
    if (core > 0) umec_setup(kUmecBank, core);
    sources();
    for (int x = 0; x < c.np; ++x)
      if (!model_source) EBRD(src[x], 1) = EBR(src[x], 1);
    REMCHAT(1) = c.remove_chatter;
    DETCHAT(1) = c.detect_chatter;
  };
  b.dynamics = [&] {
    sources();
    if (model_source) model();
    load();
    filter();
    svc();
    if (core > 0) SATRAMP(1, core, 60.0);
    base = NEXC + 1;
    // The residual fluxes in the state.
    if (TIMEZERO && !std::isnan(c.residual[0]))
      for (int x = 0; x < 3; ++x) STOR(base + 10 + 2 * x) = c.residual[x] * rated_flux(c);
    saturation_forms::step(c.model, sat, term, c.unit, c.xair);
  };
  Energised r;
  const double cycle = 1.0 / c.unit.f;
  b.output = [&] {
    for (int j = 1; j <= NBUS(1); ++j)
      r.bounded = r.bounded && std::isfinite(VNODE(j, 1)) && std::fabs(VNODE(j, 1)) < 10.0 * pk;
    if (TIME > c.end + 1e-12) {
      for (int x = 0; x < c.np; ++x) r.flux_end[x] = STOR(base + 10 + 2 * x);
      return;
    }
    for (int x = 0; x < c.np; ++x) {
      const double v = VNODE(term[x], 1), i = std::fabs(node_source ? inode[x] : CBR(src[x], 1));
      r.v[x].push_back(v);
      r.lam[x].push_back(STOR(base + 10 + 2 * x));
      if (TIME >= c.record_from - 1e-12 && std::fabs(v) > r.vmax[x]) {
        r.vmax[x] = std::fabs(v);
        r.vat[x] = TIME;
      }
      if (TIME <= cycle + 1e-12) r.first[x] = std::fmax(r.first[x], i);
      if (TIME >= c.end - cycle - 1e-12) r.last[x] = std::fmax(r.last[x], i);
    }
  };
  const Advance form = c.model == Model::Sat3ph ? Advance{.stor = 21, .rtcf = 15} : Advance{.stor = 21};
  b.setup_advance = Advance{.rtcf = (c.model == Model::Sat3ph ? 15 : 0) + (branch_model ? 15 : 0) +
                                    (c.filter == 1 ? 9 * c.np : 0) + (c.svc ? 131 : 0),
                            .rtci = c.svc ? 4 : 0,
                            .rtcl = branch_model ? 1 : 0};
  const Advance filters = c.filter == 1   ? Advance{.storf = c.np, .rtcf = 9 * c.np}
                          : c.filter == 2 ? Advance{.stor = 15 * c.np}
                          : c.filter == 3 ? Advance{.storf = 10 * c.np}
                                          : Advance{};
  const Advance ramp{.stor = core > 0 ? 5 : 0};
  const Advance source = node_source    ? Advance{.stor = 65}
                        : branch_model ? Advance{.stor = 65, .rtcf = 15, .rtcl = 1}
                                       : Advance{};
  const Advance comp = c.svc ? Advance{.stor = 241, .rtcf = 131, .rtci = 4} : Advance{};
  b.dynamics_advance = form + source + ramp + filters + comp;
  b.run(static_cast<int>(std::lround(c.end / c.dt)) + c.after);
  r.stopped = b.stopped();
  // A stop releases the arrays.
  r.unsettled = r.stopped ? 0 : NUNSETTLED(1);
  r.console = b.console();
  return r;
}

// A unit of its own for the decay (tests/reference/umec_inrush_decay.py).
constexpr UmecUnit kUmecDecayUnit{
    100.0, 115.0, 13.8, 0.1, 1.2, 0.9, {1.0, 3.0, 12.0, 400.0, 0.0}, {1.0, 1.12, 1.22, 2.0, 0.0}, 0.8};
// The same unit on a curve whose last segment is some 150 times steeper
// (tests/reference/umec_later_cycles.py): B 1.0 to 1.24 T at H 0.4 to
// 5000 A/m, behind 0.5 ohm.
constexpr UmecUnit kUmecSteepUnit{
    100.0, 115.0, 13.8, 0.1, 1.2, 0.9, {1.0, 2.25, 6.25, 20.0, 12500.0}, {1.0, 1.06, 1.12, 1.16, 1.24}, 0.5};
// The ratings of the compiled case's bank on a curve that is not steep
// (tests/reference/umec_later_cycles.py): its knee 1.2 pu at 4 %, then
// 1.5 pu at 40 % and 1.56 pu at 2000 %.
constexpr UmecUnit kUmecBankCurveUnit{kUmecBank.S, kUmecBank.V1, kUmecBank.V2, kUmecBank.X, kUmecBank.Ar,
                                      kUmecBank.Lr, {4.0, 40.0, 2000.0, 0.0, 0.0}, {1.2, 1.5, 1.56, 0.0, 0.0},
                                      0.5};

// The ratings of the compiled case's bank on a curve whose last segment is
// nearly flat (tests/reference/umec_later_cycles.py): 1.0 pu at 0.5 %,
// 1.15 pu at 3 %, 1.40 pu at 25 %, 1.48 pu at 1000 % and 1.49 pu at 5000 %.
constexpr UmecUnit kUmecFlatEndUnit{kUmecBank.S, kUmecBank.V1, kUmecBank.V2, kUmecBank.X, kUmecBank.Ar,
                                    kUmecBank.Lr, {0.5, 3.0, 25.0, 1000.0, 5000.0}, {1.0, 1.15, 1.40, 1.48, 1.49},
                                    0.5};

struct UmecRun {
  bool stopped = false;
  double peak = 0.0;        // kA, the source current's
  double vmax = 0.0;        // kV, the terminal's
  double peak_first = 0.0;  // kA, over the first cycle
  double peak_last = 0.0;   // kA, over the last cycle before the end
  double flux = 0.0;        // the limb flux at the end, from the terminal voltage
  double spike = 0.0;       // kV, the largest one-sample excursion of the terminal voltage
  int unsettled = 0;        // steps that kept an unsettled solution
  int ringing = 0;          // the most samples in a row whose steps alternate by 0.2 kV
  bool finite = true;
  std::vector<double> v;  // kV, the terminal voltage at every step
  std::vector<std::string> console;
};

inline UmecRun energise_umec(const UmecUnit& u, double ls, double dt, double end, bool remove_chatter = true) {
  const double w = 2.0 * std::numbers::pi * 60.0;
  ModelBench b({.nodes = 3, .branches = 3, .delt = dt, .windings = 2});
  const int src = net_add_ideal_source(1, 0, 1, 0.0);
  const int rl = net_add_rlc(1, 1, 2, u.rs, ls, 0.0);
  const int t = net_add_transformer(1, {{2, 0}, {3, 0}}, {{0.0, 0.0}, {0.0, 0.0}}, {{1.0, 0.0}, {0.0, 1.0}});
  XFMR_SATFLAG(t) = 1;
  XFMR_SATI2(t) = 5;
  XFMR_SATI3(t) = 3;
  XFMR_BH_ON(t) = 1;
  b.setup = [&] {
    umec_setup(u, t);
    REMCHAT(1) = remove_chatter;
  };
  b.dynamics = [&] {
    EBR(src, 1) = std::sqrt(2.0) * u.V1 * std::sin(w * TIME);
    SATRAMP(1, t, 60.0);
  };
  b.dynamics_advance = {.stor = 5};
  UmecRun r;
  double v[3] = {0.0, 0.0, 0.0};
  double dd = 0.0;
  int run = 0;
  b.output = [&] {
    const double i = std::fabs(CBR(rl, 1)), vt = VNODE(2, 1);
    r.v.push_back(vt);
    r.peak = std::fmax(r.peak, i);
    r.vmax = std::fmax(r.vmax, std::fabs(vt));
    if (TIME <= 1.0 / 60.0 + 1e-12) r.peak_first = std::fmax(r.peak_first, i);
    if (TIME >= end - 1.0 / 60.0 - 1e-12) r.peak_last = std::fmax(r.peak_last, i);
    // The limb's flux at the instant: the last one the model integrated to
    // and the trapezoidal integral of the voltage since.
    r.flux = XFMR_SATV(1, t) + (XFMR_SATW(1, t) + vt) * 1000.0 * dt / (2.0 * XFMR_WDAT1(1, t));
    v[0] = v[1];
    v[1] = v[2];
    v[2] = vt;
    // A sample beyond both its neighbours by more than a smooth wave's
    // curvature: the excursion is the lesser of its two steps.
    const double d1 = v[1] - v[0], d2 = v[1] - v[2];
    if (ISTEP >= 2 && d1 * d2 > 0.0) r.spike = std::fmax(r.spike, std::fmin(std::fabs(d1), std::fabs(d2)));
    const double d = v[2] - 2.0 * v[1] + v[0];
    run = (ISTEP >= 3 && d * dd < 0.0 && std::fabs(d) > 0.2 && std::fabs(dd) > 0.2) ? run + 1 : 0;
    r.ringing = std::max(r.ringing, run);
    dd = d;
    r.finite = r.finite && std::isfinite(vt) && std::isfinite(CBR(rl, 1));
  };
  b.run(static_cast<int>(std::lround(end / dt)));
  r.stopped = b.stopped();
  // A stop releases the arrays.
  r.unsettled = r.stopped ? 0 : NUNSETTLED(1);
  r.console = b.console();
  return r;
}

}  // namespace saturation_circuit
