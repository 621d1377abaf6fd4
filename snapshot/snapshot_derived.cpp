// The values of a snapshot file that it holds twice or that follow from
// its other values, checked once the whole file is read: a file whose
// parts disagree would run on from whichever part the step reads, to
// results the file itself contradicts. Each value is checked against the
// ones it is made from, one level up to what the case's data and the time
// step gave: a branch's companion against its R, L and C, a source's
// branches against its elements, a transformer's companion against its
// winding matrices, a line's end conductances against its modes, the
// stored matrix against all of these.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dense_matrix.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "models/machines/sync_machine_data.h"
#include "models/machines/sync_machine_step.h"
#include "models/sources/three_phase_source.h"
#include "models/transformers/three_phase_saturation.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_format.h"
#include "snapshot/snapshot_state.h"

namespace {

const SnapReadFail& kFail = kReadSnpFail;

// A value written with 16 significant digits agrees with its derivation to
// this share of the conductances that make it; the stored matrix follows
// every change of a model's branch by adding the difference, so an entry
// carries the rounding of all the values its branches ever had.
constexpr double kRounding = 1.0e-7;

// A value made by a few operations from values written with 16
// significant digits agrees with what those give to this share of the
// magnitudes that make it (of the residual's, for a matrix inverse).
constexpr double kDerived = 1.0e-9;

std::string number(double v) {
  std::string s = ffmt::G(v, 24, 16);
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? s : s.substr(a, b - a + 1);
}

bool agrees(double v, double want, double scale) { return std::fabs(v - want) <= kDerived * scale; }

// Refuses the line at: "<name> <v><where> is not the <want> <from>".
[[noreturn]] void refuse_value(const UnitPosition& at, const std::string& name, double v, const std::string& where,
                               double want, const std::string& from) {
  snap_refuse_at(kFail, at, name + " " + number(v) + where + " is not the " + number(want) + " " + from);
}

std::string of_branch(int j, int k) { return " of branch " + std::to_string(j) + " of subsystem " + std::to_string(k); }

// ---- Branches ---------------------------------------------------------------

// A branch the solution steps by its own parts (no switch, no model drives
// it, not ideal) has the trapezoidal companion of its series R, L and C at
// the time step: the conductance 1 / (R + 2 L/dt + dt/2C), its sections'
// conductances and the series coefficients the solution forms its section
// voltages with, each where the part it belongs to is present. The reader
// of the branches and the models that set a branch's parts make them so.
void check_companion(int k, int j) {
  const double dt = DELT;
  const bool has_l = INDUCTOR(j, k), has_c = CAPACITR(j, k);
  const double r = RESISTOR(j, k) ? BRANCH_R(j, k) : 0.0;
  const double xl = has_l ? 2.0 * BRANCH_L(j, k) / dt : 0.0;
  // A series capacitance of nothing blocks the branch.
  const bool open = has_c && BRANCH_C(j, k) == 0.0;
  const double xc = has_c && !open ? dt / (2.0 * BRANCH_C(j, k)) : 0.0;
  const double z = r + xl + xc;
  const double g = open || !(std::fabs(z) > 1.0e-20) ? 0.0 : 1.0 / z;
  // How far the rounding of R, L, C and the step moves g, and g with it.
  const double gs =
      g == 0.0 ? 0.0 : std::fabs(g) * (std::fabs(r) + std::fabs(xl) + std::fabs(xc)) / std::fabs(z) + std::fabs(g);
  const double al = std::fabs(xl), ac = std::fabs(xc), ar = std::fabs(r);
  const struct {
    Array<double, 2>* a;
    const char* name;
    bool present;
    double want, scale;
  } derived[] = {
      {&GEQ, "GEQ", true, g, gs},
      {&G2L, "G2L", has_l && al > 1.0e-20, al > 1.0e-20 ? 1.0 / xl : 0.0, al > 1.0e-20 ? 1.0 / al : 0.0},
      {&G2C, "G2C", has_c && (open || ac > 1.0e-20), open ? 0.0 : 1.0 / xc, open ? 0.0 : 1.0 / ac},
      {&RLG, "RLG", has_l, g * xl, gs * al},
      {&RCG, "RCG", has_c, g * xc, gs * ac},
      {&RCL, "RCL", has_l && has_c, g * xl * xc, gs * al * ac},
      {&RSC, "RSC", has_l, g * xl * (r + xc), gs * al * (ar + ac)},
      {&RSL, "RSL", has_c, g * xc * (r + xl), gs * ac * (ar + al)},
  };
  for (const auto& d : derived) {
    const double v = (*d.a)(j, k);
    if (!d.present || agrees(v, d.want, d.scale)) continue;
    refuse_value(SNAP_BRANCH_LINE(k, *d.a, j), d.name, v, of_branch(j, k), d.want,
                 "that its BRANCH_R, BRANCH_L, BRANCH_C and TIME_STEP give");
  }
}

void check_companions(int k) {
  for (int j = 1; j <= NBRANCH(k); ++j)
    if (!SWITCH(j, k) && !DEFRDBR(j, k) && !IDEALBR(j, k)) check_companion(k, j);
}

// Every step ends with each branch's conductance copied as the one of the
// step before: a file that holds two has lost one.
void check_previous_conductances(int k) {
  for (int j = 1; j <= NBRANCH(k); ++j) {
    const double g = GEQ(j, k), gd = GEQD(j, k);
    if (agrees(gd, g, std::max(std::fabs(g), std::fabs(gd)))) continue;
    refuse_value(SNAP_BRANCH_LINE(k, GEQD, j), "GEQD", gd, of_branch(j, k), g,
                 "GEQ that the branch holds at the end of the step");
  }
}

// A switch that no model drives has the conductance of its state: its
// ON conductance closed, its OFF conductance open. A piecewise-linear
// branch takes its segment's from the run-time store, a branch a model
// drives (deferred) whatever the model gives it. BRANCH_R holds the
// resistance of one of the switch's states: the one in force (a breaker, a
// fault), the OFF state's (a spark gap, a power-electronic switch), or the
// ON resistance the page gave the branch (a switch the switch services
// alone operate). One of its conductances is BRANCH_R's inverse, unless
// the closed switch is ideal (no ON conductance) or its ON resistance lies
// below the 1e-12 ohm a breaker keeps there. An arrester's is not its own.
void check_switches(int k) {
  for (int j = 1; j <= NBRANCH(k); ++j) {
    const int kind = std::abs(IORV(j, k));
    if (!SWITCH(j, k) || DEFRDBR(j, k) || kind == swkind::PIECEWISE) continue;
    const bool open = OPENBR(j, k);
    const double g = GEQ(j, k), want = open ? GOFF(j, k) : GON(j, k);
    const std::string which = " of switch branch " + std::to_string(j) + " of subsystem " + std::to_string(k);
    if (std::fabs(g - want) > kRounding * std::fabs(want))
      snap_refuse_at(kFail, SNAP_BRANCH_LINE(k, GEQ, j),
                     "GEQ " + number(g) + which + " is not the " + (open ? "GOFF " : "GON ") + number(want) +
                         " of its " + (open ? "open" : "closed") + " state");
    const double r = BRANCH_R(j, k);
    constexpr double kRmin = 1.0e-12;
    if (!(r > 0.0) || kind == swkind::ARRESTER || (!open && g == 0.0)) continue;
    if (agrees(g * r, 1.0, 1.0) || agrees(GON(j, k) * r, 1.0, 1.0) || agrees(GOFF(j, k) * r, 1.0, 1.0) ||
        (!open && r <= kRmin && g * r >= 1.0))
      continue;
    refuse_value(SNAP_BRANCH_LINE(k, GEQ, j), "GEQ", g, which, 1.0 / r,
                 "that its BRANCH_R " + number(r) + " gives, nor is its GON " + number(GON(j, k)) + " or its GOFF " +
                     number(GOFF(j, k)));
  }
}

// The three-phase sources' branches, phases and couplings, by subsystem:
// the solution takes their companions as the source gave them, and each
// carries the current its last solution gave it.
std::vector<std::vector<bool>> source_branches() {
  std::vector<std::vector<bool>> s(static_cast<std::size_t>(NSUBSYS) + 1);
  for (int k = 1; k <= NSUBSYS; ++k)
    s[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(NBRANCH(k)) + 1, false);
  for (int e = 1; e <= NHARM; ++e) {
    const int kind = HARM_KIND(e), k = HARM_SS(e);
    if ((kind != 3 && kind != 4) || k < 1 || k > NSUBSYS) continue;
    const auto mark = [&](int b) {
      if (b >= 1 && b <= NBRANCH(k)) s[static_cast<std::size_t>(k)][static_cast<std::size_t>(b)] = true;
    };
    for (int b : {HARM_BR(e), HARM_I2(e), HARM_I3(e)}) mark(b);
    // Only a source with a zero sequence of its own couples its phases.
    if (kind == 3)
      for (int b : {HARM_I4(e), HARM_I5(e), HARM_I6(e)}) mark(b);
  }
  return s;
}

[[noreturn]] void refuse_current(int k, int j, double want, const std::string& from) {
  refuse_value(SNAP_BRANCH_LINE(k, CBR, j), "CBR", CBR(j, k), of_branch(j, k), want, from);
}

std::string nodes_of(int k, int j) { return std::to_string(IEF(j, k)) + " and " + std::to_string(IET(j, k)); }

// The largest branch current of subsystem k: a current interpolated at a
// switching inside the step keeps the rounding of values as large.
double largest_current(int k) {
  double largest = 0.0;
  for (int j = 1; j <= NBRANCH(k); ++j)
    if (std::isfinite(CBR(j, k))) largest = std::max(largest, std::fabs(CBR(j, k)));
  return largest;
}

// How far a capacitor's current lies from the one the solution of a step's
// end solved again with every state held gives it: its capacitor keeps its
// voltage V20L, and its current is that of the half step from it,
// GEQ (V(IEF) - V(IET)) - RCG G2C V20L.
double renewed_miss(int k, int j, double floor, double& want) {
  const int f = IEF(j, k), t = IET(j, k);
  const double vf = f > 0 ? VNODE(f, k) : 0.0, vt = t > 0 ? VNODE(t, k) : 0.0;
  const double a = GEQ(j, k) * (vf - vt), b = RCG(j, k) * G2C(j, k) * V20L(j, k);
  want = a - b;
  const double scale =
      std::fabs(CBR(j, k)) + std::fabs(GEQ(j, k)) * (std::fabs(vf) + std::fabs(vt)) + std::fabs(b) + floor;
  const double miss = std::fabs(CBR(j, k) - want);
  return std::isfinite(miss) && std::isfinite(scale) ? (scale > 0.0 ? miss / scale : 0.0) : HUGE_VAL;
}

// A branch with a capacitor and no inductor that the solution steps by its
// parts. Its current is the one its last solution gave it: its conductance
// times its nodes' voltage, plus its history current. Two things hold its
// capacitor's voltage apart from its nodes': a switching at the end of the
// step (the step's last solution then holds the states at the switching,
// and the current still keeps that relation), and the step's end solved
// again with every state held (the current is then the half step's from
// the held voltage). The file names such a capacitor apart, and says which
// step ends were solved again; that a switching held the subsystem its
// values show (`held_by_switching`): a capacitor named apart where neither
// happened is refused on its flag's line. A file of a layout that names no
// capacitor apart has each taken as held or not, as its current shows.
void check_capacitor_current(int k, int j, double largest, bool held_by_switching) {
  const std::string from = "that its GEQ, its CCBR and the voltages of its nodes " + nodes_of(k, j) + " give";
  const double miss = SNAP_CURRENT_MISS(k, j, largest);
  double held = 0.0;
  const double renewed = renewed_miss(k, j, largest, held);
  if (!SNAP_CAPACITORS_KNOWN()) {
    if (miss <= kDerived || renewed <= kDerived) return;
    refuse_current(k, j, SNAP_CURRENT_WANT(k, j), from);
  }
  if (!SNAP_BRANCH_APART(k, j) || !RENEWED(k)) {
    if (SNAP_BRANCH_APART(k, j) && !held_by_switching)
      snap_refuse_at(kFail, SNAP_APART_LINE(k, j),
                     "Branch " + std::to_string(j) + " of subsystem " + std::to_string(k) +
                         " is named apart from its companion and nodes, but no switching inside its subsystem's last "
                         "step held its capacitor's voltage, nor was the step's end solved again");
    if (miss > kDerived) refuse_current(k, j, SNAP_CURRENT_WANT(k, j), from);
    return;
  }
  if (renewed > kDerived)
    refuse_current(k, j, held,
                   "that its GEQ, its V20L and the voltages of its nodes " + nodes_of(k, j) +
                       " give where the step's end was solved again with its states held");
}

// A switch's or a model's branch carries at the step's end the current
// its last solution gave it: its conductance times the voltage between its
// nodes, plus its history current. A node voltage, an end node, a history
// or a current changed alone breaks that. The branches the file names
// apart are taken as they stand; a file that names none (an older one, or
// one cut with its layout taken off its head) has each model's branch that
// could be apart taken so but a three-phase source's, and its switches
// still checked. A current that crossed zero inside the step is
// interpolated there from values as large as the subsystem's currents,
// whose rounding it keeps: the largest of them bounds the relation's from
// below. A plain inductor's current is the step's solution's too (at the
// voltages the step ended with, where its end was solved again) unless
// the values show that a switching held its subsystem (`held`).
void check_branch_currents(int k, const std::vector<bool>& source, bool held) {
  const bool named = SNAP_APART_KNOWN();
  const double largest = largest_current(k);
  for (int j = 1; j <= NBRANCH(k); ++j) {
    if (SNAP_PLAIN_CAPACITOR(k, j)) {
      check_capacitor_current(k, j, largest, held);
      continue;
    }
    // A plain inductor's current, which only a switching holds.
    if (SNAP_PLAIN_INDUCTOR(k, j)) {
      if (held || SNAP_INDUCTOR_MISS(k, j, largest) <= kDerived) continue;
      refuse_current(k, j, SNAP_INDUCTOR_WANT(k, j),
                     "that its GEQ, its CCBR and the voltages " + std::string(RENEWED(k) ? "VSTEPEND " : "") +
                         "its nodes " + nodes_of(k, j) + " ended the step with give");
    }
    if (named ? SNAP_BRANCH_APART(k, j) : SNAP_MAY_BE_APART(k, j) && !source[static_cast<std::size_t>(j)]) continue;
    if (SNAP_CURRENT_MISS(k, j, largest) <= kDerived) continue;
    refuse_current(k, j, SNAP_CURRENT_WANT(k, j),
                   "that its GEQ, its CCBR and the voltages of its nodes " + nodes_of(k, j) + " give");
  }
}

// A branch with an inductor or a capacitor that the solution steps by its
// parts has its nodes' voltage across its sections. A section voltage
// changed alone, or a current, a resistance or a node voltage, breaks
// that: the next step takes its history from them. A capacitor whose
// voltage a switching or a renewed step end held is taken as it stands.
void check_sections(int k, bool held) {
  const double largest = largest_current(k);
  for (int j = 1; j <= NBRANCH(k); ++j) {
    if (SNAP_PLAIN_CAPACITOR(k, j)) {
      // Named apart, where a hold or a renewal that the file shows allows
      // it (checked with its current); in a file that names none, where
      // the values show a switching's hold or its current is a renewed
      // one's, which its voltage makes.
      if (SNAP_CAPACITORS_KNOWN() && SNAP_BRANCH_APART(k, j)) continue;
      double want = 0.0;
      if (!SNAP_CAPACITORS_KNOWN() && (held || renewed_miss(k, j, largest, want) <= kDerived)) continue;
    }
    if (!(SNAP_SECTION_MISS(k, j) > kDerived)) continue;
    const Array<double, 2>& a = SNAP_SECTION_NAMED(k, j);
    const bool inductor = &a == &V12L;
    refuse_value(SNAP_BRANCH_LINE(k, a, j), inductor ? "V12L" : "V20L", a(j, k), of_branch(j, k),
                 SNAP_SECTION_WANT(k, j),
                 "that the voltages of its nodes " + std::to_string(IEF(j, k)) + " and " + std::to_string(IET(j, k)) +
                     ", its BRANCH_R times its CBR" + (inductor && CAPACITR(j, k) ? " and its V20L" : "") + " give");
  }
}

// ---- Model-driven branches --------------------------------------------------

// A value made from a model's elements by a formula that may cancel: how
// far it moves when each element moves by kDerived of itself, which bounds
// how far the rounding of the elements' 16 digits can move it.
template <std::size_t N, class F>
double spread(double (&x)[N], F f) {
  const double v = f();
  double s = 0.0;
  for (double& xi : x) {
    const double keep = xi;
    for (double d : {kDerived, -kDerived}) {
      xi = keep * (1.0 + d);
      s = std::max(s, std::fabs(f() - v));
    }
    xi = keep;
  }
  return s;
}

// Where a source keeps its constants: nine values at these offsets from a
// base slot of a store (a run of nine RTCF slots for the split form, nine
// slots of the STOR block of the one-routine forms). Every base whose slots
// hold most of the constants the source's elements give (all but two,
// three at least, of those that are not zero) is the block of a source of
// those elements, and must hold them all.
void check_source_block(const Array<double, 1>& a, const char* name, int n, const int (&off)[9], const double (&c)[9],
                        const double (&tol)[9], const std::string& from) {
  int nonzero = 0;
  for (double x : c) nonzero += x != 0.0 ? 1 : 0;
  if (nonzero < 3) return;
  for (int p = 1 - off[0]; p + off[8] <= n; ++p) {
    int held = 0;
    for (int j = 0; j < 9; ++j) held += c[j] != 0.0 && std::fabs(a(p + off[j]) - c[j]) <= tol[j] ? 1 : 0;
    if (held < 3 || held < nonzero - 2) continue;
    for (int j = 0; j < 9; ++j) {
      const int slot = p + off[j];
      if (std::fabs(a(slot) - c[j]) <= tol[j]) continue;
      refuse_value(SNAP_STORE_LINE(a, slot), std::string(name) + "(" + std::to_string(slot) + ")", a(slot), "", c[j],
                   from);
    }
  }
}

// A three-phase source's active and reactive power each pass a first-order
// lag of the one time constant it is given, whose factor 1 - exp(-DELT/T)
// (1 for no time constant) its block keeps with each lag: at slots 44 and
// 48 of the block whose first slot is STOR(n0 + 1).
void check_power_lags(int n0, const std::string& from) {
  constexpr int kActive = 44, kReactive = 48;
  if (n0 + kReactive > ND(dim::STOR)) return;
  const double p = STOR(n0 + kActive), q = STOR(n0 + kReactive);
  for (const int slot : {n0 + kActive, n0 + kReactive})
    if (!(STOR(slot) >= 0.0 && STOR(slot) <= 1.0))
      snap_refuse_at(kFail, SNAP_STORE_LINE(STOR, slot),
                     "STOR(" + std::to_string(slot) + ") " + number(STOR(slot)) + " of the storage block" + from +
                         " is no lag factor 1 - exp(-TIME_STEP/T) of a time constant T, in [0, 1]");
  if (agrees(q, p, std::max(std::fabs(p), std::fabs(q)))) return;
  refuse_value(SNAP_STORE_LINE(STOR, n0 + kReactive), "STOR(" + std::to_string(n0 + kReactive) + ")", q,
               " of the storage block" + from, p,
               "STOR(" + std::to_string(n0 + kActive) +
                   ") of its active power's lag: its active and reactive power lag with one time constant");
}

// A three-phase source writes each phase branch's history current as the
// sum of its phase's history and, with a zero sequence of its own, the
// zero sequence's, and keeps those in its storage block: the phases' at
// slots 23, 26 and 29 of the block, the zero sequence's at 32. The block
// where two phases give the branches' history currents with the same zero
// sequence is the source's, and the third phase and the zero sequence
// must give them too.
void check_source_histories(int e, int k, bool zs) {
  const int br[3] = {HARM_BR(e), HARM_I2(e), HARM_I3(e)};
  for (int b : br)
    if (b < 1 || b > NBRANCH(k) || !DEFRDBR(b, k)) return;
  const double h[3] = {CCBR(br[0], k), CCBR(br[1], k), CCBR(br[2], k)};
  if (h[0] == 0.0 && h[1] == 0.0 && h[2] == 0.0) return;
  constexpr int kPhase = 23, kZero = 32;
  const int ns = ND(dim::STOR);
  const std::string from = " of the three-phase source of harmonic entry " + std::to_string(e);
  for (int n0 = 0; n0 + kZero <= ns; ++n0) {
    // What the zero sequence's history is, by each phase.
    double d[3], scale[3];
    bool stored = true;
    for (int p = 0; p < 3; ++p) {
      const double x = STOR(n0 + kPhase + 3 * p);
      stored = stored && x != 0.0;
      d[p] = h[p] - x;
      scale[p] = std::fabs(h[p]) + std::fabs(x);
    }
    const double z = zs ? STOR(n0 + kZero) : 0.0;
    int held = 0;
    for (int p = 0; p < 3; ++p) held += STOR(n0 + kPhase + 3 * p) != 0.0 && agrees(d[p], z, scale[p] + std::fabs(z));
    if (held == 3) {
      check_power_lags(n0, from);
      return;
    }
    if (held == 2) {
      for (int p = 0; p < 3; ++p) {
        if (agrees(d[p], z, scale[p] + std::fabs(z))) continue;
        const int slot = n0 + kPhase + 3 * p;
        refuse_value(SNAP_STORE_LINE(STOR, slot), "STOR(" + std::to_string(slot) + ")", STOR(slot),
                     " of the storage block" + from, h[p] - z,
                     "that the history current " + number(h[p]) + of_branch(br[p], k) + " gives" +
                         (zs ? " with the zero sequence's STOR(" + std::to_string(n0 + kZero) + ") " + number(z) : ""));
      }
    }
    // All three phases give one zero sequence, and the block holds another.
    if (zs && stored && held == 0 && agrees(d[0], d[1], scale[0] + scale[1]) && agrees(d[0], d[2], scale[0] + scale[2]))
      refuse_value(SNAP_STORE_LINE(STOR, n0 + kZero), "STOR(" + std::to_string(n0 + kZero) + ")", z,
                   " of the storage block" + from, d[0],
                   "that the history currents of its phase branches and their phases' histories give");
  }
}

// A three-phase source behind its impedances (its harmonic entry, kind 3
// with a zero sequence of its own, 4 without) gives its phase branches and
// its coupling branches the conductances of its elements at the time step,
// once, at time zero, and keeps the companion constants they come from.
void check_sources() {
  for (int e = 1; e <= NHARM; ++e) {
    const int kind = HARM_KIND(e);
    if (kind != 3 && kind != 4) continue;
    const bool zs = kind == 3;
    const int k = HARM_SS(e);
    double x[5] = {HARM_R1(e), HARM_R2(e), HARM_R3(e), HARM_R4(e), HARM_R5(e)};
    const auto g = [&] { return ESYS_BRANCH_G(x[0], x[1], x[2], x[3], x[4], zs); };
    const EsysBranchG want = g();
    const double gph = kDerived * std::fabs(want.phase) + spread(x, [&] { return g().phase; });
    const double gcp = kDerived * std::fabs(want.coupling) + spread(x, [&] { return g().coupling; });
    const std::string from =
        "that the elements of the three-phase source of harmonic entry " + std::to_string(e) + " and TIME_STEP give";
    const auto check = [&](int b, double v, double tol) {
      if (b < 1 || b > NBRANCH(k) || std::fabs(GEQ(b, k) - v) <= tol) return;
      refuse_value(SNAP_BRANCH_LINE(k, GEQ, b), "GEQ", GEQ(b, k), of_branch(b, k), v, from);
    };
    for (int b : {HARM_BR(e), HARM_I2(e), HARM_I3(e)}) check(b, want.phase, gph);
    if (zs)
      for (int b : {HARM_I4(e), HARM_I5(e), HARM_I6(e)}) check(b, want.coupling, gcp);

    double c[9], tol[9];
    ESYS_COMPANION(x[0], x[1], x[2], x[3], x[4], zs, c);
    for (int j = 0; j < 9; ++j)
      tol[j] = kDerived * std::fabs(c[j]) + spread(x, [&] {
                 double d[9];
                 ESYS_COMPANION(x[0], x[1], x[2], x[3], x[4], zs, d);
                 return d[j];
               });
    int split[9], one_routine[9];
    for (int j = 0; j < 9; ++j) {
      split[j] = j;
      one_routine[j] = ESYS_CONSTANT_SLOT(j);
    }
    check_source_block(RTCF, "RTCF", ND(dim::RTCF), split, c, tol, from);
    check_source_block(STOR, "STOR", ND(dim::STOR), one_routine, c, tol, from);
    check_source_histories(e, k, zs);
  }
}

// A synchronous machine works out constants of its block from the data
// its block holds, once at time zero (its circuit's and its ratings'
// terms, its winding matrices) and whenever the step changes (the terms
// of the step), and keeps its speed twice (as itself and in a register of
// ten times it): each agrees with what those give, to the rounding of the
// data's 16 digits in the terms of a matrix.
void check_machine_block(int base) {
  const std::vector<SmDerivedSlot> want = SM_DERIVED_SLOTS(base, DELT);
  // The first slot of the matrix a slot belongs to: the winding matrices'
  // six terms each, from slot 181 on and from 251; else the slot.
  const auto matrix_of = [](int k) {
    return k >= 251 && k <= 256 ? 251 : k >= 181 && k <= 240 ? k - (k - 181) % 6 : k;
  };
  for (const SmDerivedSlot& d : want) {
    double scale = std::fabs(d.value);
    for (const SmDerivedSlot& e : want)
      if (matrix_of(e.slot) == matrix_of(d.slot)) scale = std::max(scale, std::fabs(e.value));
    const int slot = base + d.slot;
    if (agrees(STOR(slot), d.value, scale)) continue;
    refuse_value(SNAP_STORE_LINE(STOR, slot), "STOR(" + std::to_string(slot) + ")", STOR(slot),
                 " of the synchronous machine's storage block", d.value,
                 "that the block's other slots and TIME_STEP give");
  }
}

// A synchronous machine's flags of its release: released at time zero
// (slot 293, then never a source) and the release latch (294), each 0 or
// 1, and the release time (318, 1e9 until a release from its start-up
// source). A machine released at time zero is released from its first
// step on and has no release time; one not released has none either; one
// released from its source has it, at the latest the snapshot's. And a
// released machine's magnetising currents and fluxes (slots 3 to 6) are
// what its step worked out from its winding currents (301 to 306). A flag
// or a current changed alone turns the machine back into its source, or
// starts it from another state than its fluxes'.
void check_machine_state(int base) {
  const int at0 = base + 293, latch = base + 294, when = base + 318;
  const double t0 = STOR(at0), l = STOR(latch), tr = STOR(when);
  const auto flag = [&](int slot, const char* what) {
    const double v = STOR(slot);
    if (v == 0.0 || v == 1.0) return;
    snap_refuse_at(kFail, SNAP_STORE_LINE(STOR, slot),
                   "STOR(" + std::to_string(slot) + ") " + number(v) + " of the synchronous machine's storage block, " +
                       what + ", is neither 0 nor 1");
  };
  flag(at0, "its flag of a release at time zero");
  flag(latch, "its release latch");
  const std::string of = " of the synchronous machine's storage block, ";
  constexpr double kNever = 1.0e9;
  if (l == 1.0 && t0 == 0.0 && tr == kNever)
    refuse_value(SNAP_STORE_LINE(STOR, at0), "STOR(" + std::to_string(at0) + ")", t0,
                 of + "its flag of a release at time zero,", 1.0,
                 "that its release latch STOR(" + std::to_string(latch) + ") 1 and no release time STOR(" +
                     std::to_string(when) + ") give");
  if (t0 == 1.0 && l != 1.0)
    refuse_value(SNAP_STORE_LINE(STOR, latch), "STOR(" + std::to_string(latch) + ")", l, of + "its release latch,", 1.0,
                 "of a machine released at time zero, as its STOR(" + std::to_string(at0) + ") 1 says");
  if ((t0 == 1.0 || l == 0.0) && tr != kNever)
    refuse_value(SNAP_STORE_LINE(STOR, when), "STOR(" + std::to_string(when) + ")", tr, of + "its release time,",
                 kNever, "of a machine not released from its start-up source");
  if (t0 == 0.0 && l == 1.0 && !(tr <= TIME))
    snap_refuse_at(kFail, SNAP_STORE_LINE(STOR, when),
                   "STOR(" + std::to_string(when) + ") " + number(tr) + of +
                       "its release time, lies after the snapshot's time " + number(TIME));
  for (const SmDerivedSlot& d : SM_STATE_SLOTS(base)) {
    const int slot = base + d.slot;
    double scale = std::fabs(d.value);
    for (int k = 301; k <= 306; ++k) scale += std::fabs(STOR(base + k));
    if (agrees(STOR(slot), d.value, scale)) continue;
    refuse_value(SNAP_STORE_LINE(STOR, slot), "STOR(" + std::to_string(slot) + ")", STOR(slot),
                 " of the synchronous machine's storage block", d.value,
                 "that its winding currents STOR(" + std::to_string(base + 301) + ") to STOR(" +
                     std::to_string(base + 306) + ") give");
  }
}

// A synchronous machine keeps four of its integer run-time constants in its
// storage block: its kind, its winding count less one, its rotor code and
// the number of points of its saturation curve (slots 11, 12, 13 and 91).
// The case's other models keep runs of small integers too, so the first
// three can stand at several places of RTCI: the count is refused only
// where none of those places holds it.
void check_machine_points(int base) {
  const double kind = STOR(base + 11), windings = STOR(base + 12) + 1.0, rotor = STOR(base + 13);
  const double points = STOR(base + 91);
  const int ni = ND(dim::RTCI);
  int first = 0;
  for (int p = 1; p + 3 <= ni; ++p) {
    if (RTCI(p) != kind || RTCI(p + 1) != windings || RTCI(p + 2) != rotor) continue;
    if (RTCI(p + 3) == points) return;
    if (first == 0) first = p;
  }
  if (first == 0) return;
  snap_refuse_at(kFail, SNAP_STORE_LINE(STOR, base + 91),
                 "STOR(" + std::to_string(base + 91) + ") " + number(points) +
                     " of the synchronous machine's storage block, the points of its saturation curve, follows its "
                     "kind " +
                     number(kind) + ", windings " + number(windings) + " and rotor " + number(rotor) +
                     " at no place of RTCI (RTCI(" + std::to_string(first + 3) + ") holds " +
                     std::to_string(RTCI(first + 3)) + ")");
}

// A synchronous machine copies most of its run-time constants (ratings,
// equivalent circuit, curves, start values) into its storage block at time
// zero and runs from both. A block and a run of run-time constants that
// hold the same values, a dozen of them not zero, but for one or two, are
// one machine's, and the one or two were changed.
void check_machines() {
  const int nr = ND(dim::RTCF), ns = ND(dim::STOR);
  constexpr int kMisses = 2, kNonzero = 12;
  // The blocks to try for a run of constants: those that hold one of its
  // first few constants that are not zero in its slot (one of any
  // kMisses + 1 of them holds its copy).
  std::unordered_multimap<double, int> slots_of;
  for (int i = 1; i <= ns; ++i)
    if (STOR(i) != 0.0) slots_of.emplace(STOR(i), i);
  std::vector<int> bases;
  for (int nf = 1; nf + sm::kRtcf - 1 <= nr; ++nf) {
    bases.clear();
    for (int j = 0, tried = 0; j < sm::kRtcf && tried <= kMisses; ++j) {
      const int slot = SM_CONSTANT_COPY(j, 0);
      if (slot == 0 || RTCF(nf + j) == 0.0) continue;
      ++tried;
      const auto [from, to] = slots_of.equal_range(RTCF(nf + j));
      for (auto it = from; it != to; ++it)
        if (it->second - slot >= 0 && it->second - slot + sm::kBlock <= ns) bases.push_back(it->second - slot);
    }
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    for (const int base : bases) {
      // The curves' points, as the block counts them.
      const double points = STOR(base + 91);
      const int np = points >= 0.0 && points <= 10.0 ? static_cast<int>(points) : 0;
      int misses = 0, nonzero = 0;
      for (int j = 0; j < sm::kRtcf && misses <= kMisses; ++j) {
        const int slot = SM_CONSTANT_COPY(j, np);
        if (slot == 0) continue;
        const double c = RTCF(nf + j);
        if (agrees(STOR(base + slot), c, std::fabs(c)))
          nonzero += c != 0.0 ? 1 : 0;
        else
          ++misses;
      }
      if (misses > kMisses || nonzero < kNonzero) continue;
      if (misses == 0) {
        check_machine_points(base);
        check_machine_block(base);
        check_machine_state(base);
        continue;
      }
      for (int j = 0; j < sm::kRtcf; ++j) {
        const int slot = SM_CONSTANT_COPY(j, np);
        const double c = RTCF(nf + j);
        if (slot == 0 || agrees(STOR(base + slot), c, std::fabs(c))) continue;
        snap_refuse_at(kFail, SNAP_STORE_LINE(RTCF, nf + j),
                       "RTCF(" + std::to_string(nf + j) + ") " + number(c) + " and STOR(" +
                           std::to_string(base + slot) + ") " + number(STOR(base + slot)) +
                           ", its copy in the synchronous machine's storage block, differ");
      }
    }
  }
}

// A three-phase saturation model on branches works out its
// characteristic's slots of its state from its run-time constants at the
// scale the state holds, and again whenever the scale moves. A run of
// constants that gives three of the slots of a state at its scale is that
// state's, and gives it all its slots.
void check_saturation() {
  const int nr = ND(dim::RTCF), ns = ND(dim::STOR);
  // The run-time constants by value, to find the runs that give a slot.
  std::vector<std::pair<double, int>> by_value;
  for (int p = 1; p <= nr; ++p)
    if (RTCF(p) != 0.0) by_value.emplace_back(RTCF(p), p);
  std::sort(by_value.begin(), by_value.end());
  std::vector<int> runs;
  for (int s = 1; s + kSat3phSlots - 1 <= ns; ++s) {
    // The model takes no scale below 0.001.
    const double k = STOR(s + kSat3phScaleSlot - 1);
    if (!(k >= 0.001 && k <= 1.0e100)) continue;
    // Where each of slots 2, 3 and 5 would have come from: constants 9, 10
    // and 11 of the run.
    runs.clear();
    const struct {
      double constant;
      int offset;
    } from[] = {{STOR(s + 1) / (k * k), 9}, {STOR(s + 2) * (k * k), 10}, {STOR(s + 4) / k, 11}};
    for (const auto& f : from) {
      if (f.constant == 0.0 || !std::isfinite(f.constant)) continue;
      const double tol = kDerived * std::fabs(f.constant);
      auto it = std::lower_bound(by_value.begin(), by_value.end(), std::pair{f.constant - tol, 0});
      for (; it != by_value.end() && it->first <= f.constant + tol; ++it)
        if (it->second - f.offset >= 1 && it->second - f.offset + kSat3phConstants - 1 <= nr)
          runs.push_back(it->second - f.offset);
    }
    std::sort(runs.begin(), runs.end());
    runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
    for (const int r : runs) {
      const auto want = SAT3PH_CURVE_SLOTS(r, k);
      int held = 0;
      for (const Sat3phSlot& c : want)
        held += c.value != 0.0 && agrees(STOR(s + c.slot - 1), c.value, std::fabs(c.value)) ? 1 : 0;
      if (held < 3 || held == static_cast<int>(want.size())) continue;
      for (const Sat3phSlot& c : want) {
        const int slot = s + c.slot - 1;
        // The current at zero flux is a difference of two terms near each
        // other: their size sets its rounding.
        const double scale =
            c.slot == want[4].slot
                ? std::fabs(want[1].value) *
                      (std::sqrt(std::fabs(want[0].value) + want[2].value * want[2].value) + std::fabs(want[2].value))
                : std::fabs(c.value);
        if (agrees(STOR(slot), c.value, scale)) continue;
        refuse_value(SNAP_STORE_LINE(STOR, slot), "STOR(" + std::to_string(slot) + ")", STOR(slot),
                     " of the three-phase saturation model's state", c.value,
                     "that its run-time constants from RTCF(" + std::to_string(r) + ") give at its scale STOR(" +
                         std::to_string(s + kSat3phScaleSlot - 1) + ") " + number(k));
      }
    }
  }
}

// ---- Transformers -----------------------------------------------------------

// A square matrix of the transformer's order, column by column.
struct Dense {
  int n;
  std::vector<double> v;
  explicit Dense(int order) : n(order), v(static_cast<std::size_t>(order) * order, 0.0) {}
  double& operator()(int i, int j) { return v[static_cast<std::size_t>((i - 1) + n * (j - 1))]; }
  double operator()(int i, int j) const { return v[static_cast<std::size_t>((i - 1) + n * (j - 1))]; }
};

Dense slice_of(const Array<double, 3>& a, int t, int n) {
  Dense m(n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) m(i, j) = a(i, j, t);
  return m;
}

Dense product(const Dense& a, const Dense& b) {
  Dense c(a.n);
  MAT_MULT(a.v.data(), b.v.data(), a.n, a.n, a.n, c.v.data(), 1.0);
  return c;
}

Dense magnitudes(const Dense& a) {
  Dense m = a;
  for (double& x : m.v) x = std::fabs(x);
  return m;
}

Dense inverse(const Dense& a, bool& ok) {
  Dense x(a.n), w(a.n);
  std::vector<int> l(static_cast<std::size_t>(a.n)), m(static_cast<std::size_t>(a.n));
  ok = MAT_INVERT(a.v.data(), x.v.data(), a.n, a.n, w.v.data(), l.data(), m.data());
  return x;
}

// The companion a transformer's readers form from its winding matrices:
// with LMAT holding 2 L/dt, G = (R + LMAT)^-1; with LMAT holding Gamma
// dt/2, G = LMAT (I + R LMAT)^-1, or LMAT alone for the forms that take no
// resistance into it; and H = I - 2 G R with G on the left. The file's G
// is taken as the form's where G times what was inverted gives back what
// it should within the rounding of both, as large as their magnitudes'
// product (a matrix near singular moves its inverse far for a small
// rounding of its entries, the product hardly).
struct XfmrForm {
  Dense g, h;       // what the form gives G and H
  double miss = 0;  // the file's largest residual, in units of its rounding
  bool ok = false;
};

XfmrForm xfmr_form(int t, int n, int form) {
  const Dense R = slice_of(XFMR_RMAT, t, n), L = slice_of(XFMR_LMAT, t, n), G = slice_of(XFMR_GMAT, t, n),
              H = slice_of(XFMR_HMAT, t, n);
  XfmrForm f{Dense(n), Dense(n)};
  // What G multiplies (M) and what that must give (Y): G M = Y.
  Dense M(n), Y(n);
  if (form == 0) {
    for (std::size_t e = 0; e < M.v.size(); ++e) M.v[e] = R.v[e] + L.v[e];
    for (int i = 1; i <= n; ++i) Y(i, i) = 1.0;
  } else {
    const Dense RL = product(R, L);
    for (int i = 1; i <= n; ++i) M(i, i) = 1.0;
    if (form == 1)
      for (std::size_t e = 0; e < M.v.size(); ++e) M.v[e] += RL.v[e];
    Y = L;
  }
  bool ok = false;
  const Dense Minv = inverse(M, ok);
  if (!ok) return f;
  f.g = form == 0 ? Minv : product(L, Minv);
  const Dense GR = product(f.g, R);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) f.h(i, j) = (i == j ? 1.0 : 0.0) - 2.0 * GR(i, j);
  // The residuals G M - Y and H - I + 2 G R of the file's matrices.
  const Dense GM = product(G, M), GMs = product(magnitudes(G), magnitudes(M));
  const Dense GRf = product(G, R), GRs = product(magnitudes(G), magnitudes(R));
  double gscale = 0.0, hscale = 0.0;
  for (std::size_t e = 0; e < GM.v.size(); ++e) {
    gscale = std::max(gscale, GMs.v[e] + std::fabs(Y.v[e]));
    hscale = std::max(hscale, std::fabs(H.v[e]) + 2.0 * GRs.v[e]);
  }
  // A transformer whose core saturates has its companion moved by the
  // saturation: only H keeps the linear form's.
  const bool moved = XFMR_SATFLAG(t) == 1;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double rg = std::fabs(GM(i, j) - Y(i, j)) / (kDerived * gscale);
      const double rh =
          std::fabs(H(i, j) - (i == j ? 1.0 : 0.0) + 2.0 * GRf(i, j)) / (kDerived * std::max(hscale, 1.0));
      f.miss = std::max({f.miss, moved ? 0.0 : rg, rh});
    }
  f.ok = true;
  return f;
}

