#include "models/machines/sync_machine_step.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/switch_services.h"
#include "kernel/network/variable_branches.h"
#include "models/machines/sync_machine_data.h"
#include "models/machines/sync_machine_saturation.h"
#include "models/machines/sync_machine_startup.h"

using sm::B;

namespace {

// The monitored outputs' slots in the machine's block, set up from its
// arguments or, in a run from a snapshot, read from the file.
void check_monitor_slots(int ni) {
  for (int n = 0; n < 6; ++n) {
    const int slot = RTCI(ni + 4 + n);
    if (slot < 1 || slot > sm::kBlock) sm::reject("Monitored output slot must be from 1 to 375");
  }
}

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kTwoPi = 6.283185307179586;

void SM_AXIS_MATRIX() {
  if (!SM_Q_INVERSE(B(12) >= 0.5, B(27), B(41), B(46), B(43), B(45), &B(251)))
    sm::reject("Singular q-axis winding matrix");
}

// Constants of the data alone: slots kDataSlots.
constexpr int kDataSlots[] = {173, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269,
                              270, 271, 281, 282, 283, 284, 285, 286, 287, 288, 319, 320, 329};
void SM_DATA_CONSTANTS() {
  const double ib = B(16), vb = B(17), wb = B(18);
  const double xl = B(27), xmd = B(31);
  B(264) = kSqrt2 * wb * B(32) / xmd;
  B(265) = xmd / kSqrt2;
  B(319) = vb / ib;
  B(320) = ib / vb;
  B(329) = 1.0 / vb;
  B(261) = 1.0 / (0.01 * B(319));
  B(262) = 1.0 / (B(319) * B(28));
  // The subtransient reactance of the circuit sets the companion
  // conductance through which the network sees the machine.
  const double xd2 =
      xl + 1.0 / (1.0 / xmd +
                  1.0 / (std::max(B(36), 0.0) + 1.0 / (1.0 / std::max(B(33), 1.0e-6) + 1.0 / std::max(B(35), 1.0e-6))));
  B(263) = 0.5 * wb * ib / (xd2 * vb);
  const double a = (wb + wb) / (3.0 * vb);
  B(266) = a;
  B(267) = B(268) = -0.5 * a;
  B(269) = 0.0;
  B(270) = 0.5 * a * 1.7320508075688772;
  B(271) = -B(270);
  B(281) = B(26) * wb;
  B(282) = B(32) * wb;
  B(283) = B(34) * wb;
  B(284) = B(42) * wb;
  B(285) = B(44) * wb;
  B(286) = 1.0 / wb;
  B(287) = wb / (B(21) + B(21));
  B(288) = 3.0 * vb * ib;
  B(260) = 1.0 / B(288);
  B(259) = xmd + xl;
  B(258) = 1.0 / std::max(B(170), 1.0e-6);
  B(173) = vb / std::max(B(172), 1.0e-6);
  B(257) = 1.0 / std::max(B(171), 0.05);
}

// The power control's filter constants, of the data alone: slots 368 to
// 370.
void SM_FILTER_CONSTANTS() {
  B(368) = 0.05 * 20.0 * B(320) / (1.0 + 20.0);
  B(369) = 2.0 * B(368) / (1.0 + 20.0);
  B(370) = (20.0 - 1.0) / (20.0 + 1.0);
}

// Constants of the data alone and the start of the state, at time zero.
// release: the release request of the time-zero step (1: the machine never
// acts as a source).
void SM_DERIVED_CONSTANTS(int release) {
  SM_DATA_CONSTANTS();
  B(292) = 0.0;
  B(293) = release == 1 ? 1.0 : 0.0;
  B(294) = 0.0;
  B(175) = B(176) = B(177) = 0.0;
  B(318) = 1.0e9;
  B(321) = 1.0e9;
  B(322) = 0.0;
  B(330) = 0.0;
  B(331) = B(332) = 0.0;
}

// The present two-axis voltage turned forward by wb dt: the voltage
// expected at the end of the step when it turns at base speed.
void SM_ROTATION_COEFFS(double dt) {
  const double t = std::tan(B(18) * dt);
  const double kr = 0.666666666666667 * B(18) / (B(17) * std::sqrt(1.0 + t * t));
  const double s = 0.577350269189626, r = 1.732050807568877;
  B(272) = kr;
  B(273) = -(1.0 + 3.0 * s * t) * 0.5 * kr;
  B(274) = -0.5 * kr * (1.0 - 3.0 * s * t);
  B(275) = kr * r * (s * t);
  B(276) = (1.0 - s * t) * r * 0.5 * kr;
  B(277) = -r * 0.5 * kr * (s * t + 1.0);
}

// The neutral branch: zero-sequence resistance and inductance of the
// armature and the neutral, its time constant held at one step at least.
void SM_ZERO_SEQ_CONSTANTS(double dt) {
  const double zb = B(17) / B(16);
  const double lb = zb / B(18);
  const double rn = std::max(0.0, B(19)) * zb;
  const double r0 = B(26) * zb + 3.0 * rn;
  double ln = std::max(0.0, B(20)) * lb;
  double l0 = 3.0 * ln + B(27) * lb;
  if (dt * r0 > l0) {
    ln = (dt * r0 - B(27) * lb) / 3.0;
    l0 = dt * r0;
  }
  const double h = 0.5 * dt * r0 / l0;
  B(312) = dt / (3.0 * l0 * (1.0 + h));
  B(313) = (1.0 - h) / (1.0 + h);
  B(314) = ln / l0;
  B(315) = 3.0 * rn - r0 * 3.0 * ln / l0;
}

// Trapezoidal first-order lags of 0.02, 0.04 and 0.06 s.
void filter_pair(double dt, double t, int slot) {
  const double g = dt / (t + t);
  B(slot) = g / (1.0 + g);
  B(slot + 1) = (1.0 - g) / (1.0 + g);
}

// The constants of the step dt, worked out again whenever the step
// changes: slots kStepSlots.
constexpr int kStepSlots[] = {179, 272, 273, 274, 275, 276, 277, 312, 313, 314, 315, 335, 336, 345, 346, 349, 350};
void SM_STEP_CONSTANTS(double dt) {
  SM_ROTATION_COEFFS(dt);
  B(179) = B(263) * dt;
  SM_ZERO_SEQ_CONSTANTS(dt);
  filter_pair(dt, 0.02, 335);
  filter_pair(dt, 0.04, 345);
  filter_pair(dt, 0.06, 349);
}

// The fastest decay rate (1/s) of one axis's windings with the terminals
// held: the largest eigenvalue of Gamma R, Gamma the inverse reactance
// matrix (its upper triangle g, row by row) and R the windings'
// resistances times wb, taken as that of the symmetric R^1/2 Gamma R^1/2.
double axis_rate(const double* g, const double* r, int n) {
  double a[9];
  int k = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j, ++k) a[j * n + i] = a[i * n + j] = std::sqrt(r[i] * r[j]) * g[k];
  SYM_EIGENVALUES(a, n);
  double top = 0.0;
  for (int i = 0; i < n; ++i) top = std::max(top, a[i * n + i]);
  return top;
}

