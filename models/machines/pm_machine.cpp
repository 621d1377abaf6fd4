#include "models/machines/pm_machine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/switch_services.h"
#include "kernel/network/variable_branches.h"
#include "models/control/instrument_helpers.h"
#include "models/machines/park_transform.h"

namespace {

constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kSqrt3 = 1.732050807568877;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.570796326794896;
constexpr char kName[] = "PM_MACHINE";

// The work matrices, rebuilt completely by every call, so that all
// machines share them.
double M1[25], M2[25];

inline double& at(double* m, int i, int j) { return m[(j - 1) * 5 + (i - 1)]; }

// One wrap per direction: a step longer than a turn leaves the angle
// outside [0, 2 pi] for that step.
double wrap_once(double a) {
  if (a > kTwoPi) a -= kTwoPi;
  if (a < 0.0) a += kTwoPi;
  return a;
}

[[noreturn]] void stop_with_line(const char* text) {
  ffmt::console(text);
  ERRSTOP(kName, stopkind::GENERAL);
}

void stop_with_message(const char* text) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
  ERRSTOP(kName, stopkind::GENERAL);
}

// The machine's current is computed before the network is solved, from
// the voltages of the solution before; the interface conductance G acts on
// the voltage's change over the step, where the trapezoidal machine itself
// would take its companion conductance Y. The network thus sees the exact
// machine plus (G - Y) on that change, which feeds energy into the network
// wherever G < Y; an R-C branch beside the phase branch takes some of it
// up. In one axis, with s = (1 - 1/z) / (1 + 1/z) (DELT / 2 times the
// rate of change, in the trapezoidal rule), the axis is the admittance
// 1 / (Ra + Xa s) (Xa = 2 X / wb DELT, pu), the deficit D = Y - G adds
// -2 D s / (1 + s) and the R-C branch s / (Rs (s + c)), c = 1 / 2 Trc (0
// for a plain resistor). The terminals open are the worst a network that
// meets them through inductances can do: an inductance across them damps
// all but the step's alternation (s -> infinity), where it is open. Open,
// the axis is bounded where b3 s^3 + b2 s^2 + b1 s + b0,
//   b3 = Xa (1 - 2 D Rs),  b2 = Rs + Ra + Xa - 2 D Rs (Ra + Xa c),
//   b1 = Rs (1 + c) + Ra - 2 D Rs Ra c,  b0 = Rs c,
// has its roots in the left half-plane: the b and b2 b1 - b3 b0 positive.
// The deficit made up is the least D at which one of them reaches 0:
// 1 / 2 Rs (b3, the alternation) for a slow R-C branch, less for a fast
// one (of about a third of a step and less), whose capacitor leaves the
// axis to ring at a lower frequency. Without an R-C branch beside it, none.
double deficit_made_up(double xa, double ra, double rs, double c) {
  if (rs <= 0.0) return 0.0;
  // Each coefficient as p - q D.
  const double p3 = xa, q3 = 2.0 * rs * xa;
  const double p2 = rs + ra + xa, q2 = 2.0 * rs * (ra + xa * c);
  const double p1 = rs * (1.0 + c) + ra, q1 = 2.0 * rs * ra * c;
  const double p0 = rs * c;
  double d = p3 / q3;
  if (q2 > 0.0) d = std::min(d, p2 / q2);
  if (q1 > 0.0) d = std::min(d, p1 / q1);
  // b2 b1 - b3 b0 = A D^2 - B D + C, C > 0: its least positive root.
  const double A = q2 * q1, B = p2 * q1 + p1 * q2 - q3 * p0, C = p2 * p1 - p3 * p0;
  const double disc = B * B - 4.0 * A * C;
  if (B > 0.0 && disc >= 0.0) d = std::min(d, 2.0 * C / (B + std::sqrt(disc)));
  return d;
}

// Whether R-C branches stand beside the phases: each joins its phase's two
// nodes (0 ground; a phase on no node has none to stand beside).
bool rc_beside(int ss, const int (&rc)[3], const int (&from)[3], const int (&to)[3]) {
  for (int k = 0; k < 3; ++k) {
    if (from[k] == 0 && to[k] == 0) continue;
    const int f = IEF(rc[k], ss), t = IET(rc[k], ss);
    if (!((f == from[k] && t == to[k]) || (f == to[k] && t == from[k]))) return false;
  }
  return true;
}

