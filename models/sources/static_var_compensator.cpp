#include "models/sources/static_var_compensator.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dense_matrix.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/variable_branches.h"
#include "models/control/instrument_helpers.h"
#include "models/control/limiters.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kSqrt2of3 = 0.816496580927726;
constexpr double kInvSqrt2 = 0.707106781186548;
constexpr int kMaxStages = 10;

// Where the two forms keep the parts of their blocks that differ: the
// first slot of each array less one (residual(j, s) at res0 + 10(j-1) + s).
struct Layout {
  int res0, v, prev, icap, cap, n, nstage, nswip, q2, p3, p2, q;
  std::string_view name;  // the form's routine
};
constexpr Layout kRunLayout{55, 115, 121, 127, 133, 139, 146, 147, 147, 151, 157, 161, "SVC_RUN"};
constexpr Layout kFileLayout{278, 358, 272, 266, 260, 254, 254, 253, 247, 241, 237, 233, "SVC_FILE"};
// Slots both forms share.
constexpr int kFlagSlot = 7, kThetaSlot = 29, kIntegSlot = 30;
constexpr int kA = 197, kB = 203, kC = 215, kD = 221, kP = 227;
// The twelve thyristors: TCR 1 forward and reverse of branches 1-3, then
// TCR 2 of branches 4-6; their pulse and resistance slots.
constexpr int kPulseSlot[12] = {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36};
constexpr int kResSlot[12] = {8, 9, 10, 11, 12, 13, 38, 39, 40, 41, 42, 43};
// The 24 integrated states and their slots: line currents i1 (0-2), winding
// currents iw 1..5 (3-7), snubber voltages vs 1..6 (8-13), reactor currents
// ir 1..6 (14-19), capacitor voltages vC1, vC2, vC4, vC5 (20-23).
constexpr int kStates = 24;
constexpr int kStateSlot[kStates] = {14, 15, 16, 17, 18, 19, 44, 45, 20, 21, 22, 47,
                                     48, 49, 23, 24, 25, 50, 51, 52, 26, 27, 53, 54};
constexpr int kIw6Slot = 46, kVc3Slot = 28;

// The shared work variables: the instance being stepped.
struct SvcWork {
  int blk = 0;  // STOR index before slot 1 of the block
  const Layout* lay = &kRunLayout;
  int ncap = 0, nsub = 0, nref = 0;
  double ltcr = 0, rsn = 0, cs = 0, ron = 0, roff = 0, c1 = 0, c2 = 0, rdis = 0;
  double gam[8][8] = {}, dm[3][2] = {}, gb[8][4] = {}, w[8] = {};
  double a[6] = {}, b[6] = {}, c[6] = {}, d[6] = {}, reff[6] = {};
  double P[2][3] = {}, Q[2][2] = {}, P2[2][2] = {}, P3[2][3] = {}, Q2[2][2] = {};
  double res[6][kMaxStages] = {}, v[6] = {}, prev[6] = {}, icap[6] = {}, icap0[6] = {}, cap[6] = {};
  int n[6] = {};
  int nstage = 0, nswip = 0;
  double vp[3] = {};  // terminal voltages advanced by one step, held for the step
  double x[kStates] = {}, e[kStates] = {}, f[kStates] = {}, iv[6] = {};
};
SvcWork SW;

double& S(int j) { return STOR(SW.blk + j); }

// Both forms keep their constants as one run: LTCR, RSN, CSN (F), RON,
// ROFF, C1, C2 (F), RDIS from `first`, then Gamma (8 x 8), D (3 x 2) and
// Gamma B (8 x 4) by rows; W stands `w` on from `first`.
constexpr int kGamAt = 8, kDAt = 72, kGBAt = 78;

// The work variables' constants from their run in a store.
void load_constants(const Array<double, 1>& a, int first, int w) {
  double* k[8] = {&SW.ltcr, &SW.rsn, &SW.cs, &SW.ron, &SW.roff, &SW.c1, &SW.c2, &SW.rdis};
  for (int j = 0; j < 8; ++j) *k[j] = a(first + j);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) SW.gam[r][c] = a(first + kGamAt + 8 * r + c);
    for (int c = 0; c < 4; ++c) SW.gb[r][c] = a(first + kGBAt + 4 * r + c);
    SW.w[r] = a(first + w + r);
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) SW.dm[r][c] = a(first + kDAt + 2 * r + c);
}

// Inductance matrix of the three single-phase transformers (line, delta,
// star windings by phase) to the reduced matrix A of the ungrounded star
// (its phase c current is minus the others', its voltages taken against
// phase c) and the row W of the star's phase c flux linkage. A is stored
// column by column.
void reduce_inductances(const double (&L)[9][9], double (&A)[64], double (&W)[8]) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 6; ++c) A[c * 8 + r] = L[r][c];
    A[6 * 8 + r] = L[r][6] - L[r][8];
    A[7 * 8 + r] = L[r][7] - L[r][8];
  }
  for (int r = 6; r < 8; ++r) {
    for (int c = 0; c < 6; ++c) A[c * 8 + r] -= L[8][c];
    A[6 * 8 + r] -= L[8][6] - L[8][8];
    A[7 * 8 + r] -= L[8][7] - L[8][8];
  }
  for (int c = 0; c < 6; ++c) W[c] = L[8][c];
  W[6] = L[8][6] - L[8][8];
  W[7] = L[8][7] - L[8][8];
}

// Gamma = A^-1 and Gamma B (both column by column) and the TCR matrix D;
// false when A is singular.
bool state_matrices(const double (&A)[64], double ltcr, double (&G)[64], double (&GB)[32], double (&D)[3][2]) {
  double work[64];
  int l[8], m[8];
  if (!MAT_INVERT(A, G, 8, 64, work, l, m)) return false;
  // Inputs: two delta voltages (the third is minus their sum) and two
  // line-to-line voltages at the star winding.
  double B[32] = {};
  auto b = [&B](int r, int c) -> double& { return B[(c - 1) * 8 + r - 1]; };
  b(4, 1) = 1.0;
  b(6, 1) = -1.0;
  b(5, 2) = 1.0;
  b(6, 2) = -1.0;
  b(7, 3) = -1.0;
  b(7, 4) = -1.0;
  b(8, 4) = -1.0;
  MAT_MULT(G, B, 8, 8, 4, GB, 1.0);
  const double y = 1.0 / ltcr;
  D[0][0] = y;
  D[0][1] = 0.0;
  D[1][0] = 0.0;
  D[1][1] = y;
  D[2][0] = -y;
  D[2][1] = -y;
  return true;
}