// The windings step by a two-stage explicit formula (Heun's), which stays
// bounded for a decay rate r only while r DELT is at most 2: a winding
// time constant below half a step (a subtransient one of a fraction of a
// millisecond, or an armature time constant of tens of microseconds) runs
// away, finite for a long while. Said at set-up. The d axis is taken on
// every segment of its saturation curve: a flatter segment is a smaller
// magnetizing reactance, and its windings are faster than the unsaturated
// ones.
void check_winding_rates() {
  const double d[3] = {B(281), B(282), B(283)};
  double rate = axis_rate(&B(181), d, 3);
  int fastest = 1;  // the segment; 0 the q axis
  for (int s = 2; s <= NINT(B(91)); ++s) {
    const double r = axis_rate(&B(175 + 6 * s), d, 3);
    // Collinear points give the same slope but for its last digits.
    if (r > rate * (1.0 + 1.0e-9)) fastest = s;
    rate = std::max(rate, r);
  }
  double q_rate;
  if (B(12) > 0.5) {
    const double q[3] = {B(281), B(284), B(285)};
    q_rate = axis_rate(&B(251), q, 3);
  } else {
    const double q[2] = {B(281), B(284)};
    const double gq[3] = {B(251), B(252), B(254)};
    q_rate = axis_rate(gq, q, 2);
  }
  if (q_rate >= rate) fastest = 0;
  rate = std::max(rate, q_rate);
  if (!(rate * DELT > 2.0)) return;
  std::string why = "half the step, the two-stage explicit update of its windings";
  if (fastest <= 1) {
    STABILITY_WARNING("SYNC_MACHINE", "fastest winding time constant", 1.0 / rate, ">", 0.5 * DELT, why);
    return;
  }
  // Named by the given abscissa where the segment starts. The growth takes
  // the machine off the segment, where it may chatter at its edge instead.
  ffmt::put_printf(why, ", on the saturation curve's segment from field current %.6g pu", B(69 + 2 * fastest));
  STABILITY_WARNING("SYNC_MACHINE", "fastest winding time constant", 1.0 / rate, ">", 0.5 * DELT, why,
                    "left so, its state grows without bound on that segment");
}

// Time-zero work after the block is filled: the winding matrices, the
// constants of the data, and the start of the step bookkeeping.
void time_zero(int release) {
  SM_SAT_MATRICES();
  SM_AXIS_MATRIX();
  SM_DERIVED_CONSTANTS(release);
  B(289) = 1.0e6;
  // The first advance of the source phase then gives 0.
  B(322) -= DELT * B(18);
  SM_FILTER_CONSTANTS();
  check_winding_rates();
}

// The subtransient inductance (H) and the shunt resistance (ohm) at a
// terminal node n, each shared by the multiplier k.
void register_terminal(int ss, int n, double k) {
  int e = HARM_APPEND("SYNC_MACHINE");
  HARM_KIND(e) = 1;
  HARM_BR(e) = n;
  HARM_I2(e) = 0;
  HARM_SS(e) = ss;
  HARM_R1(e) = 1.0 / (2.0 * B(263) * k);
  if (B(262) >= 1.0e-10) {
    e = HARM_APPEND("SYNC_MACHINE");
    HARM_KIND(e) = 0;
    HARM_BR(e) = n;
    HARM_I2(e) = 0;
    HARM_SS(e) = ss;
    HARM_R1(e) = 1.0 / (B(262) * k);
  }
}

