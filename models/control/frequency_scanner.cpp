#include "models/control/frequency_scanner.h"

#include <array>
#include <cmath>
#include <complex>
#include <string_view>
#include <utility>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"

namespace {

using cplx = std::complex<double>;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.570796326794896;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPeakToRms = 0.707106781186548;
constexpr double kTiny = 1.0e-20;
constexpr int kMaxSamples = 512;
constexpr int kFilterSlots = 49;
// The cut-off lies at 0.84375 of half the sampling rate: 216 / 256.
constexpr double kCutOff = 0.84375;
// The sixth-order Butterworth polynomial, lowest power first.
constexpr double kButter6[7] = {1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641,
                                7.464101615137755, 3.863703305156273, 1.0};

// The transform's work storage, shared by every scanner: the ring in slot
// order and the two buffers the passes alternate between.
std::array<double, kMaxSamples> g_ring;
std::array<cplx, kMaxSamples> g_a, g_b;

// e^(-i 2 pi k / 512), k = 0 .. 511: every twiddle factor of every
// transform length the scanner takes.
const std::array<cplx, kMaxSamples>& twiddles() {
  static const std::array<cplx, kMaxSamples> w = [] {
    std::array<cplx, kMaxSamples> t{};
    for (int k = 0; k < kMaxSamples; ++k)
      t[k] = cplx(std::cos(kTwoPi * k / kMaxSamples), -std::sin(kTwoPi * k / kMaxSamples));
    return t;
  }();
  return w;
}

// The inverse gain and the lag of the sixth-order Butterworth low-pass at
// nu times its cut-off: sqrt(1 + nu^12), and each pole's share of the lag,
// continuous from 0 at nu = 0 (both arguments lie within a quarter turn
// of 0 for a left-half-plane pole).
void butterworth_inverse(double nu, double& gain, double& lag) {
  gain = std::sqrt(1.0 + std::pow(nu, 12));
  lag = 0.0;
  for (int k = 1; k <= 6; ++k) {
    const cplx p = std::polar(1.0, kPi * (2 * k + 5) / 12.0);
    lag += std::arg(cplx(0.0, nu) - p) - std::arg(-p);
  }
}

// The correction of harmonics 1 .. N of F0 for the filter of cut-off FC
// as it runs at the step: by the trapezoidal rule, its response at the
// frequency f is the continuous one at tan(pi f DELT) / (pi DELT), exactly
// (the rule is the bilinear transform). Kept for the last scanner's
// harmonics, base frequency, cut-off and step: a steady base frequency
// makes them once.
struct AaCorrection {
  int n = 0;
  double f0 = 0.0, fc = 0.0, delt = 0.0;
  std::array<double, 255> gain{}, lag{};
};
const AaCorrection& aa_correction(int N, double F0, double FC) {
  static AaCorrection c;
  if (c.n == N && c.f0 == F0 && c.fc == FC && c.delt == DELT) return c;
  c.n = N;
  c.f0 = F0;
  c.fc = FC;
  c.delt = DELT;
  const double x = kPi * F0 * DELT;
  for (int a = 1; a <= N && a <= 255; ++a) {
    const double nu = x > 0.0 ? std::tan(a * x) / (kPi * DELT * FC) : a * F0 / FC;
    butterworth_inverse(nu, c.gain[a - 1], c.lag[a - 1]);
  }
  return c;
}

// M = 2N + 2 must be a power of two from 16 to 512; the number of passes.
int transform_passes(int N) {
  for (int e = 4; e <= 9; ++e)
    if (2 * N + 2 == (1 << e)) return e;
  return 0;
}

void check_harmonics(std::string_view name, int N) {
  if (transform_passes(N) != 0) return;
  ffmt::console("ERROR: ON LINE FFT");
  ffmt::console("Number of harmonics must be 7, 15, 31, 63, 127 or 255.");
  ERRSTOP(name, stopkind::GENERAL);
}

// The discrete Fourier transform of the M values in g_a, radix 2 in
// natural order without bit reversal: each pass forms the sums and the
// differences of the two halves, turns the blocks of the differences by
// their twiddle factors and interleaves the blocks. The result is left in
// the buffer returned.
cplx* transform(int M, int passes) {
  const std::array<cplx, kMaxSamples>& w = twiddles();
  const int half = M / 2, stride = kMaxSamples / M;
  cplx* a = g_a.data();
  cplx* b = g_b.data();
  for (int e = passes; e >= 1; --e) {
    const int p = 1 << (e - 1), l = M >> e;
    for (int i = 0; i < half; ++i) {
      b[i] = a[i] + a[i + half];
      b[i + half] = a[i] - a[i + half];
    }
    for (int i = 0; i < half; ++i) a[i] = b[i];
    for (int j = 0; j < p; ++j) {
      const cplx t = w[(stride * l * j) % kMaxSamples];
      for (int r = 0; r < l; ++r) a[half + j * l + r] = b[half + j * l + r] * t;
    }
    for (int u = 0; u < 2 * p; ++u) {
      const int from = ((u % 2) * p + u / 2) * l;
      for (int r = 0; r < l; ++r) b[u * l + r] = a[from + r];
    }
    std::swap(a, b);
  }
  return a;
}

// m (cos p + i sin p), a negative magnitude included.
cplx phasor(double m, double p) { return cplx(m * std::cos(p), m * std::sin(p)); }

}  // namespace