// The conductance (pu) the interface needs so that the machine feeds no
// energy into any network, 0 or below when its R-C branches make up all of
// it; with `spare` that fraction of the deficit they make up is left to
// spare. Over the three axes, d and q taken at their subtransient
// reactances (the zero sequence's leakage is the smallest reactance of
// sound data, and its axis the one that binds). c are the 26 constants of
// the trapezoidal step, rs the R-C branch's resistance (pu; 0 or below:
// none) and trc its time constant in steps (0: a plain resistor).
double interface_needs(const double* c, bool beside, double rs, double trc, double spare) {
  // The axes' Xa = 2 X / wb DELT from the diagonal of the step's input
  // matrix (wb DELT / X), Ra from the zero sequence's rate term.
  const double ra = -2.0 * c[8] / c[21];
  const double k = trc > 0.0 ? 0.5 / trc : 0.0;
  double need = std::numeric_limits<double>::lowest();
  for (const int j : {17, 19, 21}) {
    const double xa = 2.0 / c[j];
    need = std::max(need, 1.0 / (ra + xa) - (1.0 - spare) * deficit_made_up(xa, ra, beside ? rs : 0.0, k));
  }
  return need;
}

// The interface resistance (ohm) for the resistance r given (ohm; 0 or
// below asks for no conductance), zb the base impedance and the R-C
// branches (rs ohm, cs microfarads; a plain resistor below 1e-12) beside
// the phases or not. Above the largest resistance with which the R-C
// branches make up the lag, the resistance given is held inside it, with
// kSpare of the deficit they make up to spare. At the edge itself the
// step's alternation (or the ringing of a fast R-C branch) neither grows
// nor dies away, and a network that cuts such a step in half to damp it
// (its chatter removal) sets it growing. Just inside it (a hundredth to
// spare) a knee of a magnetising bank beside the machine left the terminal
// voltages alternating by 4.5 % of the peak for tens of milliseconds,
// which solving the step's end again (where the network holds its states
// through a knee) does not settle, and the half-interval cuts that did
// drained the bank's fluxes (0.12 % of the rated flux at 50 us). With four
// fifths to spare the alternation left beside such a bank is about what
// the cuts left (9 to 18 % of the samples alternating by over 1 % of the
// peak, against 10 to 13 %), without the cuts (0.04 %). The machine's
// own differences through a swing grow with the spare conductance, still
// second order: its source current's by 48 %, 19 % and 8 % at 50, 100 and
// 200 us. Without conductance the machine is left so. Both are said.
constexpr double kSpare = 0.8;
double interface_resistance(std::string_view what, double r, double zb, const double* c, bool beside, double rs,
                            double cs) {
  const double trc = cs < 1e-12 ? 0.0 : rs * cs * 1e-6 / DELT;
  const double gedge = interface_needs(c, beside, rs / zb, trc, 0.0);
  const double redge = gedge > 0.0 ? zb / gedge : 0.0;
  if (gedge <= 0.0 || (r > 0.0 && r <= redge)) return r;
  std::string t(kName);
  t += ": ";
  t += what;
  ffmt::put_printf(t, " = %.6g ohm", r);
  ffmt::put_printf(t, " at the step %.6g s ", DELT);
  if (r > 0.0) {
    const double rheld = zb / interface_needs(c, beside, rs / zb, trc, kSpare);
    ffmt::put_printf(t, "is held at %.6g ohm: the machine's current follows the solved voltages a step late,", rheld);
    ffmt::put_printf(t, " and above %.6g ohm its R-C branches do not make up the lag", redge);
    t += ", which then grows without bound where the network leaves its terminals open or meets them through large"
         " inductances only";
    MODEL_WARNING(t);
    return rheld;
  }
  t += "leaves the phase branches without conductance: the machine's current follows the solved voltages a step"
       " late, and its R-C branches do not make up the lag, which grows without bound where the network leaves its"
       " terminals open or meets them through large inductances only; left so (";
  t += what;
  ffmt::put_printf(t, " <= %.6g ohm makes it up on every network)", redge);
  MODEL_WARNING(t);
  return r;
}

}  // namespace