// The arguments 5 to 20 of SYNC_MACHINE (sync_machine_step.h).
struct SmArgs {
  double pref;
  int pctl, release;
  double kmul;
  int zeroStart, freeRotor;
  double wImposed, tm;
  int addOffset, regulate;
  double tReg, kReg, wRef, efd;
  int useA;
  double aRotor;
};

// Its outputs 21 to 33.
struct SmResults {
  double &ifd, &vn, &in, &loadAngle, &theta, &speed, &te, &p, &q, &tHold, &teLag;
  int &machineMode, &freeMode;
};

// What the step hands to its form's network coupling: the conductance of
// each phase (S, the same for all three) and each phase's total injection
// into its terminal node (kA).
struct SmCoupling {
  double g;
  double j[3];
  // Released: the conductance (S, 3 x 3 row by row) by which the windings'
  // response at the step's end differs from g, and the phase voltages (kV)
  // the step's history stands for at its end.
  double dy[9];
  double vp[3];
};

}  // namespace

void SM_PROJECT_NOW(double va, double vb, double vc, double& valpha, double& vbeta) {
  valpha = B(266) * va + B(267) * vb + B(268) * vc;
  vbeta = B(269) * va + B(270) * vb + B(271) * vc;
}

void SM_PROJECT_NEXT(double va, double vb, double vc, double& valpha, double& vbeta) {
  valpha = B(272) * va + B(273) * vb + B(274) * vc;
  vbeta = B(275) * va + B(276) * vb + B(277) * vc;
}

void SM_DERIVATIVES(const double* i, double valpha, double vbeta, double efs, double a, double c, double s, double w,
                    double dt, double* di, double& vd, double& vq) {
  vd = valpha * c + vbeta * s;
  vq = valpha * s - vbeta * c;
  const double id = i[0], ifd = i[1], ikd = i[2], iq = i[3], ikq1 = i[4], ikq2 = i[5];
  const double imd = id + ifd + ikd;
  int seg;
  SM_SAT_SEGMENT(imd, seg);
  double psid;
  SM_SAT_VALUE(id, imd, seg, psid);
  const double psiq = B(27) * iq + B(41) * (iq + ikq1 + ikq2);

  // Flux rates of the windings (pu per second).
  const double t1 = vd - psiq * w - B(281) * id;
  const double t2 = a * efs - a * B(282) * ifd;
  const double t3 = -ikd * a * B(283);
  const double t4 = psid * w + vq - B(281) * iq;
  const double t5 = -B(284) * a * ikq1;
  const bool two = B(12) > 0.5;
  const double t6 = two ? -a * B(285) * ikq2 : 0.0;

  const int m = 175 + 6 * seg;
  di[0] = dt * (B(m) * t1 + B(m + 1) * t2 + B(m + 2) * t3);
  di[1] = dt * (B(m + 1) * t1 + B(m + 3) * t2 + B(m + 4) * t3);
  di[2] = dt * (B(m + 2) * t1 + B(m + 4) * t2 + B(m + 5) * t3);
  if (two) {
    di[3] = dt * (B(251) * t4 + B(252) * t5 + B(253) * t6);
    di[4] = dt * (B(252) * t4 + B(254) * t5 + B(255) * t6);
    di[5] = dt * (B(253) * t4 + B(255) * t5 + B(256) * t6);
  } else {
    di[3] = dt * (B(251) * t4 + B(252) * t5);
    di[4] = dt * (B(252) * t4 + B(254) * t5);
    di[5] = 0.0;
  }
}

namespace {

// The stator's d- and q-axis fluxes of the winding currents i, as the
// derivatives take them; seg the saturation segment of i's d axis.
double d_flux(const double* i, int& seg) {
  const double imd = i[0] + i[1] + i[2];
  SM_SAT_SEGMENT(imd, seg);
  double psid;
  SM_SAT_VALUE(i[0], imd, seg, psid);
  return psid;
}
double q_flux(const double* i) { return B(27) * i[3] + B(41) * (i[3] + i[4] + i[5]); }

}  // namespace

