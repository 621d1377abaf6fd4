#include "models/machines/induction_machine_equations.h"

#include <cmath>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "models/control/instrument_helpers.h"
#include "models/machines/park_transform.h"

int INDUCMC_BLOCK = 0;
int INDUCMC_RTC = 1;

namespace {

constexpr char kName[] = "INDUCMC";
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kSqrt3 = 1.732050807568877;
constexpr double kThird = 0.333333333333333;
constexpr double kInvSqrt2 = 0.707106781186548;
// Three periods of the base frequency, in radians: the stator current is
// ramped in over them so that a start from rest does not kick the network.
constexpr double kRampAngle = 18.84955592153876;

inline double& S(int k) { return STOR(INDUCMC_BLOCK + k); }

// The factor of a curve of ten (x, y) pairs c[0], c[1], ..; bad is set
// when the time-zero check finds it unusable.
double curve_factor(const double* c, double x, bool& bad) {
  int np = 0;
  while (np < 10 && !(c[2 * np] < -1.0e-20)) ++np;
  auto xp = [c](int k) { return c[2 * k - 2]; };
  auto yp = [c](int k) { return c[2 * k - 1]; };
  bad = false;
  if (TIMEZERO) {
    bad = std::fabs(yp(1)) > 1.0e-20 || std::fabs(xp(1)) > 1.0e-20;
    for (int k = 2; k <= np && !bad; ++k) bad = xp(k) - xp(k - 1) < 1.0e-20 || yp(k) - yp(k - 1) < 1.0e-20;
    if (bad) return 1.0;
  }
  if (np < 3 || !(x > xp(2))) return 1.0;
  const double s1 = (yp(2) - yp(1)) / (xp(2) - xp(1));
  auto slope = [&](int k) { return (yp(k + 1) - yp(k)) / (xp(k + 1) - xp(k)); };
  for (int k = 2; k <= np - 1; ++k)
    if (x <= xp(k + 1)) return (yp(k) + slope(k) * (x - xp(k))) / (x * s1);
  // Beyond the last point the last segment is extended.
  return (yp(np - 1) + (x - xp(np - 1)) * slope(np - 1)) / (x * s1);
}

// Three rows of the forward transform of the phase values at angle th.
void to_dq0(const double (&abc)[3], double th, double (&dq0)[3]) {
  double v[3] = {abc[0], abc[1], abc[2]};
  int fwd = 1;
  PARK_XFORM(v, dq0, th, fwd);
}

}  // namespace

int INDUCMC_MUTUAL(int p, int q) { return p == 4 && q == 5 ? 12 : 2 * p + q; }

void INDUCMC_LMAT(const double (&X)[12], double wb, InducMat& L, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) L[i - 1][j - 1] = X[0] / wb;
  for (int i = 1; i <= n; ++i) L[i - 1][i - 1] += X[i] / wb;
  for (int p = 2; p <= n; ++p)
    for (int q = p + 1; q <= n; ++q) {
      const double e = X[INDUCMC_MUTUAL(p, q) - 1] / wb;
      L[p - 1][q - 1] += e;
      L[p - 1][p - 1] += e;
      L[q - 1][q - 1] += e;
    }
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) L[j - 1][i - 1] = L[i - 1][j - 1];
}

void INDUCMC_INV(const InducMat& A, InducMat& B, int n) {
  double W[5][10];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      W[i][j] = A[i][j];
      W[i][n + j] = i == j ? 1.0 : 0.0;
    }
  const int m = 2 * n;
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(W[i][i]) > 1.0e-20)) {
      // Only a positive candidate is taken: the inductance matrix has a
      // positive diagonal, so a negative one means the data are wrong.
      int r = i + 1;
      while (r < n && !(W[r][i] > 1.0e-20)) ++r;
      MODEL_CHECK(r < n, kName, "Unable to find the inverse of the matrix");
      for (int c = i; c < m; ++c) {
        const double t = W[i][c];
        W[i][c] = W[r][c];
        W[r][c] = t;
      }
    }
    const double p = 1.0 / W[i][i];
    for (int c = i + 1; c < m; ++c)
      if (std::fabs(W[i][c]) > 1.0e-20) W[i][c] *= p;
    for (int k = 0; k < n; ++k) {
      if (k == i) continue;
      const double f = W[k][i];
      for (int c = i + 1; c < m; ++c) W[k][c] -= f * W[i][c];
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) B[i][j] = W[i][n + j];
}