double PHASE_FORM(int PHFORM, double p) {
  switch (PHFORM) {
    case 1:
      return p * kRadToDeg;
    case 2: {
      const double q = p + kHalfPi;
      return q > kPi ? q - kTwoPi : q;
    }
    case 3: {
      const double q = p * kRadToDeg + 90.0;
      return q > 180.0 ? q - 360.0 : q;
    }
    default:
      return p;
  }
}

void FFT_SPECTRUM(const double* BUF, int N, double* MAG, double* PH, double& DC) {
  check_harmonics("FFT_SPECTRUM", N);
  const int M = 2 * N + 2;
  for (int n = 0; n < M; ++n) g_a[n] = BUF[n];
  const cplx* y = transform(M, transform_passes(N));
  for (int m = 1; m <= N; ++m) {
    const cplx& c = y[M - m];
    MAG[m - 1] = std::abs(c + std::conj(y[m])) / M;
    PH[m - 1] = std::abs(c) < kTiny ? 0.0 : std::atan2(-c.imag(), c.real());
  }
  const double y0 = std::abs(y[0]);
  DC = y0 < kTiny ? 0.0 : (y[0].real() / y0) * std::abs(y[0] + std::conj(y[M / 2])) / M;
}

double FFT_AA_FILTER(double X, double FC, double C0, double C1, double C2, double C3, double C4, double C5, double C6,
                     bool RECALC) {
  const int s = TAKE_STOR(kFilterSlots);
  const int phi = s, gam = s + 36, st = s + 42, last = s + 48;
  const double wc = kTwoPi * FC, g = 1.0 / C6, h = DELT / 2.0;
  if (TIMEZERO || RECALC) {
    // Controllable canonical form: a chain of integrators scaled by wc,
    // the last row closing the loop through the coefficients.
    const double c[6] = {C0, C1, C2, C3, C4, C5};
    double minus[36] = {}, plus[36] = {}, inv[36], work[36];
    int l[6], m[6];
    for (int r = 0; r < 6; ++r) {
      minus[r * 6 + r] = 1.0;
      plus[r * 6 + r] = 1.0;
    }
    for (int r = 0; r < 5; ++r) {
      minus[(r + 1) * 6 + r] -= h * wc;
      plus[(r + 1) * 6 + r] += h * wc;
    }
    for (int col = 0; col < 6; ++col) {
      const double a = -wc * g * c[col];
      minus[col * 6 + 5] -= h * a;
      plus[col * 6 + 5] += h * a;
    }
    MODEL_CHECK(MAT_INVERT(minus, inv, 6, 36, work, l, m), "FFT_AA_FILTER", "Singular matrix in filter discretisation");
    double f[36];
    MAT_MULT(inv, plus, 6, 6, 6, f, 1.0);
    for (int k = 0; k < 36; ++k) STOR(phi + k) = f[k];
    for (int r = 0; r < 6; ++r) STOR(gam + r) = inv[5 * 6 + r];
  }
  const double u = h * wc * g * (X + STOR(last));
  double x[6];
  for (int r = 0; r < 6; ++r) {
    double y = STOR(gam + r) * u;
    for (int col = 0; col < 6; ++col) y += STOR(phi + col * 6 + r) * STOR(st + col);
    x[r] = y;
  }
  for (int r = 0; r < 6; ++r) STOR(st + r) = x[r];
  STOR(last) = X;
  return x[0];
}

void FFT_AA_CORRECT(int N, double F0, double FC, double* MAG, double* PH) {
  const AaCorrection& c = aa_correction(N, F0, FC);
  for (int a = 1; a <= N && a <= 255; ++a) {
    MAG[a - 1] *= c.gain[a - 1];
    // Near half the step's rate the lag nears three half turns.
    PH[a - 1] += c.lag[a - 1];
    while (PH[a - 1] > kPi) PH[a - 1] -= kTwoPi;
  }
}