void SM_ELECTRICAL_STEP(double va, double vb, double vc, double ef, double a, double dt, double w, double th0,
                        double th1, const double* i, double* inew, double& vd1, double& vq1, double& c1, double& s1) {
  const double efs = ef * B(264);
  double va0, vb0, va1, vb1;
  SM_PROJECT_NOW(va, vb, vc, va0, vb0);
  SM_PROJECT_NEXT(va, vb, vc, va1, vb1);
  // Predictor with the voltage of the step's start, corrector with the
  // voltage expected at its end, averaged.
  double k1[6], k2[6], ip[6], vd0, vq0;
  SM_DERIVATIVES(i, va0, vb0, efs, a, std::cos(th0), std::sin(th0), w, dt, k1, vd0, vq0);
  B(23) = vd0 * B(286);
  B(24) = efs * B(286);
  B(25) = vq0 * B(286);
  for (int n = 0; n < 6; ++n) ip[n] = i[n] + k1[n];
  c1 = std::cos(th1);
  s1 = std::sin(th1);
  SM_DERIVATIVES(ip, va1, vb1, efs, a, c1, s1, w, dt, k2, vd1, vq1);
  for (int n = 0; n < 6; ++n) inew[n] = i[n] + 0.5 * (k1[n] + k2[n]);
  // The speed voltages once more, at the corrector's currents: a third of
  // their change since the predictor's. A stator's direct current turns in
  // the rotor's frame at the speed, which Heun's formula alone lags by
  // (w dt)^3 / 6 a step: beside a bank it drifted the bank's offset by
  // 0.19 % of its rated flux over 0.25 s at 50 us, 0.75 % at 100 us. The
  // windings' decay keeps Heun's formula, and with it its bound.
  int seg, seg_ip;
  const double dsq = w * (q_flux(inew) - q_flux(ip)), dsd = w * (d_flux(inew, seg) - d_flux(ip, seg_ip));
  const int m = 175 + 6 * seg;
  const double h = dt / 3.0;
  for (int n = 0; n < 3; ++n) inew[n] -= h * B(m + n) * dsq;
  inew[3] += h * B(251) * dsd;
  inew[4] += h * B(252) * dsd;
  if (B(12) > 0.5) inew[5] += h * B(253) * dsd;
}

namespace {

// The winding currents taken to the voltages the last step (of dt) ended
// with (v, kV, at the rotor angle th, its end) from the ones its corrector
// took (the start's turned on at base speed, as axis voltages in slots 357
// and 358, which the block's map leaves unused; slot 359 is 1 once they
// hold a step's, 0 in a block from time zero or from an older snapshot):
// the stator's fluxes take half the step times the difference, the rotor's
// are held. The network solved that step with the machine's current gone
// on from the corrector's by its companion conductance times the same
// difference; the machine then goes on from the current the network took.
// Without it the machine followed a jump of its terminal voltage a step
// late: beside a bank on a network the first samples past a knee stood
// 13 % / 21 % of the peak off at 50 / 100 us.
void correct_to_step_end(const double* v, double th, double dt) {
  double va, vb;
  SM_PROJECT_NOW(v[0], v[1], v[2], va, vb);
  const double c = std::cos(th), s = std::sin(th);
  int seg;
  SM_SAT_SEGMENT(B(3), seg);
  const int m = 175 + 6 * seg;
  // The armature resistance takes its share of the change, as the
  // trapezoidal rule gives it: dpsi = dt / 2 (dv - wb Ra di).
  const double h = 0.5 * dt;
  const double dd = h * (va * c + vb * s - B(357)) / (1.0 + h * B(281) * B(m));
  const double dq = h * (va * s - vb * c - B(358)) / (1.0 + h * B(281) * B(251));
  for (int k = 0; k < 3; ++k) B(301 + k) += B(m + k) * dd;
  B(304) += B(251) * dq;
  B(305) += B(252) * dq;
  if (B(12) > 0.5) B(306) += B(253) * dq;
}

// The phase voltages (kV) the corrector took at the step's end: the axis
// voltage of v turned on at base speed, with v's zero sequence.
void projected_phase_voltages(const double* v, double* vp) {
  double a, b;
  SM_PROJECT_NEXT(v[0], v[1], v[2], a, b);
  const double scale = B(17) / B(18), v0 = (v[0] + v[1] + v[2]) / 3.0;
  a *= scale;
  b *= scale;
  vp[0] = v0 + a;
  vp[1] = v0 - 0.5 * a + 0.5 * kSqrt3 * b;
  vp[2] = v0 - 0.5 * a - 0.5 * kSqrt3 * b;
}

// How the machine's response to a change of its terminal voltages at the
// step's end (rotor angle th) differs from the conductance k1 B(179) the
// network holds for its windings in every phase: its d and q axes answer
// through their own subtransient reactances, the armature resistance
// taking its trapezoidal share, as the windings are taken to the step's
// end voltages at the next step; its zero sequence through the neutral
// branch's trapezoidal conductance, as its current is (B(362)). Without
// it the network took a knee's jump at the q axis and in zero sequence at
// the d axis's conductance: beside a bank on a network the first sample
// past a knee stood up to 10 % of the peak off.
void windings_response(double k1, double th, double dt, double* dy) {
  const double g = k1 * B(179);
  const double xd2 = 0.5 * B(18) * B(16) / (B(263) * B(17));
  int seg;
  SM_SAT_SEGMENT(B(3), seg);
  const double h = 0.5 * dt;
  const double gd = B(175 + 6 * seg), gq = B(251);
  const double yd = g * xd2 * gd / (1.0 + h * B(281) * gd) - g;
  const double yq = g * xd2 * gq / (1.0 + h * B(281) * gq) - g;
  const double y0 = 1.5 * k1 * B(312) - g;
  const double c = std::cos(th), s = std::sin(th);
  const double d[3] = {c, -0.5 * c + 0.5 * kSqrt3 * s, -0.5 * c - 0.5 * kSqrt3 * s};
  const double q[3] = {s, -0.5 * s - 0.5 * kSqrt3 * c, -0.5 * s + 0.5 * kSqrt3 * c};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) dy[3 * r + k] = (2.0 / 3.0) * (yd * d[r] * d[k] + yq * q[r] * q[k]) + y0 / 3.0;
}

