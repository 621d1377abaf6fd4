/*
 * Advances small logic, timing and filter blocks by one simulation step per call. A block with
 * memory claims its slots in the shared store before any early return and works directly on them,
 * so what it writes there is what it finds on the next step. Some blocks fill their slots on the
 * time-zero step; the flip-flop and the lag have no such branch and start from what the store
 * already holds. The gates and the distortion sum keep nothing between calls.
 */
#include "models/control/logic_timers.h"

#include <algorithm>
#include <cmath>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/block_checks.h"
#include "models/control/instrument_helpers.h"
#include "models/control/limiters.h"
#include "models/control/switching_signals.h"

namespace {

// The pick-up timer's level runs from kFloor to kTop and picks up at kPick.
constexpr double kFloor = -8.0, kTop = 11.0, kPick = 8.0;

// The rate at which the level covers 16 units in T seconds; a T that is
// not above 0 (or so small that the rate is not a number) covers the whole
// range in one step instead, so that an idle input times the rate is 0.
double pickup_rate(double T) {
  const double r = 16.0 / T;
  return (T > 0.0 && std::isfinite(r)) ? r : (kTop - kFloor) / DELT;
}

}  // namespace

// A negative input matches nothing, not even another negative: (-1, -1) gives 0.
int LOGIC_EQV(int A, int B) { return ((A == 0 && B == 0) || (A > 0 && B > 0)) ? 1 : 0; }

int AND_OR22(int A, int B, int C, int D) {
  // In 64 bits: large products must not wrap round.
  return static_cast<int>(std::max(static_cast<long long>(A) * B, static_cast<long long>(C) * D));
}

void FLIPFLOP_CK(int S, int R, int SET, int CLR, int CLK, int& Q, int& QN) {
  const int s = TAKE_STOR(1);
  const int old = STORED_INT(STOR(s), 0, 1, "FLIPFLOP_CK", "Flip-flop's state Q");
  Q = old;
  QN = 1 - old;
  // The offset puts the crossing between the logic values 0 and 1. The detector keeps its own slot
  // after this one, so it must run on every call.
  if (ZCD_DIR(CLK - 0.5) == 1) {
    if (S > 0 && R <= 0) {
      Q = 1;
      QN = 0;
    } else if (S <= 0 && R > 0) {
      Q = 0;
      QN = 1;
    }
  }
  if (SET > 0 && CLR <= 0) {
    Q = 1;
    QN = 0;
  }
  if (CLR > 0 && SET <= 0) {
    Q = 0;
    QN = 1;
  }
  // With both above 0 neither override ran, but a clock edge may already have changed Q, so the
  // old state is put back.
  if (static_cast<long long>(SET) * CLR > 0) {
    Q = old;
    QN = 1 - old;
  }
  STOR(s) = Q;
}

int DELAY_TIMER(int IN, double T) {
  double& left = STOR(TAKE_STOR(1));
  if (TIMEZERO) left = T;
  if (IN <= 0) {
    left = T;
    return 0;
  }
  // With T at 2.5 steps the remainder goes 1.5, 0.5, -0.5 steps, so the third call in a row with
  // IN set returns 1.
  left -= DELT;
  return left <= 0.0 ? 1 : 0;
}

void ONOFF_DELAY(int ON, int OFF, double TON, double TOFF, int INIT, int& OUT) {
  int& state = STORI(TAKE_STORI(1));
  double& timer = STORF(TAKE_STORF(1));
  if (TIMEZERO) {
    if (INIT == 1) state = 2;
    if (INIT == 0) state = 0;
  }
  switch (state) {
    case 0:
      OUT = 0;
      if (ON > 0) {
        state = 1;
        timer = TON;
      }
      break;
    case 1:
      timer -= DELT;
      // The half-step margin absorbs rounding from the repeated subtraction. With TON at two
      // steps, the call that sees ON only loads the timer, and the second call after it turns OUT
      // on. ON is not read while the delay runs, so a one-step pulse is enough.
      if (timer < 0.5 * DELT) {
        OUT = 1;
        state = 2;
      } else {
        OUT = 0;
      }
      break;
    case 2:
      OUT = 1;
      if (OFF > 0) {
        state = 3;
        timer = TOFF;
      }
      break;
    case 3:
      timer -= DELT;
      if (timer < 0.5 * DELT) {
        OUT = 0;
        state = 0;
      } else {
        OUT = 1;
      }
      break;
    default:
      // A state not of this block (a store written from outside) starts
      // it again from off.
      OUT = 0;
      state = 0;
      break;
  }
}

