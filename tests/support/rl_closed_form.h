// TEST SUPPORT ONLY. The closed-form current of a sine source e = vm sin(w t)
// switched onto a series R-L circuit at t = 0 (the source's zero): the
// steady state plus the decaying offset, and the instants where it is zero.
// kV, kA, ohms, henries, seconds.
#pragma once

#include <cmath>

struct RlCircuit {
  double vm, w, r, l;

  double current(double t) const {
    const double z = std::hypot(r, w * l), th = std::atan2(w * l, r);
    return vm / z * (std::sin(w * t - th) + std::sin(th) * std::exp(-t * r / l));
  }

  // The first instant after t0 at which the current has passed zero, to
  // within rounding (bisection).
  double zero_after(double t0) const {
    const double s = current(t0);
    double a = t0, b = t0;
    while (current(b) * s > 0.0) b += 1.0e-5;
    for (int k = 0; k < 200; ++k) {
      const double m = 0.5 * (a + b);
      (current(m) * s > 0.0 ? a : b) = m;
    }
    return a;
  }
};
