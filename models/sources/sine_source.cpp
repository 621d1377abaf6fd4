/*
 * Evaluates sinusoidal or constant source voltages from a stored record and writes them to EBR.
 * PVSRC1 builds the record at time zero, refreshes magnitude, frequency and phase on every call,
 * then points NSTORB at it for PVSRC_VALUE. PVSRC3 makes three such calls, each with its own
 * record and phase angle.
 */
#include "models/sources/sine_source.h"

#include <cmath>

#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 2.094395102393195;  // 2 pi / 3
}  // namespace

void PVSRC_VALUE() {
  const int k = NSTORB;
  const int h = STORI(k + 1);
  const int g = STORI(k + 2);
  const int ss = STORI(k + 4);
  const int br = STORI(k + 5);

  // Linear rise of the magnitude from zero over the ramp time.
  double a = STORF(g + 3);
  // With a 0.05 s ramp and magnitude 10, TIME 0.02 gives 20 * 10 * 0.02 = 4.
  if (TIME < STORF(g + 1)) a = STORF(g + 2) * (STORF(g + 3) * TIME);

  if (!STORL(h)) {
    EBR(br, ss) = a;
    return;
  }

  // The phase is integrated from the frequency so that a frequency change
  // gives no phase jump.
  double theta = 0.0;
  if (!TIMEZERO) {
    const double t = TSOLVE + DELT;
    // Adds only the advance since the last evaluation, at the present frequency.
    theta = STORF(g + 7) + STORF(g + 4) * (t - STORF(g + 6));
    STORF(g + 6) = t;
  }
  // One correction is enough while the advance per evaluation stays below a full turn.
  if (theta > kTwoPi)
    theta -= kTwoPi;
  else if (theta < 0.0)
    theta += kTwoPi;
  STORF(g + 7) = theta;
  EBR(br, ss) = a * std::sin(theta + STORF(g + 5));
}

void PVSRC1(int ss, int br, double tr, bool ac, double mag, double w, double phi) {
  if (TIMEZERO) CHKBRANCH("1PVSRC", br, ss);
  const int k = TAKE_STORI(6);
  const int h = TAKE_STORL(1);
  const int g = TAKE_STORF(8);
  if (TIMEZERO) {
    THISBR(br, ss) = k;
    STORI(k) = ac ? kComputedSourceCode : 0;
    STORI(k + 1) = h;
    STORI(k + 2) = g;
    STORI(k + 3) = NSTORC;
    STORI(k + 4) = ss;
    STORI(k + 5) = br;
    STORF(g + 1) = tr;
    // A ramp no longer than a step stores 0, which also avoids dividing by a zero tr.
    STORF(g + 2) = DELT >= tr ? 0.0 : 1.0 / tr;
    STORF(g + 6) = 0.0;
    STORL(h) = ac;
  }
  STORF(g + 3) = mag;
  STORF(g + 4) = w;
  STORF(g + 5) = phi;
  // PVSRC_VALUE takes no arguments and finds its record through NSTORB.
  NSTORB = k;
  PVSRC_VALUE();
}

void PVSRC3(int ss, int bra, int brb, int brc, double tr, bool ac, double mag, double w, double phi) {
  if (TIMEZERO) {
    CHKBRANCH("3PVSRC", bra, ss);
    CHKBRANCH("3PVSRC", brb, ss);
    CHKBRANCH("3PVSRC", brc, ss);
  }
  PVSRC1(ss, bra, tr, ac, mag, w, phi);
  PVSRC1(ss, brb, tr, ac, mag, w, phi - kThird);
  PVSRC1(ss, brc, tr, ac, mag, w, phi + kThird);
}