void store_matrices(Array<double, 1>& a, int first, int w, const double (&G)[64], const double (&GB)[32],
                    const double (&D)[3][2], const double (&W)[8]) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) a(first + kGamAt + 8 * r + c) = G[c * 8 + r];
    for (int c = 0; c < 4; ++c) a(first + kGBAt + 4 * r + c) = GB[c * 8 + r];
    a(first + w + r) = W[r];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) a(first + kDAt + 2 * r + c) = D[r][c];
}

// --- the per-step core ------------------------------------------------------

double iw(int m) { return SW.x[2 + m]; }  // m = 1..5

// Capacitor voltage of branch j (1..6) from the states.
double capv(int j) {
  const double* x = SW.x;
  switch (j) {
    case 1:
      return x[20];
    case 2:
      return x[21];
    case 3:
      return -x[20] - x[21];
    case 4:
      return x[22];
    case 5:
      return x[23];
    default:
      return -x[22] - x[23];
  }
}

void load_states() {
  for (int k = 0; k < kStates; ++k) SW.x[k] = S(kStateSlot[k]);
}

void store_states() {
  for (int k = 0; k < kStates; ++k) S(kStateSlot[k]) = SW.x[k];
  S(kIw6Slot) = -(SW.x[6] + SW.x[7]);
  S(kVc3Slot) = -SW.x[20] - SW.x[21];
}

// Currents through the thyristor pairs: reactor current less the snubber's.
void valve_currents() {
  for (int j = 0; j < 6; ++j) {
    const double ir = SW.x[14 + j], vs = SW.x[8 + j];
    SW.iv[j] = ir - SW.cs * (SW.a[j] * ir + SW.b[j] * vs);
  }
}

// The thyristor of index t (0..11) and the current in its forward sense.
double thyristor_current(int t) {
  const int j = (t / 6) * 3 + t % 3;
  return (t % 6) < 3 ? SW.iv[j] : -SW.iv[j];
}

// Capacitor branch currents from the states: C times the rate of the
// capacitor voltage, the third of each group closing the delta.
void capacitor_currents(double (&i)[6]) {
  const double* x = SW.x;
  double rho[2], rho2[2];
  for (int r = 0; r < 2; ++r) {
    rho[r] = SW.Q[r][0] * x[20] + SW.Q[r][1] * x[21];
    for (int m = 0; m < 3; ++m) rho[r] += SW.P[r][m] * (iw(m + 1) + x[14 + m]);
    rho2[r] = SW.Q2[r][0] * x[22] + SW.Q2[r][1] * x[23] + SW.P2[r][0] * iw(4) + SW.P2[r][1] * iw(5);
    for (int m = 0; m < 3; ++m) rho2[r] += SW.P3[r][m] * x[17 + m];
  }
  i[0] = SW.cap[0] * rho[0];
  i[1] = SW.cap[1] * rho[1];
  i[2] = -SW.cap[2] * (rho[0] + rho[1]);
  i[3] = SW.cap[3] * rho2[0];
  i[4] = SW.cap[4] * rho2[1];
  i[5] = -SW.cap[5] * (rho2[0] + rho2[1]);
}

// Rates of all states at the estimates e into f.
void SVC_DERIV() {
  const double* e = SW.e;
  double* f = SW.f;
  const double u[4] = {e[20], e[21], e[22], e[23]};
  for (int r = 0; r < 8; ++r) {
    double s = SW.gam[r][0] * SW.vp[0] + SW.gam[r][1] * SW.vp[1] + SW.gam[r][2] * SW.vp[2];
    for (int c = 0; c < 4; ++c) s += SW.gb[r][c] * u[c];
    f[r] = s;
  }
  for (int j = 0; j < 3; ++j) {
    f[14 + j] = SW.dm[j][0] * u[0] + SW.dm[j][1] * u[1];
    f[17 + j] = SW.dm[j][0] * u[2] + SW.dm[j][1] * u[3];
  }
  for (int j = 0; j < 6; ++j) {
    const double ir = e[14 + j], vs = e[8 + j];
    f[14 + j] += SW.c[j] * ir + SW.d[j] * vs;
    f[8 + j] = SW.a[j] * ir + SW.b[j] * vs;
  }
  for (int r = 0; r < 2; ++r) {
    double g1 = SW.Q[r][0] * u[0] + SW.Q[r][1] * u[1];
    for (int m = 0; m < 3; ++m) g1 += SW.P[r][m] * (e[3 + m] + e[14 + m]);
    double g2 = SW.Q2[r][0] * u[2] + SW.Q2[r][1] * u[3] + SW.P2[r][0] * e[6] + SW.P2[r][1] * e[7];
    for (int m = 0; m < 3; ++m) g2 += SW.P3[r][m] * e[17 + m];
    f[20 + r] = g1;
    f[22 + r] = g2;
  }
}

// Snubber coefficients of the six TCR branches for their present effective
// thyristor resistances.
void snubber_coefficients() {
  for (int j = 0; j < 6; ++j) {
    const double r = 1.0 / (1.0 + SW.rsn / SW.reff[j]);
    SW.a[j] = r / SW.cs;
    SW.b[j] = -SW.a[j] / SW.reff[j];
    SW.c[j] = -r * SW.rsn / SW.ltcr;
    SW.d[j] = -r / SW.ltcr;
    S(kA + j + 1) = SW.a[j];
    S(kB + j + 1) = SW.b[j];
    S(kC + j + 1) = SW.c[j];
    S(kD + j + 1) = SW.d[j];
  }
}

