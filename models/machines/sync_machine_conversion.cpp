#include "models/machines/sync_machine_conversion.h"

#include <cmath>
#include <complex>

namespace {
using Cx = std::complex<double>;
constexpr int kSearchSteps = 2000;
}  // namespace

void SM_CIRCUIT_EXACT(double xl, double wb, double x, double x1, double x2, double t01, double t02, double& r1,
                      double& l1, double& r2, double& l2, double& t1, double& t2, int& status) {
  r1 = l1 = r2 = l2 = t1 = t2 = 0.0;
  // Short-circuit time constants: the slow one from the transient
  // reactance, the product of both from the subtransient one.
  const double u = -(x1 / x) * (t01 + t02);
  const double disc = u * u - 4.0 * (1.0 / x) * ((x1 - x2) + x2 * x1 / x) * t01 * t02;
  if (!(disc > 0.0)) {
    status = 1;
    return;
  }
  const double s1 = 0.5 * (std::sqrt(disc) - u);
  const double s2 = t02 * x2 * t01 / (x * s1);
  if (s2 >= s1) {
    status = 2;
    return;
  }
  // Own time constants of the two rotor windings with the armature open:
  // their sum d and product l.
  const double d = (x * (s1 + s2) - xl * (t01 + t02)) / (x - xl);
  if (d <= 0.0) {
    status = 3;
    return;
  }
  const double l = (x2 - xl) * t01 * t02 / (x - xl);
  const double r = d * d - 4.0 * l;
  if (r <= 0.0) {
    status = 4;
    return;
  }
  const double tf = 0.5 * (d + std::sqrt(r));
  const double tk = l / tf;
  if (tk >= tf) {
    status = 5;
    return;
  }
  const double mm = (tf - t01) * (tf - t02);
  if (mm >= 0.0) {
    status = 6;
    return;
  }
  const double xm = x - xl;
  const double q = tk * tf * xm / (t01 * t02);
  const double m2 = xm / (1.0 - mm / (tf * (tf - tk)));
  if (q >= m2) {
    status = 7;
    return;
  }
  l1 = xm * m2 / (xm - m2);
  l2 = m2 * q / (m2 - q);
  r1 = l1 / (tf * wb);
  r2 = l2 / (tk * wb);
  t1 = s1;
  t2 = s2;
  status = 0;
}

void SM_CIRCUIT_APPROX(double xl, double wb, double x, double x1, double x2, double t01, double t02, double& r1,
                       double& l1, double& r2, double& l2, double& tp, double& tpp) {
  const double xm = x - xl;
  l1 = 1.0 / (1.0 / (x1 - xl) - 1.0 / (x - xl));
  l2 = 1.0 / (1.0 / (x2 - xl) - 1.0 / (x1 - xl));
  r1 = (xm + l1) / (wb * t01);
  r2 = (xm * l1 + l1 * l2 + xm * l2) / (wb * t02 * (xm + l1));
  tp = x1 * t01 / x;
  tpp = t02 * x2 / x1;
}

void SM_MUTUAL_LEAKAGE_SEARCH(double a, double b, double xl, double xd, double& rfd, double& xfd, double& rkd,
                              double& xkd, double& xkf, int& found) {
  const double xmd = xd - xl;
  const Cx y1 = 1.0 / Cx(rfd, xfd), y2 = 1.0 / Cx(rkd, xkd), ym = Cx(0.0, -1.0 / xmd);
  const Cx z = Cx(0.0, xl) + 1.0 / (y1 + y2 + ym);
  const Cx w = 1.0 / z;
  // m + jn: air-gap voltage per unit terminal voltage, and how it and the
  // current into the rotor move with xkf.
  const double m = 1.0 + xl * w.imag();
  const double n = -xl * w.real();
  const double o = w.imag() + m / xmd;
  const double p = w.real() + xl * w.real() / xmd;
  const double step = (1.0 / (y1 + y2)).imag() / kSearchSteps;
  const Cx target(a, b);

  // The best circuit so far: Rfd, Xfd, Rkd, Xkd, Xkf; at first the given one.
  double best = std::abs(target - Cx(m, n) * y1);
  double c[5] = {rfd, xfd, rkd, xkd, 0.0};
  found = 0;
  for (int i = 1; i <= kSearchSteps; ++i) {
    const double kf = i * step;
    // Field and damper below the mutual leakage, with the two time
    // constants of the pair unchanged.
    const double tau1 = (xfd - kf) / rfd, tau2 = (xkd - kf) / rkd;
    const double r = std::sqrt(4.0 * kf * kf / (rfd * rkd) + (tau1 - tau2) * (tau1 - tau2));
    const double ts = 0.5 * (tau1 + tau2 - r), tb = 0.5 * (tau1 + tau2 + r);
    const double h1 = tb * (rfd + rkd) - (xfd + xkd);
    const double h2 = (xfd + xkd) - ts * (rfd + rkd);
    if (ts < 0.0 || h1 < 1.0e-7 || h2 < 1.0e-7) continue;
    const double rf1 = rfd * rkd * r / h1, rk1 = rfd * rkd * r / h2;
    const double e = std::abs(target - Cx(m + o * kf, n - p * kf) / Cx(rf1, tb * rf1));
    if (e < best) {
      best = e;
      c[0] = rf1;
      c[1] = tb * rf1;
      c[2] = rk1;
      c[3] = ts * rk1;
      c[4] = kf;
      found = 1;
    }
  }
  rfd = c[0];
  xfd = c[1];
  rkd = c[2];
  xkd = c[3];
  xkf = c[4];
}

void SM_CONVERT_PARAMS(double xl, double wb, double xd, double xd2, double td02, double xd1, double td01, double ta,
                       double tb, double& xmd, double& rfd, double& xfd, double& rkd, double& xkd, double& xkf,
                       double& t1, double& t2, int& status, int& search) {
  SM_CIRCUIT_EXACT(xl, wb, xd, xd1, xd2, td01, td02, rfd, xfd, rkd, xkd, t1, t2, status);
  xmd = xd - xl;
  xkf = 0.0;
  search = 0;
  // A search that finds nothing leaves the circuit as it is, without Xkf.
  if (status == 0 && std::fabs(ta) < 99.0 && std::fabs(tb) < 99.0)
    SM_MUTUAL_LEAKAGE_SEARCH(ta, tb, xl, xd, rfd, xfd, rkd, xkd, xkf, search);
  if (status != 0) SM_CIRCUIT_APPROX(xl, wb, xd, xd1, xd2, td01, td02, rfd, xfd, rkd, xkd, t1, t2);
}

void SM_CONVERT_PARAMS2(double xl, double wb, double m, double xq, double xq2, double tq02, double xq1, double tq01,
                        double& xmq, double& rkq1, double& xkq1, double& rkq2, double& xkq2, double& t1, double& t2,
                        int& status) {
  xmq = xq - xl;
  if (m > 0.5) {
    SM_CIRCUIT_EXACT(xl, wb, xq, xq1, xq2, tq01, tq02, rkq1, xkq1, rkq2, xkq2, t1, t2, status);
    if (status != 0) SM_CIRCUIT_APPROX(xl, wb, xq, xq1, xq2, tq01, tq02, rkq1, xkq1, rkq2, xkq2, t1, t2);
    return;
  }
  xkq1 = 1.0 / (1.0 / (xq2 - xl) - 1.0 / (xq - xl));
  rkq1 = (xmq + xkq1) / (wb * tq02);
  rkq2 = xkq2 = t1 = t2 = 1.0e6;
  status = 8;
}
