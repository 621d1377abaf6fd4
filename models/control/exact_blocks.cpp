#include "models/control/exact_blocks.h"

#include <climits>
#include <cmath>
#include <string_view>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/block_checks.h"
#include "models/control/limiters.h"

namespace {

constexpr double kTiny = 1.0e-20;
// A time constant that moves by less than this keeps its coefficients.
constexpr double kWatch = 1.0e-10;

// The STOR form's eight slots from s on.
struct StorBlock {
  std::string_view name;
  double& x;        // S1 input of the last computing step
  double& y;        // S2 output
  double& t;        // S3 time constant of the coefficients
  double& c1;       // S4 first coefficient
  double& c2;       // S5 second coefficient
  double& skipped;  // S6 steps skipped since the last computing step
  double& made;     // S7 the step multiple of the coefficients
  // Keys of what the block is told once: its data, a value that is not a
  // number.
  const double* data_key;
  const double* nan_key;
  StorBlock(std::string_view block, int s)
      : name(block),
        x(STOR(s)),
        y(STOR(s + 1)),
        t(STOR(s + 2)),
        c1(STOR(s + 3)),
        c2(STOR(s + 4)),
        skipped(STOR(s + 5)),
        made(STOR(s + 6)),
        data_key(&STOR(s)),
        nan_key(&STOR(s + 7)) {}
  // Steps since the last computing step, this one included: a count no
  // run's steps take past the largest integer.
  int k() const { return STORED_INT(skipped, 0, INT_MAX - 1, name, "Steps skipped by the block (S6)") + 1; }
  // True when the coefficients for time constant T over k steps must be
  // made; they are then noted as made.
  bool remake(double T, int k) {
    if (std::fabs(T - t) < kWatch && k == NINT(made)) return false;
    t = T;
    made = k;
    return true;
  }
  // A step without computing: the output held (or reset to Y0) and the
  // step counted.
  double hold(double X, double Y0, int RESET, int k) {
    if (RESET == 1) {
      x = X;
      y = Y0;
    }
    skipped = k;
    return y;
  }
  double store(double X, double Y) {
    x = X;
    y = Y;
    skipped = 0.0;
    if (std::isnan(Y)) BLOCK_NOT_A_NUMBER(name, nan_key, {{"input X", X}});
    return Y;
  }
};

// The typed-store form's slots: STORF f .. f + nf - 1, STORI i, i + 1.
struct TypedBlock {
  double& x;      // F0 input of the last computing step
  double& z;      // F1 state, output / G
  double& t;      // F2 time constant of the coefficients
  double& e;      // F3 first coefficient
  double& c;      // F4 second coefficient (LEADLAG_S only)
  double& y;      // output
  int& skipped;   // I0
  int& made;      // I1
  TypedBlock(int f, int i, bool second)
      : x(STORF(f)), z(STORF(f + 1)), t(STORF(f + 2)), e(STORF(f + 3)), c(STORF(f + 4)),
        y(STORF(second ? f + 5 : f + 4)), skipped(STORI(i)), made(STORI(i + 1)) {}
  // Keys of what the block is told once: its data, a value that is not a
  // number.
  const double* data_key() const { return &x; }
  const double* nan_key() const { return &y; }
  int k(std::string_view name) const {
    return STORED_INT(skipped, 0, INT_MAX - 1, name, "Steps skipped by the block (I0)") + 1;
  }
  bool remake(double T, int k) {
    if (std::fabs(T - t) < kWatch && k == made) return false;
    t = T;
    made = k;
    return true;
  }
};

double inverse_gain(double G) { return std::fabs(G) > 1.0e-38 ? 1.0 / G : 0.0; }

double decay(double h, double T) { return std::fabs(T) >= kTiny ? std::exp(-h / T) : 0.0; }

// The state z (the output over the gain) limited so that the output G z
// keeps within LO and HI, the upper limit tested first as LIMITER does. A
// negative gain turns the state's limits round: clamping the state between
// LO / G and HI / G as they come would give HI for every output below it.
double limit_state(double G, double q, double LO, double HI, double z) {
  const double y = G * z;
  if (y > HI) return q * HI;
  if (LO > y) return q * LO;
  return z;
}

// Which of the typed-store blocks.
enum class Typed { POLE, WASHOUT, LEADLAG };

double typed_block(Typed kind, int RESET, int EXEC, int LIMIT, double T1, double T, double G, double X, double Y0,
                   double LO, double HI) {
  const bool leadlag = kind == Typed::LEADLAG;
  TypedBlock b(TAKE_STORF(leadlag ? 6 : 5), TAKE_STORI(2), leadlag);
  const double q = inverse_gain(G);
  constexpr std::string_view kNames[] = {"REALPOLE_S", "WASHOUT_S", "LEADLAG_S"};
  const std::string_view name = kNames[static_cast<int>(kind)];
  const int k = b.k(name);
  if (LIMIT != 0)
    CHECK_BLOCK_LIMITS(name, b.data_key(), b.nan_key(), {"lower limit LO", LO}, {"upper limit HI", HI},
                       "the upper wins where the output would be above HI, and LO elsewhere, so that a lag that "
                       "carries LO above HI gives LO and HI by turns");
  if (EXEC != 0) {
    const double h = k * DELT;
    if (b.remake(T, k)) {
      b.e = decay(h, T);
      if (leadlag) b.c = std::fabs(T) < kTiny ? 1.0 / h : b.e / T;
    }
    double z;
    if (RESET != 0) {
      z = q * Y0;
    } else if (TIMEZERO) {
      z = kind == Typed::WASHOUT ? 0.0 : X;
    } else if (kind == Typed::POLE) {
      z = b.e * b.z + (1.0 - b.e) * X;
    } else if (kind == Typed::WASHOUT) {
      z = b.e * (b.z + X - b.x);
    } else {
      z = b.e * b.z + (1.0 - b.e) * X + b.c * T1 * (X - b.x);
    }
    if (LIMIT != 0) z = limit_state(G, q, LO, HI, z);
    b.x = X;
    b.z = z;
    b.y = G * z;
    b.skipped = 0;
    if (std::isnan(b.y)) BLOCK_NOT_A_NUMBER(name, b.nan_key(), {{"input X", X}, {"gain G", G}});
    return b.y;
  }
  if (RESET != 0) {
    b.z = q * (LIMIT != 0 ? LIMITER(LO, HI, Y0) : Y0);
    b.y = G * b.z;
  } else if (TIMEZERO) {
    // Steady state from the first input, which the next computing step
    // then takes as its last input (no change across a step not computed).
    b.x = X;
    if (kind == Typed::WASHOUT) {
      b.y = LIMIT != 0 ? G * q * LIMITER(LO, HI, 0.0) : 0.0;
    } else {
      b.z = q * (LIMIT != 0 ? LIMITER(LO, HI, G * X) : G * X);
      b.y = G * b.z;
    }
  }
  b.skipped = k;
  return b.y;
}

// The derivative and lead-lag coefficients over k steps: E = exp(-k DELT R)
// and the rate R = 1/T, T floored at one step in magnitude.
struct Rate {
  double e, r;
};
Rate rate_coefficients(StorBlock& b, double T, int k) {
  if (b.remake(T, k)) {
    b.c2 = std::fabs(T) >= DELT ? 1.0 / T : 1.0 / DELT;
    b.c1 = std::exp(-k * DELT * b.c2);
  }
  return {b.c1, b.c2};
}

// The limited integrator on the eight slots from s (crossed: what the
// block makes of limits the wrong way round).
double integ_at(std::string_view name, std::string_view crossed, int s, double Y0, double LO, double HI, double T,
                double X, int RESET, int EXEC) {
  StorBlock b(name, s);
  const int k = b.k();
  CHECK_BLOCK_LIMITS(name, b.data_key, b.nan_key, {"lower limit LO", LO}, {"upper limit HI", HI}, crossed);
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  if (b.remake(T, k)) b.c1 = std::fabs(T) >= kTiny ? 0.5 * k * DELT / T : 0.0;
  double y = RESET == 1 ? Y0 : b.c1 * (X + b.x) + b.y;
  if (y > HI) y = HI;
  if (LO > y) y = LO;
  return b.store(X, y);
}

}  // namespace