void PM_STEP_INPUT(const double* v, double w, double psim, double wb, double* st, double& phi, double* u) {
  // The rotor turns by the step's angle from the instant before; the
  // time-zero step is the first instant, at the angle the state holds.
  if (!TIMEZERO) st[0] = wrap_once(st[0] + wb * w * DELT);
  phi = wrap_once(st[0] - kHalfPi);
  double pd = 0.0, pq = 0.0, p0 = 0.0, va = v[0], vb = v[1], vc = v[2];
  int fwd = 1;
  PARK_XFORM_S(va, vb, vc, pd, pq, p0, phi, fwd);
  // The transform's axes are a quarter period off the machine's: its q
  // output is the machine's d-axis voltage.
  const double ud = pq, uq = pd - w * psim, u0 = p0;
  u[0] = 0.5 * (ud + st[1]);
  u[1] = 0.5 * (uq + st[2]);
  u[2] = 0.5 * (u0 + st[3]);
  u[3] = 0.0;
  u[4] = 0.0;
  st[1] = ud;
  st[2] = uq;
  st[3] = u0;
}

namespace {

// r := (I - M1)^-1 M2: how the step's currents move with its input.
void input_response(const double* m1, const double* m2, double* r) {
  static double a[25], inv[25], wk[25];
  static int l[5], m[5];
  for (int k = 0; k < 25; ++k) a[k] = -m1[k];
  for (int k = 0; k < 5; ++k) a[k * 6] += 1.0;
  if (!MAT_INVERT(a, inv, 5, 5, wk, l, m)) stop_with_line("Singular matrix.");
  MAT_MULT(inv, m2, 5, 5, 5, r, 1.0);
}

// The correction with r = (I - M1)^-1 M2 already at hand.
void correct_through(const double* v, const double* start, double w, double psim, const double* r, double* st,
                     double* x) {
  // The stored angle is that of the solution's instant until this step
  // turns it.
  const double phi = wrap_once(st[0] - kHalfPi);
  auto input = [&](const double* e, double (&u)[3]) {
    double pd = 0.0, pq = 0.0, p0 = 0.0, va = e[0], vb = e[1], vc = e[2];
    double angle = phi;
    int fwd = 1;
    PARK_XFORM_S(va, vb, vc, pd, pq, p0, angle, fwd);
    u[0] = pq;
    u[1] = pd - w * psim;
    u[2] = p0;
  };
  double u[3], du[3];
  input(v, u);
  for (int k = 0; k < 3; ++k) du[k] = u[k] - st[1 + k];
  if (start != v) input(start, u);
  for (int k = 0; k < 3; ++k) st[1 + k] = u[k];
  for (int i = 0; i < 5; ++i) {
    double s = 0.0;
    for (int j = 0; j < 3; ++j) s += r[j * 5 + i] * du[j];
    x[i] += 0.5 * s;
  }
}

// The machine's phase currents' response (kA) to a change of its terminal
// voltages (kV) at the step's end, rotor angle phi, as the next step's
// correction takes it: half of r = (I - M1)^-1 M2 on the change of its axis
// voltages, less the conductance g per phase the network holds for it
// (row by row).
void phase_response(const double* r, double phi, double r0, double ib, double g, double* dy) {
  double f[9], b[9];
  PARK_MATRICES(phi, f, b);
  for (int k = 0; k < 3; ++k) {
    // The axis voltages of r0 on phase k alone: the transform's q output
    // is the machine's d axis, as on the way in.
    const double du[3] = {r0 * f[3 + k], r0 * f[k], r0 * f[6 + k]};
    double dx[3];
    for (int i = 0; i < 3; ++i) dx[i] = 0.5 * (r[i] * du[0] + r[5 + i] * du[1] + r[10 + i] * du[2]);
    for (int n = 0; n < 3; ++n)
      dy[3 * n + k] = ib * (b[3 * n] * dx[1] + b[3 * n + 1] * dx[0] + b[3 * n + 2] * dx[2]) - (n == k ? g : 0.0);
  }
}

// The conductance per phase (S) the network holds for a machine whose own
// response it takes: the mean of that response over the phases (the
// trace's third, the same at every rotor angle), so that what is left to
// the response is its saliency and its axes' coupling. A network solution
// the machine does not follow (a step's end cut at half an interval, which
// its state does not take) then misses only that part: with the data's
// phase branches of one base impedance, ten to twenty times the machine's
// own conductance, such cuts missed most of its current, and a run behind
// fast R-C branches left the numbers at 50 and 100 us.
// r = (I - M1)^-1 M2.
double own_conductance(const double* r, double r0, double ib) {
  double dy[9];
  phase_response(r, 0.0, r0, ib, 0.0, dy);
  return (dy[0] + dy[4] + dy[8]) / 3.0;
}

}  // namespace

