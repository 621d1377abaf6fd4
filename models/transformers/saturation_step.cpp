#include "models/transformers/saturation_step.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/variable_branches.h"
#include "models/control/instrument_helpers.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_matrices.h"
#include "models/transformers/transformer_step.h"
#include "models/transformers/umec_circuit.h"

namespace {

// The branches' values where none is given.
UmecVector zero({kUmecBranches});

// The circuit's branches at one set of limb fluxes: fluxes, MMFs,
// permeances phi / F, flags (1 beyond the curve's first point), segments
// of the curve (0 the first; j the one on from point j) and the segments'
// slopes as incremental permeances.
struct CircuitPoint {
  UmecVector phi, F, P, Pinc;
  int seg[kUmecBranches + 1] = {}, segment[kUmecBranches + 1] = {};
  CircuitPoint() : phi({kUmecBranches}), F({kUmecBranches}), P({kUmecBranches}), Pinc({kUmecBranches}) {}
};

// The work values of one transformer's step, by winding or core branch:
// the windings' turns N, voltages u and currents cur; the linear circuit's
// currents ilin (c1 the terms its history gives); the circuit's currents
// at a point, vo, through the matrix Ms; the circuit at the last solved
// instant (now), at the point the step is linearised about (ahead) and on
// the way to one (between).
struct StepWork {
  UmecVector N, u, cur, c1, ilin, vo;
  UmecMatrix Ms;
  CircuitPoint now, ahead, between;
  StepWork()
      : N({kUmecBranches}),
        u({kUmecBranches}),
        cur({kUmecBranches}),
        c1({kUmecBranches}),
        ilin({kUmecBranches}),
        vo({kUmecBranches}),
        Ms({kUmecBranches, kUmecBranches}) {}
};
// A step's prediction (XFMR_STEP), and the settling of its solution
// (XFMR_SETTLE), each with its own, made once for the run.
StepWork step_work, settle_work;

// The most core branches XFMR_UMEC_STOR keeps slots for.
constexpr int kStoredBranches = 19;

// The segment (i-1, i) of the curve of k in which x lies, x compared with
// the points' values `at` (flux or current), the last segment extended
// beyond the curve's end; the slope and the other value at x.
struct Segment {
  double slope, y;
  int index;
};
Segment on_segment(const Array<double, 2>& at, const Array<double, 2>& other, int k, double x, bool by_flux) {
  int i = 2;
  while (!(x < at(i, k)) && i < kBhPoints && at(i + 1, k) > 0.0) ++i;
  const Array<double, 2>& flux = by_flux ? at : other;
  const Array<double, 2>& curr = by_flux ? other : at;
  const double slope = (flux(i, k) - flux(i - 1, k)) / (curr(i, k) - curr(i - 1, k));
  return {slope,
          by_flux ? curr(i - 1, k) + (x - flux(i - 1, k)) / slope : flux(i - 1, k) + (x - curr(i - 1, k)) * slope,
          i - 1};
}

// A branch's point on the curve of transformer k: from its flux phi (by
// flux) or its MMF F (by MMF), the other of the two, the flag s (1 beyond
// the curve's first point), the permeance P (phi / F, the slope at zero),
// the segment and the segment's slope as an incremental permeance.
struct BranchPoint {
  double other, P;
  int s, segment;
  double Pinc;
};
BranchPoint branch_point(int k, double x, bool by_flux, double A, double l) {
  if (XFMR_BH_ON(k) != 1) {
    const double P = XFMR_BH_SLOPE0(k) * A / l;
    return {by_flux ? x / P : P * x, P, 0, 0, P};
  }
  // The density or field on the curve; a value on a point lies on the
  // segment above it.
  const double z = by_flux ? std::fabs(x / A) : std::fabs(x / l);
  const Array<double, 2>& at = by_flux ? XFMR_BH_FLUX : XFMR_BH_CURR;
  double slope = 0.0, w = 0.0;
  int s = 0, index = 0;
  if (z < at(1, k) || at(2, k) <= 0.0) {
    slope = XFMR_BH_FLUX(1, k) / XFMR_BH_CURR(1, k);
    w = by_flux ? z / slope : z * slope;
  } else {
    s = 1;
    const Segment g = by_flux ? on_segment(XFMR_BH_FLUX, XFMR_BH_CURR, k, z, true)
                              : on_segment(XFMR_BH_CURR, XFMR_BH_FLUX, k, z, false);
    slope = g.slope;
    w = g.y;
    index = g.index;
  }
  // The MMF from the field over the length, the flux from the density
  // over the cross-section, negative with their cause.
  double y = by_flux ? l * w : A * w;
  if ((by_flux ? x / A : x / l) <= 0.0) y = -y;
  const double F = by_flux ? y : x, phi = by_flux ? x : y;
  return {y, F != 0.0 ? phi / F : A * slope / l, s, index, A * slope / l};
}

}  // namespace

