#include "models/control/current_transformer.h"

#include <cmath>
#include <limits>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kIronDensity = 7650.0;  // kg/m3
constexpr int kWindow = 62;              // flux samples per period
constexpr int kConstants = 19;
constexpr int kSlots = 77;

// Slots of the state block from j.
enum : int {
  IM = 4,
  I2S = 5,
  EMEAN = 6,
  LAMBDA = 7,
  BH = 8,
  TSAMPLE = 9,
  DC = 10,
  DM = 11,
  WIN = 12,
  IDEAL = 74,
  HOUT = 75,
  BOUT = 76
};

double clamp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

// The signed square root of the loss term, nothing near zero.
double signed_root(double u) {
  if (u > 1.0e-4) return std::sqrt(u);
  if (u < -1.0e-4) return -std::sqrt(-u);
  return 0.0;
}

double pow15(double b) {
  const double b3 = b * b * b;
  const double b5 = b3 * b * b;
  return b5 * b5 * b5;
}

// The magnetizing current of one step whose secondary current runs from
// the last step's i2 to g, its losses from the twelfth step on, and its
// slope in g; the step's mean voltage, flux density and characteristic
// output with it. Bh and the flux linkage both advance by the step's
// voltage.
struct CoreStep {
  double i2, lambda, bh, kappa;
  double r0, r1, r2, c1, c2, c3, c4, ra, la, rb, lb, a0, a1, a2;
  int k1, k2;
  bool losses;
  double en = 0.0, b = 0.0, h = 0.0, im = 0.0, slope = 0.0;

  double magnetizing(double g) {
    en = RL_STEP_VOLT(g, i2, ra, la) + RL_STEP_VOLT(g, i2, rb, lb);
    const double db = r0 * DELT * kappa;  // dB / dg
    b = r0 * (lambda + DELT * en);
    const double bhn = bh + r0 * DELT * en;
    const double q = MAG_CURVE(b, a0, a1, a2, k1, k2);
    h = bhn * q;
    im = h;
    slope = db * (q + bhn * MAG_CURVE_SLOPE(b, a1, a2, k1, k2));
    if (losses) {
      const double u = en / r2, du = kappa / r2, ab = std::fabs(b);
      double loss = c1 * u + c2 * signed_root(u);
      double rate = c1 + (std::fabs(u) > 1.0e-4 ? 0.5 * c2 / std::sqrt(std::fabs(u)) : 0.0);
      double flux = 0.0;  // d loss / dB
      if (ab >= 0.001) {
        loss += c3 * u * ab * ab * ab;
        rate += c3 * ab * ab * ab;
        flux += 3.0 * c3 * u * b * ab;
      }
      if (ab >= 0.1) {
        const double p15 = pow15(ab);
        loss += c4 * u * p15;
        rate += c4 * p15;
        flux += 15.0 * c4 * u * p15 / b;
      }
      im += r1 * loss;
      slope += r1 * (rate * du + flux * db);
    }
    return im;
  }
};

// The secondary current g of the step that its circuit carries, g =
// ideal - magnetizing(g), solved to convergence from the guess g0: where
// the core saturates the characteristic's slope makes any fixed number of
// passes of the equation on its own result wander off it (their factor
// about Ls H'(B) / (A N2), several times over at 2 T at any step). Newton
// steps on g + magnetizing(g) - ideal, which rises with g, from the
// guess; a step that leaves the interval known to hold the root, or that
// gains too little, halves the interval instead, or widens it while only
// one of its ends is known. The core is left evaluated at the root.
void converge(CoreStep& c, double ideal, double g0) {
  constexpr int kMaxIterations = 200;
  const double inf = std::numeric_limits<double>::infinity();
  double g = g0;
  double f = g + c.magnetizing(g) - ideal;
  double lo = -inf, hi = inf, last = inf;
  for (int it = 0; it < kMaxIterations && f != 0.0 && std::isfinite(f); ++it) {
    (f < 0.0 ? lo : hi) = g;
    const double df = 1.0 + c.slope;
    double next = g - f / df;
    const bool bracketed = lo > -inf && hi < inf;
    if (!(next > lo && next < hi) || (bracketed && std::fabs(2.0 * f) > std::fabs(last * df))) {
      if (bracketed) {
        next = 0.5 * (lo + hi);
      } else {
        const double widen =
            std::fmax(std::fmax(2.0 * std::fabs(f), std::fabs(last) < inf ? 2.0 * std::fabs(last) : 0.0),
                      1.0e-9 * (1.0 + std::fabs(g)));
        next = f < 0.0 ? g + widen : g - widen;
      }
    }
    const double tol = 1.0e-13 * (1.0 + std::fabs(ideal) + std::fabs(next));
    last = next - g;
    g = next;
    f = g + c.magnetizing(g) - ideal;
    if (std::fabs(last) <= tol || (hi - lo) <= tol) break;
  }
}

