// The nearest whole number of a real, as model and case code turn a real
// into an integer command or count.
#pragma once

#include <cmath>
#include <limits>

// Halves round away from zero (0.5 gives 1, -0.5 gives -1). Defined for
// every input, since operator controls come from outside: NaN gives 0 (no
// command) and values beyond the 32-bit range are held at its ends.
inline int NINT(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int>::min();
  // Inside the range the part cut off by truncation is exact (x and its
  // truncation lie within a factor two of each other, or the truncation is
  // 0), so comparing it with a half rounds as std::round does, without a
  // library call: model and case code round several times a step.
  const int t = static_cast<int>(x);
  const double f = x - t;
  if (f >= 0.5) return t + 1;
  if (f <= -0.5) return t - 1;
  return t;
}