void check_transformers() {
  for (int t = 1; t <= NXFMR; ++t) {
    const int n = XFMR_NWDG(t);
    if (n < 1) continue;
    XfmrForm best{Dense(n), Dense(n)};
    for (int form = 0; form < 3; ++form) {
      XfmrForm f = xfmr_form(t, n, form);
      if (f.ok && (!best.ok || f.miss < best.miss)) best = std::move(f);
    }
    if (!best.ok || best.miss <= 1.0) continue;
    // The entry furthest from the form's, of G (unless the saturation
    // moves it) or H.
    const bool moved = XFMR_SATFLAG(t) == 1;
    const Array<double, 3>* worst = nullptr;
    int wi = 1, wj = 1;
    double far = -1.0;
    for (const Array<double, 3>* a : {&XFMR_GMAT, &XFMR_HMAT}) {
      if (a == &XFMR_GMAT && moved) continue;
      const Dense& want = a == &XFMR_GMAT ? best.g : best.h;
      double scale = 0.0;
      for (double x : want.v) scale = std::max(scale, std::fabs(x));
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
          const double d = std::fabs((*a)(i, j, t) - want(i, j)) / std::max(scale, 1.0e-300);
          if (d > far) {
            far = d;
            worst = a;
            wi = i;
            wj = j;
          }
        }
    }
    const bool g = worst == &XFMR_GMAT;
    refuse_value(SNAP_XFMR_LINE(t, *worst, wi, wj),
                 std::string(g ? "XFMR_GMAT(" : "XFMR_HMAT(") + std::to_string(wi) + "," + std::to_string(wj) + ")",
                 (*worst)(wi, wj, t), " of transformer " + std::to_string(t), (g ? best.g : best.h)(wi, wj),
                 "that its R and L rows and TIME_STEP give");
  }
}