void BH_MMF_LOOKUP(int k, double phi, double& F, int& s, double A, double l, double& P) {
  const BranchPoint b = branch_point(k, phi, true, A, l);
  F = b.other;
  s = b.s;
  P = b.P;
}

void BH_FLUX_LOOKUP(int k, double F, double& phi, int& s, double A, double l, double& P) {
  const BranchPoint b = branch_point(k, F, false, A, l);
  phi = b.other;
  s = b.s;
  P = b.P;
}

namespace {

// The branches of transformer k (n windings, nb branches, core type) at
// the limb fluxes c.phi(1 .. n), the winding currents held at cur: each
// wound limb's MMF from the curve, each leakage path carrying what its
// winding's MMF leaves over, then the core branches beyond them.
void branch_pass(StepWork& wk, int k, int n, int nb, int type, CircuitPoint& c) {
  UmecVector &phi = c.phi, &F = c.F, &P = c.P, &Pinc = c.Pinc;
  for (int b = n + 1; b <= nb; ++b) phi(b) = F(b) = P(b) = 0.0;
  for (int b = 1; b <= nb; ++b) c.seg[b] = c.segment[b] = 0;
  // A branch on the curve, from its flux or from its MMF.
  auto on = [&](int b, bool from_flux, double A, double l) {
    const BranchPoint p = branch_point(k, from_flux ? phi(b) : F(b), from_flux, A, l);
    (from_flux ? F(b) : phi(b)) = p.other;
    P(b) = p.P;
    c.seg[b] = p.s;
    c.segment[b] = p.segment;
    Pinc(b) = p.Pinc;
  };
  auto by_flux = [&](int b, double A, double l) { on(b, true, A, l); };
  auto by_mmf = [&](int b, double A, double l) { on(b, false, A, l); };
  // Leakage and air paths lie off the curve.
  auto off_curve = [&](int b, double p) { P(b) = Pinc(b) = p; };

  for (int w = 1; w <= n; ++w) {
    by_flux(w, XFMR_SATP1(k), XFMR_SATP2(k));
    off_curve(n + w, XFMR_WDAT2(w, k));
    phi(n + w) = P(n + w) * (1000.0 * wk.cur(w) * wk.N(w) - F(w));
  }
  const double ay = XFMR_SATP3(k), ly = XFMR_SATP4(k), air = XFMR_SATP7(k);
  auto theta = [&](int p) { return 1000.0 * (wk.cur(2 * p - 1) * wk.N(2 * p - 1) + wk.cur(2 * p) * wk.N(2 * p)); };
  switch (type) {
    case 0:
      phi(13) = phi(1) - phi(7);
      phi(14) = phi(3) - phi(9);
      phi(15) = phi(5) - phi(11);
      for (int b = 13; b <= 15; ++b) by_flux(b, ay, ly);
      break;
    case 1:
      for (int b = 15; b <= 17; ++b) off_curve(b, air);
      phi(15) = P(15) * (theta(1) - F(1) - F(2));
      phi(16) = P(16) * (theta(2) - F(3) - F(4));
      phi(17) = P(17) * (theta(3) - F(5) - F(6));
      phi(13) = phi(1) - phi(7) - phi(15);
      phi(14) = phi(5) - phi(11) - phi(17);
      by_flux(13, ay, ly);
      by_flux(14, ay, ly);
      break;
    case 2: {
      const double lw = XFMR_SATP2(k), ao = XFMR_SATP5(k), lo = XFMR_SATP6(k);
      F(15) = theta(1) - lw * (F(1) + F(2));
      F(17) = theta(3) - lw * (F(5) + F(6));
      by_mmf(15, ao, lo);
      by_mmf(17, ao, lo);
      F(16) = theta(2) - lw * (F(3) + F(4));
      F(13) = F(15) - F(16);
      F(14) = F(17) - F(16);
      by_mmf(13, ay, ly);
      by_mmf(14, ay, ly);
      phi(16) = phi(13) + phi(14) + phi(3) - phi(9);
      phi(18) = phi(1) - phi(7) - phi(13) - phi(15);
      phi(19) = phi(5) - phi(11) - phi(14) - phi(17);
      for (int b : {16, 18, 19}) off_curve(b, air);
      break;
    }
    default:  // types 3 to 5: the one yoke closes the first limb's loop
      phi(nb) = phi(1) - phi(n + 1);
      by_flux(nb, ay, ly);
      break;
  }
}

// A core branch beyond the wound limbs (b > n) of transformer k: on the
// curve at the relative cross-section A and length l, or off it at the
// permeance p (leakage and air paths).
struct CoreBranch {
  bool curve;
  double A, l, p;
};
CoreBranch core_branch(int k, int n, int type, int b) {
  if (b <= 2 * n) return {false, 0.0, 0.0, XFMR_WDAT2(b - n, k)};
  const CoreBranch yoke{true, XFMR_SATP3(k), XFMR_SATP4(k), 0.0}, air{false, 0.0, 0.0, XFMR_SATP7(k)};
  switch (type) {
    case 1:
      return b <= 14 ? yoke : air;
    case 2:
      return b <= 14 ? yoke : (b == 15 || b == 17) ? CoreBranch{true, XFMR_SATP5(k), XFMR_SATP6(k), 0.0} : air;
    default:  // the yokes of type 0, the one yoke of types 3 to 5
      return yoke;
  }
}

// The MMF across branch b of core type `type` at the magnetic potentials u
// of the circuit's nodes: (A^T u)_b.
double across(int type, int b, const double* u) {
  int a = 0, z = 0;
  UMEC_BRANCH_NODES(type, b, a, z);
  return (a > 0 ? u[a] : a < 0 ? -u[-a] : 0.0) + (z > 0 ? u[z] : z < 0 ? -u[-z] : 0.0);
}

// The circuit of transformer k at the magnetic potentials u(1 .. n) of its
// nodes, the wound limbs' fluxes those of c: each other branch b carries
// the flux its curve (or permeance) gives at its MMF (A^T u)_b. r(m) is the
// flux the branches leave at node m, zero where the point is the circuit's;
// J its derivative, the sum over those branches of their incremental
// permeance times a_b a_b^T; piece(b) the piece of its curve each lies on
// (0 the first, through the origin; +-j the one on from point j, signed as
// its MMF).
struct NodeBalance {
  double r[kUmecBranches + 1];
  int piece[kUmecBranches + 1];
  UmecMatrix J;
  NodeBalance() : J({kUmecBranches, kUmecBranches}) {}
};
NodeBalance balance_at, balance_trial;
UmecMatrix node_work({kUmecBranches, kUmecBranches});

void node_balance(int k, int n, int nb, int type, const CircuitPoint& c, const double* u, NodeBalance& e) {
  for (int m = 1; m <= n; ++m) {
    e.r[m] = 0.0;
    for (int j = 1; j <= n; ++j) e.J(m, j) = 0.0;
  }
  for (int b = 1; b <= nb; ++b) {
    double phi = c.phi(b), slope = 0.0;
    e.piece[b] = 0;
    if (b > n) {
      const double F = across(type, b, u);
      const CoreBranch cb = core_branch(k, n, type, b);
      if (cb.curve) {
        const BranchPoint p = branch_point(k, F, false, cb.A, cb.l);
        phi = p.other;
        slope = p.Pinc;
        e.piece[b] = F < 0.0 ? -p.segment : p.segment;
      } else {
        phi = cb.p * F;
        slope = cb.p;
      }
    }
    int a = 0, z = 0;
    UMEC_BRANCH_NODES(type, b, a, z);
    for (const int x : {a, z}) {
      if (x == 0) continue;
      e.r[std::abs(x)] += x > 0 ? phi : -phi;
      for (const int y : {a, z})
        if (y != 0) e.J(std::abs(x), std::abs(y)) += (x > 0) == (y > 0) ? slope : -slope;
    }
  }
}

bool same_pieces(int nb, const NodeBalance& x, const NodeBalance& y) {
  for (int b = 1; b <= nb; ++b)
    if (x.piece[b] != y.piece[b]) return false;
  return true;
}

// Beyond a curve's first point the leakage paths, and the yokes' fluxes
// with them, carry the winding currents that the circuit draws at the
// point itself: at given limb fluxes the magnetic potentials of the
// circuit's nodes fix every other branch and the winding currents. The
// flux the branches leave at the nodes is the gradient of a convex
// function of the potentials (every curve rises), whose least value is
// found by Newton's method, each step cut where that function is least
// along it, until a whole step stays on the pieces of the curves it was
// taken on: the point is then the circuit's to rounding. A point's
// currents taken from a guess instead, and not iterated, lie off the
// characteristic by up to some 1e-5 of them, and a step settled on such
// points feeds the trapezoidal rule's alternation after every knee (on a
// bank's curve without chatter removal, 8.9 times the source's peak where
// the rule itself reaches 2.4); iterated through the branches' secant
// permeances they alternated between two pieces of a yoke's curve where
// its last segment is nearly flat, and the steps settled on such points
// hopped about the corner (without chatter removal, 488 times the peak).
constexpr int kPointPasses = 40;
constexpr int kLineCuts = 80;

// The share t of the step d from the potentials u (e the balance there,
// the function's slope along d negative) where the convex function is
// least along it: where its slope along d, which rises with t, is zero.
// On one piece of every curve that slope is straight in t; regula falsi,
// an end kept twice in a row taken at half its slope. 1 where the whole
// step stays on the pieces it was taken on.
double least_along(int k, int n, int nb, int type, const CircuitPoint& c, const double* u, const double* d,
                   const NodeBalance& e) {
  double v[kUmecBranches + 1];
  NodeBalance& trial = balance_trial;
  auto slope = [&](double t) {
    for (int m = 1; m <= n; ++m) v[m] = u[m] + t * d[m];
    node_balance(k, n, nb, type, c, v, trial);
    double g = 0.0;
    for (int m = 1; m <= n; ++m) g += d[m] * trial.r[m];
    return g;
  };
  double lo = 0.0, glo = 0.0;
  for (int m = 1; m <= n; ++m) glo += d[m] * e.r[m];
  double hi = 1.0, ghi = slope(hi);
  if (same_pieces(nb, e, trial)) return 1.0;
  while (ghi < 0.0 && hi < 1.0e6) {
    lo = hi;
    glo = ghi;
    hi *= 2.0;
    ghi = slope(hi);
  }
  double t = hi;
  int kept = 0;
  for (int cut = 0; cut < kLineCuts && ghi > 0.0 && hi - lo > 1.0e-15 * hi; ++cut) {
    t = lo - glo * (hi - lo) / (ghi - glo);
    if (!(t > lo && t < hi)) t = 0.5 * (lo + hi);
    const double g = slope(t);
    if (g == 0.0) break;
    if (g < 0.0) {
      lo = t;
      glo = g;
      if (kept < 0) ghi *= 0.5;
      kept = -1;
    } else {
      hi = t;
      ghi = g;
      if (kept > 0) glo *= 0.5;
      kept = 1;
    }
  }
  return t;
}

// The winding currents cur and the branches of c made consistent at its
// limb fluxes, where a branch lies beyond its curve's first point (below
// it the magnetising currents are too small to move the yokes' fluxes).
void consistent_point(StepWork& wk, int k, int n, int nb, int type, CircuitPoint& c) {
  bool beyond = false;
  for (int b = 1; b <= nb; ++b) beyond = beyond || c.seg[b] == 1;
  if (!beyond) return;
  // The potentials of the guessed currents: each wound limb's MMF less
  // its winding's is its drop between its nodes.
  double u[kUmecBranches + 1] = {}, d[kUmecBranches + 1] = {};
  UmecMatrix& M = node_work;
  for (int w = 1; w <= n; ++w) {
    int a = 0, z = 0;
    UMEC_BRANCH_NODES(type, w, a, z);
    for (int m = 1; m <= n; ++m) M(w, m) = (a == m) - (a == -m) + (z == m) - (z == -m);
    d[w] = c.F(w) - 1000.0 * wk.cur(w) * wk.N(w);
  }
  if (!XFMR_INVERT(M, n, 1.0e-12)) return;
  for (int m = 1; m <= n; ++m)
    for (int w = 1; w <= n; ++w) u[m] += M(m, w) * d[w];

  NodeBalance& at = balance_at;
  node_balance(k, n, nb, type, c, u, at);
  for (int pass = 0; pass < kPointPasses; ++pass) {
    for (int m = 1; m <= n; ++m)
      for (int j = 1; j <= n; ++j) M(m, j) = at.J(m, j);
    if (!XFMR_INVERT(M, n, 0.0)) break;
    double g = 0.0;
    for (int m = 1; m <= n; ++m) {
      d[m] = 0.0;
      for (int j = 1; j <= n; ++j) d[m] -= M(m, j) * at.r[j];
      g += d[m] * at.r[m];
    }
    if (!(g < 0.0)) break;
    const double t = least_along(k, n, nb, type, c, u, d, at);
    for (int m = 1; m <= n; ++m) u[m] += t * d[m];
    if (t == 1.0 && same_pieces(nb, at, balance_trial)) break;
    node_balance(k, n, nb, type, c, u, at);
  }
  for (int w = 1; w <= n; ++w) wk.cur(w) = (c.F(w) - across(type, w, u)) / (1000.0 * wk.N(w));
  branch_pass(wk, k, n, nb, type, c);
}

}  // namespace

