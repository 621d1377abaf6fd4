#include "models/control/signal_generators.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"
#include "models/control/limiters.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943;
constexpr double kRadToDeg = 57.29577951308232;
// A sum of N unit harmonics peaks near 0.7285 N.
constexpr double kSumPeak = 0.7285;
constexpr double kSquareLevel = 0.7071;
constexpr double kOffset = 1.0e-6;
constexpr double kTiny = 1.0e-20;
constexpr double kSmallest = 1.0e-6;  // Hz

// A phase moved on by its increment, a turn above 2 pi taken off.
void turn(double& phase, double increment) {
  phase += increment;
  if (phase > kTwoPi) phase -= kTwoPi;
}

// A frequency at or above half the step's rate, which the steps sample as
// a lower one (a constant at the rate itself): said once in a run, with
// what the samples show of it. key: a slot of the generator's own.
[[gnu::cold]] [[gnu::noinline]] void beyond_half_rate(std::string_view name, const double* key, std::string_view what,
                                                      double f) {
  if (!FIRST_IN_RUN(key)) return;
  const double rate = 1.0 / DELT, turns = f * DELT;
  const double seen = std::fabs(turns - std::round(turns)) * rate;
  std::string t(name);
  t += ": its ";
  t += what;
  ffmt::put_printf(t, " %.6g Hz is at or above half the step's rate", f);
  ffmt::put_printf(t, " (%.6g Hz at the step", 0.5 * rate);
  ffmt::put_printf(t, " %.6g s): ", DELT);
  if (seen < 1.0e-9 * rate) {
    t += "the steps sample it as a constant";
  } else if (seen > 0.5 * rate * (1.0 - 1.0e-9)) {
    t += "the steps sample it as alternating from step to step, or as nothing where they fall on its zeros";
  } else {
    ffmt::put_printf(t, "the steps sample it as %.6g Hz", seen);
  }
  MODEL_WARNING(t);
}

// Impulses due more often than the steps come: each step gives one at
// most, so that some never come. Said once in a run.
[[gnu::cold]] [[gnu::noinline]] void impulses_crowded(std::string_view name, const double* key, double period) {
  if (!FIRST_IN_RUN(key)) return;
  std::string t(name);
  ffmt::put_printf(t, ": its period %.6g s", period);
  ffmt::put_printf(t, " is below the step %.6g s: it gives one impulse a step, and drops those due between", DELT);
  MODEL_WARNING(t);
}

// How a wave source tells of a frequency it cannot use as given.
enum class Notices { CONSOLE, COMPONENT };

void notice(Notices how, std::string_view line1, std::string_view line2, std::string_view message) {
  if (how == Notices::CONSOLE) {
    ffmt::console(line1);
    ffmt::console(line2);
  } else {
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, message);
  }
}

// The triangle or pulse wave of SIGNAL_GEN and E_XSGEN_RUN.
void wave(std::string_view name, int KIND, bool timed, double PHASE, double F, double DUTY, double MAX, double MIN,
          double (&OUT)[2], Notices how) {
  const int f = TAKE_STORF(6);
  const int l = TAKE_STORL(1);
  double& t = STORF(f);
  double& p = STORF(f + 1);
  double& t1 = STORF(f + 2);
  double& up = STORF(f + 3);
  double& down = STORF(f + 4);
  double& f_last = STORF(f + 5);
  Logical& high = STORL(l);
  if (TIMEZERO || std::fabs(F - f_last) > kTiny) {
    bool recompute = true;
    double fe = kSmallest;
    if (F > kSmallest) {
      fe = F;
      // Only the sign changed: the wave goes on as it was.
      if (f_last < 0.0 && std::fabs(f_last + F) < kTiny) recompute = false;
    } else if (F < -kSmallest) {
      notice(how, "SIGNAL GENERATOR - Frequency is negative.", "Absolute value is assumed.",
             "Frequency is negative, Absolute value is assumed");
      fe = -F;
      if (std::fabs(f_last + F) < kTiny) recompute = false;
    } else {
      notice(how, "SIGNAL GENERATOR - Frequency is too small", "1.0E-6 is assumed.",
             "Frequency is too small, 1.0E-6 is assumed");
    }
    if (fe * DELT >= 0.5) beyond_half_rate(name, &t, "frequency", fe);
    if (recompute) {
      p = 1.0 / fe;
      high = Logical(false);
      t1 = LIMITER(0.0, 100.0, DUTY) * p / 100.0;
      up = t1 > 0.5 * DELT ? (MAX - MIN) / t1 : 0.0;
      down = p - t1 > 0.5 * DELT ? (MAX - MIN) / (p - t1) : 0.0;
      if (TIMEZERO) t = PHASE * p / 360.0;
    }
    // The frequency as last seen, so that a notice comes once per change.
    f_last = F;
  }
  OUT[1] = 0.0;
  // A frequency that rose a lot can leave t several periods on.
  if (t >= p) {
    t = std::fmod(t, p);
    if (timed && KIND == 2) OUT[1] = t;
  }
  if (KIND == 2) {
    if (!timed) {
      OUT[0] = t < t1 ? MAX : MIN;
    } else if (t < t1) {
      OUT[0] = MAX;
      high = Logical(true);
    } else {
      OUT[0] = MIN;
      if (high) OUT[1] = t - t1;
      high = Logical(false);
    }
  } else {
    OUT[0] = t <= t1 ? MIN + t * up : MAX - down * (t - t1);
  }
  t += DELT;
}

}  // namespace