// ---- Line ends ----------------------------------------------------------------

// The end conductances each line enters at both ends: a travelling-wave or
// FRE-DEP line's are Ti diag(Gend) Ti^T of its modes, a phase-domain
// line's its admittance's constant, an MFDTD line's dx (G + C/dt) of its
// segment, which its shunt matrices Yp = dx (G/2 + C/dt) and Ym = dx (C/dt
// - G/2) hold too: 1.5 Yp - 0.5 Ym.
void check_line_ends() {
  // Transformation terms before each travelling-wave line.
  std::vector<int> t0(static_cast<std::size_t>(NTLINE) + 1, 0);
  for (int l = 1; l < NTLINE; ++l)
    t0[static_cast<std::size_t>(l)] = t0[static_cast<std::size_t>(l - 1)] + TL_NCOND(l) * TL_NCOND(l);
  for (int r = 1; r <= NTLINE_TOTAL; ++r) {
    const int kind = TLINE_DIR(r, 1), l = TLINE_DIR(r, 2);
    const int n = TLINE_ENDS(r).ncond, first = TLINE_DIR(r, 3);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        double want = 0.0, scale = 0.0;
        const char* from = nullptr;
        if (kind == 0 || kind == 1) {
          const int t = t0[static_cast<std::size_t>(l - 1)];
          for (int q = 1; q <= n; ++q) {
            const double x = TL_TI(t + (i - 1) * n + q) * TL_GEND(first + q) * TL_TI(t + (j - 1) * n + q);
            want += x;
            scale += std::fabs(x);
          }
          from = "that the TL_TI and TL_GEND of its modes give";
        } else if (kind == 2) {
          want = TLPH_GYC(i, j, l);
          scale = std::fabs(want);
          from = "that its TLPH_GYC gives";
        } else {
          want = 1.5 * Yp(i, j, l) - 0.5 * Ym(i, j, l);
          scale = 1.5 * std::fabs(Yp(i, j, l)) + 0.5 * std::fabs(Ym(i, j, l));
          from = "that its Yp and Ym give";
        }
        const double v = TL_TMAT(i, j, r);
        if (agrees(v, want, scale)) continue;
        refuse_value(SNAP_TMAT_LINE(r, i, j), "TL_TMAT(" + std::to_string(i) + "," + std::to_string(j) + ")", v,
                     " of line directory row " + std::to_string(r), want, from);
      }
  }
}