// Coefficients of the two capacitor groups for their present capacitances,
// stored with them.
void capacitor_coefficients() {
  const double* C = SW.cap;
  const double r = SW.rdis;
  const double d1 = 1.0 / (C[0] * C[2] + C[2] * C[1] + C[1] * C[0]);
  const double d2 = 1.0 / (C[3] * C[5] + C[4] * C[3] + C[4] * C[5]);
  SW.P[0][0] = -(C[2] + C[1]) * d1;
  SW.P[0][1] = C[2] * d1;
  SW.P[0][2] = C[1] * d1;
  SW.P[1][0] = C[2] * d1;
  SW.P[1][1] = -(C[0] + C[2]) * d1;
  SW.P[1][2] = C[0] * d1;
  SW.Q[0][0] = -(C[2] + 2.0 * C[1]) * d1 / r;
  SW.Q[0][1] = (C[2] - C[1]) * d1 / r;
  SW.Q[1][0] = (C[2] - C[0]) * d1 / r;
  SW.Q[1][1] = -(C[2] + 2.0 * C[0]) * d1 / r;
  SW.P2[0][0] = C[4] * d2;
  SW.P2[0][1] = -C[5] * d2;
  SW.P2[1][0] = C[3] * d2;
  SW.P2[1][1] = (C[3] + C[5]) * d2;
  SW.P3[0][0] = -(C[4] + C[5]) * d2;
  SW.P3[0][1] = C[5] * d2;
  SW.P3[0][2] = C[4] * d2;
  SW.P3[1][0] = C[5] * d2;
  SW.P3[1][1] = -(C[3] + C[5]) * d2;
  SW.P3[1][2] = C[3] * d2;
  SW.Q2[0][0] = -(C[5] + 2.0 * C[4]) * d2 / r;
  SW.Q2[0][1] = (C[5] - C[4]) * d2 / r;
  SW.Q2[1][0] = (C[5] - C[3]) * d2 / r;
  SW.Q2[1][1] = -(C[5] + 2.0 * C[3]) * d2 / r;
  const Layout& L = *SW.lay;
  for (int r2 = 0; r2 < 2; ++r2) {
    for (int c = 0; c < 3; ++c) {
      S(kP + 3 * r2 + c + 1) = SW.P[r2][c];
      S(L.p3 + 3 * r2 + c + 1) = SW.P3[r2][c];
    }
    for (int c = 0; c < 2; ++c) {
      S(L.q + 2 * r2 + c + 1) = SW.Q[r2][c];
      S(L.p2 + 2 * r2 + c + 1) = SW.P2[r2][c];
      S(L.q2 + 2 * r2 + c + 1) = SW.Q2[r2][c];
    }
  }
  for (int j = 0; j < 6; ++j) S(L.cap + j + 1) = C[j];
}

void load_block() {
  const Layout& L = *SW.lay;
  for (int j = 0; j < 6; ++j) {
    SW.a[j] = S(kA + j + 1);
    SW.b[j] = S(kB + j + 1);
    SW.c[j] = S(kC + j + 1);
    SW.d[j] = S(kD + j + 1);
    SW.v[j] = S(L.v + j + 1);
    SW.prev[j] = S(L.prev + j + 1);
    SW.icap0[j] = S(L.icap + j + 1);
    SW.cap[j] = S(L.cap + j + 1);
    SW.n[j] = STORED_INT(S(L.n + j + 1), 0, SW.ncap, L.name, "SVC capacitor branch's stages in service");
    for (int s = 0; s < kMaxStages; ++s) SW.res[j][s] = S(L.res0 + 10 * j + s + 1);
  }
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      SW.P[r][c] = S(kP + 3 * r + c + 1);
      SW.P3[r][c] = S(L.p3 + 3 * r + c + 1);
    }
    for (int c = 0; c < 2; ++c) {
      SW.Q[r][c] = S(L.q + 2 * r + c + 1);
      SW.P2[r][c] = S(L.p2 + 2 * r + c + 1);
      SW.Q2[r][c] = S(L.q2 + 2 * r + c + 1);
    }
  }
  SW.nswip = STORED_INT(S(L.nswip), -1, 1, L.name, "SVC stage switching in progress");
}

// One step of the phase-locked loop on the three voltages; theta and the
// integrator live in the block.
void SVC_PLL(double va, double vb, double vc, double& s, double& c, double KP, double KI, double VNORM, double F0,
             double& theta) {
  double& th = S(kThetaSlot);
  double& integ = S(kIntegSlot);
  s = std::sin(th);
  c = std::cos(th);
  const double e = c * kSqrt2of3 * (va - 0.5 * (vb + vc)) / VNORM + s * (vb - vc) * kInvSqrt2 / VNORM;
  integ += DELT * e;
  const double w0 = kTwoPi * F0;
  const double w = LIMITER(0.8 * w0, 1.2 * w0, KP * e + KI * integ + w0);
  th += DELT * w;
  if (th >= kTwoPi) th -= kTwoPi;
  theta = th;
}

// The angle x in [0, 2 pi).
double wrap(double x) {
  x = std::fmod(x, kTwoPi);
  return x < 0.0 ? x + kTwoPi : x;
}

// Firing pulses of both TCRs from the loop's angle: a thyristor fires while
// its reference angle lies between the firing angle and pi.
void SVC_FIRING(double ALPHA, double KP, double KI, int ENAB, double va, double vb, double vc) {
  double s, c, th;
  SVC_PLL(va, vb, vc, s, c, KP, KI, 100.0, 60.0, th);
  const double third = kTwoPi / 3.0;
  for (int tcr = 0; tcr < 2; ++tcr) {
    const double t0 = tcr == 0 ? th : th - 5.0 * kPi / 6.0;
    const double ref[6] = {t0, t0 - third, t0 + third, t0 - kPi, t0 - third - kPi, t0 + third - kPi};
    for (int k = 0; k < 6; ++k) {
      const double a = wrap(ref[k]);
      S(kPulseSlot[6 * tcr + k]) = (ENAB >= 1 && ALPHA < a && a < kPi) ? 1.0 : 0.0;
    }
  }
}