namespace {

// The companion and compensation of transformer k (n windings, nb
// branches, core type) linearised at the point c, whose branches are
// found, reached from the last solved instant by the winding voltages u:
// ilin holds the linear circuit's currents at c. While the saturation acts
// there (some branch beyond its curve's first point, the enable ramp
// ended) the windings are solved with the network as the companion of the
// circuit's incremental permeances at c (the slopes of the branches'
// segments), carrying the saturated circuit's currents at c moved by the
// companion for the voltages' departure from u; else as the linear
// circuit. On a piecewise-linear curve the step is then the trapezoidal
// rule's own wherever the solved point lies on the segments of c. The
// companion is renewed when `renew` (its segments changed) or the one in
// force is of the other kind; the matrix moves with it. The winding
// history is left to the caller, from the returned companion in force.
void linearise(StepWork& wk, int ss, int k, int n, int nb, int type, const CircuitPoint& c, bool renew) {
  bool saturated = false;
  for (int b = 1; b <= nb; ++b) saturated = saturated || c.seg[b] == 1;
  const bool active = saturated && XFMR_SATRAMP_DONE(k) == 1;
  bool linear = true;
  for (int m = 1; m <= n; ++m)
    for (int w = 1; w <= n; ++w) linear = linear && XFMR_GMAT(w, m, k) == XFMR_LMAT(w, m, k);
  if (!active) {
    for (int w = 1; w <= n; ++w) XFMR_ISAT(w, k) = 0.0;
    if (XFMR_BH_ON(k) == 1 && !linear) {
      for (int m = 1; m <= n; ++m)
        for (int w = 1; w <= n; ++w) wk.Ms(w, m) = XFMR_LMAT(w, m, k);
      XFMR_RELINEARISE(ss, k, wk.Ms);
    }
    return;
  }
  if (renew || linear) {
    MODEL_CHECK(UMEC_GAMMA(c.Pinc, wk.N, zero, zero, n, nb, wk.Ms, wk.vo, type), "XFMR_STEP",
                "Unrealisable Transformer Leakage Values");
    XFMR_RELINEARISE(ss, k, wk.Ms);
  }
  // The saturated circuit's currents at c, less the linear model's there:
  // the compensation current of each winding.
  MODEL_CHECK(UMEC_GAMMA(c.P, wk.N, zero, c.phi, n, nb, wk.Ms, wk.vo, type), "XFMR_STEP",
              "Unrealisable Transformer Leakage Values");
  for (int w = 1; w <= n; ++w) XFMR_ISAT(w, k) = XFMR_SATRAMP(k) * (wk.vo(w) - wk.ilin(w));
}

// The linear circuit's currents (ilin) at the fluxes that the winding
// voltages u reach from the fluxes phi of the last solved instant, whose
// voltages XFMR_SATW are: each limb's flux moved by the trapezoidal
// integral over the step.
void linear_currents(StepWork& wk, int k, int n, const UmecVector& phi) {
  const double dt = DELT;
  for (int w = 1; w <= n; ++w) wk.c1(w) = XFMR_SATW(w, k) + phi(w) * wk.N(w) * 2.0 / (1000.0 * dt);
  for (int w = 1; w <= n; ++w) {
    double s1 = 0.0, s2 = 0.0;
    for (int m = 1; m <= n; ++m) {
      s1 += XFMR_LMAT(w, m, k) * wk.c1(m);
      s2 += XFMR_LMAT(w, m, k) * wk.u(m);
    }
    wk.ilin(w) = s1 + s2;
  }
}

// The first call of a step closes the one before for transformer k (n
// windings), the winding voltages u of the instant reached at hand: a step
// of smooth solution adds to the count of those in a row, a rough one (a
// kink of the core's curve, an interval cut in two) ends it. After two
// smooth steps the winding voltages' change over the last is the curvature
// of the limb fluxes to carry on; a run from data starts the count at its
// first step, a run from a snapshot goes on with the snapshot's.
void smooth_steps(const StepWork& wk, int k, int n) {
  if (TIMEZERO) {
    XFMR_NSMOOTH(k) = 0;
    XFMR_ROUGH(k) = 1;
    XFMR_STEPOF(k) = ISTEP;
    for (int w = 1; w <= n; ++w) XFMR_DUSMOOTH(w, k) = 0.0;
    return;
  }
  if (XFMR_STEPOF(k) == ISTEP) return;
  XFMR_STEPOF(k) = ISTEP;
  XFMR_NSMOOTH(k) = XFMR_ROUGH(k) != 0 ? 0 : std::min(XFMR_NSMOOTH(k) + 1, 2);
  XFMR_ROUGH(k) = 0;
  if (XFMR_NSMOOTH(k) == 2)
    for (int w = 1; w <= n; ++w) XFMR_DUSMOOTH(w, k) = wk.u(w) - XFMR_SATW(w, k);
}

// The starting currents of the windings' history (XFMR_VOLD) for the point
// reached by the winding voltages u: with the compensation they carry the
// currents at that point, moved by the companion in force for the
// voltages' change from u.
void history_start(StepWork& wk, int n, int k) {
  for (int w = 1; w <= n; ++w) {
    double g = 0.0;
    for (int m = 1; m <= n; ++m) g += XFMR_GMAT(w, m, k) * wk.u(m);
    XFMR_VOLD(w) = wk.ilin(w) - 2.0 * g;
  }
}

}  // namespace