// A travelling-wave line's own constants lie where any data put them: a
// mode's end conductance above zero, its fraction of a step of its travel
// time in [0, 1) (the whole steps are its buffer's), a Bergeron mode's two
// pairs of shares of its surge impedance and quarter resistance ((1 + h)/2,
// (1 - h)/2) adding up to one, a Bergeron line's loss filter factor and
// relaxation weights (1 - exp(-x) of a positive x) in (0, 1], where its
// waves use them.
void check_modal_constants() {
  const auto refuse = [](const void* a, int column, int e, const std::string& name, double v, const std::string& why) {
    snap_refuse_at(kFail, SNAP_MODAL_LINE(a, column, e), name + " " + number(v) + " " + why);
  };
  for (int r = 1; r <= NTLINE_TOTAL; ++r) {
    const int kind = TLINE_DIR(r, 1), k = TLINE_DIR(r, 2), first = TLINE_DIR(r, 3);
    if (kind != 0 && kind != 1) continue;
    const int n = TL_NCOND(k);
    for (int m = first + 1; m <= first + n; ++m) {
      const double f = TL_FDELAY(m);
      if (!(f >= 0.0 && f < 1.0))
        refuse(&TL_FDELAY, 1, m, "TL_FDELAY", f,
               "of mode " + std::to_string(m) + " is no fraction of a step in [0, 1) beside its TL_NDELAY");
      // The inverse of the surge impedance and the loss or of the end
      // resistance of the fit, which the line's readers refuse unless
      // positive: one below would feed the waves back growing.
      if (!(TL_GEND(m) > 0.0))
        refuse(&TL_GEND, 1, m, "TL_GEND", TL_GEND(m),
               "of mode " + std::to_string(m) + " is no end conductance, the inverse of a positive end resistance");
      if (kind != 0) continue;
      for (Array<double, 2>* a : {&TL_MPAIR1, &TL_MPAIR2}) {
        const double x = (*a)(m, 1), y = (*a)(m, 2);
        if (agrees(x + y, 1.0, std::fabs(x) + std::fabs(y))) continue;
        refuse(a, 1, m, a == &TL_MPAIR1 ? "TL_MPAIR1" : "TL_MPAIR2", x,
               "of mode " + std::to_string(m) + " and its pair's " + number(y) +
                   " do not add up to 1, as a Bergeron mode's shares do");
      }
    }
    if (kind != 0 || n < 1 || (TL_INFLENGTH(k) & 1) != 0) continue;
    const std::string weight = "of line " + std::to_string(k) + " is not 1 - exp(-x) of a positive x, in (0, 1]";
    if (!(TL_BERG1(k) > 0.0 && TL_BERG1(k) <= 1.0)) refuse(&TL_BERG1, 1, k, "TL_BERG1", TL_BERG1(k), weight);
    for (int row = 1; row <= (n > 1 ? 2 : 1); ++row)
      if (!(TL_BERG2(row, k) > 0.0 && TL_BERG2(row, k) <= 1.0))
        refuse(&TL_BERG2, row, k, "TL_BERG2(" + std::to_string(row) + ")", TL_BERG2(row, k), weight);
  }
}

