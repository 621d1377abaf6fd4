#include "models/sources/sine_source.h"

#include <cmath>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

void PVSRC_VALUE() {
  const int k = NSTORB;
  const int h = STORI(k + 1);
  const int g = STORI(k + 2);
  const int ss = STORI(k + 4);
  const int br = STORI(k + 5);

  // Linear rise of the magnitude from zero over the ramp time.
  double a = STORF(g + 3);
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
    theta = STORF(g + 7) + STORF(g + 4) * (t - STORF(g + 6));
    STORF(g + 6) = t;
  }
  if (theta > kTwoPi)
    theta -= kTwoPi;
  else if (theta < 0.0)
    theta += kTwoPi;
  STORF(g + 7) = theta;
  EBR(br, ss) = a * std::sin(theta + STORF(g + 5));
}