double SGEN11(int N, double AMP, double F, int H1, int NR, int NP, double START) {
  const int s = TAKE_STOR(11);
  const auto S = [s](int k) -> double& { return STOR(s + k - 1); };  // S(1) .. S(11)
  const int h = H1 < 1 ? 1 : H1;
  if (TIMEZERO) {
    const bool band_below = N >= 3 && N < h;
    if (!(F > 0.0) || START < 0.0 || N < 1 || band_below) {
      if (band_below) OUTMSG(244, N, 0, 0, F);
      OUTMSG(248);
      S(7) = 0.0;
      return 0.0;
    }
    const double p = 1.0 / (F * h);
    S(7) = START + (NR + NP) * p;
    // The highest frequency it makes: F itself, or its N-th harmonic.
    const double top = N <= 2 ? F : N * F;
    if (top * DELT >= 0.5) beyond_half_rate("SGEN11", &S(1), N <= 2 ? "frequency" : "highest harmonic", top);
    if (N == 1) {
      OUTMSG(242, 0, 0, 0, F, AMP);
    } else if (N == 2) {
      OUTMSG(243, 0, 0, 0, F, AMP);
    } else {
      OUTMSG(244, N, 0, 0, F);
      OUTMSG(245, 0, 0, 0, F * h);
      OUTMSG(246, 0, 0, 0, H1 < 2 ? AMP / (kSumPeak * N) : AMP / ((1 + N - h) * kSumPeak));
    }
    OUTMSG(247, NP, 0, 0, p, START + NR * p);
    // Each phase starts one increment below 0, so that the first step in
    // the window uses phase 0.
    if (N <= 2) {
      S(1) = DELT * F * kTwoPi;
      S(2) = -S(1);
    } else {
      const double d = 0.5 * DELT * kTwoPi * F;
      S(1) = (1 + N) * d;
      S(2) = N * d;
      S(3) = d;
      S(4) = -S(1);
      S(5) = -S(2);
      S(6) = -S(3);
      if (H1 >= 2) {
        S(8) = (h - 1) * d;
        S(9) = h * d;
        S(10) = -S(8);
        S(11) = -S(9);
      }
    }
  }
  if (TIME < START || TIME > S(7)) return 0.0;
  const double p = 1.0 / (F * h);
  const double k = NR < 1 ? 1.0 : std::min(1.0, (TIME - START) / (NR * p));
  if (N <= 2) {
    turn(S(2), S(1));
    const double y = std::sin(S(2));
    if (N == 1) return AMP * k * y;
    return y > kSquareLevel ? AMP * k : (y < -kSquareLevel ? -AMP * k : 0.0);
  }
  turn(S(4), S(1));
  turn(S(5), S(2));
  turn(S(6), S(3));
  if (H1 >= 2) {
    turn(S(10), S(8));
    turn(S(11), S(9));
  }
  // sin((N + 1) x / 2) sin(N x / 2) / sin(x / 2) is the sum of sin(j x),
  // j = 1 .. N; the band H .. N is that sum less the one up to H - 1.
  const double a = std::sin(S(4)), b = std::sin(S(5)), c = std::sin(S(6) + kOffset);
  if (std::fabs(c) < kTiny) return 0.0;
  if (H1 < 2) return AMP * k * a * b / (c * kSumPeak * N);
  const double d = std::sin(S(10)), e = std::sin(S(11));
  return AMP * k * (a * b - d * e) / (c * kSumPeak * (1 + N - h));
}

