#include "models/control/transfer_functions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/block_checks.h"
#include "models/control/filter_design.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr int kMax = 10;  // largest order, and the work arrays' leading dimension
constexpr double kWatch = 1.0e-6;
constexpr double kTwoPi = 6.283185307179586;
constexpr std::string_view kBlockError = "TFDN10 Error: Check Non-Standard Messages";

[[noreturn]] void block_error(std::string_view name) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, kBlockError);
  ERRSTOP(name, stopkind::GENERAL);
}

// An order the work arrays cannot hold stops the run before any
// coefficient or slot is touched.
void check_order(std::string_view name, int N) {
  if (N > kMax) {
    ffmt::put_console_line("");
    ffmt::put_console_line(" TRANSFER FUNCTION:");
    ffmt::put_console_line(" ARRAY OVERFLOW: ORDER OF DENOMINATOR");
    ffmt::put_console_line(" CANNOT BE GREATER THAN " + ffmt::I(kMax, 3) + ".");
    ffmt::put_console_line(" TRY FACTORING THE TRANSFER FUNCTION AND");
    ffmt::put_console_line(" USE TWO OR MORE CASCADED BLOCKS.");
    block_error(name);
  }
}

// DEN in descending powers of s. Whether its leading coefficient is there
// at all is judged in the variable the trapezoidal rule works in, h s
// (h = DELT/2), where the coefficient of power N - k is DEN(k) h^(k - N):
// in plain s a design's leading coefficient falls with its corner W as
// W^-N (2e-21 for order 8 at 60 Hz) whatever the design's worth. Below
// double precision of the largest coefficient there, the pole it adds
// maps onto z = -1 to the last digit, an undamped alternation at the step
// that the function does not have. An exact zero or a NaN always fails.
bool leading_coefficient_holds(int N, const double* DEN) {
  const double h = 0.5 * DELT;
  double hk = 1.0, largest = 0.0;
  for (int k = 1; k <= N; ++k) {
    hk *= h;
    largest = std::max(largest, std::fabs(DEN[k]) * hk);
  }
  return std::fabs(DEN[0]) > std::numeric_limits<double>::epsilon() * largest;
}

// True when |a - stored| exceeds the watch tolerance; the new value is
// then stored.
bool watch(double a, double& stored) {
  if (!(std::fabs(a - stored) > kWatch)) return false;
  stored = a;
  return true;
}

}  // namespace

void TFDN10_INVERT(const double* A, int N, int LD, double* AINV) {
  double w[kMax * kMax];
  int l[kMax], m[kMax];
  const int n = std::clamp(N, 0, kMax);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) w[i * n + j] = A[j * LD + i];
  double det = 0.0;
  MODEL_CHECK(MAT_GJINV(w, n * n, n, det, l, m), "TFDN10_INVERT", "Singular matrix in filter discretisation");
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) AINV[j * LD + i] = w[i * n + j];
}

namespace {

// TFDN10 under the name of the block that runs it, which a value that is
// not a number is said under.
void tfdn10(std::string_view block, int N, double* NUM, double* DEN, const double* X0, int MODE, int RECALC, double U,
            double& Y) {
  check_order("TFDN10", N);
  MODEL_CHECK(N >= 0, "TFDN10", "Order of transfer function cannot be negative");
  const int s = TAKE_STORF(N * N + 2 * N + 2);
  const int gam = s + N * N, st = gam + N, d = st + N, last = d + 1;
  if (RECALC == 1) {
    if (TIMEZERO)
      for (int i = 0; i < N; ++i) STORF(st + i) = X0[i];
    std::reverse(NUM, NUM + N + 1);
    std::reverse(DEN, DEN + N + 1);
    if (!leading_coefficient_holds(N, DEN)) {
      ffmt::console("Ill conditioned coeffficient matrix in");
      ffmt::console("non-linear transfer function block.");
      ffmt::console("Denominator should be of higher order than");
      ffmt::console("than the order of Numerator. Do you have zero");
      ffmt::console("coefficients in the Denominator?");
      block_error("TFDN10");
    }
    const double r = 1.0 / DEN[0];
    for (int k = 0; k <= N; ++k) NUM[k] *= r;
    for (int k = 1; k <= N; ++k) DEN[k] *= r;
    DEN[0] = 1.0;
    // The companion matrix A (by columns, leading dimension kMax) and the
    // trapezoidal rule's I + hA and I - hA.
    const double h = 0.5 * DELT;
    double mp[kMax * kMax] = {}, mm[kMax * kMax] = {}, minv[kMax * kMax];
    for (int i = 0; i < N; ++i) {
      mp[i * kMax + i] = 1.0;
      mm[i * kMax + i] = 1.0;
    }
    for (int i = 0; i + 1 < N; ++i) {
      mp[(i + 1) * kMax + i] += h;
      mm[(i + 1) * kMax + i] -= h;
    }
    for (int j = 0; j < N; ++j) {
      const double a = -DEN[N - j];
      mp[j * kMax + N - 1] += h * a;
      mm[j * kMax + N - 1] -= h * a;
    }
    TFDN10_INVERT(mm, N, kMax, minv);
    // Markov coefficients: the direct feed-through, then the input vector.
    double v[kMax + 1];
    v[0] = NUM[0];
    for (int i = 1; i <= N; ++i) {
      double x = NUM[i];
      for (int k = 1; k <= i; ++k) x -= DEN[k] * v[i - k];
      v[i] = x;
    }
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) {
        double x = 0.0;
        for (int k = 0; k < N; ++k) x += minv[k * kMax + i] * mp[j * kMax + k];
        STORF(s + j * N + i) = x;
      }
    for (int i = 0; i < N; ++i) {
      double x = 0.0;
      for (int k = 0; k < N; ++k) x += minv[k * kMax + i] * v[k + 1];
      STORF(gam + i) = DELT * x;
    }
    STORF(d) = v[0];
  }
  double u = 0.0;
  if (MODE == 0) {
    u = U;
  } else if (MODE == 1) {
    u = 0.5 * (U + STORF(last));
    STORF(last) = U;
  }
  double x[kMax];
  for (int i = 0; i < N; ++i) {
    double y = STORF(gam + i) * u;
    for (int j = 0; j < N; ++j) y += STORF(s + j * N + i) * STORF(st + j);
    x[i] = y;
  }
  for (int i = 0; i < N; ++i) STORF(st + i) = x[i];
  Y = (N > 0 ? x[0] : 0.0) + STORF(d) * U;
  if (std::isnan(Y)) BLOCK_NOT_A_NUMBER(block, &STORF(last), {{"input U", U}});
}

}  // namespace