// Switches one stage of capacitor branch j (1..6) towards NST in the
// direction DIR: in at the zero of the voltage across its thyristors, out
// at the zero of its current; the group's charges are then shared so that
// its three voltages sum to zero.
void SVC_STAGE(int j, int NST, double C1, double C2, int DIR, int& out) {
  const int k = j - 1;
  const int n = SW.n[k];
  const double v = capv(j);
  double dv = 0.0;
  out = 0;
  if (n < SW.ncap) {
    dv = v - SW.res[k][n];
    if (DIR == 0) {
      SW.prev[k] = dv;
      return;
    }
  }
  if (n == NST) return;
  if (DIR > 0 && SW.prev[k] * dv >= 0.0) {
    SW.prev[k] = dv;
    return;
  }
  if (DIR < 0 && SW.icap[k] * SW.icap0[k] > 0.0) return;
  double q[6];
  for (int m = 0; m < 6; ++m) q[m] = SW.cap[m] * capv(m + 1);
  if (DIR > 0)
    q[k] += SW.res[k][n] * C1;
  else
    q[k] -= (n > 1 ? C1 : C1 - C2) * v;
  // A branch with no stage keeps its fixed part; it never goes to zero.
  SW.cap[k] = n + DIR >= 1 ? (n + DIR) * C1 : C2;
  const int g = k < 3 ? 0 : 3;
  const double qg[3] = {q[g], q[g + 1], q[g + 2]}, cg[3] = {SW.cap[g], SW.cap[g + 1], SW.cap[g + 2]};
  double vg[3];
  SVC_GROUP_VOLTAGES(qg, cg, vg);
  const int xs = k < 3 ? 20 : 22;
  SW.x[xs] = vg[0];
  SW.x[xs + 1] = vg[1];
  if (DIR < 0) SW.res[k][n - 1] = v;
  SW.n[k] = n + DIR;
  out = 1;
}

// Steps 4 to 11 of both forms on the loaded constants: the stage counts and
// thyristors at time zero, then the sub-steps.
void svc_steps(double ALPHA, int& NREQ, int ENAB, int& NSWIP, int& NSTAGE, int EXTFIR, int nc0, double KP, double KI,
               double decay) {
  const Layout& L = *SW.lay;
  load_block();
  load_states();
  if (TIMEZERO) {
    for (int j = 0; j < 6; ++j) {
      for (int s = 0; s < SW.ncap; ++s) SW.res[j][s] = 0.0;
      SW.n[j] = nc0;
      SW.cap[j] = nc0 >= 1 ? nc0 * SW.c1 : SW.c2;
    }
    SW.nstage = nc0;
    for (int t = 0; t < 12; ++t) S(kResSlot[t]) = SW.roff;
  } else {
    SW.nstage = STORED_INT(S(L.nstage), 0, SW.ncap, L.name, "SVC stages in service");
  }
  if (SW.nsub >= 1 && SW.nref >= 1) {
    const double h0 = DELT / SW.nsub;
    const double hr = DELT / (static_cast<double>(SW.nsub) * SW.nref);
    for (int i = 1; i <= SW.nsub; ++i) {
      int mode = 1, r = 1;
      double h = h0;
      for (;;) {
        const bool first = i == 1 && mode == 1 && r == 1;
        load_states();
        capacitor_currents(SW.icap);
        valve_currents();

        if (EXTFIR == 0) {
          if (first) SVC_FIRING(ALPHA, KP, KI, ENAB, SW.vp[0], SW.vp[1], SW.vp[2]);
        } else if (ENAB < 1) {
          for (int t = 0; t < 12; ++t) S(kPulseSlot[t]) = 0.0;
        }

        // Thyristors at the start of the pass.
        S(kFlagSlot) = 0.0;
        for (int t = 0; t < 12; ++t) {
          int out = 0;
          SVC_VALVE(thyristor_current(t), S(kPulseSlot[t]), S(kResSlot[t]), SW.ron, SW.roff, out);
          if (out != 0) S(kFlagSlot) = 1.0;
        }
        for (int j = 0; j < 6; ++j) {
          const int t = (j / 3) * 6 + j % 3;
          SW.reff[j] = std::min(S(kResSlot[t]), S(kResSlot[t + 3]));
        }
        if (TIMEZERO || S(kFlagSlot) > 0.5) snubber_coefficients();

        // Stage request and switching.
        const int dreq = SW.nswip == 0 ? (NREQ > 0) - (NREQ < 0) : 0;
        // With no fixed part (C2 = 0) the last stage stays in.
        const int nmin = SW.c2 > 0.0 ? 0 : 1;
        if ((dreq == 1 && SW.nstage == SW.ncap) || (dreq == -1 && SW.nstage <= nmin) || dreq == 0) {
          NREQ = 0;
        } else {
          NREQ = dreq;
          if (SW.nswip == 0) {
            SW.nstage += dreq;
            SW.nswip = dreq;
          }
        }
        bool switched = false;
        for (int j = 1; j <= 6; ++j) {
          int out = 0;
          SVC_STAGE(j, SW.nstage, SW.c1, SW.c2, SW.nswip, out);
          switched = switched || out == 1;
        }
        if (NREQ != 0 || SW.nswip != 0) {
          bool all = true;
          for (int j = 0; j < 6; ++j) all = all && SW.n[j] == SW.nstage;
          if (all) SW.nswip = 0;
        }
        for (int j = 0; j < 6; ++j) {
          S(L.prev + j + 1) = SW.prev[j];
          S(L.icap + j + 1) = SW.icap[j];
          S(L.n + j + 1) = SW.n[j];
        }
        if (switched) {
          // The shared charges hold even when this pass is done again.
          for (int k = 20; k < 24; ++k) S(kStateSlot[k]) = SW.x[k];
          S(kVc3Slot) = -SW.x[20] - SW.x[21];
        }

        // Residual voltages: stages out of service discharge through RDIS,
        // those in service follow their branch.
        for (int j = 0; j < 6; ++j) {
          if (first)
            for (int s = SW.n[j]; s < SW.ncap; ++s) SW.res[j][s] *= decay;
          const double vj = capv(j + 1);
          for (int s = 0; s < SW.n[j]; ++s) SW.res[j][s] = vj;
          for (int s = 0; s < SW.ncap; ++s) S(L.res0 + 10 * j + s + 1) = SW.res[j][s];
        }
        S(L.nstage) = SW.nstage;
        S(L.nswip) = SW.nswip;
        if (TIMEZERO || switched) capacitor_coefficients();

        // One part of length h: three fixed-point passes of the explicit
        // update from the part's start.
        for (int k = 0; k < kStates; ++k) SW.e[k] = SW.x[k];
        for (int it = 0; it < 3; ++it) {
          SVC_DERIV();
          for (int k = 0; k < kStates; ++k) SW.e[k] = SW.x[k] + h * SW.f[k];
        }
        for (int k = 0; k < kStates; ++k) SW.x[k] = SW.e[k];
        valve_currents();
        bool turnoff = false;
        for (int t = 0; t < 12; ++t) {
          double rc = S(kResSlot[t]);
          int out = 0;
          SVC_VALVE(thyristor_current(t), S(kPulseSlot[t]), rc, SW.ron, SW.roff, out);
          turnoff = turnoff || out == -1;
        }
        if (mode == -1) {
          mode = 1;
        } else if (turnoff && mode == 1 && SW.nref > 1) {
          // The part is thrown away and the sub-step done again in NREF
          // parts, so that the turn-off falls near its current zero.
          mode = 0;
          h = hr;
          r = 1;
          continue;
        } else if (turnoff && mode == 0) {
          h = (SW.nref - r) * hr;
          mode = r == SW.nref ? 1 : -1;
        }
        // The star winding's phase c potential from the last rates; the
        // other two follow from the group 2 capacitor voltages.
        double v6 = 0.0;
        for (int k = 0; k < 8; ++k) v6 += SW.w[k] * SW.f[k];
        SW.v[0] = SW.x[20];
        SW.v[1] = SW.x[21];
        SW.v[2] = -SW.x[20] - SW.x[21];
        SW.v[5] = v6;
        SW.v[4] = v6 - SW.x[23];
        SW.v[3] = v6 - SW.x[22] - SW.x[23];
        for (int j = 0; j < 6; ++j) S(L.v + j + 1) = SW.v[j];
        store_states();
        if (mode == 1) break;
        if (++r > SW.nref) break;
      }
    }
  }
  NSWIP = SW.nswip;
  NSTAGE = SW.nstage;
}

}  // namespace