// One step of the machine whose block is being run, its time-zero work
// done: st.first, st.k and st.v (the terminal voltages of the last
// solution, kV) set, st.refactor set when the time-zero work asks for it.
// c96, c97: the start-up source's magnitude (kV RMS) and phase (rad).
void machine_step(const SmArgs& a, double c96, double c97, SmStep& st, SmResults& r, SmCoupling& net) {
  const double dt = DELT;
  const double wb = B(18), d = B(22);
  const double k = st.k;
  // The step the last one was taken at (a run may go on at another).
  const double last_dt = B(289);

  if (dt < 0.99999 * B(289) || dt > 1.00001 * B(289)) {
    SM_STEP_CONSTANTS(dt);
    B(289) = dt;
    st.refactor = true;
  }

  SM_START_STEP(a.release, a.pctl, a.pref, a.zeroStart, c96, c97, st);
  const double tsm = std::max(0.0, B(172));
  const double* v = st.v;

  double h[3] = {}, gm = 0.0, vp[3] = {};
  if (st.machine) {
    double w;
    if (a.freeRotor == 1) {
      w = B(291);
      if (B(21) < 1.0e-38) {
        ffmt::console("ERROR: Unrealistic inertia in Sync. Machine");
        ERRSTOP("SYNC_MACHINE", stopkind::GENERAL);
      }
    } else {
      w = a.wImposed;
      if (a.addOffset == 1) w += B(292);
    }
    double th0 = B(290);
    // Released at time zero, the machine's given or load-flow state is that
    // of the time-zero solution, which this step's advance must reach: its
    // rotor starts a step before, as one released from its start-up source
    // starts at the source's angle of the last solution. Started at the
    // angle itself it stood omega DELT ahead of its load flow for the whole
    // run: on an infinite bus 0.15 pu off in real power at 50 us.
    if (st.machine && !st.was_released && B(293) == 1.0) th0 -= dt * w;
    double th1 = th0 + dt * w;
    if (th1 > kTwoPi) th1 -= kTwoPi;
    if (th1 < 0.0) th1 += kTwoPi;

    if (st.was_released && B(359) == 1.0) correct_to_step_end(st.vend, th0, last_dt);
    const double i[6] = {B(301), B(302), B(303), B(304), B(305), B(12) > 0.5 ? B(306) : 0.0};
    const double ar = a.useA == 1 ? a.aRotor : 1.0;
    // At the release step the field voltage holds the present field current.
    const double ef = st.was_released ? a.efd : B(265) * i[1];
    double inew[6], vd1, vq1, cs, sn;
    SM_ELECTRICAL_STEP(v[0], v[1], v[2], ef, ar, dt, w, th0, th1, i, inew, vd1, vq1, cs, sn);
    for (int n = 0; n < 6; ++n) B(301 + n) = inew[n];
    B(357) = vd1;
    B(358) = vq1;
    B(359) = 1.0;
    projected_phase_voltages(v, vp);
    const double id = inew[0], ifd = inew[1], ikd = inew[2], iq = inew[3], ikq1 = inew[4], ikq2 = inew[5];

    const double q = std::fabs(vq1) < 1.0e-6 ? -1.0e-6 : vq1;
    r.loadAngle = std::atan2(vd1, -q);
    r.ifd = B(265) * ifd;

    // The neutral branch, its current first taken to the zero sequence the
    // last step ended with, where the network took it on through the
    // conductance per phase B(362) (0 where it did not) from the step's
    // start voltages, their sum in B(361). Slots 360-362 are unused by the
    // block's map; an older snapshot's zeros take nothing.
    const double vs = v[0] + v[1] + v[2];
    if (st.was_released && B(359) == 1.0 && k > 0.0)
      B(311) += B(362) * (st.vend[0] + st.vend[1] + st.vend[2] - B(361)) / (3.0 * k);
    B(361) = vs;
    B(362) = st.compensated ? 1.5 * B(174) * B(312) : 0.0;
    B(310) = B(311);
    const double i0 = B(312) * vs + B(313) * B(311);
    B(311) = i0;
    const double p0 = -vs * i0 * k;
    B(317) = 3.0 * k * i0;
    const double i0c = -k * i0;
    B(316) = B(314) * vs + B(315) * i0;
    r.vn = B(316);
    r.in = B(317);

    const double imd = id + ifd + ikd, imq = iq + ikq1 + ikq2;
    int seg;
    SM_SAT_SEGMENT(imd, seg);
    double psid;
    SM_SAT_VALUE(id, imd, seg, psid);
    const double psiq = B(27) * iq + B(41) * imq;
    B(3) = imd;
    B(4) = imq;
    B(5) = psid;
    B(6) = psiq;
    r.te = 0.5 * (iq * psid - id * psiq);

    // The speed is kept as an integer part and a remainder of 10 w, so
    // that small increments are not lost against a large speed.
    double u, w1;
    if (a.freeRotor == 1) {
      const double wpu = w * B(286);
      const double acc = (a.tm - r.te) - 0.2 * d * wpu - std::fabs(wpu) * d * 0.8 * wpu;
      double rg = 0.0, g = 1.0;
      if (a.regulate == 1) {
        if (a.kReg > 0.0) rg = a.kReg * B(286) * (a.wRef - w);
        g = a.tReg <= 0.02 ? 50.0 : 1.0 / a.tReg;
      }
      u = 10.0 * dt * (acc + rg) * B(287) * g + NINT(B(374)) + B(375);
      w1 = 0.1 * u;
    } else {
      u = 10.0 * w;
      w1 = w;
    }
    B(290) = th1;
    B(291) = w1;
    B(374) = NINT(u);
    B(375) = u - NINT(u);

    const double p = -k * (0.5 * (id * vd1 + iq * vq1) * B(286) * B(288) + st.psh);
    r.q = -k * 0.5 * (vd1 * iq - vq1 * id) * B(286) * B(288);
    r.theta = th1;
    r.speed = w1;
    r.p = p + p0;
    r.machineMode = 1;
    r.freeMode = a.freeRotor >= 1 ? 1 : 0;

    if (a.freeRotor != 1 && a.addOffset == 1) {
      const double kp = B(170);
      double g2;
      if (0.1 * k > kp)
        g2 = 10.0;
      else if (100.0 * k <= kp)
        g2 = 0.01;
      else
        g2 = B(258) * k;
      double e = (a.pref - p) * B(260);
      e = k >= 1.0e-4 ? e / k : e * 10000.0;
      e = std::clamp(e, -0.8, 0.8);
      B(292) = B(257) * (g2 + 0.25 * B(259)) * e;
    } else {
      B(292) = 0.0;
    }

    const double ial = -(id * cs + iq * sn) * B(16) * k;
    const double ibe = -(id * sn - iq * cs) * B(16) * k;
    const double ip[3] = {ial, 0.866025 * ibe - 0.5 * ial, -0.5 * ial - 0.866025 * ibe};

    if (k < 0.95 * B(174) || k > 1.05 * B(174)) {
      B(174) = k;
      st.refactor = true;
    }
    const double k1 = B(174);
    gm = k1 * (B(262) + B(179));
    windings_response(k1, th1, dt, net.dy);
    for (int n = 0; n < 3; ++n) net.vp[n] = vp[n];
    for (int n = 0; n < 3; ++n) {
      const double y = B(370) * B(371 + n) - v[n] * k1 * B(369);
      B(371 + n) = y;
      h[n] = vp[n] * B(179) * k1 - y + ip[n] + i0c;
      B(7 + n) = ip[n] + i0c - v[n] * B(262) * k1;
    }
  }

  net.g = B(368) * B(174) + st.gs + gm;
  for (int n = 0; n < 3; ++n) {
    double total = st.j[n] + h[n];
    // The time-zero step makes every terminal a node the solution keeps.
    if (st.first && std::fabs(total) < 1.0e-9) total = 1.0e-9;
    net.j[n] = total;
  }

  if (!st.machine) {
    r.ifd = B(265) * B(302);
    r.speed = wb;
    const bool filtered = TIME > tsm + 0.025;
    r.p = filtered ? st.pf : st.p;
    r.q = filtered ? st.qf : st.q;
    if (k < 1.0e-4) {
      r.te = 0.0;
    } else {
      const double pp = B(260) * (r.p / k + st.psh), qp = -B(260) * r.q / k;
      const double ipu = std::sqrt(pp * pp + qp * qp) / std::max(0.5, st.mag * B(329));
      r.te = pp + B(26) * ipu * ipu;
    }
    r.vn = r.in = r.loadAngle = r.theta = 0.0;
    r.machineMode = r.freeMode = 0;
  }

  if (TIME <= tsm + 0.025) {
    B(347) = B(348) = r.te;
    r.teLag = r.te;
  } else {
    r.teLag = B(348) * B(346) + (r.te + B(347)) * B(345);
    B(347) = r.te;
    B(348) = r.teLag;
  }
  if (st.machine) {
    const double wpu = r.speed * B(286);
    r.tHold = r.teLag + wpu * (std::fabs(wpu) * 0.8 * d + 0.2 * d);
  } else {
    r.tHold = r.teLag + d;
  }
}

}  // namespace