void XFMR_STEP(int ss, int k) {
  if (XFMR_SATFLAG(k) != 1) return;
  StepWork& wk = step_work;
  const int n = XFMR_NWDG(k), nb = XFMR_SATI2(k), type = XFMR_SATI3(k);
  const double dt = DELT;
  for (int b = 1; b <= nb; ++b) XFMR_SATV_OLD(b, k) = XFMR_SATV(b, k);

  for (int w = 1; w <= n; ++w) {
    const int a = XFMR_NODE1(w, k), b = XFMR_NODE2(w, k);
    wk.N(w) = XFMR_WDAT1(w, k);
    XFMR_ISAT_OLD(w, k) = XFMR_ISAT(w, k);
    wk.u(w) = (a != 0 ? VNODE(a, ss) : 0.0) - (b != 0 ? VNODE(b, ss) : 0.0);
    wk.cur(w) = XFMR_ISAT(w, k) + XFMR_IW(w, k);
  }
  smooth_steps(wk, k, n);
  // Limb fluxes by the trapezoidal integral of the winding voltages (kV to
  // V: fluxes in volt-seconds per turn value) at the last solved instant,
  // and where the voltages would take them if they held for the step.
  for (int w = 1; w <= n; ++w) {
    wk.now.phi(w) = XFMR_SATV(w, k) + (XFMR_SATW(w, k) + wk.u(w)) * 1000.0 * dt / (2.0 * wk.N(w));
    wk.ahead.phi(w) = wk.now.phi(w) + wk.u(w) * 1000.0 * dt / wk.N(w);
  }
  branch_pass(wk, k, n, nb, type, wk.now);
  branch_pass(wk, k, n, nb, type, wk.ahead);
  // The predicted point's branches carry the currents of the point
  // itself, not those of the last instant: a companion linearised where
  // the yoke's flux lags the windings' currents by a step feeds an
  // alternation that grows after each kink.
  consistent_point(wk, k, n, nb, type, wk.ahead);
  // The instant reached becomes the one the step starts from.
  for (int w = 1; w <= n; ++w) {
    XFMR_SATW_OLD(w, k) = XFMR_SATW(w, k);
    XFMR_SATW(w, k) = XFMR_ULIN(w, k) = wk.u(w);
  }
  for (int b = 1; b <= nb; ++b) XFMR_SATV(b, k) = wk.now.phi(b);

  // The linear model's currents at the predicted flux, with the history of
  // the unsaturated core and from the voltages alone, through the set-up's
  // companion of the linear circuit (LMAT).
  linear_currents(wk, k, n, wk.now.phi);

  // The step is linearised about the predicted point. The companion in
  // force changes, and the matrix with it, when a branch's predicted
  // segment changes or the saturation comes or goes.
  bool moved = false;
  for (int b = 1; b <= nb; ++b) moved = moved || XFMR_SEG(b, k) != wk.ahead.segment[b];
  // A change of segment is a kink of the characteristic: the step's end
  // is solved again with every state held, which damps the trapezoidal
  // rule's alternation it starts.
  if (moved) {
    if (REMCHAT(ss)) XFMR_KINKSTEP(k) = ISTEP;
    XFMR_ROUGH(k) = 1;
  }
  // Renewed also at a run's first step: a run from a snapshot written by an
  // earlier form of this model holds the linear companion.
  linearise(wk, ss, k, n, nb, type, wk.ahead, moved || FIRSTSTEP);
  if (XFMR_BH_ON(k) == 1) history_start(wk, n, k);

  for (int b = 1; b <= nb; ++b) XFMR_SEG(b, k) = wk.ahead.segment[b];
}