void TFDN10(int N, double* NUM, double* DEN, const double* X0, int MODE, int RECALC, double U, double& Y) {
  tfdn10("TFDN10", N, NUM, DEN, X0, MODE, RECALC, U, Y);
}

void DESIGN_FILTER(int N, double F, double Q, double RIPPLE, int KIND, int BAND, int MODE, double U, double& Y) {
  check_order("DESIGN_FILTER", N);
  const int p = TAKE_STOR(25);
  bool changed = false;
  if (TIMEZERO) {
    STOR(p) = F;
    STOR(p + 1) = RIPPLE;
    STOR(p + 2) = Q;
  } else {
    // Each watch keeps its value for the next step: all three must run.
    const bool f_moved = watch(F, STOR(p));
    const bool ripple_moved = watch(RIPPLE, STOR(p + 1));
    const bool q_moved = watch(Q, STOR(p + 2));
    changed = f_moved || ripple_moved || q_moved;
  }
  const bool redesign = FIRSTSTEP || changed;
  double den[11], num[11];
  if (redesign) {
    CHLPFN(N, RIPPLE, kTwoPi * F, Q, KIND, BAND, den, num);
    for (int k = 0; k < 11; ++k) {
      STOR(p + 3 + k) = den[k];
      STOR(p + 14 + k) = num[k];
    }
  } else {
    for (int k = 0; k < 11; ++k) {
      den[k] = STOR(p + 3 + k);
      num[k] = STOR(p + 14 + k);
    }
  }
  const double x0[kMax] = {};
  tfdn10("DESIGN_FILTER", N, num, den, x0, MODE, redesign ? 1 : 0, U, Y);
}

void COEF_TFUNC(int N, const double (&NUMC)[11], const double (&DENC)[11], const double (&X0)[10], int MODE, double W,
                double U, double& Y) {
  check_order("COEF_TFUNC", N);
  MODEL_CHECK(W != 0.0, "COEF_TFUNC", "W must not be zero");
  const int p = TAKE_STOR(56);
  bool changed = false;
  if (TIMEZERO) {
    for (int k = 0; k <= N; ++k) {
      STOR(p + k) = NUMC[k];
      STOR(p + 11 + k) = DENC[k];
    }
    STOR(p + 22) = W;
  } else {
    for (int k = 0; k <= N; ++k) {
      changed |= watch(NUMC[k], STOR(p + k));
      changed |= watch(DENC[k], STOR(p + 11 + k));
    }
    changed |= watch(W, STOR(p + 22));
  }
  const bool redesign = FIRSTSTEP || changed;
  double num[11], den[11];
  if (redesign) {
    std::copy(NUMC, NUMC + 11, num);
    std::copy(DENC, DENC + 11, den);
    POLY_SCALE(N, W, 1, num, den);
    for (int k = 0; k < 11; ++k) {
      STOR(p + 23 + k) = num[k];
      STOR(p + 34 + k) = den[k];
    }
  } else {
    for (int k = 0; k < 11; ++k) {
      num[k] = STOR(p + 23 + k);
      den[k] = STOR(p + 34 + k);
    }
  }
  tfdn10("COEF_TFUNC", N, num, den, X0, MODE, redesign ? 1 : 0, U, Y);
}