void IMPULSE_GEN(int PERSTEP, int INTERP, double T0, double H, double PERIOD, double (&OUT)[2]) {
  const int f = TAKE_STORF(2);
  const int k = TAKE_STORI(1);
  double& height = STORF(f);
  double& next = STORF(f + 1);
  int& count = STORI(k);
  if (TIMEZERO) {
    count = 0;
    height = PERSTEP == 1 ? H / DELT : H;
    next = T0;
  }
  if (!(PERIOD >= DELT)) impulses_crowded("IMPULSE_GEN", &height, PERIOD);
  OUT[0] = OUT[1] = 0.0;
  if (next <= TIME) {
    OUT[0] = height;
    if (INTERP == 1) OUT[1] = TIME - next;
    ++count;
    next = T0 + count * PERIOD;
  }
}

void IMPULSE(int PERSTEP, double T0, double H, double F) {
  MODEL_CHECK(F > 0.0, "IMPULSE", "Frequency must be greater than zero");
  MODEL_CHECK(T0 >= 0.0, "IMPULSE", "Time of first impulse cannot be negative");
  MODEL_CHECK(H > 0.0, "IMPULSE", "Height of impulse must be greater than zero");
  const int r = TAKE_RTCF(4);
  RTCF(r) = PERSTEP == 1 ? H / DELT : H;
  RTCF(r + 1) = T0;
  RTCF(r + 2) = T0;
  RTCF(r + 3) = F > 1.0e-12 ? 1.0 / F : 1.0e12;
  if (RTCF(r + 3) < DELT) impulses_crowded("IMPULSE", &RTCF(r), RTCF(r + 3));
}

void IMPULSE_RUN(double (&OUT)[2]) {
  const int r = TAKE_RTCF(4);
  const int k = TAKE_STORI(1);
  double& next = RTCF(r + 1);
  int& count = STORI(k);
  OUT[0] = OUT[1] = 0.0;
  if (TIME > next - 1.0e-4 * DELT) {
    OUT[0] = RTCF(r);
    OUT[1] = TIME - next;
    ++count;
    next = RTCF(r + 2) + count * RTCF(r + 3);
  }
}

void SIGNAL_GEN(int KIND, int INTERP, double PHASE, double F, double DUTY, double MAX, double MIN, double (&OUT)[2]) {
  wave("SIGNAL_GEN", KIND, INTERP == 1, PHASE, F, DUTY, MAX, MIN, OUT, Notices::CONSOLE);
}

void E_XSGEN(int KIND, double PHASE, double DUTY, double MAX, double MIN) {
  double phi = kRadToDeg * std::atan2(std::sin(kDegToRad * PHASE), std::cos(kDegToRad * PHASE));
  if (phi <= 0.0) phi += 360.0;
  MODEL_CHECK(MAX > MIN, "E_XSGEN", "Maximum must be greater than Minimim");
  MODEL_CHECK(KIND != 2 || (DUTY > 1.0e-20 && DUTY < 100.0), "E_XSGEN", "Duty cycle cannot be 0 or 100 for a pulse");
  const int r = TAKE_RTCF(4);
  RTCF(r) = phi;
  RTCF(r + 1) = LIMITER(0.0, 100.0, DUTY);
  RTCF(r + 2) = MAX;
  RTCF(r + 3) = MIN;
}

void E_XSGEN_RUN(int KIND, double F, double (&OUT)[2]) {
  const int r = TAKE_RTCF(4);
  wave("E_XSGEN_RUN", KIND, true, RTCF(r), F, RTCF(r + 1), RTCF(r + 2), RTCF(r + 3), OUT, Notices::COMPONENT);
}
