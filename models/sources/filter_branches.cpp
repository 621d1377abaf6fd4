#include "models/sources/filter_branches.h"

#include <cmath>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/variable_branches.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTiny = 1.0e-20;
constexpr std::string_view kHighPass = "HIGHPASSFILT";

void require(double x, std::string_view text) {
  if (!(x > kTiny)) MODEL_REJECT(kHighPass, text);
}

// The shared checks of the tuned and band-pass filters; limits pass.
void check_tuned(double qf, double f0, double ft, double q, double v, std::string_view name, std::string_view text) {
  if (!(qf >= 1.0e-5 && std::fabs(q) >= 1.0e-4 && v >= 0.01 && f0 >= 0.01 && ft >= 0.01)) MODEL_REJECT(name, text);
}

// C (F) drawing |q| at f0 and v, and L resonating with it at ft.
void tuned_lc(double f0, double ft, double q, double v, double& l, double& c) {
  c = std::fabs(q) / (kTwoPi * f0 * v * v);
  const double wt = kTwoPi * ft;
  l = 1.0 / (wt * wt * c);
}

// The high-pass arm's companion values for R (ohm), L (H), C (F) at the
// step DELT, slots 0 to 5 of its state: G, Rc, 1/Rc, 1/R - 1/RL, G Rc and
// G Rp, with Rc = DELT/2C, RL = 2L/DELT and Rp = R || RL.
void highpass_state(double* s, double r, double l, double c) {
  const double rc = DELT / (2.0 * c), rl = 2.0 * l / DELT, rp = r * rl / (r + rl);
  const double g = 1.0 / (rc + rp);
  s[0] = g;
  s[1] = rc;
  s[2] = 1.0 / rc;
  s[3] = 1.0 / r - 1.0 / rl;
  s[4] = g * rc;
  s[5] = g * rp;
}

// One step of the arm from the current d it gave into its first node and
// its voltage v: the capacitor and parallel-part histories (slots 6, 7)
// and the new injection h (slot 8), returned.
double highpass_step(double* s, double v, double d) {
  const double x = s[1] * (s[6] - d);
  s[6] = x * s[2] - d;
  s[7] = d + s[3] * (v - x);
  s[8] = s[7] * s[5] + s[6] * s[4];
  return s[8];
}

// The arm's current where the step's end is solved again with every state
// held, G v + a i + gv u + c with i and u its current and voltage at the
// step's end, from its companion values s[0..5] and its capacitor history
// hist of this step: over a backward Euler half step the capacitor and
// the inductor keep the companion G, and hold the capacitor's voltage vc =
// Rc (i - hist) and the inductor's current i - (u - vc) / R the step ended
// with, so that the arm carries G (v - vc + Rp iL). At its companion, on
// its trapezoidal history, a bank's knee beside it left a sample 2.5 % of
// the peak beyond a fine-step run's largest at 100 us (held, 0.2 %).
struct ArmHeld {
  double a, gv, c;
};
ArmHeld arm_held(const double* s, double hist) {
  const double g = s[0], rc = s[1], rp = s[5] / s[0];
  // Rp / R, from 1/R - 1/RL (s[3]) and 1/Rp = 1/R + 1/RL.
  const double k = 0.5 * (1.0 + rp * s[3]);
  return {g * (rp + (k - 1.0) * rc), -g * k, -g * (k - 1.0) * rc * hist};
}
// The same for an arm injecting h at node p and taking it from q, beside
// its conductance G between them: its injection there is a h - (a G + gv)
// u - c.
void arm_norton_held(int ss, int p, int q, const double* s, double h) {
  const ArmHeld t = arm_held(s, -s[6]);
  MODEL_NORTON_HELD(ss, p, q, s[0], t.a, -(t.a * s[0] + t.gv), -t.c, h);
}

// The arm's element and rating values must be positive.
void positive(std::string_view name, double x, std::string_view text) {
  if (!(x > 0.0)) MODEL_REJECT(name, text);
}

// The arm in the harmonic registry (kind 5): R, L, C (F), its two nodes and
// a fourth value the caller chooses.
void highpass_harmonic(std::string_view name, int ss, int nf, int nt, double r, double l, double c, double r4) {
  const int h = HARM_APPEND(name);
  HARM_KIND(h) = 5;
  HARM_R1(h) = r;
  HARM_R2(h) = l;
  HARM_R3(h) = c;
  HARM_R4(h) = r4;
  HARM_SS(h) = ss;
  HARM_BR(h) = nf;
  HARM_I2(h) = nt;
}

}  // namespace