// One step of the transformer whose constants are R (R4 and R5 are read
// by the caller's time-zero start only) on its state block from j.
double ct_step(const double (&R)[kConstants], int k1, int k2, int j, double I1) {
  double& im = STORF(j + IM);
  double& i2 = STORF(j + I2S);
  double& e = STORF(j + EMEAN);
  double& lambda = STORF(j + LAMBDA);
  double& bh = STORF(j + BH);
  double& ts = STORF(j + TSAMPLE);
  const double bref = R[7];
  const double ra = R[12], la = R[13], rb = R[14], lb = R[15];

  const double ideal = 1000.0 * I1 / R[6];
  const double bp = R[0] * lambda;
  const double ep = e;

  // The one-period window of flux densities, sampled 62 times per period
  // at the interpolated sampling instant; at most one sample per step.
  bool sample = TIMEZERO;
  double frac = 1.0;
  if (ts <= TIME) {
    frac = (DELT + ts - TIME) / DELT;
    ts += R[3];
    sample = true;
  }
  if (sample) {
    const double s = bp - DELT * ep * (1.0 - frac) * R[0];
    const double left = STORF(j + WIN);
    double sum = 0.0;
    for (int k = 0; k < kWindow - 1; ++k) {
      STORF(j + WIN + k) = STORF(j + WIN + k + 1);
      sum += STORF(j + WIN + k);
    }
    STORF(j + WIN + kWindow - 1) = s;
    STORF(j + DC) = s - left;
    STORF(j + DM) = (sum + s) / kWindow;
  }
  const double dc = STORF(j + DC), dm = STORF(j + DM);

  // Weight of the last secondary current in the first guess: large when
  // the core runs saturated or the flux carries an offset.
  const double v = clamp01(std::fabs(bp) - 1.2 * bref);
  double w = std::fabs(dm) >= 1.0 ? 0.7 * v + 0.3 : 0.3 * std::fabs(dm) + 0.7 * v;
  if (std::fabs(dm) >= 0.2 || std::fabs(ep / R[2]) >= 1.0 || std::fabs(dc) >= 2.4) w = std::fabs(bp) - 0.8 * bref;
  w = clamp01(w);
  const double g0 = (1.0 - w) * (ideal - im) + w * i2;

  CoreStep core{i2,
                lambda,
                bh,
                0.5 * (ra + rb) + (la + lb) / DELT,
                R[0],
                R[1],
                R[2],
                R[8],
                R[9],
                R[10],
                R[11],
                ra,
                la,
                rb,
                lb,
                R[16],
                R[17],
                R[18],
                k1,
                k2,
                TIME > 10.0 * DELT};
  converge(core, ideal, g0);
  const double out = ideal - core.im;

  // The flux integrals advance with the voltage of the converged current;
  // the stored voltage is that of the output, the same to the tolerance.
  e = RL_STEP_VOLT(out, i2, ra, la) + RL_STEP_VOLT(out, i2, rb, lb);
  im = core.im;
  i2 = out;
  lambda += DELT * core.en;
  bh += R[0] * DELT * core.en;
  STORF(j + IDEAL) = ideal;
  STORF(j + HOUT) = core.h;
  STORF(j + BOUT) = core.b;
  return out;
}

}  // namespace