void ON_LINE_FFT(int MAGFORM, int PHFORM, int N, int AAF, int /*SPARE*/, double F0, double X, int& SAMPLE, double* MAG,
                 double* PH, double& DC) {
  check_harmonics("ON_LINE_FFT", N);
  const int M = 2 * N + 2;
  const int f = TAKE_STORF(1);
  double x = X;
  if (AAF == 1 && F0 > 0.0) {
    // The stored cut-off is the one the filter was built for, which the
    // correction takes: a base frequency that drifts builds it again once
    // the cut-off has moved by 0.5 Hz from it, not only on a jump of that
    // much from one call to the next.
    const double fc = kCutOff * (N + 1) * F0;
    const bool recalc = std::fabs(fc - STORF(f)) > 0.5;
    if (recalc || TIMEZERO) STORF(f) = fc;
    x = FFT_AA_FILTER(X, STORF(f), kButter6[0], kButter6[1], kButter6[2], kButter6[3], kButter6[4], kButter6[5],
                      kButter6[6], recalc);
  } else {
    TAKE_STOR(kFilterSlots);
  }
  const int b = TAKE_STOR(2 * M + 2);
  double& next = STOR(b);
  double& counter = STOR(b + 1);
  double& last = STOR(b + 2);
  const int ring = b + 3, mags = ring + M, phases = mags + N;
  double& mean = STOR(b + 2 * M + 1);
  if (TIMEZERO) {
    next = F0 > 0.0 ? 1.0 / (M * F0) : TIME;
    counter = 1.0;
  }
  if (F0 > 0.0 && next <= TIME) {
    // The sampling instant's place in the step, from the last call (0) to
    // this one (1).
    const double alpha = (next - TIME + DELT) / DELT;
    const int slot = ((NINT(counter) % M) + M) % M;
    STOR(ring + slot) = last + alpha * (x - last);
    const double ts = 1.0 / (F0 * M);
    if (DELT > ts) {
      ffmt::console("ERROR: ON LINE FFT");
      ffmt::console("Sampling rate is too high for calculation time step.");
      ffmt::console("Reduce time step in Project Settings or Reduce");
      ffmt::console("Number of Harmonics in On-Line Frequency Scanner.");
      ERRSTOP("ON_LINE_FFT", stopkind::GENERAL);
    }
    for (int k = 0; k < M; ++k) g_ring[k] = STOR(ring + k);
    FFT_SPECTRUM(g_ring.data(), N, MAG, PH, DC);
    if (AAF == 1) FFT_AA_CORRECT(N, F0, STORF(f), MAG, PH);
    for (int j = 0; j < N; ++j) {
      if (MAGFORM == 0) MAG[j] *= kPeakToRms;
      STOR(mags + j) = MAG[j];
      PH[j] = PHASE_FORM(PHFORM, PH[j]);
      STOR(phases + j) = PH[j];
    }
    next += ts;
    counter = slot + 1;
    mean = DC;
    SAMPLE = slot + 1;
  } else {
    // Without a base frequency the sampling clock waits at the present
    // step, so that the first sample after it is the last step's value.
    if (!(F0 > 0.0)) next = TIME;
    for (int j = 0; j < N; ++j) {
      MAG[j] = STOR(mags + j);
      PH[j] = STOR(phases + j);
    }
    DC = mean;
    SAMPLE = 0;
  }
  last = x;
}

void FFT_SEQUENCES(int N, int PHFORM, double* MA, double* MB, double* MC, double* PA, double* PB, double* PC) {
  const cplx a(-0.5, 0.8660254037844385), a2 = a * a;
  const auto angle = [PHFORM](const cplx& s) {
    return PHASE_FORM(PHFORM, std::abs(s) < kTiny ? 0.0 : std::atan2(s.imag(), s.real()));
  };
  for (int h = 0; h < N; ++h) {
    const cplx va = phasor(MA[h], PA[h]), vb = phasor(MB[h], PB[h]), vc = phasor(MC[h], PC[h]);
    const cplx s1 = va + a * vb + a2 * vc, s2 = va + a2 * vb + a * vc, s0 = va + vb + vc;
    MA[h] = std::abs(s1) * 0.333333333333333;
    MB[h] = std::abs(s2) * 0.333333333333333;
    MC[h] = std::abs(s0) * 0.333333333333333;
    PA[h] = angle(s1);
    PB[h] = angle(s2);
    PC[h] = angle(s0);
  }
}

void FFT_FREQ_TRACK(int TRIG, int PHFORM, double ANGLE, double FINIT, double& F) {
  const int s = TAKE_STOR(2);
  double& estimate = STOR(s);
  double& last = STOR(s + 1);
  if (TIMEZERO) estimate = FINIT;
  if (TRIG == 1) {
    const double f = estimate;
    if (2.0 / f <= TIME) {
      const bool radians = PHFORM == 0 || PHFORM == 2;
      const double g = radians ? 0.159154943091895 : 0.002777777777778;
      const double half = radians ? kPi : 180.0;
      double d = ANGLE - last;
      if (d > half)
        d -= 2.0 * half;
      else if (d < -half)
        d += 2.0 * half;
      estimate = f * (g * d + 1.0);
    }
    last = ANGLE;
  }
  F = estimate;
}
