#include "models/transformers/saturation_step.h"

#include <cmath>
#include <cstdlib>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_step.h"
#include "models/transformers/umec_circuit.h"

namespace {

// Work values of one step of one transformer, by winding or core branch.
UmecVector v({kUmecBranches}), cur({kUmecBranches}), phi({kUmecBranches}), F({kUmecBranches}),
    P({kUmecBranches}), N({kUmecBranches}), u({kUmecBranches}), c1({kUmecBranches}), c2({kUmecBranches}),
    c3({kUmecBranches}), vo({kUmecBranches});
int seg[kUmecBranches + 1];
UmecMatrix Ms({kUmecBranches, kUmecBranches});

// The most core branches XFMR_UMEC_STOR keeps slots for.
constexpr int kStoredBranches = 19;

// The segment (i-1, i) of the curve of k in which x lies, x compared with
// the points' values `at` (flux or current), the last segment extended
// beyond the curve's end; the slope and the other value at x.
struct Segment {
  double slope, y;
};
Segment on_segment(const Array<double, 2>& at, const Array<double, 2>& other, int k, double x, bool by_flux) {
  int i = 2;
  while (!(x < at(i, k)) && i < kBhPoints && at(i + 1, k) > 0.0) ++i;
  const Array<double, 2>& flux = by_flux ? at : other;
  const Array<double, 2>& curr = by_flux ? other : at;
  const double slope = (flux(i, k) - flux(i - 1, k)) / (curr(i, k) - curr(i - 1, k));
  return {slope, by_flux ? curr(i - 1, k) + (x - flux(i - 1, k)) / slope : flux(i - 1, k) + (x - curr(i - 1, k)) * slope};
}

}  // namespace

void BH_MMF_LOOKUP(int k, double phi, double& F, int& s, double A, double l, double& P) {
  if (XFMR_BH_ON(k) != 1) {
    s = 0;
    P = XFMR_BH_SLOPE0(k) * A / l;
    F = phi / P;
    return;
  }
  const double b = std::fabs(phi / A);
  double slope = 0.0, h = 0.0;
  if (b < XFMR_BH_FLUX(1, k) || XFMR_BH_FLUX(2, k) <= 0.0) {
    s = 0;
    slope = XFMR_BH_FLUX(1, k) / XFMR_BH_CURR(1, k);
    h = b / slope;
  } else {
    // A density on a point lies on the segment above it.
    s = 1;
    const Segment g = on_segment(XFMR_BH_FLUX, XFMR_BH_CURR, k, b, true);
    slope = g.slope;
    h = g.y;
  }
  F = l * h;
  if (phi / A <= 0.0) F = -F;
  P = F != 0.0 ? phi / F : A * slope / l;
}

void BH_FLUX_LOOKUP(int k, double F, double& phi, int& s, double A, double l, double& P) {
  if (XFMR_BH_ON(k) != 1) {
    s = 0;
    P = XFMR_BH_SLOPE0(k) * A / l;
    phi = P * F;
    return;
  }
  const double h = std::fabs(F / l);
  double slope = 0.0, b = 0.0;
  if (h < XFMR_BH_CURR(1, k) || XFMR_BH_CURR(2, k) <= 0.0) {
    s = 0;
    slope = XFMR_BH_FLUX(1, k) / XFMR_BH_CURR(1, k);
    b = h * slope;
  } else {
    s = 1;
    const Segment g = on_segment(XFMR_BH_CURR, XFMR_BH_FLUX, k, h, false);
    slope = g.slope;
    b = g.y;
  }
  phi = A * b;
  if (F / l <= 0.0) phi = -phi;
  P = F != 0.0 ? phi / F : A * slope / l;
}