void PM_CORRECT(const double* v, const double* start, double w, double psim, const double* m1, const double* m2,
                double* st, double* x) {
  static double r[25];
  input_response(m1, m2, r);
  correct_through(v, start, w, psim, r, st, x);
}

void PM_TRAPEZOIDAL_STEP(const double* m1, const double* m2, const double* u, double* x) {
  static double a[25], p[25], inv[25], m5[25], m6[25], w[25];
  static int l[5], m[5];
  for (int k = 0; k < 25; ++k) {
    a[k] = -m1[k];
    p[k] = m1[k];
  }
  for (int k = 0; k < 5; ++k) {
    a[k * 6] += 1.0;
    p[k * 6] += 1.0;
  }
  if (!MAT_INVERT(a, inv, 5, 5, w, l, m)) stop_with_line("Singular matrix.");
  MAT_MULT(inv, p, 5, 5, 5, m5, 1.0);
  MAT_MULT(inv, m2, 5, 5, 5, m6, 1.0);
  double xn[5];
  for (int i = 0; i < 5; ++i) {
    double s = 0.0;
    for (int j = 0; j < 5; ++j) s += m5[j * 5 + i] * x[j] + m6[j * 5 + i] * u[j];
    xn[i] = s;
  }
  for (int i = 0; i < 5; ++i) x[i] = xn[i];
}

void PM_RATE_ENTRIES(const PmParameters& m, double rd, double rq, double h, double hh, double* c) {
  const double xd = m.xd, xq = m.xq, xmd = m.xmd, xmq = m.xmq, xkd = m.xkd, xkq = m.xkq, xl = m.xl;
  const double ra = m.ra, rkd = m.rkd, rkq = m.rkq;
  const double e[26] = {-ra * xkd * h * rd,  xq * xkd * h * rd,
                        rkd * xmd * h * rd,  xkd * xmq * h * rd,
                        -xd * xkq * h * rq,  -ra * xkq * h * rq,
                        -xkq * xmd * h * rq, rkq * xmq * h * rq,
                        -(ra / xl) * h,      ra * xmd * h * rd,
                        -xq * xmd * h * rd,  -rkd * xd * h * rd,
                        -xmd * xmq * h * rd, xd * xmq * h * rq,
                        ra * xmq * h * rq,   xmq * xmd * h * rq,
                        -rkq * xq * h * rq,  xkd * hh * rd,
                        -xmd * hh * rd,      xkq * hh * rq,
                        -xmq * hh * rq,      hh / xl,
                        -xmd * hh * rd,      xd * hh * rd,
                        -xmq * hh * rq,      xq * hh * rq};
  for (int k = 0; k < 26; ++k) c[k] = e[k];
}

namespace {
// Where the constants go: row, column and whether the speed multiplies
// the entry (the rotational couplings between the axes).
struct MatrixPlace {
  int i, j;
  bool speed;
};
constexpr MatrixPlace kM1Places[17] = {{1, 1, false}, {1, 2, true},  {1, 4, false}, {1, 5, true},  {2, 1, true},
                                       {2, 2, false}, {2, 4, true},  {2, 5, false}, {3, 3, false}, {4, 1, false},
                                       {4, 2, true},  {4, 4, false}, {4, 5, true},  {5, 1, true},  {5, 2, false},
                                       {5, 4, true},  {5, 5, false}};
constexpr MatrixPlace kM2Places[9] = {{1, 1, false}, {1, 4, false}, {2, 2, false}, {2, 5, false}, {3, 3, false},
                                      {4, 1, false}, {4, 4, false}, {5, 2, false}, {5, 5, false}};
}  // namespace