std::vector<SmDerivedSlot> SM_DERIVED_SLOTS(int base, double dt) {
  const int keep = sm::block_base;
  sm::block_base = base;
  std::vector<double> held(sm::kBlock + 1);
  for (int k = 1; k <= sm::kBlock; ++k) held[static_cast<std::size_t>(k)] = B(k);
  std::vector<int> slots(std::begin(kDataSlots), std::end(kDataSlots));
  SM_DATA_CONSTANTS();
  SM_FILTER_CONSTANTS();
  for (int k : {368, 369, 370}) slots.push_back(k);
  // The winding matrices of each segment of the curve and of the q axis,
  // where they can be inverted.
  const double np = held[91];
  if (np >= 0.0 && np <= 10.0 && np == std::floor(np))
    for (int s = 1; s <= static_cast<int>(np); ++s)
      if (SM_WINDING_INVERSE(B(27), B(140 + s), B(36), B(33), B(35), &B(175 + 6 * s)))
        for (int k = 0; k < 6; ++k) slots.push_back(175 + 6 * s + k);
  if (SM_Q_INVERSE(B(12) >= 0.5, B(27), B(41), B(46), B(43), B(45), &B(251)))
    for (int k = 251; k <= 256; ++k) slots.push_back(k);
  // The step's constants, as the step the block holds them for is this
  // one: another step works them out again.
  if (!(dt < 0.99999 * held[289] || dt > 1.00001 * held[289])) {
    SM_STEP_CONSTANTS(held[289]);
    slots.insert(slots.end(), std::begin(kStepSlots), std::end(kStepSlots));
  }
  std::vector<SmDerivedSlot> out;
  for (int k : slots) out.push_back({k, B(k)});
  // The speed, which its register of ten times the speed holds again as a
  // whole number and a fraction.
  out.push_back({291, 0.1 * (held[374] + held[375])});
  for (int k = 1; k <= sm::kBlock; ++k) B(k) = held[static_cast<std::size_t>(k)];
  sm::block_base = keep;
  return out;
}