double REALPOLE_M(double G, double T, double X, double Y0, int RESET, int EXEC) {
  StorBlock b("REALPOLE_M", TAKE_STOR(8));
  const int k = b.k();
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  if (b.remake(T, k)) b.c1 = decay(k * DELT, T);
  const double e = b.c1;
  return b.store(X, RESET == 1 ? Y0 : e * b.y + G * (1.0 - e) * X);
}

double DERIVLAG_M(double G, double T, double X, double Y0, int RESET, int EXEC) {
  StorBlock b("DERIVLAG_M", TAKE_STOR(8));
  const int k = b.k();
  if (std::fabs(T) < DELT) BLOCK_TIME_CONSTANT_AS_STEP(b.name, b.data_key, {"time constant T", T});
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  const auto [e, r] = rate_coefficients(b, T, k);
  return b.store(X, RESET == 1 ? Y0 : e * b.y + r * e * G * (X - b.x));
}

double LEADLAG_M(double T1, double T2, double G, double X, double Y0, int RESET, int EXEC) {
  StorBlock b("LEADLAG_M", TAKE_STOR(8));
  const int k = b.k();
  if (std::fabs(T2) < DELT) BLOCK_TIME_CONSTANT_AS_STEP(b.name, b.data_key, {"lag time constant T2", T2});
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  const auto [e, r] = rate_coefficients(b, T2, k);
  if (RESET != 1) return b.store(X, G * (1.0 - e) * X + e * b.y + r * e * G * T1 * (X - b.x));
  // After a reset the block stands as if its input had been Y0 / G.
  b.store(std::fabs(G) >= 1.0e-10 ? Y0 / G : 0.0, Y0);
  return Y0;
}

