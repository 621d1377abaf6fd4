#include "models/control/interpolated_logic.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "kernel/base/dimensions.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {

constexpr double kNoPulse = 1.0e6;  // s, the pulse end while none is pending

// The logic value of a real: its nearest whole number, held within the
// integers; a value that is not a number is false.
int logic(double x) { return NINT(x); }

// The detector on its slot STORF(j); returns the direction, the time in t.
double detect_at(int j, double x, double& t) {
  const double p = STORF(j);
  STORF(j) = x;
  t = 0.0;
  if (TIMEZERO) return 0.0;
  double d = 0.0;
  if (p < 0.0 && x >= 0.0)
    d = 1.0;
  else if (p > 0.0 && x <= 0.0)
    d = -1.0;
  if (d != 0.0) t = std::fabs(x - p) <= 1.0e-30 ? 0.5 * DELT : DELT * x / (x - p);
  return d;
}

// Q after a trigger for data inputs a (IN1) and b (IN2).
int flip_flop_table(int type, int a, int b, int q) {
  const bool A = a != 0, B = b != 0;
  switch (type) {
    case 0:
      return !A ? (B ? 0 : q) : (B ? 1 - q : 1);  // JK
    case 1:
      return !A ? (B ? 0 : q) : (B ? q : 1);  // SR
    case 2:
      return (A && !B) ? 1 : 0;  // D with reset
    case 3:
      return !A ? (B ? 0 : q) : (B ? 0 : 1 - q);  // T with reset
    default:
      return q;
  }
}

// One flip-flop on its four STORI slots from k.
void flip_flop_at(int k, int q0, int edge, int type, int interp, const double (&in1)[2], const double (&in2)[2],
                  const double (&clk)[2], double (&out)[2]) {
  const int c = logic(clk[0]), a = logic(in1[0]), b = logic(in2[0]);
  const double ta = in1[1], tb = in2[1], tc = clk[1];
  if (TIMEZERO) {
    STORI(k) = q0 != 0 ? 1 : 0;
    STORI(k + 1) = c;
    STORI(k + 2) = a;
    STORI(k + 3) = b;
  }
  const int q = STORI(k) != 0 ? 1 : 0;
  const int pc = STORI(k + 1), pa = STORI(k + 2), pb = STORI(k + 3);
  bool trigger = false;
  switch (edge) {
    case 0:
      trigger = c == 0 && pc != 0;
      break;
    case 1:
      trigger = c != 0 && pc == 0;
      break;
    case 2:
      trigger = c != 0;
      break;
    default:
      break;
  }
  int qn = q;
  if (trigger) {
    qn = flip_flop_table(type, pa, pb, q);
    // Inputs that changed inside the step before the clock edge count with
    // their new values: a larger time since the change is an earlier change.
    if (interp == 1 && (a != pa || b != pb)) {
      int ua = a, ub = b;
      if (ta <= tc && tb <= tc) {
        ua = pa;
        ub = pb;
      } else if (ta > tc && tb < tc && tb != 0.0) {
        ub = pb;
      } else if (ta < tc && tb > tc && ta != 0.0) {
        ua = pa;
      }
      qn = flip_flop_table(type, ua, ub, q);
    }
  }
  out[1] = (interp == 1 && qn != q) ? tc : 0.0;
  out[0] = qn;
  STORI(k) = qn;
  STORI(k + 1) = c;
  STORI(k + 2) = a;
  STORI(k + 3) = b;
}

}  // namespace

void CROSS_DETECT(double X, double (&OUT)[2]) {
  const int j = TAKE_STORF(1);
  OUT[0] = detect_at(j, X, OUT[1]);
}