void SVC_GROUP_VOLTAGES(const double (&q)[3], const double (&C)[3], double (&v)[3]) {
  double sv = 0.0, si = 0.0;
  for (int m = 0; m < 3; ++m) {
    sv += q[m] / C[m];
    si += 1.0 / C[m];
  }
  const double ceq = 1.0 / si;
  for (int m = 0; m < 3; ++m) v[m] = (q[m] - ceq * sv) / C[m];
}

void SVC_VALVE(double current, double pulse, double& R, double RON, double ROFF, int& out) {
  if (std::fabs(R - RON) <= 1.0e-6) {
    if (current >= 0.0) {
      out = 0;
    } else {
      R = ROFF;
      out = -1;
    }
  } else if (std::fabs(R - ROFF) <= 1.0e-6) {
    if (pulse > 0.5 && current > 0.0) {
      R = RON;
      out = 1;
    } else {
      out = 0;
    }
  }
}

namespace {

// The core flux steps by the trapezoid of this step's rate and the last
// one, each from the flux before it: psi' = psi + (h/2)(r + r_), r = u -
// psi/TDEC, whose characteristic z^2 - (1 - b) z + b (b = h/2TDEC) has a
// root outside the unit circle once b reaches 1. A decay time of half a
// step or less makes the flux run away, finite until the solution's guard
// stops the run tens of milliseconds in; it is said at set-up instead.
void check_flux_decay(std::string_view name, double TDEC) {
  if (TDEC <= 0.5 * DELT)
    STABILITY_WARNING(name, "TDEC", TDEC, ">", 0.5 * DELT, "half the step, the core flux's explicit update");
}

}  // namespace

double SVC_SATUR(double v, double XSAT, double PSIK, double V1, double IB, double FREQ, double TDEC, double& psi) {
  const int s = TAKE_STOR(2);
  double& rate = STOR(s);
  double& flux = STOR(s + 1);
  // 1.225 stands for sqrt(1.5): phase peak to line RMS.
  const double rn = 1.225 * (v / V1) * kTwoPi * FREQ - flux / TDEC;
  flux += DELT * 0.5 * (rate + rn);
  rate = rn;
  const double k = 1.0 / XSAT - 1.0 / 1000.0;
  double i = 0.0;
  if (flux > PSIK)
    i = -(flux - PSIK) * k;
  else if (flux < -PSIK)
    i = -(flux + PSIK) * k;
  psi = flux;
  return IB * i;
}