void PM_MATRICES(const double* c, double w, double* m1, double* m2) {
  for (int k = 0; k < 25; ++k) m1[k] = m2[k] = 0.0;
  for (int k = 0; k < 17; ++k) {
    const MatrixPlace& e = kM1Places[k];
    at(m1, e.i, e.j) = e.speed ? c[k] * w : c[k];
  }
  for (int k = 0; k < 9; ++k) at(m2, kM2Places[k].i, kM2Places[k].j) = c[17 + k];
}

double PM_TORQUE(const double* x, double psim, double xd, double xq, double xmd, double xmq) {
  const double psid = psim + xmd * x[3] + xd * x[0];
  const double psiq = xmq * x[4] + xq * x[1];
  return 0.5 * (psid * x[1] - psiq * x[0]);
}

void PM_MACHINE_SETUP(double& v, double& s, double& f, double& xd, double& xq, double& xkd, double& xkq, double& xl,
                      double& ra, double& rkd, double& rkq, double& psi, double& rph, double& rrc, double& trc) {
  const double ib = s / (kSqrt3 * v);
  const double wb = kTwoPi * f;
  const double xmd = xd - xl, xmq = xq - xl;
  const double h = 0.5 * DELT * wb, hh = DELT * wb;
  if (xmd <= 0.0) stop_with_message("Xd must be greater than leakage reactance");
  if (xmq <= 0.0) stop_with_message("Xq must be greater than leakage reactance");
  const int p = TAKE_RTCF(37);
  const double vb = kInvSqrt3 * v;
  RTCF(p) = 1.0 / vb;
  RTCF(p + 1) = ib;
  RTCF(p + 2) = wb;
  RTCF(p + 3) = xd;
  RTCF(p + 4) = xq;
  RTCF(p + 5) = xmd;
  RTCF(p + 6) = xmq;
  RTCF(p + 7) = 1.414213562373095 * psi;
  const double d = xkd * xd - xmd * xmd, q = xkq * xq - xmq * xmq;
  if (d <= 1.0e-10) stop_with_line("Unrealistic D axis data");
  if (q <= 1.0e-10) stop_with_line("Unrealistic Q axis data");
  const double rs = kInvSqrt3 * v * rrc / ib;
  RTCF(p + 8) = rph;
  RTCF(p + 9) = rs;
  RTCF(p + 10) = 1.0e6 * trc * DELT / rs;
  const PmParameters m{xd, xq, xmd, xmq, xkd, xkq, xl, ra, rkd, rkq};
  PM_RATE_ENTRIES(m, 1.0 / d, 1.0 / q, h, hh, &RTCF(p + 11));
}