void LOGIC_GATE(int KIND, int N, const double (&X)[2][9], double (&OUT)[2]) {
  const int k = TAKE_STORI(10);
  const int n = std::clamp(N, 0, 9);
  const int p = STORI(k);
  OUT[0] = p;
  OUT[1] = 0.0;
  bool any_changed = false;
  for (int i = 1; i <= n; ++i) any_changed = any_changed || logic(X[0][i - 1]) != STORI(k + i);
  if (!any_changed) return;

  if (KIND == 0 || KIND == 1) {
    bool any_false = false, any_true = false;
    for (int i = 1; i <= n; ++i) (logic(X[0][i - 1]) == 0 ? any_false : any_true) = true;
    const int y = KIND == 0 ? (any_false ? 0 : 1) : (any_true ? 1 : 0);
    OUT[0] = y;
    // The AND output falls with the earliest falling input and rises with
    // the last rising one; the OR output the other way round.
    if (y != p) {
      const bool latest = (KIND == 0) == (y < p);
      double t = latest ? 0.0 : DELT;
      for (int i = 1; i <= n; ++i) {
        if (logic(X[0][i - 1]) == STORI(k + i)) continue;
        t = latest ? std::max(t, X[1][i - 1]) : std::min(t, X[1][i - 1]);
      }
      OUT[1] = t;
    }
  } else if (KIND == 2) {
    int changed = 0;
    double t = DELT;
    for (int i = 1; i <= n; ++i) {
      if (logic(X[0][i - 1]) == STORI(k + i)) continue;
      ++changed;
      t = std::min(t, X[1][i - 1]);
    }
    if (changed % 2 == 1) {
      OUT[0] = 1.0 - p;
      OUT[1] = t;
    }
  }
  STORI(k) = logic(OUT[0]);
  for (int i = 1; i <= n; ++i) STORI(k + i) = logic(X[0][i - 1]);
}

void COMPARE_SELECT(int INTERP, int MODE, double A, double B, double Y1, double Y2, double Y3, double (&OUT)[2]) {
  const int j = TAKE_STORF(1);
  OUT[1] = 0.0;
  double t = 0.0;
  const double d = detect_at(j, A - B, t);
  if (MODE == 1)
    OUT[0] = d > 0.0 ? Y1 : (d < 0.0 ? Y3 : Y2);
  else
    OUT[0] = A > B ? Y1 : Y3;
  if (d != 0.0 && INTERP == 1) OUT[1] = t;
}

void ON_DELAY(int INTERP, double TD, const double (&IN)[2], double (&OUT)[2]) {
  const int k = TAKE_STORI(1);
  const int j = TAKE_STORF(1);
  int& state = STORI(k);
  double& due = STORF(j);
  if (TIMEZERO) {
    state = 0;
    due = 0.0;
  }
  const int v = logic(IN[0]);
  OUT[0] = 0.0;
  OUT[1] = 0.0;
  double t = 0.0;
  if (state == 0 && v != 0) {
    due = TIME + TD - (INTERP == 1 ? IN[1] : 0.0);
    state = 1;
  }
  if (state == 1) {
    if (v == 0) {
      state = 0;
    } else if (due <= TIME) {
      OUT[0] = IN[0];
      t = TIME - due;
      state = 2;
    }
  } else if (state == 2) {
    OUT[0] = IN[0];
    if (v == 0) {
      t = IN[1];
      state = 0;
    }
  }
  if (INTERP == 1) OUT[1] = t;
}

void ONE_SHOT(int INTERP, double W, const double (&IN)[2], double (&OUT)[2]) {
  const int j = TAKE_STORF(3);
  const int jd = TAKE_STORF(1);
  double& last = STORF(j);
  double& end = STORF(j + 1);
  const double w = W <= 0.0 ? 0.0 : W;
  if (TIMEZERO) {
    last = 0.0;
    end = kNoPulse;
  }
  double t = 0.0;
  const bool up = detect_at(jd, IN[0] - 0.5, t) > 0.0;
  // A margin of 1e-4 of a step lets a pulse end on the step that reaches it.
  const double margin = 1.0e-4 * DELT;
  if (INTERP == 1) {
    if (up) {
      OUT[0] = 1.0;
      OUT[1] = IN[1];
      end = TIME - IN[1] + w;
    } else {
      OUT[0] = last;
      OUT[1] = 0.0;
    }
    if (end - margin < TIME) {
      OUT[0] = 0.0;
      OUT[1] = TIME - end;
      end = kNoPulse;
    }
  } else {
    OUT[1] = 0.0;
    if (up) {
      OUT[0] = 1.0;
      end = TIME + w;
    } else {
      OUT[0] = last;
    }
    if (end - margin < TIME) OUT[0] = 0.0;
  }
  last = OUT[0];
}

