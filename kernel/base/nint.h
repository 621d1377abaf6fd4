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
  return static_cast<int>(std::round(x));
}
