#include "models/control/recorder_filter.h"

#include "kernel/base/dense_matrix.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {

constexpr int kN = 6;
// Coefficients of s^0 .. s^5 of the normalised sixth-order Butterworth
// polynomial (s^6 has 1).
constexpr double kButter[kN] = {1.0, 3.8637, 7.464, 9.1415, 7.464, 3.8637};

// Column-major 6 x 6 element (r, c), both from 1.
constexpr int at(int r, int c) { return (c - 1) * kN + (r - 1); }

}  // namespace

void REC_FILTER_INIT(double fc, int& k0) {
  k0 = TAKE_STOR(42) - 1;
  if (!TIMEZERO) return;

  // The companion form of the normalised polynomial, scaled to the cut-off
  // and integrated over one step by the trapezoidal rule:
  // (I - h/2 wA) x(t) = (I + h/2 wA) x(t - h) + h/2 w e6 (u(t) + u(t - h)).
  const double w = 6.2831853 * fc;
  const double hw = 0.5 * DELT * w;
  double P[kN * kN] = {}, Q[kN * kN] = {}, Qinv[kN * kN], Phi[kN * kN], work[kN * kN];
  int L[kN], M[kN];
  for (int r = 1; r <= kN; ++r) {
    P[at(r, r)] = Q[at(r, r)] = 1.0;
    if (r < kN) {
      P[at(r, r + 1)] += hw;
      Q[at(r, r + 1)] -= hw;
    }
  }
  for (int c = 1; c <= kN; ++c) {
    P[at(kN, c)] -= hw * kButter[c - 1];
    Q[at(kN, c)] += hw * kButter[c - 1];
  }
  if (!MAT_INVERT(Q, Qinv, kN, kN, work, L, M)) {
    // Only a cut-off of no positive frequency can get here: the filter
    // then passes nothing rather than garbage.
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Anti-aliasing filter cannot be set up: output set to 0");
    for (int i = 1; i <= 42; ++i) STOR(k0 + i) = 0.0;
    return;
  }
  MAT_MULT(Qinv, P, kN, kN, kN, Phi, 1.0);
  for (int i = 1; i <= kN; ++i) {
    for (int j = 1; j <= kN; ++j) STOR(k0 + kN * (i - 1) + j) = Phi[at(i, j)];
    STOR(k0 + 36 + i) = Qinv[at(i, kN)];
  }
}

double REC_FILTER(double x, double fc, int k0) {
  const int kb = TAKE_STOR(7) - 1;
  const double w = 6.283185307179586 * fc;
  const double u = x + STOR(kb + 7);
  double xn[kN];
  for (int i = 1; i <= kN; ++i) {
    double s = 0.0;
    for (int j = 1; j <= kN; ++j) s += STOR(k0 + kN * (i - 1) + j) * STOR(kb + j);
    xn[i - 1] = s + 0.5 * STOR(k0 + 36 + i) * u * DELT * w;
  }
  for (int i = 1; i <= kN; ++i) STOR(kb + i) = xn[i - 1];
  STOR(kb + 7) = x;
  return xn[0];
}
