#include "models/machines/sync_machine_startup.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/machines/sync_machine_data.h"
#include "models/machines/sync_machine_saturation.h"

using sm::B;

namespace {
using Cx = std::complex<double>;
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kPi = 3.141592653589793;
}  // namespace

void SM_INIT_PHASORS2(int n, double ra, double xl, double xmq, const double* xs, const double* ys, const double* slope,
                      double v, double angle, double p, double q, double& theta0, double& id0, double& iq0,
                      double& ifd0) {
  const double vc = v > 0.01 ? v : 0.01;
  const double vp = kSqrt2 * vc;
  // Current into the machine; the voltage behind Xl + Xmq points along
  // the q axis.
  const Cx i = kSqrt2 * Cx(-p, q) / vc;
  const double ia = std::abs(i);
  const double phi = ia < 1.0e-6 ? 0.0 : std::atan2(i.imag(), i.real());
  const Cx e = vp - Cx(ra, xl + xmq) * i;
  const double ea = std::abs(e);
  const double delta = ea < 1.0e-6 ? 0.0 : std::atan2(e.imag(), e.real());
  id0 = ia * std::sin(delta - phi);
  iq0 = -ia * std::cos(delta - phi);

  // The d-axis magnetizing flux on the curve gives the magnetizing current.
  const double psi = ea - (xl - (xl + xmq)) * id0;
  const double ap = std::fabs(psi);
  int s = n;
  for (int k = 2; k <= n; ++k)
    if (ys[k - 1] > ap) {
      s = k - 1;
      break;
    }
  const double im = xs[s - 1] + (ap - ys[s - 1]) / slope[s - 1];
  ifd0 = psi >= 0.0 ? im - id0 : -im - id0;
  theta0 = delta + angle + kPi;
}

void SM_INIT_PHASORS(double v, double angle, double p, double q, double& theta0, double& id0, double& iq0,
                     double& ifd0) {
  SM_INIT_PHASORS2(SM_SAT_POINTS(), B(26), B(27), B(41), &B(101), &B(121), &B(141), v, angle, p, q, theta0, id0, iq0,
                   ifd0);
}

void SM_SOURCE_EMF(double p, double q, double v, double angle, double r, double x, double& e, double& phase) {
  const double d = v * v + p * r + q * x;
  const double f = q * r - p * x;
  e = std::sqrt(d * d + f * f) / v;
  phase = angle - std::atan(f / d);
}

double SM_SOURCE_R() { return 0.001015 - 0.08485 * DELT; }
double SM_SOURCE_X() { return 5.103 * DELT - 0.000398152; }

void SM_SOURCE_INIT(double& p, double& q, double& v, double& angle, double& scale, double& mag, double& phase) {
  const int f = TAKE_STORF(2);
  if (TIMEZERO) {
    SM_SOURCE_EMF(p, q, v, angle, SM_SOURCE_R(), SM_SOURCE_X(), STORF(f), STORF(f + 1));
    STORF(f) *= scale;
  }
  mag = STORF(f);
  phase = STORF(f + 1);
}

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvSqrt3 = 0.577350269189626;

// The source: magnitude, phase, power control, conductance and its
// injections, with a high-pass current feedback that damps the network.
// i: the source branch currents of the last step.
void source_model(int pctl, double pref, double c96, double c97, double tsm, const double* i, SmStep& st) {
  const double wb = B(18), dt = DELT;
  const double vt = std::max(0.0, c96);
  // Before the release time the magnitude ramps up from zero.
  st.mag = tsm > 1.0e-4 ? std::min(B(173) * TIME, vt) : vt;
  double phi = B(322) + wb * dt;
  if (phi > kTwoPi) phi -= kTwoPi;
  B(322) = phi;

  if (pctl == 1 && B(330) == 1.0 && !st.machine) {
    const double pmax = B(288) * std::max(B(170), 1.0e-4);
    const double e = std::clamp(pref - st.p, -0.8 * pmax, 0.8 * pmax);
    B(175) = (e / pmax) * B(257);
    B(176) += dt * B(175);
    if (B(177) != 1.0) {
      B(178) = c97;
      B(177) = 1.0;
    }
  }
  const double angle = B(177) == 1.0 ? B(178) + phi + B(176) : phi + c97;
  B(2) = angle;
  B(296) = angle - dt * wb;
  B(295) = st.mag * B(329);

  // After the release the source's conductance steps down from 1 / Zb to
  // 0.05 / Zb, a step every 2 ms, while the machine takes over. Like every
  // conductance of the machine it scales with the multiplier, so that a
  // machine multiplied by 0 injects nothing.
  if (st.machine) {
    if (!st.was_released) B(318) = TIME;
    st.gs = NINT(std::max(1.0, 20.0 - 500.0 * (TIME - B(318)))) * 0.05 * B(320) * st.k;
  } else {
    st.gs = B(261) * st.k;
  }

  double prev[3] = {};
  if (st.first) {
    B(326) = B(327) = B(328) = 0.0;
    for (int s = 351; s <= 356; ++s) B(s) = 0.0;
  } else {
    for (int p = 0; p < 3; ++p) {
      prev[p] = B(326 + p);
      B(326 + p) = i[p];
    }
  }
  double y[3];
  for (int p = 0; p < 3; ++p) {
    const double x = 0.45 * (i[p] + prev[p]);
    const int in = 351 + 2 * p, out = in + 1;
    const double lp = (B(in) + x) * B(349) + B(out) * B(350);
    B(in) = x;
    B(out) = lp;
    // Without a source conductance the feedback would feed on itself.
    y[p] = (st.machine || st.k < 1.0e-4) ? 0.0 : x - lp;
  }

  double e[3];
  e[0] = kSqrt2 * st.mag * std::sin(angle);
  e[1] = kSqrt2 * st.mag * std::sin(angle - 2.094395102393195);
  e[2] = -e[0] - e[1];
  for (int p = 0; p < 3; ++p) {
    st.j[p] = y[p] + st.gs * e[p];
    B(323 + p) = st.j[p];
  }
  for (int p = 0; p < 3; ++p) B(340 + p) = e[p];
  B(343) = st.gs;
}

}  // namespace