void HIGHPASSFILT(int mode, double a1, double a2, double a3, double a4, double a5) {
  double r, l, c;
  if (mode == 0) {
    require(a1, "Resistance cannot be zero.");
    require(a2, "Inductance cannot be zero.");
    require(a3, "Capacitance cannot be zero.");
    r = a1;
    l = a2;
    c = a3;
  } else if (mode == 1) {
    require(a1, "Quality factor cannot be zero.");
    require(a2, "Base frequency cannot be zero.");
    require(a3, "Cutoff frequency cannot be zero.");
    require(a4, "Megavars cannot be zero.");
    require(a5, "Phase voltage cannot be zero.");
    c = 1.0e6 * a4 / (kTwoPi * a2 * a5 * a5);
    const double x = 1000.0 / (kTwoPi * a3);
    l = x * x / c;
    r = a1 * kTwoPi * a3 * l;
  } else {
    // No R, L or C to build the companion model from.
    MODEL_REJECT(kHighPass, "Invalid high-pass filter mode.");
  }
  double k[6];
  highpass_state(k, r, l, c * 1.0e-6);
  const int n = TAKE_RTCF(9);
  for (int j = 0; j < 6; ++j) RTCF(n + j) = k[j];
  RTCF(n + 6) = r;
  RTCF(n + 7) = l;
  RTCF(n + 8) = c * 1.0e-6;
}

void HIGHPASSFILT_RUN(int ss, int br) {
  const int n = TAKE_RTCF(9);
  const int s = TAKE_STORF(1);
  if (TIMEZERO) {
    CHKBRANCH(kHighPass, br, ss);
    DEFRDBR(br, ss) = true;
    MODEL_BRANCH_G(ss, br, RTCF(n));
    highpass_harmonic(kHighPass, ss, IET(br, ss), IEF(br, ss), RTCF(n + 6), RTCF(n + 7), RTCF(n + 8), br);
    BRANCH_R(br, ss) = 1.0 / RTCF(n);
  }
  const double v = BRANCH_VOLTAGE(ss, br);
  const double i = CBR(br, ss);
  const double xc = RTCF(n + 1);
  const double vc = (i - STORF(s)) * xc;
  const double hist = -vc * RTCF(n + 2) - i;
  STORF(s) = hist;
  const double ilh = i - (v - vc) * RTCF(n + 3);
  CCBR(br, ss) = hist * RTCF(n + 4) + ilh * RTCF(n + 5);
  if (!TIMEZERO) {
    const ArmHeld t = arm_held(&RTCF(n), hist);
    MODEL_BRANCH_HELD(ss, br, t.a, t.gv, t.c);
  }
}

void HIGHPASS_NODAL(int ss, int n1, int n2, double a1, double a2, double a3, double a4, double a5, double& i) {
  constexpr std::string_view name = "HIGHPASS_NODAL";
  // The state's layout is that of the branch form, slot 1 holding G.
  double* s = &STOR(TAKE_STOR(15));
  if (TIMEZERO) {
    CHKSS(name, ss);
    if (n1 < 0 || n2 < 0) MODEL_REJECT(name, "Negative node number encountered");
    if (n1 > 0) CHKNODE(name, n1, ss);
    if (n2 > 0) CHKNODE(name, n2, ss);
    double r, l, c;  // ohm, H, F
    if (a1 > 0.0) {
      positive(name, a2, "Cutoff frequency cannot be zero.");
      positive(name, a3, "Quality factor cannot be zero.");
      positive(name, a4, "Megavars cannot be zero.");
      positive(name, a5, "Phase voltage cannot be zero.");
      tuned_lc(a1, a2, a4, a5, l, c);
      r = a3 * (kTwoPi * a2) * l;
    } else {
      positive(name, -a1, "Resistance cannot be zero.");
      positive(name, a2, "Inductance cannot be zero.");
      positive(name, a3, "Capacitance cannot be zero.");
      r = -a1;
      l = a2;
      c = a3 * 1.0e-6;
    }
    highpass_state(s, r, l, c);
    for (int j = 6; j < 15; ++j) s[j] = 0.0;
    // Between two nodes the arm sits in the stored matrix; to ground it is
    // a Norton conductance, renewed every step.
    if (n1 != 0 && n2 != 0) {
      const MatView<double> g = SSMAT_G(ss);
      const MatView<ByteLogical> pat = SSMAT_GPAT(ss);
      g(n1, n2) += s[0];
      g(n2, n1) = g(n1, n2);
      pat(n1, n2) = true;
      pat(n2, n1) = true;
    }
    if (n1 != 0) NORTONFLAG(n1, ss) = true;
    if (n2 != 0) NORTONFLAG(n2, ss) = true;
    highpass_harmonic(name, ss, n1, n2, r, l, c, 0.0);
  }
  if (n1 >= 1 && n2 == 0) GNORTON(n1, ss) += s[0];
  if (n2 > 0 && n1 == 0) GNORTON(n2, ss) += s[0];
  const double v = (n1 > 0 ? VNODE(n1, ss) : 0.0) - (n2 > 0 ? VNODE(n2, ss) : 0.0);
  i = s[8] - s[0] * v;
  s[9] = i;
  const double h = highpass_step(s, v, i);
  if (n1 > 0) CNORTON(n1, ss) += h;
  if (n2 > 0) CNORTON(n2, ss) -= h;
  if (!TIMEZERO) arm_norton_held(ss, n1, n2, s, h);
}

