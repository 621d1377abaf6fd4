#include "models/control/exact_blocks.h"

#include <climits>
#include <cmath>
#include <string_view>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/limiters.h"

namespace {

constexpr double kTiny = 1.0e-20;
// A time constant that moves by less than this keeps its coefficients.
constexpr double kWatch = 1.0e-10;

// The STOR form's eight slots from s on.
struct StorBlock {
  double& x;        // S1 input of the last computing step
  double& y;        // S2 output
  double& t;        // S3 time constant of the coefficients
  double& c1;       // S4 first coefficient
  double& c2;       // S5 second coefficient
  double& skipped;  // S6 steps skipped since the last computing step
  double& made;     // S7 the step multiple of the coefficients
  explicit StorBlock(int s)
      : x(STOR(s)), y(STOR(s + 1)), t(STOR(s + 2)), c1(STOR(s + 3)), c2(STOR(s + 4)), skipped(STOR(s + 5)),
        made(STOR(s + 6)) {}
  // Steps since the last computing step, this one included: a count no
  // run's steps take past the largest integer.
  int k(std::string_view name) const {
    return STORED_INT(skipped, 0, INT_MAX - 1, name, "Steps skipped by the block (S6)") + 1;
  }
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

// Which of the typed-store blocks.
enum class Typed { POLE, WASHOUT, LEADLAG };

double typed_block(Typed kind, int RESET, int EXEC, int LIMIT, double T1, double T, double G, double X, double Y0,
                   double LO, double HI) {
  const bool leadlag = kind == Typed::LEADLAG;
  TypedBlock b(TAKE_STORF(leadlag ? 6 : 5), TAKE_STORI(2), leadlag);
  const double q = inverse_gain(G);
  constexpr std::string_view kNames[] = {"REALPOLE_S", "WASHOUT_S", "LEADLAG_S"};
  const int k = b.k(kNames[static_cast<int>(kind)]);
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
    if (LIMIT != 0) z = LIMITER(q * LO, q * HI, z);
    b.x = X;
    b.z = z;
    b.y = G * z;
    b.skipped = 0;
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

// The limited integrator on the eight slots from s.
double integ_at(std::string_view name, int s, double Y0, double LO, double HI, double T, double X, int RESET,
                int EXEC) {
  StorBlock b(s);
  const int k = b.k(name);
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  if (b.remake(T, k)) b.c1 = std::fabs(T) >= kTiny ? 0.5 * k * DELT / T : 0.0;
  double y = RESET == 1 ? Y0 : b.c1 * (X + b.x) + b.y;
  if (y > HI) y = HI;
  if (LO > y) y = LO;
  return b.store(X, y);
}

}  // namespace

double REALPOLE_M(double G, double T, double X, double Y0, int RESET, int EXEC) {
  StorBlock b(TAKE_STOR(8));
  const int k = b.k("REALPOLE_M");
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  if (b.remake(T, k)) b.c1 = decay(k * DELT, T);
  const double e = b.c1;
  return b.store(X, RESET == 1 ? Y0 : e * b.y + G * (1.0 - e) * X);
}

double DERIVLAG_M(double G, double T, double X, double Y0, int RESET, int EXEC) {
  StorBlock b(TAKE_STOR(8));
  const int k = b.k("DERIVLAG_M");
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  const auto [e, r] = rate_coefficients(b, T, k);
  return b.store(X, RESET == 1 ? Y0 : e * b.y + r * e * G * (X - b.x));
}

double LEADLAG_M(double T1, double T2, double G, double X, double Y0, int RESET, int EXEC) {
  StorBlock b(TAKE_STOR(8));
  const int k = b.k("LEADLAG_M");
  if (EXEC != 1) return b.hold(X, Y0, RESET, k);
  const auto [e, r] = rate_coefficients(b, T2, k);
  if (RESET != 1) return b.store(X, G * (1.0 - e) * X + e * b.y + r * e * G * T1 * (X - b.x));
  // After a reset the block stands as if its input had been Y0 / G.
  b.store(std::fabs(G) >= 1.0e-10 ? Y0 / G : 0.0, Y0);
  return Y0;
}

double INTEG_M(double Y0, double LO, double HI, double T, double X, int RESET, int EXEC) {
  return integ_at("INTEG_M", TAKE_STOR(8), Y0, LO, HI, T, X, RESET, EXEC);
}

double PI_M(double KP, double T, double LO, double HI, double Y0, double X, int RESET, int EXEC) {
  const int s = TAKE_STOR(9);
  double& proportional = STOR(s + 8);
  if (EXEC == 1) proportional = KP * X;
  const double p = proportional;
  const double i0 = (RESET == 1 || TIMEZERO) ? Y0 - p : 0.0;
  const double i = integ_at("PI_M", s, i0, LO, HI, T, X, RESET, EXEC);
  return LIMITER(LO, HI, p + i);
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
