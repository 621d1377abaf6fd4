// The nearest whole number of a real, as model and case code turn a real
// into an integer command or count, and the whole numbers that stores of
// reals keep.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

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

// A whole number that a store of reals keeps (a code, a count, a pointer):
// true, with the number in n, when x is a whole number from lo to hi. NaN,
// a fraction or a value outside gives false and leaves n as it was, so that
// no value a snapshot or a fault leaves in the store reaches integer
// arithmetic or an index.
inline bool WHOLE_IN(double x, int lo, int hi, int& n) {
  if (!(x >= lo && x <= hi)) return false;
  const int k = static_cast<int>(x);
  if (k != x) return false;
  n = k;
  return true;
}

// "<what> = <x> is not a whole number from <lo> to <hi>": what is wrong
// with a stored value WHOLE_IN refused, for a stop's or a reader's report.
std::string NOT_WHOLE_IN(double x, int lo, int hi, std::string_view what);

// A value in the run's storage that the program itself never writes: the
// store is corrupt (a snapshot written by another program or case, or
// changed by hand). The run stops through the fatal stop under the
// routine's name, after "ERROR: " and why.
[[noreturn]] void STORE_CORRUPT(std::string_view why, std::string_view routine);

// A count or pointer that a model keeps in its store, which the model
// itself only ever sets to a whole number from lo to hi: any other value
// can only be a corrupt store, and the run stops, naming the routine, what
// the value is and the value.
inline int STORED_INT(double x, int lo, int hi, std::string_view routine, std::string_view what) {
  int n = 0;
  if (!WHOLE_IN(x, lo, hi, n)) STORE_CORRUPT(NOT_WHOLE_IN(x, lo, hi, what), routine);
  return n;
}