// ---- What each step leaves twice ---------------------------------------------

// A travelling-wave line's histories are what the waves that arrived give
// them, which its loss-filter states hold: a FRE-DEP mode keeps its
// histories there as they are, and a Bergeron mode whose loss filter is
// off (its factor 1) and whose relaxation weight is 1 has each end's
// history the waves' shares, TL_MPAIR1(m, 2) of its own end's wave and
// TL_MPAIR1(m, 1) of the other's. A history changed apart from its waves
// (a transformation column turned with the histories alone, which keeps
// the line's injections) would send the old waves back with the new sign.
void check_line_histories() {
  for (int row = 1; row <= NTLINE_TOTAL; ++row) {
    const int kind = TLINE_DIR(row, 1), k = TLINE_DIR(row, 2), first = TLINE_DIR(row, 3);
    if ((kind != 0 && kind != 1) || (TL_INFLENGTH(k) & 1) != 0) continue;
    const bool fredep = kind == 1;
    for (int i = 1; i <= TL_NCOND(k); ++i) {
      const int m = first + i;
      const double f1 = TL_FILT1(m), f2 = TL_FILT2(m);
      double want[2] = {f1, f2}, scale[2] = {std::fabs(f1), std::fabs(f2)};
      if (!fredep) {
        if (TL_BERG1(k) != 1.0 || TL_BERG2(i == 1 ? 1 : 2, k) != 1.0) continue;
        const double c1 = TL_MPAIR1(m, 1), c2 = TL_MPAIR1(m, 2);
        want[0] = c2 * f1 + c1 * f2;
        want[1] = c2 * f2 + c1 * f1;
        scale[0] = scale[1] = (std::fabs(c1) + std::fabs(c2)) * (std::fabs(f1) + std::fabs(f2));
      }
      for (int end = 0; end < 2; ++end) {
        const Array<double, 1>& h = end == 0 ? TL_HIST1 : TL_HIST2;
        if (agrees(h(m), want[end], scale[end] + std::fabs(h(m)))) continue;
        const std::string e = std::to_string(end + 1);
        refuse_value(SNAP_MODAL_LINE(&h, 1, m), "TL_HIST" + e, h(m), " of mode " + std::to_string(m), want[end],
                     fredep ? "TL_FILT" + e + " that the mode holds at the end of the step"
                            : "that its TL_FILT1, TL_FILT2 and TL_MPAIR1 give with its loss filter off and its "
                              "relaxation weight 1");
      }
    }
  }
}