void INDUCMC_MATSTO(InducMat& M, int offset, int flag, int n) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double& s = S(offset + (i - 1) * n + j);
      if (flag <= 0)
        M[i - 1][j - 1] = s;
      else
        s = M[i - 1][j - 1];
    }
}

void INDUCMC_INTEG(const double (&R)[5], double Xz, const InducMat& G, double (&psid)[5], double (&psiq)[5],
                   double& psi0, const double (&ed)[5], const double (&eq)[5], double e0, double wnew,
                   const double (&vnext)[3], double wb, double alpha, double beta, int n) {
  const double dt = DELT;
  double pd[5], pq[5], ded[5], deq[5];
  for (int k = 0; k < n; ++k) {
    pd[k] = psid[k] + dt * ed[k];
    pq[k] = psiq[k] + dt * eq[k];
  }
  for (int k = 0; k < n; ++k) {
    double id = 0.0, iq = 0.0;
    for (int j = 0; j < n; ++j) {
      id += G[k][j] * pd[j];
      iq += G[k][j] * pq[j];
    }
    ded[k] = -R[k] * id;
    deq[k] = -R[k] * iq;
  }
  ded[0] = vnext[0] + ded[0] - wb * wnew * pq[0];
  ded[1] += alpha;
  deq[0] = vnext[1] + wb * wnew * pd[0] + deq[0];
  deq[1] += beta;
  for (int k = 0; k < n; ++k) {
    psid[k] += 0.5 * (ed[k] + ded[k]) * dt;
    psiq[k] += 0.5 * (eq[k] + deq[k]) * dt;
  }
  psi0 += 0.5 * dt * (e0 + vnext[2] - R[0] * wb * (psi0 + e0 * dt) / Xz);
}

void INDUCMC_SATCHK(double x, double& K, int selector) {
  bool bad = false;
  K = curve_factor(&S(selector == 1 ? 86 : 110), x, bad);
  if (bad) {
    ffmt::console("ERROR in saturation data");
    ffmt::console("First point need to be 0,0 and Second point");
    ffmt::console("should be in the unsaturated region");
    ffmt::console("Points should be entered in ascending order.");
    ERRSTOP(kName, stopkind::GENERAL);
  }
}

void INDUCMC_SATCHK2(double x, double& K, int offset) {
  bool bad = false;
  K = curve_factor(&RTCF(INDUCMC_RTC + offset), x, bad);
  MODEL_CHECK(!bad, kName, "ERROR in saturation data");
}

bool INDUCMC_FACTORS_MOVED(double km, double kmOld, double kl, double klOld) {
  return std::fabs(km - kmOld) > 1.0e-6 || std::fabs(kl - klOld) >= 1.0e-6;
}

double INDUCMC_XSUB(const double (&X)[12], int n) {
  // The rotor circuits eliminated from the reactance matrix one by one
  // leave the stator's reactance with them short-circuited. Each circuit
  // taken in parallel with its own leakage and the mutual leakages it
  // shares gave another value where two cages share one (6 % below it for
  // leakages of 0.06 and 0.15 pu sharing 0.02), and the stator's companion
  // conductance that far from the machine's own response put its current
  // off in phase by a share of the step's angle: first order in the step.
  InducMat L;
  INDUCMC_LMAT(X, 1.0, L, n);
  for (int k = n - 1; k >= 1; --k) {
    const double p = L[k][k];
    // Data without a positive rotor reactance stop where the matrix is
    // inverted.
    if (!(p > 0.0)) break;
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) L[i][j] -= L[i][k] * L[k][j] / p;
  }
  return L[0][0];
}