namespace {

// The circuit of transformer k at the winding voltages x of the step's
// end, its winding currents first guessed as i: the limb fluxes by the
// trapezoidal integral from the step's start, the branches consistent
// with the currents beyond the curve's first point, unless `guess_only`.
void point_at(StepWork& wk, int k, int n, int nb, int type, const double* x, const double* i, CircuitPoint& c,
              bool guess_only = false) {
  const double dt = DELT;
  for (int w = 1; w <= n; ++w) {
    wk.N(w) = XFMR_WDAT1(w, k);
    c.phi(w) = XFMR_SATV(w, k) + (XFMR_SATW(w, k) + x[w]) * 1000.0 * dt / (2.0 * wk.N(w));
    wk.cur(w) = i[w];
  }
  branch_pass(wk, k, n, nb, type, c);
  if (!guess_only) consistent_point(wk, k, n, nb, type, c);
}

// Whether every branch of c lies on the segment transformer k's companion
// stands on.
bool on_segments(int k, int nb, const CircuitPoint& c) {
  for (int b = 1; b <= nb; ++b)
    if (XFMR_SEG(b, k) != c.segment[b]) return false;
  return true;
}

// Halvings of the way to the first change of segment: to 1e-12 of it.
constexpr int kPathHalvings = 40;

}  // namespace