// Each line injects at its end nodes the history currents it works out for
// the step, which the step's solution took (CCNODE): a travelling-wave or
// FRE-DEP line its modes' TL_HIST1 and TL_HIST2 through its transformation
// Ti, a phase-domain line its TLPH_HIST1 and TLPH_HIST2, an MFDTD line its
// ILH and ISH taken out. The next step turns the end voltages into modes
// through Ti again: a transformation or a history changed alone
// contradicts the injections, and a node no line ends at has none.
void check_line_injections() {
  std::vector<std::vector<double>> sum(static_cast<std::size_t>(NSUBSYS) + 1), mag(sum.size());
  for (int k = 1; k <= NSUBSYS; ++k) {
    sum[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(NBUS(k)) + 1, 0.0);
    mag[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(NBUS(k)) + 1, 0.0);
  }
  int t = 0;  // transformation terms of the travelling-wave lines before
  for (int r = 1; r <= NTLINE_TOTAL; ++r) {
    const int kind = TLINE_DIR(r, 1), l = TLINE_DIR(r, 2);
    const LineEnds e = TLINE_ENDS(r);
    const int n = e.ncond;
    for (int end = 1; end <= 2; ++end)
      for (int i = 1; i <= n; ++i) {
        double x = 0.0, m = 0.0;
        if (kind == 0 || kind == 1) {
          const Array<double, 1>& h = end == 1 ? TL_HIST1 : TL_HIST2;
          for (int j = 1; j <= n; ++j) {
            const double y = TL_TI(t + (i - 1) * n + j) * h(e.first + j);
            x += y;
            m += std::fabs(y);
          }
        } else if (kind == 2) {
          x = end == 1 ? TLPH_HIST1(i, l) : TLPH_HIST2(i, l);
          m = std::fabs(x);
        } else {
          x = -(end == 1 ? ILH(i, l) : ISH(i, l));
          m = std::fabs(x);
        }
        const int k = end == 1 ? e.ss1 : e.ss2, node = (end == 1 ? *e.node1 : *e.node2)(e.first + i);
        if (node < 1) continue;
        sum[static_cast<std::size_t>(k)][static_cast<std::size_t>(node)] += x;
        mag[static_cast<std::size_t>(k)][static_cast<std::size_t>(node)] += m;
      }
    if (kind == 0 || kind == 1) t += n * n;
  }
  for (int k = 1; k <= NSUBSYS; ++k)
    for (int j = 1; j <= NBUS(k); ++j) {
      const double want = sum[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
      const double v = CCNODE(j, k);
      if (agrees(v, want, mag[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] + std::fabs(v))) continue;
      refuse_value(SNAP_NODE_LINE(k, CCNODE, j), "CCNODE", v,
                   " of node " + std::to_string(j) + " of subsystem " + std::to_string(k), want,
                   "that the histories and transformations of the lines ending there give");
    }
}

// Every step ends with each node's line injection, each branch's history
// current and each transformer winding's history copied as the ones of the
// step before, which the next step interpolates from: a file that holds two
// has lost one.
void check_previous_values() {
  for (int k = 1; k <= NSUBSYS; ++k) {
    const std::string of = " of subsystem " + std::to_string(k);
    for (int j = 1; j <= NBUS(k); ++j) {
      const double v = CCNODE(j, k), d = CCNODED(j, k);
      if (agrees(d, v, std::max(std::fabs(v), std::fabs(d)))) continue;
      refuse_value(SNAP_NODE_LINE(k, CCNODED, j), "CCNODED", d, " of node " + std::to_string(j) + of, v,
                   "CCNODE that the node holds at the end of the step");
    }
    for (int j = 1; j <= NBRANCH(k); ++j) {
      const double h = CCBR(j, k), d = CCBRD(j, k);
      if (agrees(d, h, std::max(std::fabs(h), std::fabs(d)))) continue;
      refuse_value(SNAP_BRANCH_LINE(k, CCBRD, j), "CCBRD", d, of_branch(j, k), h,
                   "CCBR that the branch holds at the end of the step");
    }
  }
  for (int t = 1; t <= NXFMR; ++t)
    for (int w = 1; w <= XFMR_NWDG(t); ++w) {
      const double h = XFMR_IHIST(w, t), d = XFMR_IHIST_OLD(w, t);
      if (agrees(d, h, std::max(std::fabs(h), std::fabs(d)))) continue;
      refuse_value(SNAP_XFMR_WINDING_LINE(t, XFMR_IHIST_OLD, w), "XFMR_IHIST_OLD(" + std::to_string(w) + ")", d,
                   " of transformer " + std::to_string(t), h,
                   "XFMR_IHIST that the transformer holds at the end of the step");
    }
}

// A transformer's winding currents at the step's end are what its
// companion gives them: each its row of XFMR_GMAT times the windings'
// voltages between their nodes, plus its history current. A saturable
// core's companion moves inside the step; a linear one's does not, and a
// winding current, a history or a node voltage changed alone breaks it.
// The voltages are those the step ended with: where its end was solved
// again with every state held, the file holds them beside the renewed
// ones, which the windings' currents do not follow.
void check_winding_currents() {
  for (int t = 1; t <= NXFMR; ++t) {
    if (XFMR_SATFLAG(t) == 1) continue;
    const int k = std::abs(XFMR_SS(t)), nw = XFMR_NWDG(t);
    const auto v = [k](int node) { return STEP_END_VOLTAGE(k, node); };
    for (int w = 1; w <= nw; ++w) {
      double want = XFMR_IHIST(w, t), scale = std::fabs(XFMR_IHIST(w, t)) + std::fabs(XFMR_IW(w, t));
      for (int m = 1; m <= nw; ++m) {
        const double x = XFMR_GMAT(w, m, t) * (v(XFMR_NODE1(m, t)) - v(XFMR_NODE2(m, t)));
        want += x;
        scale += std::fabs(x);
      }
      if (agrees(XFMR_IW(w, t), want, scale)) continue;
      refuse_value(SNAP_XFMR_WINDING_LINE(t, XFMR_IW, w), "XFMR_IW(" + std::to_string(w) + ")", XFMR_IW(w, t),
                   " of transformer " + std::to_string(t), want,
                   "that its XFMR_GMAT, its XFMR_IHIST and the voltages of its windings' nodes give");
    }
  }
}

// Each line end in subsystem k, conductor by conductor: f(ni, nj, r, i, j)
// for the end conductance TL_TMAT(i, j, r) of directory row r between its
// conductors' nodes ni and nj.
template <class F>
void for_line_ends(int k, F f) {
  for (int r = 1; r <= NTLINE_TOTAL; ++r) {
    const LineEnds e = TLINE_ENDS(r);
    for (int end = 1; end <= 2; ++end) {
      if ((end == 1 ? e.ss1 : e.ss2) != k) continue;
      const Array<int, 1>& nodes = end == 1 ? *e.node1 : *e.node2;
      for (int i = 1; i <= e.ncond; ++i)
        for (int j = 1; j <= e.ncond; ++j) f(nodes(e.first + i), nodes(e.first + j), r, i, j);
    }
  }
}

// ---- Holds and renewals -----------------------------------------------------

// A switching inside the step holds every plain inductor's current and
// capacitor's voltage of its subsystem at once, where the network's move
// on: each inductor's current stands apart from the step's solution, and
// capacitors' voltages apart from their nodes'. One held alone is a
// changed value, not a hold. (A switching whose new network cannot carry
// the held currents leaves every state at its solution's: a flag of a
// hold shown by no value relaxes nothing.)
bool hold_shown(int k) {
  const double largest = largest_current(k);
  bool inductors = false, all = true, capacitor = false;
  for (int j = 1; j <= NBRANCH(k); ++j) {
    if (SNAP_PLAIN_INDUCTOR(k, j)) {
      inductors = true;
      all = all && SNAP_INDUCTOR_MISS(k, j, largest) > kDerived;
    } else if (SNAP_PLAIN_CAPACITOR(k, j)) {
      capacitor = capacitor || SNAP_SECTION_MISS(k, j) > kDerived;
    }
  }
  return inductors ? all : capacitor;
}

}  // namespace

