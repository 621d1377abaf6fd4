/*
 * Each signal here rests on one detector that compares the input with its value at the last call
 * and interpolates the crossing linearly. The timed, set/reset, exclusive-or and angle signals
 * subtract a reference or threshold where they have one, run their detectors on the result and
 * then update their own stored state. Slots are found by call order alone, so detectors run before
 * any early return or enable test.
 */
#include "models/control/switching_signals.h"

#include <cmath>
#include <string_view>

#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {

// Crossing times are raised to this share of a step, so that a crossing
// found at the very end of a step still reads as one.
constexpr double kLeastTime = 1.0e-5;

// The notice of an older entry point, printed on every call.
void obsolete(std::string_view name, std::string_view replacement) {
  ffmt::console("Obsolete Function: ", name);
  ffmt::console("  Use Subroutine ", replacement, " instead.");
}

// The direction rounded to an integer.
int direction(const double (&z)[2]) { return z[0] > 0.5 ? 1 : (z[0] < -0.5 ? -1 : 0); }

}  // namespace

void KAVEL_ZCD(double X, double (&OUT)[2]) {
  const int s = TAKE_STOR(1);
  const double old = STOR(s);
  // Stored before the time-zero return, so that the first real step has a value to compare with.
  STOR(s) = X;
  OUT[0] = 0.0;
  OUT[1] = 0.0;
  if (TIMEZERO) return;
  // An input resting on zero reports only its arrival: -1, 0, 2 gives one rising crossing, at the
  // 0. With old = -1 and X = 3 the time is DELT * 3 / 4, three quarters of a step back.
  if (old < 0.0 && X >= 0.0)
    OUT[0] = 1.0;
  else if (old > 0.0 && X <= 0.0)
    OUT[0] = -1.0;
  else
    return;
  OUT[1] = std::fabs(X - old) > 1.0e-30 ? DELT * X / (X - old) : 0.5 * DELT;
}

int ZCD_DIR(double X) {
  double z[2];
  KAVEL_ZCD(X, z);
  return direction(z);
}

int IZCD1(double X, double& T) {
  double z[2];
  KAVEL_ZCD(X, z);
  T = z[1];
  obsolete("IZCD1", "KAVEL_ZCD");
  return direction(z);
}

void KAVEL_SONON(double X, double XREF, double TON, int ENABLE, double (&OUT)[2]) {
  double z[2];
  KAVEL_ZCD(X - XREF, z);
  const int f = TAKE_STORF(2);
  double& state = STORF(f);
  double& off_time = STORF(f + 1);
  int r = direction(z);
  double t = z[1];
  if (r == 1) t = std::fmax(t, kLeastTime * DELT);
  // Disabling hides a new crossing but does not cut short a pulse already running.
  if (ENABLE == 0) {
    r = 0;
    t = 0.0;
  }
  if (r < 0) t = 0.0;
  if (TIMEZERO) {
    t = 0.0;
  } else if (r == 1) {
    // A further upward crossing while on moves the turn-off time out again.
    state = 1.0;
    // The margin keeps the signal on at TIME = crossing + TON.
    off_time = TIME + TON + 1.0e-6 * DELT;
  }
  if (off_time < TIME) state = 0.0;
  OUT[0] = state;
  OUT[1] = t;
}

double SONON3(double X, double TON, int ENABLE, double& T) {
  double out[2];
  KAVEL_SONON(X, 0.0, TON, ENABLE, out);
  T = out[1];
  obsolete("SONON3", "KAVEL_SONON");
  return out[0];
}

void KAVEL_BINON(double XON, double XONREF, double XOFF, double XOFFREF, int ENABLE, double (&OUT)[2]) {
  double on[2], off[2];
  KAVEL_ZCD(XON - XONREF, on);
  KAVEL_ZCD(XOFF - XOFFREF, off);
  const int f = TAKE_STORF(1);
  double& state = STORF(f);
  const double t1 = std::fmax(on[1], kLeastTime * DELT), t2 = std::fmax(off[1], kLeastTime * DELT);
  double t = 0.0;
  if (ENABLE == 0) {
    // Crossings seen while disabled are lost: turning on again needs a fresh one.
    state = 0.0;
  } else if (direction(off) == 1) {
    state = 0.0;
    t = t2;
  } else if (direction(on) == 1) {
    state = 1.0;
    t = t1;
  }
  OUT[0] = state;
  OUT[1] = t;
}

double BINON3(double XON, double XOFF, int ENABLE, double& T) {
  double out[2];
  KAVEL_BINON(XON, 0.0, XOFF, 0.0, ENABLE, out);
  T = out[1];
  obsolete("BINON3", "KAVEL_BINON");
  return out[0];
}

void XOR_PHASE(double X1, double X2, double& Y) {
  const int s = TAKE_STOR(1);
  double& sign = STOR(s);
  const double l1 = X1 > 0.0 ? 1.0 : 0.0, l2 = X2 > 0.0 ? 1.0 : 0.0;
  const double e = l2 * (1.0 - l1) + l1 * (1.0 - l2);
  double z1[2], z2[2];
  // The shift by 0.5 turns levels 0 and 1 into -0.5 and +0.5, so every change of level is a
  // crossing.
  KAVEL_ZCD(l1 - 0.5, z1);
  KAVEL_ZCD(e - 0.5, z2);
  // The sign is set when the exclusive-or rises: by X1 switching in that
  // step (X1 leads) or by X2 (X2 leads).
  if (z2[0] > 0.0) sign = z1[0] != 0.0 ? 1.0 : -1.0;
  Y = e * sign;
}

void CROSS_ANGLE(double X1, double X2, double& ANGLE, int ENABLE, double F, int& DONE) {
  const int f = TAKE_STORF(2);
  const int k = TAKE_STORI(4);
  double& start = STORF(f);
  double& angle = STORF(f + 1);
  int& armed = STORI(k);
  int& armed1 = STORI(k + 1);
  int& armed2 = STORI(k + 2);
  int& latch = STORI(k + 3);
  DONE = 0;
  if (TIMEZERO) {
    start = angle = 0.0;
    armed = armed1 = armed2 = latch = 0;
  }
  ANGLE = angle;
  double z1[2], z2[2];
  KAVEL_ZCD(X1, z1);
  KAVEL_ZCD(X2, z2);
  const bool falling1 = z1[0]<0.0, rising2 = z2[0]> 0.0;
  // One step of ENABLE is enough; the latch holds until a measurement completes.
  if (ENABLE >= 1) latch = 1;
  if (latch < 1) return;
  // When both crossings fall in one step while unarmed, neither branch starts and the latch stays
  // set.
  if (armed < 1 && falling1 && !rising2) {
    armed = armed1 = 1;
    start = TIME;
  } else if (armed < 1 && !falling1 && rising2) {
    armed = armed2 = 1;
    start = TIME;
  } else if (armed1 >= 1 && rising2) {
    // Time is counted in whole steps: at F = 50, 5 ms between the crossings gives 360 * 50 * 0.005
    // = 90 degrees.
    ANGLE = angle = 360.0 * F * (TIME - start);
    DONE = 1;
    latch = armed = armed1 = 0;
  } else if (armed2 >= 1 && falling1) {
    ANGLE = angle = -360.0 * F * (TIME - start);
    DONE = 1;
    latch = armed = armed2 = 0;
  }
}