void HYST_COMPARE(int LOW, int INTERP, double IN, double UPPER, double LOWER, double (&OUT)[2]) {
  const int k = TAKE_STORI(1);
  const int j1 = TAKE_STORF(1);
  const int j2 = TAKE_STORF(1);
  if (TIMEZERO) STORI(k) = LOW;
  const int high = 1 - LOW;
  OUT[1] = 0.0;
  const double m = UPPER >= LOWER ? UPPER : LOWER;
  double t1 = 0.0, t2 = 0.0;
  const bool c1 = detect_at(j1, IN - m, t1) != 0.0;
  const bool c2 = detect_at(j2, IN - LOWER, t2) != 0.0;
  int level = STORI(k);
  bool crossed = false;
  double t = 0.0;
  if (LOWER >= UPPER) {
    level = IN >= m ? high : LOW;
    crossed = c1;
    t = t1;
  } else if (IN >= UPPER) {
    level = high;
    crossed = c1;
    t = t1;
  } else if (IN <= LOWER) {
    level = LOW;
    crossed = c2;
    t = t2;
  }
  if (INTERP == 1 && crossed) OUT[1] = t;
  OUT[0] = level;
  STORI(k) = level;
}

void EDGE_DELAY(int Q0, double TON, double TOFF, const double (&IN)[2], double (&OUT)[2]) {
  const int k = TAKE_STORI(1);
  const int j = TAKE_STORF(2);
  int& state = STORI(k);
  double& edge_time = STORF(j + 1);
  if (TIMEZERO) state = Q0 == 1 ? 2 : 0;
  double r = STORF(j);
  const int v = logic(IN[0]);
  OUT[0] = 0.0;
  OUT[1] = 0.0;
  // One state per call: the edge leaves in the first step whose remaining
  // delay is negative, stamped with its exact instant.
  switch (state) {
    case 0:
      if (v != 0) {
        r = TON;
        edge_time = IN[1];
        state = 1;
      }
      break;
    case 1:
      r -= DELT;
      if (r < 0.0) {
        OUT[0] = 1.0;
        OUT[1] = edge_time - r;
        state = 2;
      }
      break;
    case 2:
      OUT[0] = 1.0;
      if (v == 0) {
        r = TOFF;
        edge_time = IN[1];
        state = 3;
      }
      break;
    case 3:
      r -= DELT;
      if (r < 0.0) {
        OUT[1] = edge_time - r;
        state = 0;
      } else {
        OUT[0] = 1.0;
      }
      break;
    default:
      break;
  }
  STORF(j) = r;
}

void FLIP_FLOP(int Q0, int EDGE, int TYPE, int INTERP, const double (&IN1)[2], const double (&IN2)[2],
               const double (&CLK)[2], double (&OUT)[2]) {
  flip_flop_at(TAKE_STORI(4), Q0, EDGE, TYPE, INTERP, IN1, IN2, CLK, OUT);
}

void FLIP_FLOP_SETUP(int EDGE, int TYPE, int INTERP, int Q0) {
  const int i = TAKE_RTCI(4);
  RTCI(i) = EDGE;
  RTCI(i + 1) = TYPE;
  RTCI(i + 2) = INTERP;
  RTCI(i + 3) = Q0;
}

void FLIP_FLOP_RUN(const double (&IN1)[2], const double (&IN2)[2], const double (&CLK)[2], double (&OUT)[2]) {
  const int i = TAKE_RTCI(4);
  const int k = TAKE_STORI(4);
  flip_flop_at(k, RTCI(i + 3), RTCI(i), RTCI(i + 1), RTCI(i + 2), IN1, IN2, CLK, OUT);
}

void SHIFT_REGISTER(int N, int EDGE, int INTERP, int BITS, const double (&CLK)[2], const double (&IN)[2],
                    double (&OUT)[2]) {
  const int n = std::max(N, 0);
  // All stages' slots at once, so that none is written before the check.
  const long long slots = 4LL * n;
  if (slots > INT_MAX) STORE_OVERFLOW(dim::STORI, slots);
  const int k = TAKE_STORI(static_cast<int>(slots));
  static constexpr double kLow[2] = {0.0, 0.0};
  for (int s = 1; s <= n; ++s) {
    const int q0 = s <= 32 ? (static_cast<unsigned>(BITS) >> (s - 1)) & 1u : 0;
    // Stage s reads the pair stage s - 1 has just written.
    const double data[2] = {s == 1 ? IN[0] : OUT[0], s == 1 ? IN[1] : OUT[1]};
    flip_flop_at(k + 4 * (s - 1), q0, EDGE, 2, INTERP, data, kLow, CLK, OUT);
  }
}