std::vector<SmDerivedSlot> SM_STATE_SLOTS(int base) {
  const int keep = sm::block_base;
  sm::block_base = base;
  std::vector<SmDerivedSlot> out;
  const double np = B(91);
  if (B(294) == 1.0 && np >= 0.0 && np <= 10.0 && np == std::floor(np)) {
    // As the step works them out after its windings' new currents.
    const double imd = B(301) + B(302) + B(303), imq = B(304) + B(305) + B(306);
    int seg;
    SM_SAT_SEGMENT(imd, seg);
    double psid;
    SM_SAT_VALUE(B(301), imd, seg, psid);
    out = {{3, imd}, {4, imq}, {5, psid}, {6, B(27) * B(304) + B(41) * imq}};
  }
  sm::block_base = keep;
  return out;
}

void SYNC_MACHINE(int ss, int ba, int bb, int bc, double pref, int pctl, int release, double kmul, int zeroStart,
                  int freeRotor, double wImposed, double tm, int addOffset, int regulate, double tReg, double kReg,
                  double wRef, double efd, int useA, double aRotor, double& ifdOut, double& vn, double& in,
                  double& loadAngle, double& theta, double& speed, double& te, double& pOut, double& qOut,
                  double& tHold, double& teLag, int& machineMode, int& freeMode, double& mon1, double& mon2,
                  double& mon3, double& mon4, double& mon5, double& mon6) {
  sm::block_base = TAKE_STOR(sm::kBlock) - 1;
  const int ni = TAKE_RTCI(sm::kRtci);
  const int nf = TAKE_RTCF(sm::kRtcf);
  const int br[3] = {ba, bb, bc};

  SmStep st;
  st.first = TIMEZERO;
  st.k = std::max(0.0, kmul);
  if (st.first) {
    SM_STORE_DATA(ni, nf);
    time_zero(release);
    // The phase branches are left to the machine; each terminal node is
    // registered, then the branch itself.
    for (int p = 0; p < 3; ++p) {
      const int b = br[p];
      DEFRDBR(b, ss) = true;
      const int n = IEF(b, ss);
      if (n == 0) continue;
      register_terminal(ss, n, st.k);
      const int e = HARM_APPEND("SYNC_MACHINE");
      HARM_KIND(e) = 9;
      HARM_BR(e) = b;
      HARM_I2(e) = 0;
      HARM_SS(e) = ss;
    }
    st.refactor = true;
  }
  // The machine's step starts from the voltages of the last solution, a
  // renewed one's where its end was solved again; its last step is
  // finished with the voltages that step ended with.
  for (int p = 0; p < 3; ++p) {
    st.v[p] = BRANCH_VOLTAGE(ss, br[p]);
    st.vend[p] = BRANCH_STEP_END_VOLTAGE(ss, br[p]);
  }
  // Its own response is taken at its terminals where each phase branch
  // runs from one to ground.
  int node[3];
  st.compensated = PORT_BRANCHES_TO_GROUND(ss, br, node);

  const SmArgs a{pref,      pctl,     release, kmul, zeroStart, freeRotor, wImposed, tm,
                 addOffset, regulate, tReg,    kReg, wRef,      efd,       useA,     aRotor};
  SmResults r{ifdOut, vn, in, loadAngle, theta, speed, te, pOut, qOut, tHold, teLag, machineMode, freeMode};
  SmCoupling net{};
  machine_step(a, RTCF(nf + 96), RTCF(nf + 97), st, r, net);

  for (int n = 0; n < 3; ++n) {
    const int b = br[n];
    // A switch branch brings its conductance into the factorisations the
    // machine asks for; any other keeps it in the stored matrix, which
    // must follow every change.
    if (SWITCH(b, ss))
      GEQ(b, ss) = net.g;
    else
      MODEL_BRANCH_G(ss, b, net.g);
    CCBR(b, ss) = -net.j[n];
    // A change of the source conductance must not disturb the history.
    CCBRD(b, ss) -= (st.gs - st.gs_prev) * st.e_prev[n];
    // Released, the machine is held as its interface where a knee's step
    // end is solved again with every state held; its start-up source says
    // nothing and is held there as any such branch is, as its interface.
    if (st.machine) MODEL_INTERFACE_HELD(ss, b, net.g);
  }
  if (st.machine && st.compensated) MODEL_PORT_COMPENSATION(ss, node, br, net.dy, st.v, net.vp);
  if (st.refactor)
    for (int n = 0; n < 3; ++n) MARK_REFACTOR(ss, IEF(br[n], ss), IET(br[n], ss));

  double* mon[6] = {&mon1, &mon2, &mon3, &mon4, &mon5, &mon6};
  if (FIRSTSTEP) check_monitor_slots(ni);
  for (int n = 0; n < 6; ++n) *mon[n] = B(RTCI(ni + 4 + n));
}

