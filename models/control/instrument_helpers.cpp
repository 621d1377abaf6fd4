/*
 * Evaluates a magnetizing polynomial and its slope, turns a current change in an R-L element into
 * a voltage, inverts a matrix in place, and gives models a common way to read data or refuse a
 * set-up. The two curve functions share int_power and the same thresholds on |B|, so value and
 * slope switch terms together. MODEL_CHECK passes a failed condition to MODEL_REJECT.
 */
#include "models/control/instrument_helpers.h"

#include <cmath>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"

namespace {

// b^k for a whole k, by squaring; a negative k gives the reciprocal. The
// exponent is one less than an integer of the data or the run-time
// constants, which may be the smallest: it is taken in 64 bits.
double int_power(double b, long long k) {
  const bool invert = k < 0;
  // Negating after the conversion to unsigned keeps the smallest k from overflowing.
  unsigned long long e = invert ? -static_cast<unsigned long long>(k) : static_cast<unsigned long long>(k);
  double r = 1.0;
  // For k = 5 (binary 101) r collects b and then b^4.
  for (double x = b; e > 0; e >>= 1, x *= x)
    if (e & 1ULL) r *= x;
  return invert ? 1.0 / r : r;
}

}  // namespace

double MAG_CURVE(double B, double a0, double a1, double a2, int k1, int k2) {
  const double b = std::fabs(B);
  double q = a0;
  if (b > 0.0025) q += a1 * int_power(b, k1 - 1LL);
  if (b > 0.2) q += a2 * int_power(b, k2 - 1LL);
  return q;
}

double MAG_CURVE_SLOPE(double B, double a1, double a2, int k1, int k2) {
  const double b = std::fabs(B);
  double d = 0.0;
  if (b > 0.0025) d += (k1 - 1.0) * a1 * int_power(b, k1 - 2LL);
  if (b > 0.2) d += (k2 - 1.0) * a2 * int_power(b, k2 - 2LL);
  // The terms are slopes in |B|, so a negative B flips the sign.
  return B < 0.0 ? -d : d;
}

double RL_STEP_VOLT(double i_now, double i_prev, double R, double L) {
  return 0.5 * R * (i_now + i_prev) + (L / DELT) * (i_now - i_prev);
}

bool PIVOT_INVERT(int lda, double* A, int n) {
  const auto a = [&](int i, int j) -> double& { return A[(i - 1) + static_cast<long>(j - 1) * lda]; };
  // Set-up only: the marks may live on the heap.
  std::vector<char> marked(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0);
  for (int pass = 1; pass <= n; ++pass) {
    // Among equal magnitudes the highest index wins.
    int k = 0;
    double best = 0.0;
    for (int i = 1; i <= n; ++i) {
      // With >= a zero diagonal can still be chosen and reaches the test below, while a NaN never
      // is, leaving k at 0.
      if (marked[i] == 0 && std::fabs(a(i, i)) >= best) {
        best = std::fabs(a(i, i));
        k = i;
      }
    }
    if (k == 0 || a(k, k) == 0.0) {
      for (const char* line : {"", "", " DIAGONAL VALUE IS ZERO *****", "", ""}) ffmt::put_console_line(line);
      return false;
    }
    marked[k] = 1;
    const double p = 1.0 / a(k, k);
    a(k, k) = p;
    for (int j = 1; j <= n; ++j) {
      if (j == k) continue;
      // Needs row and column k as they were before this pass, so both are rescaled only
      // afterwards.
      for (int i = 1; i <= n; ++i)
        if (i != k) a(i, j) -= a(i, k) * p * a(k, j);
    }
    for (int j = 1; j <= n; ++j) {
      if (j == k) continue;
      a(j, k) *= p;
      // The opposite signs of row and column exchange the k-th unknown with its right-hand side;
      // after n exchanges A holds the inverse.
      a(k, j) = -a(k, j) * p;
    }
  }
  return true;
}

void READ_MODEL_LINE(std::string_view name, std::initializer_list<ListItem> items) {
  RDCMNT();
  if (!DATALINE_NEXT()) CHECK_READ(ReadStatus::READ_ERROR, name, stopkind::DATA_FILE);
  CHECK_READ(READ_FINITE(IUNIT, items), name, stopkind::DATA_FILE);
}

void MODEL_CHECK(bool ok, std::string_view name, std::string_view text) {
  if (!ok) MODEL_REJECT(name, text);
}

void MODEL_REJECT(std::string_view name, std::string_view text) {
  // Must come first, since ERRSTOP does not return.
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
  ERRSTOP(name, stopkind::GENERAL);
}
