#include "models/control/firing_pulses.h"

#include <algorithm>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/switching_signals.h"

namespace {

// The firing decision of a gate that is not busy: +1 for the first
// condition, -1 for the second, which overrides it.
int gate_direction(int EN1, int EN2, int REF, int SIG) {
  int dir = 0;
  if (EN1 > 0 && SIG < REF) dir = 1;
  if (EN2 > 0 && SIG > 0) dir = -1;
  return dir;
}

}  // namespace

int MONO_PULSE(int TRIG, double WIDTH) {
  const int s = TAKE_STOR(2);
  double& out = STOR(s);
  double& end = STOR(s + 1);
  int y = NINT(out);
  if (TRIG > 0) {
    y = 1;
    end = TIME + WIDTH;
  }
  if (TIME >= end) y = 0;
  out = y;
  return y;
}

int EDGE_PULSE(int X, double WIDTH) { return MONO_PULSE(std::max(ZCD_DIR(X - 0.5), 0), WIDTH); }

int FIRE_GATE(int EN1, int EN2, int REF, int SIG, double WIDTH) {
  int& busy = STORI(TAKE_STORI(1));
  const int dir = busy == 0 ? gate_direction(EN1, EN2, REF, SIG) : 0;
  busy = EDGE_PULSE(dir != 0 ? 1 : 0, WIDTH);
  return dir;
}

void FIRE_GATE_SETUP(int REF) { RTCI(TAKE_RTCI(1)) = REF; }

int FIRE_GATE_RUN(int EN1, int EN2, int SIG, int& DIR, double WIDTH) {
  int& busy = STORI(TAKE_STORI(1));
  const int ref = RTCI(TAKE_RTCI(1));
  DIR = busy == 0 ? gate_direction(EN1, EN2, ref, SIG) : 0;
  busy = EDGE_PULSE(DIR != 0 ? 1 : 0, WIDTH);
  return busy;
}

void VALVE6_FIRE(const double (&X)[6], const double (&W)[6], double XREF, double F, double& WON, double& WMEAN,
                 double& WMIN) {
  const int p = TAKE_STORI(6);
  const int f = TAKE_STORF(6);
  double w[6];
  bool fires[6];
  for (int i = 0; i < 6; ++i) {
    w[i] = W[i] * 360.0 * F;
    const bool rising = ZCD_DIR(X[i] - XREF) == 1;
    int& pending = STORI(p + i);
    // A valve is armed by its crossing and fires on the next step; a new
    // crossing while armed fires it at once and keeps it armed.
    fires[i] = false;
    if (rising && pending == 0) {
      pending = 1;
    } else if (rising) {
      fires[i] = true;
    } else if (pending != 0) {
      fires[i] = true;
      pending = 0;
    }
  }
  (void)TAKE_STOR(6);
  const int firing = static_cast<int>(std::count(fires, fires + 6, true));
  for (int i = 0; i < 6; ++i) {
    // Another valve fires when the count leaves any firing valve besides
    // this one.
    const bool other = firing > (fires[i] ? 1 : 0);
    double& on = STORF(f + i);
    if (!TIMEZERO) {
      if (fires[i] && !other) on = 1.0;
      if (!fires[i] && other) on = 0.0;
    }
  }
  WON = 0.0;
  double sum = 0.0;
  WMIN = w[0];
  for (int i = 0; i < 6; ++i) {
    WON += w[i] * STORF(f + i);
    sum += w[i];
    WMIN = std::min(WMIN, w[i]);
  }
  WMEAN = sum * 0.5 * 0.333333333333333;
}