void SVC(int ISS, int BRA, int BRB, int BRC, int BDA, int BDB, int BDC, double SMVA, double V1, double V2, double IM1,
         double IM2, double IM3, double FREQ, double X1Y, double X1D, double XYD, double QL, double QC, double QMIN,
         double RSN, double CSN, double RON, double ROFF, double RDIS, int& NCAP, int& NC0, double KP, double KI,
         int NSUB, int NREF, double XSAT, double PSIK, double GLOSS, double TDEC, double KMUL) {
  constexpr std::string_view name = "SVC";
  const double w = kTwoPi * FREQ;
  const double ltcr = (1.0 / QL - X1Y / SMVA) * 6.0 * V2 * V2 / w;
  // Values that would give an infinite, negative or undefined element are
  // refused before anything is registered; with no capacitance outside the
  // stages (QMIN 0) a branch may not start without a stage.
  const struct {
    bool bad;
    std::string_view text;
  } checks[] = {
      {!(SMVA > 0.0), "Unrealistic SVC parameter SMVA"},
      {!(V1 > 0.0), "Unrealistic SVC parameter V1"},
      {!(V2 > 0.0), "Unrealistic SVC parameter V2"},
      {!(IM1 > 0.0), "Unrealistic SVC parameter IM1"},
      {!(IM2 > 0.0), "Unrealistic SVC parameter IM2"},
      {!(IM3 > 0.0), "Unrealistic SVC parameter IM3"},
      {!(FREQ > 0.0), "Unrealistic SVC parameter FREQ"},
      {!(QL > 0.0) || !(ltcr > 0.0), "Unrealistic SVC parameter QL"},
      {!(QC > 0.0), "Unrealistic SVC parameter QC"},
      {!(QMIN >= 0.0), "Unrealistic SVC parameter QMIN"},
      {!(CSN > 0.0), "Unrealistic SVC parameter CSN"},
      {!(RON > 0.0), "Unrealistic SVC parameter RON"},
      {!(RDIS > 0.0), "Unrealistic SVC parameter RDIS"},
      {NCAP < 1, "Unrealistic SVC parameter NCAP"},
      {NC0 < 0 || (NC0 == 0 && QMIN == 0.0), "Unrealistic SVC parameter NC0"},
      {!(XSAT > 0.0), "Unrealistic SVC parameter XSAT"},
      {!(TDEC > 0.0), "Unrealistic SVC parameter TDEC"},
      {!(KMUL > 0.0), "Unrealistic SVC parameter KMUL"},
  };
  for (const auto& c : checks)
    if (c.bad) MODEL_REJECT(name, c.text);
  for (int b : {BRA, BRB, BRC, BDA, BDB, BDC}) CHKBRANCH(name, b, ISS);
  check_flux_decay(name, TDEC);

  const double sphi = SMVA / 3.0;
  const double v1p = V1 * kInvSqrt3, v2p = V2 * kInvSqrt3;
  const double z1 = v1p * v1p / sphi, z2 = v2p * v2p / sphi, zb = V1 * V1 / SMVA;
  const double l1 = v1p * v1p / (w * 0.01 * IM1 * sphi);
  const double ly = v2p * v2p / (w * 0.01 * IM2 * sphi);
  const double ld = V2 * V2 / (w * 0.01 * IM3 * sphi);
  const double m1y = std::sqrt(l1 * ly) * (1.0 - X1Y * z1 / (2.0 * w * l1));
  const double m1d = std::sqrt(l1 * ld) * (1.0 - X1D * z1 / (2.0 * w * l1));
  const double myd = std::sqrt(ly * ld) * (1.0 - XYD * z2 / (2.0 * w * ly));
  // The stages are sized for the number of stages the device is built with.
  const int nc = std::min(NCAP, kMaxStages);
  double c1 = 1.0 / (nc * 6.0e-6 * V2 * V2 * w * (1.0 / QC + X1Y / SMVA));
  double c2 = QMIN > 0.0 ? 1.0 / (nc * 6.0e-6 * V2 * V2 * w * (X1Y / SMVA + 1.0 / QMIN)) : 0.0;
  if (c2 > 0.0 && c2 <= 0.05 * c1) c2 = 0.05 * c1;
  c1 *= 1.0e-6;
  c2 *= 1.0e-6;
  const double gt = DELT * 5.0 * w / zb;
  const double ib3 = 1.732 * SMVA / V1;
  const double rd = 7.0 * zb, cd = DELT * 1.0e7 / rd;

  for (int b : {BDA, BDB, BDC}) VARR_INIT(ISS, b, rd, cd);
  for (int b : {BRA, BRB, BRC}) {
    DEFRDBR(b, ISS) = true;
    MODEL_BRANCH_G(ISS, b, KMUL * (GLOSS + gt));
  }

  double L[9][9] = {};
  for (int k = 0; k < 3; ++k) {
    L[k][k] = l1;
    L[k + 3][k + 3] = ld;
    L[k + 6][k + 6] = ly;
    L[k][k + 3] = L[k + 3][k] = m1d;
    L[k][k + 6] = L[k + 6][k] = m1y;
    L[k + 3][k + 6] = L[k + 6][k + 3] = myd;
  }
  double A[64], W[8], G[64], GB[32], D[3][2];
  reduce_inductances(L, A, W);
  if (!state_matrices(A, ltcr, G, GB, D)) MODEL_REJECT(name, "Unrealisable SVC transformer leakage values");

  const int k = TAKE_RTCF(131);
  RTCF(k) = ltcr;
  RTCF(k + 1) = RSN;
  RTCF(k + 2) = CSN * 1.0e-6;
  if (ROFF <= RON) MODEL_REJECT(name, "On resistance must be less than Off resistance");
  RTCF(k + 3) = RON;
  RTCF(k + 4) = ROFF;
  RTCF(k + 5) = c1;
  RTCF(k + 6) = c2;
  RTCF(k + 7) = RDIS;
  store_matrices(RTCF, k, 112, G, GB, D, W);

  if (NCAP > kMaxStages) {
    NCAP = kMaxStages;
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "The max. number of capacitor stages is reset to 10");
  }
  if (NCAP < NC0) {
    NC0 = NCAP;
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE,
                   "The initial number of capacitor stages entered reset to the maximum");
  }
  const int ki = TAKE_RTCI(4);
  RTCI(ki) = NCAP;
  RTCI(ki + 1) = NC0;
  RTCI(ki + 2) = NSUB;
  RTCI(ki + 3) = NREF;
  RTCF(k + 120) = ib3;
  RTCF(k + 121) = KMUL;
  RTCF(k + 122) = GLOSS;
  RTCF(k + 123) = gt;
  RTCF(k + 124) = KP;
  RTCF(k + 125) = KI;
  RTCF(k + 126) = PSIK;
  RTCF(k + 127) = TDEC;
  RTCF(k + 128) = XSAT;
  RTCF(k + 129) = V1;
  RTCF(k + 130) = FREQ;

  const int h = HARM_APPEND(name);
  HARM_KIND(h) = 6;
  HARM_SS(h) = ISS;
  HARM_BR(h) = IEF(BRA, ISS) + IET(BRA, ISS);
  HARM_I2(h) = IEF(BRB, ISS) + IET(BRB, ISS);
  HARM_I3(h) = IEF(BRC, ISS) + IET(BRC, ISS);
  // Leakage inductance between the line and the delta winding.
  HARM_R1(h) = 2.0 * l1 * (1.0 - m1d / std::sqrt(l1 * ld)) / KMUL;
  if (GLOSS >= 1.0e-10) HARM_R2(h) = 1.0 / (KMUL * GLOSS);
  for (int b : {BRA, BRB, BRC}) {
    const int e = HARM_APPEND(name);
    HARM_KIND(e) = 9;
    HARM_BR(e) = b;
    HARM_I2(e) = 0;
    HARM_SS(e) = ISS;
  }
}