void CT_SETUP(int N1, int N2, double Ra, double La, double Rb, double Lb, double a0, double a1, double a2, int k1,
              int k2, double c1, double c2, double c3, double c4, double Bref, double f, double A, double lc, double B0,
              double H0) {
  const char* name = "CT_SETUP";
  MODEL_CHECK(N1 > 0, name, "Primary turns of CT must be > 0");
  MODEL_CHECK(N2 > 0, name, "Secondary turns of CT must be > 0");
  MODEL_CHECK(f > 0.0, name, "Frequency of CT must be > 0");
  MODEL_CHECK(A > 0.0, name, "Core area of CT must be > 0");
  MODEL_CHECK(lc > 0.0, name, "Core length of CT must be > 0");
  const double q0 = MAG_CURVE(B0, a0, a1, a2, k1, k2);
  MODEL_CHECK(q0 != 0.0 && std::isfinite(q0), name, "Magnetizing curve of CT is 0 at the initial flux density");
  const int r = TAKE_RTCF(kConstants);
  const int i = TAKE_RTCI(2);
  const double r0 = 1.0 / (A * N2);
  const double values[kConstants] = {r0,
                                     kIronDensity * A * lc * r0 / (kTwoPi * f),
                                     A * N2 * kTwoPi * f,
                                     1.0 / (kWindow * f),
                                     B0 * A * N2,
                                     H0 / q0,
                                     static_cast<double>(N2) / static_cast<double>(N1),
                                     Bref,
                                     c1,
                                     c2,
                                     c3,
                                     c4,
                                     Ra,
                                     La,
                                     Rb,
                                     Lb,
                                     a0,
                                     a1,
                                     a2};
  for (int k = 0; k < kConstants; ++k) RTCF(r + k) = values[k];
  RTCI(i) = k1;
  RTCI(i + 1) = k2;
}

void CT_RUN(double I1, double& I2) {
  const int r = TAKE_RTCF(kConstants);
  const int i = TAKE_RTCI(2);
  const int j = TAKE_STORF(kSlots);
  double R[kConstants];
  for (int k = 0; k < kConstants; ++k) R[k] = RTCF(r + k);
  if (TIMEZERO) {
    STORF(j + LAMBDA) = R[4];
    STORF(j + BH) = R[5];
    STORF(j + TSAMPLE) = R[3];
  }
  I2 = ct_step(R, RTCI(i), RTCI(i + 1), j, I1);
}

void CT_FILE(double I1, double Ra, double La, double N, double Rb, double Lb, double a0, double a1, double a2, int k1,
             int k2, double c1, double c2, double c3, double c4, double Bref, double& I2) {
  const int j = TAKE_STORF(kSlots);
  if (TIMEZERO) {
    const char* name = "CT_FILE";
    double f = 0.0, s = 0.0, A = 0.0, lc = 0.0, B0 = 0.0, H0 = 0.0;
    READ_MODEL_LINE(name, {f, s, A, lc, B0, H0});
    MODEL_CHECK(N > 0.0, name, "Turns of CT must be > 0");
    MODEL_CHECK(f > 0.0, name, "Frequency of CT must be > 0");
    MODEL_CHECK(s * A > 0.0, name, "Core area of CT must be > 0");
    MODEL_CHECK(lc > 0.0, name, "Core length of CT must be > 0");
    const double q0 = MAG_CURVE(B0, a0, a1, a2, k1, k2);
    MODEL_CHECK(q0 != 0.0 && std::isfinite(q0), name, "Magnetizing curve of CT is 0 at the initial flux density");
    const double r0 = 1.0 / (s * A * N);
    STORF(j) = r0;
    STORF(j + 1) = kIronDensity * A * lc * r0 / (kTwoPi * f);
    STORF(j + 2) = s * A * N * kTwoPi * f;
    STORF(j + 3) = 1.0 / (kWindow * f);
    STORF(j + LAMBDA) = B0 / r0;
    STORF(j + BH) = H0 / q0;
    STORF(j + TSAMPLE) = TIME + STORF(j + 3);
  }
  const double R[kConstants] = {STORF(j), STORF(j + 1), STORF(j + 2), STORF(j + 3), 0.0, 0.0, N,  Bref, c1, c2,
                                c3,       c4,           Ra,           La,           Rb,  Lb,  a0, a1,   a2};
  I2 = ct_step(R, k1, k2, j, I1);
}