bool SNAP_SUBSYSTEM_HELD(int k) {
  if (RENEWED(k) || (SNAP_HELD_KNOWN() && !SWHELD(k))) return false;
  return hold_shown(k);
}

namespace {

// A step's end solved again with every state held moves the node
// voltages from those the step ended with: a subsystem flagged so whose
// VSTEPEND are its VNODE says what no value shows.
void check_renewed_flag(int k) {
  if (!RENEWED(k)) return;
  for (int j = 1; j <= NBUS(k); ++j)
    if (!agrees(VSTEPEND(j, k), VNODE(j, k), std::fabs(VNODE(j, k)) + std::fabs(VSTEPEND(j, k)))) return;
  snap_refuse_at(kFail, SNAP_RENEWED_LINE(k),
                 "Subsystem " + std::to_string(k) +
                     " is flagged as having its step's end solved again with every state held, but the voltages "
                     "VSTEPEND its step ended with are its VNODE at every node");
}

}  // namespace

// At each node the currents its elements carry away at the step's end
// balance: its branches' currents (each from IEF to IET), its
// transformers' winding currents (each from its winding's first node to
// its second) and its lines' end currents (their end conductances times
// the end voltages, less the injections the lines put there). A current
// changed with its own histories to keep its branch's relations (an R-L
// branch's with its inductor's voltage, a capacitor's with its history, a
// winding's with its history) breaks it, and so does a line's end
// conductance changed with everything made from it. Where the step's end
// was solved again with every state held, the balance is the one the step
// ended with: at VSTEPEND, with the currents the renewal kept (an
// inductor's, a model's, a winding's) and, for the branches it gave new
// ones, GEQ (V(IEF) - V(IET)) + CCBR at VSTEPEND; an ideal branch's or a
// source's current of then is not in the file, and its nodes are left out.
// A node where a model injects a Norton current of its own, which the file
// does not hold, or where a saturable core's winding ends, is left out, as
// is one where an inductor that a switching held ends (the network's
// current moved on from it), and, in a file that cannot say which step
// ends were solved again, one where a model's branch apart ends.
SnapNodeBalance SNAP_NODE_BALANCE(int k) {
  SnapNodeBalance b;
  const int n = NBUS(k);
  const std::size_t size = static_cast<std::size_t>(std::max(n, 0)) + 1;
  b.residual.assign(size, 0.0);
  b.magnitude.assign(size, 0.0);
  b.left_out.assign(size, 0);
  b.largest = largest_current(k);
  const bool renewed = RENEWED(k), held = SNAP_SUBSYSTEM_HELD(k);
  const bool named = SNAP_APART_KNOWN();
  const auto inside = [n](int node) { return node >= 1 && node <= n; };
  const auto add = [&](int node, double x) {
    if (!inside(node)) return;
    b.residual[static_cast<std::size_t>(node)] += x;
    b.magnitude[static_cast<std::size_t>(node)] += std::fabs(x);
  };
  const auto leave_out = [&](int node) {
    if (inside(node)) b.left_out[static_cast<std::size_t>(node)] = 1;
  };
  const auto v = [&](int node) { return inside(node) ? STEP_END_VOLTAGE(k, node) : 0.0; };
  for (int j = 1; j <= NBRANCH(k); ++j) {
    const int f = IEF(j, k), t = IET(j, k);
    double c = CBR(j, k);
    bool out = false;
    if (renewed) {
      const bool kept = INDUCTOR(j, k) || DEFRDBR(j, k);
      out = IDEALBR(j, k) || (SOURCE(j, k) && !kept);
      if (!kept && !out) c = GEQ(j, k) * (v(f) - v(t)) + CCBR(j, k);
    } else if (held && SNAP_PLAIN_INDUCTOR(k, j)) {
      out = SNAP_INDUCTOR_MISS(k, j, b.largest) > kDerived;
    } else if (!SNAP_RENEWED_KNOWN() && DEFRDBR(j, k)) {
      out =
          (named ? SNAP_BRANCH_APART(k, j) : SNAP_MAY_BE_APART(k, j)) && SNAP_CURRENT_MISS(k, j, b.largest) > kDerived;
    }
    add(f, c);
    add(t, -c);
    if (out) {
      leave_out(f);
      leave_out(t);
    }
  }
  for (int t = 1; t <= NXFMR; ++t) {
    if (std::abs(XFMR_SS(t)) != k) continue;
    // A saturable core's companion moves inside the step: its winding
    // currents at the step's end are not the ones the solution took.
    const bool saturable = XFMR_SATFLAG(t) == 1;
    for (int w = 1; w <= XFMR_NWDG(t); ++w) {
      add(XFMR_NODE1(w, t), XFMR_IW(w, t));
      add(XFMR_NODE2(w, t), -XFMR_IW(w, t));
      if (!saturable) continue;
      leave_out(XFMR_NODE1(w, t));
      leave_out(XFMR_NODE2(w, t));
    }
  }
  for_line_ends(k, [&](int ni, int nj, int r, int i, int j) {
    if (inside(nj)) add(ni, TL_TMAT(i, j, r) * v(nj));
  });
  for (int j = 1; j <= n; ++j) add(j, -CCNODE(j, k));
  for (int i = 1; i <= NNORTON(k); ++i) leave_out(NORTONBUS(i, k));
  for (int j = 1; j <= n; ++j)
    if (b.left_out[static_cast<std::size_t>(j)]) b.residual[static_cast<std::size_t>(j)] = 0.0;
  return b;
}