void HIGHPASS_BRANCH(int ss, int br, double r, double l, double c) {
  constexpr std::string_view name = "HIGHPASS_BRANCH";
  const int b = br > 0 ? br : -br;
  const int m = TAKE_STORF(10);
  double* s = &STORF(m);  // s[j] is slot j of the state
  if (TIMEZERO) {
    CHKBRANCH(name, b, ss);
    positive(name, r, "Resistance cannot be zero.");
    positive(name, l, "Inductance cannot be zero.");
    positive(name, c, "Capacitance cannot be zero.");
  }
  const int nf = br > 0 ? IEF(b, ss) : IET(b, ss), nt = br > 0 ? IET(b, ss) : IEF(b, ss);
  if (TIMEZERO) {
    highpass_state(s, r, l, c * 1.0e-6);
    for (int j = 6; j <= 9; ++j) s[j] = 0.0;
    DEFRDBR(b, ss) = true;
    MODEL_BRANCH_G(ss, b, s[0]);
    BRANCH_R(b, ss) = 1.0 / s[0];
    if (nf != 0) NORTONFLAG(nf, ss) = true;
    if (nt != 0) NORTONFLAG(nt, ss) = true;
    highpass_harmonic(name, ss, nf, nt, r, l, c * 1.0e-6, br);
  }
  // The branch carries G v; the arm's current is the injection less that.
  const double v = (nf > 0 ? VNODE(nf, ss) : 0.0) - (nt > 0 ? VNODE(nt, ss) : 0.0);
  const double d = br > 0 ? s[8] - CBR(b, ss) : s[8] + CBR(b, ss);
  s[9] = -d;
  const double h = highpass_step(s, v, d);
  if (nf > 0) CNORTON(nf, ss) += h;
  if (nt > 0) CNORTON(nt, ss) -= h;
  if (!TIMEZERO) arm_norton_held(ss, nf, nt, s, h);
}

void TUNED_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c) {
  check_tuned(qf, f0, ft, q, v, "TUNED_FILTER", "Unrealistic specifications in Tuned Filter");
  tuned_lc(f0, ft, q, v, l, c);
  r = kTwoPi * ft * l / qf;
  c *= 1.0e6;
}

void BPASS_FILTER(double qf, double f0, double ft, double q, double v, double& r, double& l, double& c) {
  check_tuned(qf, f0, ft, q, v, "BPASS_FILTER", "Unrealistic specifications in Band Pass Filter");
  tuned_lc(f0, ft, q, v, l, c);
  r = qf * kTwoPi * ft * l;
  c *= 1.0e6;
}

void CTYPE_FILTER(double qf, double f0, double h, double q, double v, double& r, double& l, double& c2, double& c1) {
  if (!(qf >= 1.0e-5 && std::fabs(q) >= 1.0e-4 && v >= 0.01 && f0 >= 0.01 && h >= 1.01))
    MODEL_REJECT("CTYPE_FILTER", "Unrealistic specifications in C-Type Filter");
  const double x = v * v / std::fabs(q);
  const double w = kTwoPi * f0;
  c1 = 1.0e6 / (w * x);
  l = x / (w * (h * h - 1.0));
  c2 = (h * h - 1.0) * c1;
  r = qf * x / h;
}