void SVC_RUN(int ISS, int BRA, int BRB, int BRC, double ALPHA, int& NREQ, int ENAB, int& NSWIP, int& NSTAGE,
             int EXTFIR) {
  const int ki = TAKE_RTCI(4), k = TAKE_RTCF(131);
  SW.lay = &kRunLayout;
  SW.ncap = STORED_INT(RTCI(ki), 0, kMaxStages, "SVC_RUN", "SVC capacitor stages");
  const int nc0 = RTCI(ki + 1);
  SW.nsub = RTCI(ki + 2);
  SW.nref = RTCI(ki + 3);
  load_constants(RTCF, k, 112);
  const double ib3 = RTCF(k + 120), kmul = RTCF(k + 121), gt = RTCF(k + 123);
  const double kp = RTCF(k + 124), kiv = RTCF(k + 125), psik = RTCF(k + 126), tdec = RTCF(k + 127);
  const double xsat = RTCF(k + 128), v1 = RTCF(k + 129), freq = RTCF(k + 130);

  // The terminal branches run from ground to the terminal nodes.
  const double va = -BRANCH_VOLTAGE(ISS, BRA), vb = -BRANCH_VOLTAGE(ISS, BRB), vc = -BRANCH_VOLTAGE(ISS, BRC);
  PHASE_SHIFT3(va, vb, vc, SW.vp[0], SW.vp[1], SW.vp[2], freq);
  SW.blk = TAKE_STOR(233) - 1;
  svc_steps(ALPHA, NREQ, ENAB, NSWIP, NSTAGE, EXTFIR, nc0, kp, kiv, 1.0 - DELT / (SW.c1 * SW.rdis));

  const int br[3] = {BRA, BRB, BRC};
  for (int p = 0; p < 3; ++p) {
    double psi;
    const double isat = SVC_SATUR(SW.vp[p], xsat, psik, v1, ib3, freq, tdec, psi);
    CCBR(br[p], ISS) = ENAB >= 1 ? kmul * (isat + gt * SW.vp[p] - SW.x[p]) : kmul * gt * SW.vp[p];
  }
}

namespace {

// The notices of the data-file form, printed when it corrects the stage
// counts of its eleventh line.
constexpr const char* kNcapBox[] = {
    "***************************************************", "* WARNING   WARNING   WARNING   WARNING   WARNING *",
    "* ------------------------------------------------*", "* The maximum number of capacitor stages entered  *",
    "* in the eleventh line of SVC data in DATAFILE    *", "* cannot be greater then 10. Thus, NCAP=10 is set.*",
    "***************************************************"};
constexpr const char* kNc0Box[] = {
    "***************************************************", "* WARNING   WARNING   WARNING   WARNING   WARNING *",
    "* ------------------------------------------------*", "* The initial number of capacitor stages entered  *",
    "* in the eleventh line of SVC data in DATAFILE    *", "* can not be greater then the number of capacitor *",
    "* stages NCAP, thus NC0=NCAP is set.              *", "***************************************************"};

// The data-file form's refusals are console lines, as its other notices.
[[noreturn]] void file_reject(std::string_view text) {
  ffmt::console(text);
  ERRSTOP("SVC_FILE", stopkind::GENERAL);
}

// The values of the next data line of the page file, comment lines before
// it passed over; a key line where data should stand ends the data early,
// a value that is no finite number is refused as an unreadable one.
void file_line(std::initializer_list<ListItem> items) {
  RDCMNT();
  if (!DATALINE_NEXT()) CHECK_READ(ReadStatus::END_OF_FILE, "SVC_FILE", stopkind::DATA_FILE);
  CHECK_READ(READ_FINITE(IUNIT, items), "SVC_FILE", stopkind::DATA_FILE);
}

// Slots of the data-file form's constants: the run of store_matrices from
// slot 56 (W in 365-372), C1 RDIS, GT', NCAP and IB3.
constexpr int kFileConst = 55, kFileRC = 252, kFileW = 364, kFileGT = 373, kFileNcap = 374, kFileIB = 375;

// Time zero of the data-file form: its data lines, checks and constants
// into the block. Returns the initial stage count.
int svc_file_setup(int ISS, int NODA, int NODB, int NODC, double SMVA, double V1, double FREQ, double XSAT, double TDEC,
                   double GLOSS, double KMUL) {
  const struct {
    bool bad;
    std::string_view text;
  } args[] = {
      {!(SMVA > 0.0), "Unrealistic SVC parameter SMVA"}, {!(V1 > 0.0), "Unrealistic SVC parameter V1"},
      {!(FREQ > 0.0), "Unrealistic SVC parameter FREQ"}, {!(XSAT > 0.0), "Unrealistic SVC parameter XSAT"},
      {!(TDEC > 0.0), "Unrealistic SVC parameter TDEC"}, {!(KMUL > 0.0), "Unrealistic SVC parameter KMUL"},
  };
  for (const auto& c : args)
    if (c.bad) file_reject(c.text);
  for (int n : {NODA, NODB, NODC}) CHKNODE("SVC_FILE", n, ISS);
  check_flux_decay("SVC_FILE", TDEC);

  // The inductance matrix by rows of its lower triangle.
  double L[9][9] = {};
  for (int i = 0; i < 9; ++i) {
    file_line({ListItem(&L[i][0], i + 1)});
    for (int j = 0; j < i; ++j) L[j][i] = L[i][j];
  }
  const int h = HARM_APPEND("SVC_FILE");
  HARM_KIND(h) = 6;
  HARM_SS(h) = ISS;
  HARM_BR(h) = NODA;
  HARM_I2(h) = NODB;
  HARM_I3(h) = NODC;
  HARM_R1(h) = 2.0 * L[0][0] * (1.0 - L[0][3] / std::sqrt(L[0][0] * L[3][3])) / KMUL;
  if (GLOSS >= 1.0e-10) HARM_R2(h) = 1.0 / (KMUL * GLOSS);
  double A[64], W[8];
  reduce_inductances(L, A, W);

  double ltcr = 0.0, rsn = 0.0, csn = 0.0, ron = 0.0, roff = 0.0, c1 = 0.0, rdis = 0.0, c2 = 0.0;
  int ncap = 0, nc0 = 0;
  file_line({ltcr, rsn, csn, ron, roff});
  csn *= 1.0e-6;
  file_line({c1, rdis, ncap, nc0, c2});
  const struct {
    bool bad;
    std::string_view text;
  } data[] = {
      {!(ltcr > 0.0), "Unrealistic SVC parameter LTCR"}, {!(csn > 0.0), "Unrealistic SVC parameter CSN"},
      {!(c1 > 0.0), "Unrealistic SVC parameter C1"},     {!(rdis > 0.0), "Unrealistic SVC parameter RDIS"},
      {ncap < 1, "Unrealistic SVC parameter NCAP"},      {nc0 < 0, "Unrealistic SVC parameter NC0"},
      {!(c2 >= 0.0), "Unrealistic SVC parameter C2"},
  };
  for (const auto& c : data)
    if (c.bad) file_reject(c.text);
  if (ncap > kMaxStages) {
    ncap = kMaxStages;
    for (const char* l : kNcapBox) ffmt::console(l);
  }
  if (ncap < nc0) {
    nc0 = ncap;
    for (const char* l : kNc0Box) ffmt::console(l);
  }
  // A branch with no stage and no fixed part would hold no capacitance.
  if (nc0 == 0 && c2 == 0.0) file_reject("Unrealistic SVC parameter NC0");
  if (c2 > 0.0 && c2 <= 0.05 * c1) c2 = 0.05 * c1;
  c1 *= 1.0e-6;
  c2 *= 1.0e-6;

  const double k[8] = {ltcr, rsn, csn, ron, roff, c1, c2, rdis};
  for (int j = 0; j < 8; ++j) S(kFileConst + 1 + j) = k[j];
  S(kFileRC) = c1 * rdis;
  S(kFileNcap) = ncap;
  for (int n : {NODA, NODB, NODC}) NORTONFLAG(n, ISS) = true;
  S(kFileIB) = 1.732 * SMVA / V1;
  double G[64], GB[32], D[3][2];
  if (!state_matrices(A, ltcr, G, GB, D)) file_reject("Unrealisable SVC transformer leakage values");
  store_matrices(STOR, SW.blk + kFileConst + 1, kFileW - kFileConst, G, GB, D, W);
  // The companion conductance of 0.1 per unit of inductance, with 3.14
  // for pi as this form has always had it.
  S(kFileGT) = 0.5 * DELT / (0.1 * (0.5 * V1 * V1 / 3.14) / FREQ / SMVA);
  return nc0;
}

}  // namespace

