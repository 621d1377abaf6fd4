/*
 * Builds the coefficient arrays in one pass with no state kept between calls. The design first
 * places the prototype's left-half-plane poles on a circle or an ellipse, then takes one of two
 * paths: low-pass and high-pass expand the poles into a polynomial and scale it afterwards, while
 * the band forms put the frequency transformation into one quadratic per pole and multiply those.
 * Coefficients stay complex until the product is complete, since conjugate poles cancel their
 * imaginary parts only then.
 */
#include "models/control/filter_design.h"

#include <algorithm>
#include <cmath>

#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "models/control/instrument_helpers.h"

namespace {

using cplx = std::complex<double>;

constexpr double kPi = 3.141592653589793;
constexpr int kMaxOrder = 10;

// The largest ripple for which the -3 dB point lies in the pass band's
// ripple (10 log10 2 dB, e = 1); the few millionths of a dB above that
// the message's figure allows put the point at the band's edge.
constexpr double kMaxRipple = 3.0103;

// Product of the prototype's poles, whose real part sets the band forms'
// gain (and sign).
cplx pole_product(const cplx* p, int n) {
  // Needs n of at least 1, as the first pole is read unconditionally. For Butterworth poles the
  // product is 1 at n = 2 and -1 at n = 3.
  cplx r = p[0];
  for (int k = 1; k < n; ++k) r *= p[k];
  return r;
}

}  // namespace

void FILN15(double FL, double FH, double& FC, double& Q) {
  MODEL_CHECK(FL > 0.0, "FILN15", "Lower Freq. must be greater than zero");
  // No unit conversion: edges of 40 and 90 give FC = 60 and Q = 1.2 in the edges' own unit,
  // whereas CHLPFN takes W0 in rad/s.
  FC = std::sqrt(FL * FH);
  MODEL_CHECK(FL < FH, "FILN15", "Upper Freq. must be greater than Lower Freq.");
  Q = FC / (FH - FL);
}

void POLY_ROOTS(const cplx* P, int NP, double (&C)[11]) {
  cplx c[11] = {};
  const int np = std::clamp(NP, 0, kMaxOrder);
  if (np >= 1) {
    // The first factor sits at the top of the range so that later ones can grow downwards in
    // place. Roots -1 and -2 start as c[1] = 1, c[2] = 1 and end as 2, 3, 1.
    c[np] = 1.0;
    c[np - 1] = -P[0];
    // Multiply in (s - pk): each pass lowers the product's lowest power by
    // one, taking the coefficients in rising order.
    for (int k = 2; k <= np; ++k)
      for (int j = np - k + 1; j <= np; ++j) c[j - 1] -= P[k - 1] * c[j];
  } else {
    c[0] = 1.0;
  }
  for (int j = 0; j <= kMaxOrder; ++j) C[j] = c[j].real();
}

void POLY_QUADS(const cplx* A, const cplx* B, const cplx* C, int NP, double (&OUT)[11]) {
  cplx c[11] = {};
  const int np = std::clamp(NP, 0, kMaxOrder / 2);
  c[0] = 1.0;
  int deg = 0;
  for (int k = 0; k < np; ++k) {
    // A fresh array per factor, because each old coefficient feeds three new ones. With at most
    // five factors, deg is 8 at the last pass and j + 2 stops at 10.
    cplx r[11] = {};
    for (int j = 0; j <= deg; ++j) {
      r[j] += C[k] * c[j];
      r[j + 1] += B[k] * c[j];
      r[j + 2] += A[k] * c[j];
    }
    deg += 2;
    std::copy(r, r + 11, c);
  }
  for (int j = 0; j <= kMaxOrder; ++j) OUT[j] = c[j].real();
}

void POLY_SCALE(int NP, double W, int BAND, double (&NUM)[11], double (&DEN)[11]) {
  const int np = std::clamp(NP, 0, kMaxOrder);
  if (BAND == 1) {
    double f = 1.0;
    for (int m = 1; m <= np; ++m) {
      f /= W;
      NUM[m] *= f;
      DEN[m] *= f;
    }
  } else if (BAND == 2) {
    double f = 1.0;
    for (int m = 1; m <= np; ++m) {
      f *= W;
      NUM[m] *= f;
      DEN[m] *= f;
    }
    // Reversing turns the coefficient of s^-m into that of s^(NP - m). With W = 10, 1 / (1 + s)
    // becomes 1, 0 over 1, 10 and then 0, 1 over 10, 1, which is s / (s + 10).
    std::reverse(NUM, NUM + np + 1);
    std::reverse(DEN, DEN + np + 1);
  }
}