void PM_MACHINE_RUN(int& ss, int& ba, int& bb, int& bc, int& rc1, int& rc2, int& rc3, double& speed, double& te) {
  const int sp = TAKE_STORF(10);
  const int p = TAKE_RTCF(37);
  const double r0 = RTCF(p), ib = RTCF(p + 1), wb = RTCF(p + 2), xd = RTCF(p + 3), xq = RTCF(p + 4);
  const double xmd = RTCF(p + 5), xmq = RTCF(p + 6), psim = RTCF(p + 7), rph = RTCF(p + 8);
  const int br[3] = {ba, bb, bc};
  int from[3];
  const int to[3] = {IET(ba, ss), IET(bb, ss), IET(bc, ss)};
  // Where each phase branch runs from its own terminal to ground the
  // network takes the machine's own response there, and its current
  // follows the solved voltages at once: no lag is left for the phase
  // branches to make up.
  const bool own =
      PORT_BRANCHES_TO_GROUND(ss, br, from) && from[0] != from[1] && from[1] != from[2] && from[0] != from[2];
  const double w = speed;
  const double* c = &RTCF(p);
  PM_MATRICES(c + 11, w, M1, M2);
  double r[25];
  input_response(M1, M2, r);
  if (TIMEZERO) {
    const double rs = RTCF(p + 9), cs = RTCF(p + 10), zb = 1.0 / (r0 * ib);
    const int rc[3] = {rc1, rc2, rc3};
    const double rb = own ? 1.0 / own_conductance(r, r0, ib)
                          : interface_resistance("Rph", rph, zb, &RTCF(p + 11), rc_beside(ss, rc, from, to), rs, cs);
    for (int b : br) VARR_SET(ss, b, rb);
    for (int b : rc) VARR_INIT(ss, b, rs, cs);
    for (int b : br) {
      int e = HARM_APPEND(kName);
      HARM_KIND(e) = 9;
      HARM_BR(e) = b;
      HARM_I2(e) = 0;
      HARM_SS(e) = ss;
      e = HARM_APPEND(kName);
      HARM_KIND(e) = 1;
      HARM_BR(e) = IEF(b, ss);
      HARM_I2(e) = IET(b, ss);
      HARM_SS(e) = ss;
      HARM_R1(e) = kSqrt3 * xd / (r0 * ib * wb);
    }
  }

  double v[3], vend[3], u[5], phi = 0.0;
  for (int k = 0; k < 3; ++k) {
    v[k] = r0 * BRANCH_VOLTAGE(ss, br[k]);
    vend[k] = r0 * BRANCH_STEP_END_VOLTAGE(ss, br[k]);
  }
  double* st = &STORF(sp);
  double* x = st + 4;
  if (!TIMEZERO) correct_through(vend, v, w, psim, r, st, x);
  PM_STEP_INPUT(v, w, psim, wb, st, phi, u);
  PM_TRAPEZOIDAL_STEP(M1, M2, u, x);

  // The array transform's d slot takes iq and its q slot id, the same
  // quarter-period shift as on the way in.
  double iabc[3] = {}, dq0[3] = {x[1], x[0], x[2]};
  int inv = -1;
  PARK_XFORM(iabc, dq0, phi, inv);
  for (int k = 0; k < 3; ++k) {
    // Held as its interface where the step's end is solved again with
    // every state held (before, at the current it was to carry: a phase
    // below its knee beside a saturated one stood 8 % of the peak off the
    // stiff solution for one sample, 4 % with an air core).
    if (own)
      MODEL_RESPONSE_HELD(ss, br[k], GEQ(br[k], ss), v[k] / r0);
    else
      MODEL_INTERFACE_HELD(ss, br[k], GEQ(br[k], ss));
    CCBR(br[k], ss) = ib * iabc[k];
    VARR_HIST(ss, br[k]);
  }
  if (own) {
    // The history holds the voltages of the last solution over the step.
    double dy[9], vs[3];
    phase_response(r, phi, r0, ib, GEQ(ba, ss), dy);
    for (int k = 0; k < 3; ++k) vs[k] = v[k] / r0;
    MODEL_PORT_COMPENSATION(ss, from, br, dy, vs, vs, true);
  }
  te = PM_TORQUE(x, psim, xd, xq, xmd, xmq);
}