void INDUCMC_SEQUENCE(InducForm form, const InducSlots& sl, const double* Rc, const double* Xc, double wb, double J,
                      double D, int n, const InducInputs& in, InducOutputs& out) {
  const double dt = DELT;
  // The working copy: saturation scales it, never the constants.
  double R[5], X[12];
  for (int k = 0; k < 5; ++k) R[k] = Rc[k];
  for (int k = 0; k < 12; ++k) X[k] = Xc[k];
  const int o = sl.state;
  double psid[5], psiq[5], id[5], iq[5], ed[5], eq[5];
  for (int k = 0; k < n; ++k) {
    psid[k] = S(o + 1 + k);
    psiq[k] = S(o + 6 + k);
    id[k] = S(o + 12 + k);
    iq[k] = S(o + 17 + k);
  }
  double psi0 = S(o + 11), i0 = S(o + 22);
  const double w = S(o + 23);
  double th = S(o + 24);
  InducMat G;
  INDUCMC_MATSTO(G, o + 35, -1, n);

  // Speed: the swing equation on the torque of the last step, or the
  // speed imposed.
  double wnew = in.speed;
  if (in.mode == 0) {
    if (!(J > 0.0)) {
      ffmt::console("ERROR: Unrealistic inertia in Induction Machine");
      ERRSTOP(kName, stopkind::GENERAL);
    }
    const double aold = S(sl.acc);
    const double anew = (S(sl.te) - in.tm - D * w) / J;
    S(sl.acc) = anew;
    wnew = w + 0.5 * (aold + anew) * dt;
  }
  // Angle, wrapped once each way.
  const double dth = 0.5 * (w + wnew) * wb * dt;
  th += dth;
  if (th >= kTwoPi) th -= kTwoPi;
  if (th <= -kTwoPi) th += kTwoPi;
  S(o + 23) = wnew;
  S(o + 24) = th;
  double vdq0[3];
  to_dq0(in.v, th, vdq0);
  for (int k = 0; k < 3; ++k) S(sl.vdq0 + k) = vdq0[k];
  // The last step held its start voltage to its end, while the network took
  // the machine's current there as gone on by the companion conductance
  // times the voltage's change: the stator flux takes that change now, the
  // rotor fluxes held, so that the machine goes on from the current the
  // network was solved with. Without it the machine lags its terminals by
  // half a step, an error of the first order in the step that stays in the
  // steady state. The zero sequence's flux takes it too where the network
  // took the zero sequence at its own conductance (in.zero_taken): its
  // inductance is the stator leakage alone, near half the one the
  // conductance stands for, and taking the change the network solved at
  // that conductance would make the step unstable where little else holds
  // the terminals. Nothing is taken after a step that ended on no voltage
  // at all, as at time zero.
  const bool ended = S(sl.vend) != 0.0 || S(sl.vend + 1) != 0.0 || S(sl.vend + 2) != 0.0;
  if (ended) {
    const double f = in.gs / G[0][0];
    const double dd = f * (vdq0[0] - S(sl.vend)), dq = f * (vdq0[1] - S(sl.vend + 1));
    psid[0] += dd;
    psiq[0] += dq;
    if (in.zero_taken) psi0 += f * (vdq0[2] - S(sl.vend + 2));
    for (int k = 0; k < n; ++k) {
      id[k] += G[k][0] * dd;
      iq[k] += G[k][0] * dq;
    }
  }
  // Rotor voltages, their zero sequence removed.
  const double vm = (in.vr[0] + in.vr[1] + in.vr[2]) / 3.0;
  const double vra = in.vr[0] - vm, vrb = in.vr[1] - vm, vrc = in.vr[2] - vm;
  const double alpha = (2.0 * vra - vrb - vrc) * kThird;
  const double beta = (vrc - vrb) * kInvSqrt3;
  S(sl.alpha) = alpha;
  S(sl.beta) = beta;
  // Derivatives at the start of the step.
  for (int k = 0; k < n; ++k) ed[k] = -R[k] * id[k];
  ed[0] = vdq0[0] + ed[0] - wb * w * psiq[0];
  ed[1] += alpha;
  for (int k = 1; k < n; ++k)
    if (ed[k] > 1.0e10) {
      if (form == InducForm::NODE) {
        ffmt::console("Integration Error:");
        ffmt::console("The values of winding parameters are: ", "  R - too large, L - too small.");
        ERRSTOP(kName, stopkind::GENERAL);
      }
      MODEL_CHECK(false, kName, "Integration Error");
    }
  for (int k = 0; k < n; ++k) eq[k] = -R[k] * iq[k];
  eq[0] = vdq0[1] + wb * w * psid[0] + eq[0];
  eq[1] += beta;
  const double e0 = vdq0[2] - R[0] * i0;
  // The zero-sequence circuit is the stator leakage alone, so it
  // saturates with it: its reactance carries the leakage factor that the
  // inverse carries, the one of the last update (none before the first,
  // whose inverse is unsaturated).
  double xz = X[1] * (S(sl.kl) > 0.0 ? S(sl.kl) : 1.0);
  // The flux linkages to the end of the step, on the voltages turned on
  // by the step's rotation.
  double vnext[3], thn = th + dth;
  to_dq0(in.v, thn, vnext);
  INDUCMC_INTEG(R, xz, G, psid, psiq, psi0, ed, eq, e0, wnew, vnext, wb, alpha, beta, n);
  for (int k = 0; k < 3; ++k) S(sl.vend + k) = vnext[k];

  // Saturation on the currents of the last step, ramped in at start.
  const double tr = kRampAngle / wb;
  const double r = TIME < tr ? TIME / tr : 1.0;
  double sd = 0.0, sq = 0.0;
  for (int k = 0; k < n; ++k) {
    sd += id[k];
    sq += iq[k];
  }
  const double xm = r * kInvSqrt2 * std::sqrt(sd * sd + sq * sq);
  const double xl = r * (i0 + kInvSqrt2 * std::sqrt(id[0] * id[0] + iq[0] * iq[0]));
  double km = 1.0, kl = 1.0;
  if (form == InducForm::NODE) {
    INDUCMC_SATCHK(xm, km, 1);
    INDUCMC_SATCHK(xl, kl, 2);
  } else {
    INDUCMC_SATCHK2(xm, km, 23);
    INDUCMC_SATCHK2(xl, kl, 43);
  }
  if (INDUCMC_FACTORS_MOVED(km, S(sl.km), kl, S(sl.kl))) {
    S(sl.km) = km;
    S(sl.kl) = kl;
    X[0] *= km;
    X[1] *= kl;
    xz = X[1];
    InducMat L;
    INDUCMC_LMAT(X, wb, L, n);
    INDUCMC_INV(L, G, n);
    INDUCMC_MATSTO(G, o + 35, 1, n);
  }
  for (int k = 0; k < n; ++k) {
    double a = 0.0, b = 0.0;
    for (int j = 0; j < n; ++j) {
      a += G[k][j] * psid[j];
      b += G[k][j] * psiq[j];
    }
    id[k] = a;
    iq[k] = b;
  }
  i0 = wb * psi0 / xz;
  // Stator phase currents, back from the frame of the step's end that the
  // fluxes were taken to (from the one of its start they stood a step of
  // the rotor's angle behind).
  {
    double dq0[3] = {id[0], iq[0], i0};
    int inv = -1;
    PARK_XFORM(out.i, dq0, thn, inv);
  }
  // The state for the next step: the derivatives are those of its start.
  for (int k = 0; k < n; ++k) {
    S(o + 1 + k) = psid[k];
    S(o + 6 + k) = psiq[k];
    S(o + 12 + k) = id[k];
    S(o + 17 + k) = iq[k];
    S(o + 25 + k) = ed[k];
    S(o + 30 + k) = eq[k];
  }
  S(o + 11) = psi0;
  S(o + 22) = i0;
  S(o + 35) = e0;
  // Rotor phase currents of the first rotor circuit.
  out.ir[0] = id[1];
  out.ir[1] = 0.5 * (-id[1] - kSqrt3 * iq[1]);
  out.ir[2] = 0.5 * (-id[1] + kSqrt3 * iq[1]);
  out.i0 = i0;
  out.ramp = r;
  out.y0 = wb * in.gs / (G[0][0] * xz);
  // The torque, and the torque that holds an imposed speed.
  const double te = 0.5 * wb * (id[0] * psiq[0] - iq[0] * psid[0]);
  S(sl.te) = te;
  S(sl.tmout) = in.mode == 1 ? te - J * (wnew - w) / dt - D * wnew : in.tm;
  S(sl.wcopy) = wnew;
}