bool XFMR_SETTLE(int ss, bool relinearise) {
  if (NXFMR_SS(ss) == 0 || NXFMR <= 0) return false;
  bool moved = false;
  FOR_SUBSYSTEM_XFMRS(ss, "XFMR_SETTLE", [&](int k) {
    if (XFMR_SATFLAG(k) != 1 || XFMR_BH_ON(k) != 1) return;
    StepWork& wk = settle_work;
    const int n = XFMR_NWDG(k), nb = XFMR_SATI2(k), type = XFMR_SATI3(k);
    // The winding voltages and currents solved for (xs, is) and those of
    // the point the companion stands on (xc, ic), which it carries at
    // that point's voltages.
    double xs[kUmecBranches + 1], xc[kUmecBranches + 1], is[kUmecBranches + 1], ic[kUmecBranches + 1];
    for (int w = 1; w <= n; ++w) {
      const int a = XFMR_NODE1(w, k), b = XFMR_NODE2(w, k);
      xs[w] = (a != 0 ? VSOL(a) : 0.0) - (b != 0 ? VSOL(b) : 0.0);
      xc[w] = XFMR_ULIN(w, k);
    }
    for (int w = 1; w <= n; ++w) {
      double gs = 0.0, gc = 0.0;
      for (int m = 1; m <= n; ++m) {
        gs += XFMR_GMAT(w, m, k) * xs[m];
        gc += XFMR_GMAT(w, m, k) * xc[m];
      }
      is[w] = gs + XFMR_IHIST(w, k) + XFMR_ISAT(w, k);
      ic[w] = gc + XFMR_IHIST(w, k) + XFMR_ISAT(w, k);
    }
    // Where the branches the companion's own currents give the point
    // solved for lie on its segments, those currents are the circuit's
    // there (the companion is exact on them): settled, without the
    // circuit's passes.
    point_at(wk, k, n, nb, type, xs, is, wk.ahead, true);
    if (on_segments(k, nb, wk.ahead)) return;
    point_at(wk, k, n, nb, type, xs, is, wk.ahead);
    if (on_segments(k, nb, wk.ahead)) return;
    moved = true;
    if (!relinearise) return;
    // Linearised again where the straight way from the companion's point
    // to the one solved for first leaves its segments, and on the
    // segments beyond: each such step is exact up to the next change, so
    // the passes reach the trapezoidal rule's solution without hopping
    // between two segments about a corner, as a companion linearised at
    // the point solved for did on a steep last segment.
    double x[kUmecBranches + 1], i[kUmecBranches + 1];
    auto at = [&](double f) {
      for (int w = 1; w <= n; ++w) {
        x[w] = xc[w] + f * (xs[w] - xc[w]);
        i[w] = ic[w] + f * (is[w] - ic[w]);
      }
    };
    double lo = 0.0, hi = 1.0;
    for (int h = 0; h < kPathHalvings; ++h) {
      const double mid = 0.5 * (lo + hi);
      at(mid);
      point_at(wk, k, n, nb, type, x, i, wk.between);
      (on_segments(k, nb, wk.between) ? lo : hi) = mid;
    }
    at(hi);
    point_at(wk, k, n, nb, type, x, i, wk.ahead);
    double before[kUmecBranches + 1];
    for (int w = 1; w <= n; ++w) {
      before[w] = XFMR_IHIST(w, k) + XFMR_ISAT(w, k);
      wk.u(w) = XFMR_ULIN(w, k) = x[w];
      wk.now.phi(w) = XFMR_SATV(w, k);
    }
    linear_currents(wk, k, n, wk.now.phi);
    linearise(wk, ss, k, n, nb, type, wk.ahead, true);
    history_start(wk, n, k);
    // The winding history of the companion about that point, and the
    // node histories moved with it.
    for (int w = 1; w <= n; ++w) {
      double h = 0.0;
      for (int m = 1; m <= n; ++m) h += XFMR_GMAT(w, m, k) * wk.u(m) + XFMR_HMAT(w, m, k) * XFMR_VOLD(m);
      XFMR_IHIST(w, k) = h;
      const double d = h + XFMR_ISAT(w, k) - before[w];
      const int a = XFMR_NODE1(w, k), b = XFMR_NODE2(w, k);
      if (a != 0) HISTNODE(a, ss) += d;
      if (b != 0) HISTNODE(b, ss) -= d;
    }
    for (int b = 1; b <= nb; ++b) XFMR_SEG(b, k) = wk.ahead.segment[b];
    // A kink the prediction missed: held as one it saw (the alternation
    // it starts otherwise stays, some 2.6 % of the source's peak in a
    // sample).
    if (REMCHAT(ss)) XFMR_KINKSTEP(k) = ISTEP;
    XFMR_ROUGH(k) = 1;
  });
  return moved;
}