void PM_MACHINE(int& ss, int (&node)[3], int& rc1, int& rc2, int& rc3, double& speed, double& te) {
  const int sp = TAKE_STORF(30);
  double* st = &STORF(sp);
  if (TIMEZERO) {
    double v = 0.0, rn = 0.0, rrc = 0.0, trc = 0.0;
    READ_MODEL_LINE(kName, {v, st[1], st[2]});
    READ_MODEL_LINE(kName, {ListItem(st + 4, 7)});
    READ_MODEL_LINE(kName, {ListItem(st + 11, 3)});
    READ_MODEL_LINE(kName, {st[14]});
    READ_MODEL_LINE(kName, {rn});
    READ_MODEL_LINE(kName, {rrc, trc});
    st[0] = kInvSqrt3 * v;
    const double d = st[4] * st[8] - st[6] * st[6];
    const double q = st[5] * st[9] - st[7] * st[7];
    if (d <= 1.0e-10) stop_with_line("Unrealistic D axis data");
    st[15] = 1.0 / d;
    if (q <= 1.0e-10) stop_with_line("Unrealistic Q axis data");
    st[16] = 1.0 / q;
    // 1 / Rn is the conductance the network sees at each terminal: a zero
    // or negative one would make the interface meaningless.
    if (rn <= 0.0) stop_with_line("Unrealistic Norton resistance");
    const bool ssOk = ss >= 1 && ss <= NSUBSYS && NBUS(ss) > 0;
    bool ok = ssOk;
    for (int k = 0; k < 3 && ok; ++k) ok = node[k] >= 0 && node[k] <= NBUS(ss);
    if (!ok) stop_with_message("Machine terminal node or branch number out of range");
    for (int k = 17; k <= 25; ++k) st[k] = 0.0;
    for (int n : node)
      if (n > 0) NORTONFLAG(n, ss) = true;
    const double rs = kInvSqrt3 * v * rrc / st[1];
    const double cs = 1.0e6 * DELT * trc / rs;
    // The R-C branches stand from each connected terminal to ground.
    const int rc[3] = {rc1, rc2, rc3}, ground[3] = {0, 0, 0};
    const PmParameters m{st[4], st[5], st[6], st[7], st[8], st[9], st[10], st[11], st[12], st[13]};
    double c[26];
    PM_RATE_ENTRIES(m, st[15], st[16], 0.5 * st[2] * DELT, st[2] * DELT, c);
    st[26] = 1.0 / interface_resistance("Rn", rn, st[0] / st[1], c, rc_beside(ss, rc, node, ground), rs, cs);
    for (int b : {rc1, rc2, rc3}) VARR_INIT(ss, b, rs, cs);
    for (int n : node) {
      if (n <= 0) continue;
      const int e = HARM_APPEND(kName);
      HARM_KIND(e) = 1;
      HARM_BR(e) = n;
      HARM_I2(e) = 0;
      HARM_SS(e) = ss;
      HARM_R1(e) = st[4] * v / (st[1] * st[2]);
    }
  }
  const double vb = st[0], ib = st[1], wb = st[2];
  const PmParameters m{st[4], st[5], st[6], st[7], st[8], st[9], st[10], st[11], st[12], st[13]};
  const double psim = st[14], g = st[26], w = speed;

  double v[3], vend[3], u[5], phi = 0.0;
  for (int k = 0; k < 3; ++k) {
    v[k] = node[k] > 0 ? VNODE(node[k], ss) / vb : 0.0;
    vend[k] = STEP_END_VOLTAGE(ss, node[k]) / vb;
  }
  double c[26];
  PM_RATE_ENTRIES(m, st[15], st[16], 0.5 * wb * DELT, wb * DELT, c);
  PM_MATRICES(c, w, M1, M2);
  double* x = st + 21;
  if (!TIMEZERO) PM_CORRECT(vend, v, w, psim, M1, M2, st + 17, x);
  PM_STEP_INPUT(v, w, psim, wb, st + 17, phi, u);
  PM_TRAPEZOIDAL_STEP(M1, M2, u, x);

  double i[3] = {}, i0 = x[2], iq = x[1], id = x[0];
  int inv = -1;
  PARK_XFORM_S(i[0], i[1], i[2], iq, id, i0, phi, inv);
  // The conductance to ground carries G v at the voltage of the last
  // solution; that current is handed back so the node sees the machine
  // current and G acting on the voltage's change alone.
  for (int k = 0; k < 3; ++k) {
    const int n = node[k];
    if (n <= 0) continue;
    const double h = g * vb * v[k] - ib * i[k];
    CNORTON(n, ss) += h;
    GNORTON(n, ss) += g;
    // Held as its interface where the step's end is solved again with
    // every state held: the injection the step ended with gone on by half
    // the step's change, G acting on the voltage's move from the step's
    // end. The injection of the last step's end is its h (slot 27 + k)
    // at the voltage that step ended with.
    if (!TIMEZERO) {
      MODEL_NORTON_HELD(ss, n, 0, g, 1.5, -0.5 * g, 0.5 * NORTON_STEP_END_CURRENT(ss, n, st[27 + k], g), h);
    }
    st[27 + k] = h;
  }
  te = PM_TORQUE(x, psim, m.xd, m.xq, m.xmd, m.xmq);
}