void XFMR_STEP(int ss, int k) {
  if (XFMR_SATFLAG(k) != 1) return;
  const int n = XFMR_NWDG(k), nb = XFMR_SATI2(k), type = XFMR_SATI3(k);
  const double dt = DELT;
  for (int b = 1; b <= nb; ++b) {
    phi(b) = F(b) = P(b) = 0.0;
    seg[b] = 0;
    XFMR_SATV_OLD(b, k) = XFMR_SATV(b, k);
  }

  for (int w = 1; w <= n; ++w) {
    const int a = XFMR_NODE1(w, k), b = XFMR_NODE2(w, k);
    N(w) = XFMR_WDAT1(w, k);
    XFMR_ISAT_OLD(w, k) = XFMR_ISAT(w, k);
    v(w) = (a != 0 ? VNODE(a, ss) : 0.0) - (b != 0 ? VNODE(b, ss) : 0.0);
    cur(w) = XFMR_ISAT(w, k) + XFMR_IW(w, k);
    P(n + w) = XFMR_WDAT2(w, k);
  }
  // Limb fluxes by the trapezoidal integral of the winding voltages (kV to
  // V: fluxes in volt-seconds per turn value), their MMFs from the curve;
  // each leakage path carries what the winding's MMF leaves over.
  for (int w = 1; w <= n; ++w) {
    phi(w) = XFMR_SATV(w, k) + (XFMR_SATW(w, k) + v(w)) * 1000.0 * dt / (2.0 * N(w));
    BH_MMF_LOOKUP(k, phi(w), F(w), seg[w], XFMR_SATP1(k), XFMR_SATP2(k), P(w));
    seg[n + w] = 0;
    phi(n + w) = P(n + w) * (1000.0 * cur(w) * N(w) - F(w));
  }

  // The core branches beyond the leakage paths.
  const double ay = XFMR_SATP3(k), ly = XFMR_SATP4(k), air = XFMR_SATP7(k);
  auto theta = [&](int p) { return 1000.0 * (cur(2 * p - 1) * N(2 * p - 1) + cur(2 * p) * N(2 * p)); };
  auto yoke_by_flux = [&](int b) { BH_MMF_LOOKUP(k, phi(b), F(b), seg[b], ay, ly, P(b)); };
  switch (type) {
    case 0:
      phi(13) = phi(1) - phi(7);
      phi(14) = phi(3) - phi(9);
      phi(15) = phi(5) - phi(11);
      for (int b = 13; b <= 15; ++b) yoke_by_flux(b);
      break;
    case 1:
      P(15) = P(16) = P(17) = air;
      phi(15) = P(15) * (theta(1) - F(1) - F(2));
      phi(16) = P(16) * (theta(2) - F(3) - F(4));
      phi(17) = P(17) * (theta(3) - F(5) - F(6));
      phi(13) = phi(1) - phi(7) - phi(15);
      phi(14) = phi(5) - phi(11) - phi(17);
      yoke_by_flux(13);
      yoke_by_flux(14);
      break;
    case 2: {
      const double lw = XFMR_SATP2(k), ao = XFMR_SATP5(k), lo = XFMR_SATP6(k);
      F(15) = theta(1) - lw * (F(1) + F(2));
      F(17) = theta(3) - lw * (F(5) + F(6));
      BH_FLUX_LOOKUP(k, F(15), phi(15), seg[15], ao, lo, P(15));
      BH_FLUX_LOOKUP(k, F(17), phi(17), seg[17], ao, lo, P(17));
      F(16) = theta(2) - lw * (F(3) + F(4));
      F(13) = F(15) - F(16);
      F(14) = F(17) - F(16);
      BH_FLUX_LOOKUP(k, F(13), phi(13), seg[13], ay, ly, P(13));
      BH_FLUX_LOOKUP(k, F(14), phi(14), seg[14], ay, ly, P(14));
      phi(16) = phi(13) + phi(14) + phi(3) - phi(9);
      phi(18) = phi(1) - phi(7) - phi(13) - phi(15);
      phi(19) = phi(5) - phi(11) - phi(14) - phi(17);
      P(16) = P(18) = P(19) = air;
      break;
    }
    default:  // types 3 to 5: the one yoke closes the first limb's loop
      phi(nb) = phi(1) - phi(n + 1);
      yoke_by_flux(nb);
      break;
  }

  // The linear companion model's currents: with the history of the
  // unsaturated core (c1) and from the voltages alone (c2).
  for (int w = 1; w <= n; ++w) u(w) = v(w) + phi(w) * N(w) * 2.0 / (1000.0 * dt);
  for (int w = 1; w <= n; ++w) {
    double s1 = 0.0, s2 = 0.0;
    for (int m = 1; m <= n; ++m) {
      s1 += XFMR_GMAT(w, m, k) * u(m);
      s2 += XFMR_GMAT(w, m, k) * v(m);
    }
    c1(w) = s1;
    c2(w) = s2;
  }

  bool saturated = false, changed = false;
  for (int b = 1; b <= nb; ++b) {
    saturated = saturated || seg[b] == 1;
    changed = changed || std::abs(XFMR_SEG(b, k) - seg[b]) == 1;
  }
  // A branch that moved to another segment asks for a new factorisation.
  if (changed) RETRI(ss) = true;

  if (!saturated || XFMR_SATRAMP_DONE(k) != 1) {
    for (int w = 1; w <= n; ++w) XFMR_ISAT(w, k) = 0.0;
  } else {
    // The saturated circuit's currents less the linear model's: the
    // compensation current of each winding.
    MODEL_CHECK(UMEC_GAMMA(P, N, v, phi, n, nb, Ms, vo, type), "XFMR_STEP", "Unrealisable Transformer Leakage Values");
    for (int w = 1; w <= n; ++w) {
      double s = 0.0;
      for (int m = 1; m <= n; ++m) s += Ms(w, m) * v(m);
      c3(w) = s;
    }
    for (int w = 1; w <= n; ++w) XFMR_ISAT(w, k) = XFMR_SATRAMP(k) * (vo(w) + c3(w) - c2(w) - c1(w));
  }

  for (int w = 1; w <= n; ++w) {
    XFMR_SATW(w, k) = v(w);
    XFMR_SATV(w, k) = phi(w);
    XFMR_SATV(n + w, k) = phi(n + w);
  }
  for (int b = 2 * n + 1; b <= nb; ++b) XFMR_SATV(b, k) = phi(b);
  for (int b = 1; b <= nb; ++b) XFMR_SEG(b, k) = seg[b];
}

void XFMR_UMEC_STOR(int k) {
  const int s = TAKE_STOR(kStoredBranches);
  const int nb = XFMR_SATI2(k) < kStoredBranches ? XFMR_SATI2(k) : kStoredBranches;
  for (int b = 1; b <= nb; ++b) STOR(s + b - 1) = XFMR_SATV(b, k);
}