double INTEG_M(double Y0, double LO, double HI, double T, double X, int RESET, int EXEC) {
  return integ_at("INTEG_M", "the lower wins: its output stays at LO", TAKE_STOR(8), Y0, LO, HI, T, X, RESET, EXEC);
}

double PI_M(double KP, double T, double LO, double HI, double Y0, double X, int RESET, int EXEC) {
  const int s = TAKE_STOR(9);
  double& proportional = STOR(s + 8);
  if (EXEC == 1) proportional = KP * X;
  const double p = proportional;
  const double i0 = (RESET == 1 || TIMEZERO) ? Y0 - p : 0.0;
  const double i =
      integ_at("PI_M", "its integral stays at LO, and its output is HI where KP X + LO is above HI, else LO", s, i0, LO,
               HI, T, X, RESET, EXEC);
  const double y = LIMITER(LO, HI, p + i);
  if (std::isnan(y)) BLOCK_NOT_A_NUMBER("PI_M", &STOR(s + 7), {{"input X", X}, {"gain KP", KP}});
  return y;
}

double REALPOLE_S(int RESET, int EXEC, int LIMIT, double G, double T, double X, double Y0, double LO, double HI) {
  return typed_block(Typed::POLE, RESET, EXEC, LIMIT, 0.0, T, G, X, Y0, LO, HI);
}

double WASHOUT_S(int RESET, int EXEC, int LIMIT, double G, double T, double X, double Y0, double LO, double HI) {
  return typed_block(Typed::WASHOUT, RESET, EXEC, LIMIT, 0.0, T, G, X, Y0, LO, HI);
}

double LEADLAG_S(int RESET, int EXEC, int LIMIT, double T1, double T2, double G, double X, double Y0, double LO,
                 double HI) {
  return typed_block(Typed::LEADLAG, RESET, EXEC, LIMIT, T1, T2, G, X, Y0, LO, HI);
}