int PICKUP_TIMER(int UP, int DOWN, double T1, double T2, int INIT) {
  const int s = TAKE_STOR(3);
  double& up = STOR(s);
  double& down = STOR(s + 1);
  double& level = STOR(s + 2);
  if (TIMEZERO) {
    // The rates are fixed here, so a later change of T1 or T2 has no effect.
    up = pickup_rate(T1);
    down = pickup_rate(T2);
    level = INIT > 0 ? kTop : kFloor;
  }
  level = LIMITER(kFloor, kTop, level + DELT * (up * UP - down * DOWN));
  return level >= kPick ? 1 : 0;
}

double DELAY_LINE(double T, int N, double X) {
  // Checked before the pointer moves: a count below 1 would take no cells,
  // or move NEXC back over other blocks' slots.
  MODEL_CHECK(N >= 1, "DELAY_LINE", "Number of samples must be at least 1");
  const int s = TAKE_STOR(N + 2);
  double& next = STOR(s);
  const int newest = s + 1, oldest = s + 1 + N;
  if (TIMEZERO) {
    next = T / N;
    for (int k = newest; k <= oldest; ++k) STOR(k) = X;
  }
  // Read before the shift: a sample reaching the oldest cell in this call is returned from the
  // next one.
  const double y = STOR(oldest);
  if (next <= TIME) {
    next = TIME + T / N;
    // Runs from the oldest end so that each cell is copied before it is overwritten.
    for (int k = oldest; k > newest; --k) STOR(k) = STOR(k - 1);
    STOR(newest) = X;
  }
  return y;
}

double LIMITED_LAG(double X, double T, double LO, double HI) {
  const int s = TAKE_STOR(2);
  double& yold = STOR(s);
  double& xold = STOR(s + 1);
  const double h = 0.5 * DELT;
  // With T at 1.5 steps this is 0.25 * (X + xold) + 0.5 * yold: an input step from 0 to 1 gives
  // 0.25, then 0.625.
  double y = (h * (X + xold) + yold * (T - h)) / (h + T);
  if (y >= HI) y = HI;
  if (y <= LO) y = LO;
  // Storing the limited value keeps any excess from building up behind a limit.
  yold = y;
  xold = X;
  CHECK_BLOCK_LIMITS("LIMITED_LAG", &yold, &xold, {"lower limit LO", LO}, {"upper limit HI", HI},
                     "the lower wins: its output stays at LO");
  if (std::isnan(y)) BLOCK_NOT_A_NUMBER("LIMITED_LAG", &xold, {{"input X", X}, {"time constant T", T}});
  return y;
}

double SAMPLE_HOLD(double X, double F, int TRIG, double TSINCE, int MODE) {
  const int s = TAKE_STOR(5);
  double& last = STOR(s);
  double& xprev = STOR(s + 1);
  double& held = STOR(s + 2);
  double& period = STOR(s + 3);
  double& freq = STOR(s + 4);
  if (TIMEZERO) {
    xprev = X;
    held = X;
  }
  if (MODE != 0) {
    if (TRIG > 0 && TSINCE >= 0.0 && TSINCE < DELT) held = X + (TSINCE / DELT) * (xprev - X);
  } else {
    const bool remade = TIMEZERO || std::fabs(freq - F) > 1.0e-6;
    if (remade) {
      period = F >= 1.0e-10 ? std::max(1.0 / F, DELT) : 1.0e10;
      freq = F;
    }
    const double next = last + period;
    if (TIME >= next) {
      // A new period can put the due time many steps back, where interpolation would extrapolate,
      // so X is taken as it is.
      held = remade ? X : X + ((TIME - next) / DELT) * (xprev - X);
      // Counting from the due time, not TIME, avoids drift: a period of 2.5 steps falls due at
      // 2.5, 5 and 7.5.
      last = next;
    }
  }
  xprev = X;
  return held;
}

double HDIST(int N, double PCT, std::span<const double> V, std::span<double> R) {
  if (N < 1 || V.empty() || R.empty() || std::fabs(V[0]) < 1.0e-20) return 0.0;
  const int n = std::min({N, static_cast<int>(V.size()), static_cast<int>(R.size())});
  R[0] = 1.0;
  double sum = 0.0;
  for (int k = 1; k < n; ++k) {
    // V = {10, 3, 4} gives ratios 1, 0.3, 0.4 and a result of 0.5, or 50 in per cent.
    R[k] = (1.0 / V[0]) * V[k];
    sum += R[k] * R[k];
  }
  double d = std::sqrt(sum);
  if (PCT > 0.0) {
    for (int k = 0; k < n; ++k) R[k] *= 100.0;
    d *= 100.0;
  }
  return d;
}