void SVC_FILE(int ISS, int NODA, int NODB, int NODC, double ALPHA, int& NREQ, int ENAB, int& NSWIP, int& NSTAGE,
              int EXTFIR, double KP, double KI, int NSUB, int NREF, double SMVA, double V1, double FREQ, double XSAT,
              double PSIK, double GLOSS, double TDEC, double KMUL) {
  const int nodes[3] = {NODA, NODB, NODC};
  const double v[3] = {VNODE(NODA, ISS), VNODE(NODB, ISS), VNODE(NODC, ISS)};
  // The node voltages advanced by one step at 60 Hz, whatever FREQ is.
  PHASE_SHIFT3(v[0], v[1], v[2], SW.vp[0], SW.vp[1], SW.vp[2], 60.0);
  SW.blk = TAKE_STOR(375) - 1;
  SW.lay = &kFileLayout;
  const int nc0 = TIMEZERO ? svc_file_setup(ISS, NODA, NODB, NODC, SMVA, V1, FREQ, XSAT, TDEC, GLOSS, KMUL) : 0;
  SW.nsub = NSUB;
  SW.nref = NREF;
  SW.ncap = STORED_INT(S(kFileNcap), 0, kMaxStages, "SVC_FILE", "SVC capacitor stages");
  load_constants(STOR, SW.blk + kFileConst + 1, kFileW - kFileConst);
  const double gt = S(kFileGT), ib3 = S(kFileIB);
  svc_steps(ALPHA, NREQ, ENAB, NSWIP, NSTAGE, EXTFIR, nc0, KP, KI, 1.0 - DELT / S(kFileRC));

  double isat[3];
  for (int p = 0; p < 3; ++p) {
    double psi;
    isat[p] = SVC_SATUR(SW.vp[p], XSAT, PSIK, V1, ib3, FREQ, TDEC, psi);
  }
  // The damping R-C element of each terminal: R = 7 ZB in series with the
  // capacitance of time constant 10 DELT, as a companion conductance and
  // its history. The history follows the last solved voltage, as a branch's
  // does; the advanced one would shift the element's current by G_D times
  // a step's change of voltage.
  const int d = TAKE_STOR(6);
  if (TIMEZERO) {
    const double zb = V1 * V1 / SMVA;
    STOR(d) = 20.0 / (21.0 * 7.0 * zb);
    STOR(d + 1) = 2.0 * STOR(d) / 21.0;
    STOR(d + 2) = 19.0 / 21.0;
  }
  const double gd = STOR(d), cv = STOR(d + 1), ch = STOR(d + 2);
  for (int p = 0; p < 3; ++p) {
    double& hp = STOR(d + 3 + p);
    hp = ch * hp - cv * v[p];
    const int n = nodes[p];
    GNORTON(n, ISS) += KMUL * (GLOSS + gt) + gd;
    CNORTON(n, ISS) += ENAB >= 1 ? KMUL * (isat[p] + gt * SW.vp[p] - SW.x[p]) - hp : KMUL * gt * SW.vp[p];
  }
}

void SVCALLOC(int NSTG, double XT, double VSQ, double QLA, double QCA) {
  bool bad = false;
  auto warn = [&bad](std::string_view text) {
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
    bad = true;
  };
  if (NSTG < 1) warn("Unrealistic number of capacitor stages");
  double yt = 0.0, yl = 0.0, yc = 0.0;
  if (XT > 1.0e-20)
    yt = -1.0 / XT;
  else
    warn("Unrealistic transformer leakage reactance");
  if (std::fabs(QLA) > 1.0e-20)
    yl = -1.0 / (VSQ / std::fabs(QLA) - XT);
  else
    warn("Unrealistic inductive reactive power");
  if (std::fabs(QCA) > 1.0e-20 && NSTG != 0)
    yc = 1.0 / (NSTG * (XT + VSQ / std::fabs(QCA)));
  else
    warn("Unrealistic capacitive reactive power");
  if (bad) ERRSTOP("SVCALLOC", stopkind::GENERAL);
  const int k = TAKE_RTCF(3);
  RTCF(k) = yt;
  RTCF(k + 1) = yl;
  RTCF(k + 2) = yc;
}

void SVC_SUSCEPT(double BORD, double NON, double& BTCR, double& YLS) {
  const int k = TAKE_RTCF(3);
  const double yt = RTCF(k), yl = RTCF(k + 1), yc = RTCF(k + 2);
  BTCR = SVC_SUSCEPT_ARGS(BORD, NON, yc, yt, yl);
  YLS = yl;
}

double SVC_SUSCEPT_ARGS(double BORD, double NON, double YCA, double YTA, double YLA) {
  const double n = NON;
  return (BORD - n * YCA * (1.0 - n * YCA / YTA)) / (1.0 - (2.0 * n * YCA + YLA) / YTA);
}