void SM_START_STEP(int release, int pctl, double pref, int zeroStart, double c96, double c97, SmStep& st) {
  const double tsm = std::max(0.0, B(172));
  // The source goes on for 0.04 s after the release, beside the machine.
  st.source = B(293) != 1.0 && TIME <= B(318) + 0.04;
  B(1) = st.source ? 1.0 : 0.0;
  const int request = (st.first || TIME > tsm + 0.04) ? release : 0;
  st.was_released = B(294) == 1.0;
  st.machine = request == 1 || st.was_released;
  if (st.machine) B(294) = 1.0;

  double vm = 0.0;
  for (int p = 0; p < 3; ++p) vm += st.v[p];
  vm /= 3.0;
  st.psh = 0.0;
  for (int p = 0; p < 3; ++p) st.psh += (st.v[p] - vm) * (st.v[p] - vm);
  st.psh *= B(262);

  // The previous source values correct the network's history when the
  // source conductance changes; the first step has none.
  st.gs_prev = st.first ? 0.0 : B(343);
  for (int p = 0; p < 3; ++p) st.e_prev[p] = st.first ? 0.0 : B(340 + p);

  st.p = st.q = st.pf = st.qf = 0.0;
  st.gs = 0.0;
  st.mag = 0.0;
  for (int p = 0; p < 3; ++p) st.j[p] = 0.0;
  // Source branch currents from its last injections, none at the first step.
  double i[3] = {};
  if (st.source) {
    if (!st.first) {
      for (int p = 0; p < 3; ++p) i[p] = B(323 + p) - st.v[p] * B(321);
      const double* v = st.v;
      st.p = v[0] * i[0] + v[1] * i[1] + v[2] * i[2];
      st.q = kInvSqrt3 * ((v[0] - v[1]) * i[2] + (v[2] - v[0]) * i[1] + (v[1] - v[2]) * i[0]);
    }
    if (TIME <= tsm + 0.025) {
      st.pf = st.p;
      st.qf = st.q;
    } else {
      if (B(330) != 1.0) {
        B(330) = 1.0;
        B(331) = B(333) = st.p;
        B(332) = B(334) = st.q;
      }
      st.pf = B(331) * B(336) + (B(333) + st.p) * B(335);
      st.qf = B(332) * B(336) + (B(334) + st.q) * B(335);
      B(331) = st.pf;
      B(332) = st.qf;
    }
  }
  B(333) = st.p;
  B(334) = st.q;

  if (st.source) {
    source_model(pctl, pref, c96, c97, tsm, i, st);
    if (st.first) st.gs_prev = st.gs;
  } else {
    // A source that no longer acts has no conductance and no voltage.
    for (int s = 340; s <= 343; ++s) B(s) = 0.0;
  }
  if (st.gs < 0.9999 * B(321) || st.gs > 1.0001 * B(321)) {
    B(321) = st.gs;
    st.refactor = true;
  }

  // Until the release the source's power flow gives the machine's state;
  // at the release it becomes the machine's starting point.
  const double k = st.k;
  double ppu = 0.0, qpu = 0.0;
  if (k >= 1.0e-4) {
    ppu = (st.pf / k + st.psh) * B(260);
    qpu = (st.qf / k) * B(260);
  }
  if (!st.machine && B(293) != 1.0) {
    double th, id, iq, ifd;
    SM_INIT_PHASORS(B(295), B(296), ppu, qpu, th, id, iq, ifd);
    B(302) = ifd;
  }
  if (st.machine && !st.was_released) {
    double th0, id0, iq0, ifd0, w0;
    if (B(293) == 1.0) {
      th0 = B(161);
      id0 = B(162);
      iq0 = B(163);
      ifd0 = B(164);
      if (zeroStart >= 1) id0 = iq0 = ifd0 = 0.0;
      w0 = B(165);
    } else {
      B(297) = ppu;
      B(298) = qpu;
      SM_INIT_PHASORS(B(295), B(296), ppu, qpu, th0, id0, iq0, ifd0);
      w0 = B(18);
    }
    B(301) = id0;
    B(302) = ifd0;
    B(303) = 0.0;
    B(304) = iq0;
    B(305) = B(306) = 0.0;
    B(290) = th0;
    B(291) = w0;
    B(374) = NINT(10.0 * w0);
    B(375) = 10.0 * w0 - B(374);
    B(310) = B(311) = B(316) = B(317) = 0.0;
    // Forces the conductance update of the machine step.
    B(174) = 1.0e7;
  }
}