namespace {

// The share of its magnitudes that a node's balance keeps in a file as
// written: over every step of the compiled case's fault and pole openings,
// its run at 2 ms, the case with capacitors at its bank and the examples
// at every step, at most 3.2e-11 (the magnitudes of a node with small
// currents taken with the subsystem's largest branch current, whose
// rounding the solution's voltages carry); at the case's renewed step
// ends, taken at the voltages they ended with, at most 1.3e-11.
constexpr double kBalance = 1.0e-7;

// Every node of every subsystem, whatever the file's layout and flags: a
// node whose currents do not balance is refused at its voltage's line (at
// VSTEPEND's where the step's end was solved again).
void check_node_balance(int k) {
  const SnapNodeBalance b = SNAP_NODE_BALANCE(k);
  const bool renewed = RENEWED(k);
  constexpr int kRealsPerLine = 8;
  for (int j = 1; j <= NBUS(k); ++j) {
    const std::size_t at = static_cast<std::size_t>(j);
    const double r = b.residual[at], m = b.magnitude[at];
    if (b.left_out[at] || std::fabs(r) <= kBalance * (m + b.largest)) continue;
    snap_refuse_at(
        kFail,
        renewed ? snap_records_after(SNAP_RENEWED_LINE(k), 1 + (j - 1) / kRealsPerLine) : SNAP_NODE_LINE(k, VNODE, j),
        "The currents at node " + std::to_string(j) + " of subsystem " + std::to_string(k) + " (" +
            (renewed ? "VSTEPEND " + number(VSTEPEND(j, k)) + ", where its step ended"
                     : "VNODE " + number(VNODE(j, k))) +
            ") do not balance: its branches', transformers' and lines' currents leave " + number(r) + " kA of the " +
            number(m) + " kA they carry");
  }
}

// ---- The stored matrix ------------------------------------------------------

// A subsystem's nodal conductances as the branches, transformers and lines
// the file holds give them, in the form the stored matrix holds: each
// node's total on the diagonal, minus the nodal entry off it. With each
// entry the sum of the magnitudes that made it, the scale of its rounding,
// and whether some element joins the two nodes.
class Derived {
 public:
  explicit Derived(int n) : n_(n), y_(static_cast<std::size_t>(n) * n), mag_(y_.size()), joined_(y_.size()) {}

  // Adds v to the nodal entry (r, c); ground (0) has none.
  void add(int r, int c, double v) {
    if (r < 1 || c < 1) return;
    y_[at(r, c)] += r == c ? v : -v;
    mag_[at(r, c)] += std::fabs(v);
  }
  void join(int r, int c) {
    if (r < 1 || c < 1 || r == c) return;
    joined_[at(r, c)] = joined_[at(c, r)] = 1;
  }
  double y(int r, int c) const { return y_[at(r, c)]; }
  double mag(int r, int c) const { return mag_[at(r, c)]; }
  bool joined(int r, int c) const { return joined_[at(r, c)] != 0; }

 private:
  std::size_t at(int r, int c) const { return static_cast<std::size_t>(r - 1) * n_ + (c - 1); }
  int n_;
  std::vector<double> y_, mag_;
  std::vector<char> joined_;
};

Derived derive(int k) {
  const int n = NBUS(k);
  Derived d(n);
  // Branches: switches and ideal branches enter the factorisations, not
  // the stored matrix.
  for (int j = 1; j <= NBRANCH(k); ++j) {
    const int p = IEF(j, k), q = IET(j, k);
    d.join(p, q);
    if (SWITCH(j, k) || IDEALBR(j, k)) continue;
    const double g = GEQ(j, k);
    d.add(p, p, g);
    d.add(q, q, g);
    d.add(p, q, -g);
    d.add(q, p, -g);
  }
  // Transformers: winding w's current is its row of GMAT times the
  // windings' voltages, each between its two nodes.
  for (int t = 1; t <= NXFMR; ++t) {
    if (std::abs(XFMR_SS(t)) != k) continue;
    const int nw = XFMR_NWDG(t);
    for (int w = 1; w <= nw; ++w) {
      const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
      for (int m = 1; m <= nw; ++m) {
        const int p = XFMR_NODE1(m, t), q = XFMR_NODE2(m, t);
        const double g = XFMR_GMAT(w, m, t);
        for (int x : {a, b})
          for (int z : {p, q}) d.join(x, z);
        d.add(a, p, g);
        d.add(a, q, -g);
        d.add(b, p, -g);
        d.add(b, q, g);
      }
    }
  }
  // Lines: each end's conductors take the end conductance matrix.
  for_line_ends(k, [&](int ni, int nj, int r, int i, int j) {
    d.join(ni, nj);
    d.add(nj, ni, TL_TMAT(j, i, r));
  });
  return d;
}

void check_subsystem(int k) {
  const int n = NBUS(k);
  const SnapSubsystemLines& at = SNAP_SUBSYSTEM_LINES(k);
  if (n < 1) return;
  const std::string which = " of subsystem " + std::to_string(k);
  const MatView<double> g = SSMAT_G(k);
  const MatView<ByteLogical> pat = SSMAT_GPAT(k);
  const Derived d = derive(k);
  // A model that puts its own conductances into the matrix (a source
  // behind its impedances, a machine, a filter arm) flags its nodes as
  // Norton buses: between two of them the matrix holds what the model's
  // storage gives, which only the model knows.
  std::vector<char> norton(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= NNORTON(k); ++i) norton[static_cast<std::size_t>(NORTONBUS(i, k))] = 1;
  const auto models_own = [&](int r, int c) {
    return norton[static_cast<std::size_t>(r)] != 0 && norton[static_cast<std::size_t>(c)] != 0;
  };

  // The pattern holds what joins the nodes, and only that: the file's
  // branches, transformers and lines, and the models' nodes.
  const auto refuse_row = [&](int r, const std::string& why) {
    snap_refuse_at(kFail, snap_records_after(at.rows, static_cast<long long>(r - 1) * at.lines_per_row),
                   "Row " + std::to_string(r) + " of the sparsity matrix" + which + why);
  };
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      if (r == c || models_own(r, c)) continue;
      if (pat(r, c) && !d.joined(r, c))
        refuse_row(r, " holds column " + std::to_string(c) + ", which no branch, transformer or line joins to it");
      if (!pat(r, c) && d.joined(r, c))
        refuse_row(r, " lacks column " + std::to_string(c) + ", which a branch, transformer or line joins to it");
    }

  // Each conductance is the one its elements give, to the rounding of
  // what the run added up; the models' own entries are at least the same
  // both ways.
  long long e = 0;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      if (!pat(r, c)) continue;
      const double v = g(r, c);
      const double scale = std::max({d.mag(r, r), d.mag(c, c), d.mag(r, c)});
      std::string why;
      if (!models_own(r, c)) {
        if (!(std::fabs(v - d.y(r, c)) <= kRounding * scale))
          why = " is not the " + number(d.y(r, c)) + " that its branches, transformers and lines give";
      } else if (r != c) {
        const double w = g(c, r);
        if (!(std::fabs(v - w) <= kRounding * std::max(scale, std::min(std::fabs(v), std::fabs(w)))))
          why = " is not GM(" + std::to_string(c) + "," + std::to_string(r) + ") " + number(w);
      }
      if (!why.empty())
        snap_refuse_at(kFail, snap_records_after(at.gm, e),
                       "GM(" + std::to_string(r) + "," + std::to_string(c) + ")" + which + " " + number(v) + why);
      ++e;
    }
}

}  // namespace

void SNAP_CHECK_DERIVED() {
  // What the data and the time step give first, so that a value changed
  // with everything made from it is named against its data; then what the
  // file holds twice.
  for (int k = 1; k <= NSUBSYS; ++k) {
    check_companions(k);
    check_switches(k);
  }
  check_sources();
  check_machines();
  check_saturation();
  check_transformers();
  check_line_ends();
  check_modal_constants();
  for (int k = 1; k <= NSUBSYS; ++k) check_previous_conductances(k);
  for (int k = 1; k <= NSUBSYS; ++k) check_subsystem(k);
  // A renewal's flag shown by the values, then a current or a section voltage apart from what the checked
  // companions give, unless the values show that a hold put it there;
  // then what the step leaves twice.
  const std::vector<std::vector<bool>> source = source_branches();
  for (int k = 1; k <= NSUBSYS; ++k) {
    check_renewed_flag(k);
    const bool held = SNAP_SUBSYSTEM_HELD(k);
    check_branch_currents(k, source[static_cast<std::size_t>(k)], held);
    check_sections(k, held);
  }
  check_winding_currents();
  check_line_histories();
  check_line_injections();
  for (int k = 1; k <= NSUBSYS; ++k) check_node_balance(k);
  check_previous_values();
}
