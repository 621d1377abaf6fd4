/*
 * Control blocks whose set-up half checks its arguments and stores constants, and whose run half
 * reads them back to compute one output from one input or from stored state. Each call claims its
 * slots through the TAKE_ functions, so a run half must claim the same kinds and counts as its
 * set-up half and use the same offsets. COUNTER_RUN, SAWTOOTH_RUN, TRANSPORT_DELAY_RUN and
 * RATE_LIMIT_S also carry state from step to step and initialise it when TIMEZERO holds.
 * RATE_LIMIT_S has no set-up half and takes its limits on each call.
 */
#include "models/control/setup_run_components.h"

#include <algorithm>
#include <cmath>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"

namespace {

void report(std::string_view text) { NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text); }

}  // namespace

void COUNTER(int LOWER, int UPPER, int WRAP) {
  const int r = TAKE_RTCI(3);
  RTCI(r) = LOWER;
  RTCI(r + 1) = UPPER;
  RTCI(r + 2) = WRAP;
  MODEL_CHECK(LOWER < UPPER, "COUNTER", "Lower value must be less than upper value.");
}

void COUNTER_RUN(int STEP, int RESET, int START, int& OUT) {
  const int r = TAKE_RTCI(3);
  const int lower = RTCI(r), upper = RTCI(r + 1), wrap = RTCI(r + 2);
  int& count = STORI(TAKE_STORI(1));
  if (TIMEZERO) count = START;
  // In 64 bits, so that a count at the end of the integer range moves on
  // to its limit instead of wrapping round.
  long long c = count;
  // The step is applied before the limit test: with limits 0 to 5, a count of 5 stepped up becomes
  // 6, then 0 when wrapping or 5 when not.
  if (STEP > 0 && ++c > upper) c = wrap != 0 ? lower : upper;
  if (STEP < 0 && --c < lower) c = wrap != 0 ? upper : lower;
  // Comes after the stepping, so a reset overrides a step asked for in the same call.
  if (RESET != 0) c = std::min<long long>(std::max<long long>(START, lower), upper);
  count = static_cast<int>(c);
  OUT = count;
}

void RAMP(double X1, double X2, double Y1, double Y2) {
  MODEL_CHECK(X2 > X1, "RAMP        ", "Start of ramp should be less than saturating input");
  if (std::fabs(Y1 - Y2) < 1.0e-20) report("Outputs at the begining and at the end of ramp are the same.");
  const int r = TAKE_RTCF(5);
  RTCF(r) = X1;
  RTCF(r + 1) = X2;
  RTCF(r + 2) = Y1;
  RTCF(r + 3) = Y2;
  // The check above keeps this divisor positive.
  RTCF(r + 4) = (Y2 - Y1) / (X2 - X1);
}

void RAMP_RUN(double X, double& OUT) {
  const int r = TAKE_RTCF(5);
  const double x1 = RTCF(r), x2 = RTCF(r + 1), y1 = RTCF(r + 2), y2 = RTCF(r + 3), slope = RTCF(r + 4);
  if (X <= x1)
    OUT = y1;
  else if (X > x2)
    OUT = y2;
  else
    OUT = y1 + slope * (X - x1);
}

void SURGE(double X1, double X2, double X3, double X4, double Y) {
  bool bad = false;
  // Collects failures instead of stopping, so that one run shows every wrong pair of limits.
  const auto fail = [&](std::string_view text) {
    report(text);
    bad = true;
  };
  const bool rise = X2 > X1, top = X3 > X2, fall = X3 < X4;
  const double up = rise ? Y / (X2 - X1) : 0.0;
  // Negative by construction, since X3 is below X4: Y = 10 falling from 4 to 6 gives -5, and at X
  // = 5 the run half gets -5 * (5 - 6) = 5.
  const double down = fall ? Y / (X3 - X4) : 0.0;
  if (X2 < X1) fail("X1 Cannot be greater than X2");
  if (X3 < X2) fail("X2 Cannot be greater than X3");
  if (X3 > X4) fail("X3 Cannot be greater than X4");
  if (X4 <= X1) fail("X1 must be less than X4");
  if (bad) ERRSTOP("SURGE       ", stopkind::GENERAL);
  const int l = TAKE_RTCL(3);
  RTCL(l) = rise;
  RTCL(l + 1) = fall;
  RTCL(l + 2) = top;
  const int r = TAKE_RTCF(9);
  const double values[9] = {up, down, -up * X1, -down * X4, X1, X2, X3, X4, Y};
  for (int k = 0; k < 9; ++k) RTCF(r + k) = values[k];
}

void SURGE_RUN(double X, double& OUT) {
  const int l = TAKE_RTCL(3);
  const bool rise = RTCL(l), fall = RTCL(l + 1), top = RTCL(l + 2);
  const int r = TAKE_RTCF(9);
  const double up = RTCF(r), down = RTCF(r + 1);
  const double x1 = RTCF(r + 4), x2 = RTCF(r + 5), x3 = RTCF(r + 6), x4 = RTCF(r + 7), y = RTCF(r + 8);
  // The order of the tests matters: a segment of no width has its flag false and is passed over,
  // so the next one takes its range.
  if (X <= x1)
    OUT = 0.0;
  else if (rise && X <= x2)
    OUT = up * (X - x1);
  else if (top && X <= x3)
    OUT = y;
  else if (fall)
    OUT = X > x4 ? 0.0 : down * (X - x4);
  else
    OUT = 0.0;
}