void CHLPFN(int N, double RIPPLE, double W0, double Q, int KIND, int BAND, double (&DEN)[11], double (&NUM)[11]) {
  // Settings the design cannot work from would give coefficients that are
  // not numbers, or write past the arrays.
  MODEL_CHECK(N >= 1 && N <= kMaxOrder, "CHLPFN", "Filter order must be from 1 to 10");
  MODEL_CHECK(W0 > 0.0, "CHLPFN", "Filter frequency must be greater than zero");
  MODEL_CHECK(KIND == 1 || KIND == 2, "CHLPFN", "Filter type must be 1 (Butterworth) or 2 (Chebyshev)");
  if (KIND == 2)
    MODEL_CHECK(RIPPLE > 0.0 && RIPPLE <= kMaxRipple, "CHLPFN", "Chebyshev ripple must be above 0 and at most 3.0103 dB");
  const bool band = BAND == 3 || BAND == 4;
  if (band) MODEL_CHECK(Q > 0.0, "CHLPFN", "Quality factor must be greater than zero");
  const int n = band ? N / 2 : N;
  if (band && N % 2 != 0) {
    ffmt::put_console_line("");
    ffmt::put_console_line(" WARNING: BANDPASS OR BANDSTOP FILTER ORDER");
    ffmt::put_console_line(" MUST BE AN EVEN NUMBER; CHANGE ORDER FROM " + ffmt::I(N, 2));
    OUTMSG(401, 0, 0, 0, 0.0, 0.0, "FILN15/CHLPFN WARNING");
  }
  double g0 = 1.0, sigma = 1.0, chi = 1.0, v = 1.0;
  if (KIND == 2) {
    const double e = 1.0 / std::sqrt(std::pow(10.0, 0.1 * RIPPLE) - 1.0);
    // An even-order Chebyshev response starts at the bottom of its ripple at zero frequency, so
    // the gain there is lowered to keep the peaks at 1.
    if (n % 2 == 0) g0 = std::pow(10.0, -0.05 * RIPPLE);
    const double b = std::pow(e + std::sqrt(e * e + 1.0), 1.0 / n);
    sigma = (b - 1.0 / b) * 0.5;
    chi = (b + 1.0 / b) * 0.5;
    // The prototype's -3 dB frequency.
    v = std::cosh(std::log(e + std::sqrt(std::max(0.0, e * e - 1.0))) / n);
    // The low-pass divides s by its scaling frequency, so that must be W0 / v to bring the -3 dB
    // point to W0; the high-pass inverts frequency and needs v W0.
    if (BAND == 1) v = 1.0 / v;
  }
  cplx p[kMaxOrder];
  for (int k = 1; k <= n; ++k) {
    // The angles lie strictly between 90 and 270 degrees, which keeps every real part negative; n
    // = 2 gives 135 and 225.
    const double theta = kPi * ((k - 0.5) / n + 0.5);
    p[k - 1] = cplx(sigma * std::cos(theta), chi * std::sin(theta));
  }
  std::fill(DEN, DEN + 11, 0.0);
  std::fill(NUM, NUM + 11, 0.0);
  switch (BAND) {
    case 1:
    case 2:
      POLY_ROOTS(p, n, DEN);
      NUM[0] = g0 * DEN[0];
      POLY_SCALE(n, v * W0, BAND, NUM, DEN);
      break;
    case 3: {
      // Each factor is v (Q / W0) (s + W0^2 / s) - p multiplied by s, which leaves s^n as the
      // numerator.
      const double t = Q / W0;
      cplx a[kMaxOrder / 2], b[kMaxOrder / 2], c[kMaxOrder / 2];
      for (int k = 0; k < n; ++k) {
        a[k] = v * t;
        b[k] = -p[k];
        c[k] = W0 * Q * v;
      }
      POLY_QUADS(a, b, c, n, DEN);
      NUM[n] = g0 * pole_product(p, n).real();
      break;
    }
    case 4: {
      // Here the prototype's s becomes v (W0 / Q) s / (s^2 + W0^2), and each factor is multiplied
      // by s^2 + W0^2, hence the numerator built from those terms below.
      const double t = W0 / Q;
      cplx a[kMaxOrder / 2], b[kMaxOrder / 2], c[kMaxOrder / 2];
      for (int k = 0; k < n; ++k) {
        a[k] = -p[k];
        b[k] = v * t;
        c[k] = -W0 * W0 * p[k];
      }
      POLY_QUADS(a, b, c, n, DEN);
      for (int k = 0; k < n; ++k) {
        a[k] = 1.0;
        b[k] = 0.0;
        c[k] = W0 * W0;
      }
      POLY_QUADS(a, b, c, n, NUM);
      const double g = g0 * pole_product(p, n).real();
      for (int j = 0; j <= N; ++j) NUM[j] *= g;
      break;
    }
    default:
      break;
  }
}