void SYNC_MACHINE_FILE(int ss, int na, int nb, int nc, double pref, double srcKv, double srcPhase, int pctl,
                       int release, double kmul, int zeroStart, int freeRotor, double wImposed, double tm,
                       int addOffset, int regulate, double tReg, double kReg, double wRef, double efd, int useA,
                       double aRotor, double& ifdOut, double& vn, double& in, double& loadAngle, double& theta,
                       double& speed, double& te, double& pOut, double& qOut, double& tHold, double& teLag,
                       int& machineMode, int& freeMode, int slot1, double& mon1, int slot2, double& mon2, int slot3,
                       double& mon3, int slot4, double& mon4, int slot5, double& mon5, int slot6, double& mon6,
                       int fieldUnits) {
  sm::block_base = TAKE_STOR(sm::kBlock) - 1;
  const int node[3] = {na, nb, nc};
  const int slot[6] = {slot1, slot2, slot3, slot4, slot5, slot6};
  for (int k : slot)
    if (k < 1 || k > sm::kBlock) sm::reject("Monitored output slot must be from 1 to 375");

  SmStep st;
  st.first = TIMEZERO;
  st.k = std::max(0.0, kmul);
  if (st.first) {
    // Every phase needs a node of its own subsystem to read and feed.
    bool ok = ss >= 1 && ss <= NSUBSYS && NBUS(ss) > 0;
    for (int n : node) ok = ok && n >= 1 && n <= NBUS(ss);
    if (!ok) sm::reject("Machine terminal node or branch number out of range");
    SM_READ_DATA();
    time_zero(release);
    for (int n : node) register_terminal(ss, n, st.k);
    st.refactor = true;
  }
  // As the branch form: the machine's step starts from the voltages of the
  // last solution, its last step finished with those it ended with.
  for (int p = 0; p < 3; ++p) {
    st.v[p] = VNODE(node[p], ss);
    st.vend[p] = STEP_END_VOLTAGE(ss, node[p]);
  }
  st.compensated = true;

  // Field voltage and current in the model's own units when asked.
  const bool own = fieldUnits == 1;
  const double ef = own ? efd / B(264) : efd;
  const SmArgs a{pref,      pctl,     release, kmul, zeroStart, freeRotor, wImposed, tm,
                 addOffset, regulate, tReg,    kReg, wRef,      ef,        useA,     aRotor};
  SmResults r{ifdOut, vn, in, loadAngle, theta, speed, te, pOut, qOut, tHold, teLag, machineMode, freeMode};
  SmCoupling net{};
  machine_step(a, srcKv, srcPhase, st, r, net);

  // Added to what the other models placed at the nodes this step.
  for (int p = 0; p < 3; ++p) {
    const int n = node[p];
    GNORTON(n, ss) += net.g;
    CNORTON(n, ss) += net.j[p];
    // A change of the source conductance must not disturb the history.
    CNORTOND(n, ss) += (st.gs - st.gs_prev) * st.e_prev[p];
    // Released, each phase is held as the branch form's interface where a
    // knee's step end is solved again with every state held: the current
    // the last step ended with (its injection and conductance in slots
    // 363 + p and 366, its port's extra current as that end was first
    // solved) gone on by half the step's change; at its companion, a knee
    // beside it on a network left a sample 16 % of the peak beyond a fine
    // run's largest. Slots 363-366 are unused by the block's map; an older
    // snapshot's zeros hold the phase at its companion for a step.
    if (st.machine && B(366) > 0.0) {
      const double drew = NORTON_STEP_END_CURRENT(ss, n, B(363 + p), B(366));
      MODEL_NORTON_HELD(ss, n, 0, net.g, 1.5, -0.5 * net.g, 0.5 * drew, net.j[p]);
    }
    B(363 + p) = net.j[p];
  }
  B(366) = net.g;
  if (st.machine) MODEL_PORT_COMPENSATION(ss, node, nullptr, net.dy, st.v, net.vp);
  if (st.refactor)
    for (int n : node) MARK_REFACTOR(ss, n, 0);

  if (own) ifdOut /= B(265);
  double* mon[6] = {&mon1, &mon2, &mon3, &mon4, &mon5, &mon6};
  for (int n = 0; n < 6; ++n) *mon[n] = B(slot[n]);
}