void XFMR_HALVED(int ss) {
  // The two linear interpolations of a cut interval, to its half and back
  // to the step's end, each miss an eighth of the step squared times the
  // curvature of what they carry, always the same way near a flux peak.
  // Summed over the dozen kinks a cycle of an inrush crosses, the limb
  // fluxes' share drains its offset like a loss; the fluxes at the half are
  // moved by the whole of it, which the solution from there carries to the
  // step's end. Their curvature is the one of the last smooth step: within
  // a run of kinks the voltages' changes are the kinks' jumps.
  FOR_SUBSYSTEM_XFMRS(ss, "XFMR_HALVED", [](int k) {
    if (XFMR_SATFLAG(k) != 1 || XFMR_BH_ON(k) != 1) return;
    XFMR_ROUGH(k) = 1;
    const double dt = DELT;
    for (int w = 1; w <= XFMR_NWDG(k); ++w)
      XFMR_SATV(w, k) -= XFMR_DUSMOOTH(w, k) * 1000.0 * dt / (4.0 * XFMR_WDAT1(w, k));
  });
}

void XFMR_RELINEARISE(int ss, int k, const UmecMatrix& M) {
  const int n = XFMR_NWDG(k);
  for (int w = 1; w <= n; ++w)
    for (int m = 1; m <= n; ++m) {
      const double dg = M(w, m) - XFMR_GMAT(w, m, k);
      if (dg == 0.0) continue;
      MODEL_PORT_G(ss, XFMR_NODE1(w, k), XFMR_NODE2(w, k), XFMR_NODE1(m, k), XFMR_NODE2(m, k), dg, true);
      XFMR_GMAT(w, m, k) = M(w, m);
    }
}

void XFMR_UMEC_STOR(int k) {
  const int s = TAKE_STOR(kStoredBranches);
  const int nb = XFMR_SATI2(k) < kStoredBranches ? XFMR_SATI2(k) : kStoredBranches;
  for (int b = 1; b <= nb; ++b) STOR(s + b - 1) = XFMR_SATV(b, k);
}