void SAWTOOTH(double MAX, double MIN) {
  MODEL_CHECK(MIN < MAX, "SAWTOOTH    ", "Maximum must be greater than minimum");
  const int r = TAKE_RTCF(2);
  RTCF(r) = MAX;
  RTCF(r + 1) = MIN;
}

void SAWTOOTH_RUN(double F, double& OUT) {
  const int r = TAKE_RTCF(2);
  const double max = RTCF(r), min = RTCF(r + 1);
  double& out = STORF(TAKE_STORF(1));
  int& dir = STORI(TAKE_STORI(1));
  // A period covers the span twice, hence the factor 2: limits -1 and 1 at 1 Hz with a step of
  // 0.01 s move the output 0.04 a step.
  double y = out + DELT * F * 2.0 * (max - min) * dir;
  if (y > max) {
    // The overshoot is reflected back rather than cut off, which keeps the period: 1.02 against a
    // maximum of 1 becomes 0.98.
    y = 2.0 * max - y;
    dir = -1;
  }
  if (y < min) {
    y = 2.0 * min - y;
    dir = 1;
  }
  if (TIMEZERO) {
    y = 0.5 * (max + min);
    dir = 1;
  }
  out = y;
  OUT = y;
}

void TRANSPORT_DELAY(int INTERP, int N, double T) {
  // A negative count would move NSTORF backwards over other blocks' slots.
  MODEL_CHECK(N >= 0 && T >= 0.0, "TRANSPORT_DELAY", "Delay and number of cells cannot be negative");
  const bool interp = INT2LOG(INTERP);
  // In floating point before the conversion, so that a long delay cannot
  // overflow the integer.
  const double steps = T / DELT;
  const double k = interp ? std::trunc(steps) : std::round(steps);
  const int m = static_cast<int>(std::min(static_cast<double>(N), k));
  // When N caps the count the cells are spaced wider: T = 1 s with 20 cells samples every 0.05 s.
  RTCF(TAKE_RTCF(1)) = m >= 1 ? T / m : 0.0;
  RTCI(TAKE_RTCI(1)) = m;
  RTCL(TAKE_RTCL(1)) = interp;
}

void TRANSPORT_DELAY_RUN(double X, double& OUT) {
  const double d = RTCF(TAKE_RTCF(1));
  const int m = RTCI(TAKE_RTCI(1));
  const bool interp = RTCL(TAKE_RTCL(1));
  // Without interpolation M = 0 still takes one cell beside the timer, because the sampling below
  // writes to a cell even when X passes straight through.
  const int f = TAKE_STORF(interp || m == 0 ? m + 2 : m + 1);
  const int first = f + 1, last = interp || m == 0 ? f + m + 1 : f + m;
  double& timer = STORF(f);
  int& present = STORI(TAKE_STORI(1));
  if (TIMEZERO) {
    timer = d;
    present = first;
  }
  // A cell outside this block's (a store written from outside) restarts
  // at the first, so that the block never touches a slot not its own.
  const int p = present >= first && present <= last ? present : first;
  const int q = p + 1 > last ? first : p + 1;
  bool due;
  if (interp) {
    due = timer <= 0.0;
    // The timer runs from d down to 0, moving the output from cell p to cell q; the first test
    // also keeps a zero d out of the division.
    OUT = d < 0.5 * DELT ? X : (timer * STORF(p) + (d - timer) * STORF(q)) / d;
  } else {
    // The timer holds the next sampling time.
    due = timer <= TIME;
    OUT = d < 0.5 * DELT ? X : STORF(p);
  }
  present = p;
  if (due) {
    // Cell p holds the oldest sample and is overwritten only after the output has been read from
    // it.
    STORF(p) = X;
    present = q;
    // Adding d, not resetting to it, carries the remainder over so that sampling times do not
    // drift.
    timer += d;
  }
  if (interp) timer -= DELT;
}

void TXFER_FUNC(double XL, double YL, double XH, double YH, double SL, double SH) {
  MODEL_CHECK(!(XH < XL), "TXFER_FUNC  ", "Upper threshold cannot be less than lower threshold.");
  const int r = TAKE_RTCF(7);
  // With XH equal to XL the middle slope is never used, as an X above XL is then also at or above
  // XH.
  const double values[7] = {XL, YL, XH, YH, SL, SH, XH > XL ? (YH - YL) / (XH - XL) : 0.0};
  for (int k = 0; k < 7; ++k) RTCF(r + k) = values[k];
}

void TXFER_FUNC_RUN(double X, double& OUT) {
  const int r = TAKE_RTCF(7);
  const double xl = RTCF(r), yl = RTCF(r + 1), xh = RTCF(r + 2), yh = RTCF(r + 3);
  const double sl = RTCF(r + 4), sh = RTCF(r + 5), middle = RTCF(r + 6);
  if (X > xl)
    OUT = X >= xh ? yh + sh * (X - xh) : yl + middle * (X - xl);
  else
    OUT = yl - sl * (xl - X);
}

void RATE_LIMIT_S(double UP, double DOWN, double X, double& OUT) {
  double& last = STORF(TAKE_STORF(1));
  // At time zero the previous value is X itself, so the difference is 0 and X passes unlimited.
  const double p = TIMEZERO ? X : last;
  const double d = X - p;
  const double rise = DELT * std::fabs(UP), fall = DELT * std::fabs(DOWN);
  double y = X;
  if (d >= 0.0 && d > rise) y = p + rise;
  if (d < 0.0 && -d > fall) y = p - fall;
  // Keeps the limited value, not X, so the next step continues from what was put out: from 1
  // towards 5 at 2 per second, a 0.1 s step gives 1.2, then 1.4.
  last = y;
  OUT = y;
}
