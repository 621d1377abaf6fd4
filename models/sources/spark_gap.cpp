/*
 * Each call picks its test from the branch's present state: voltage against the flash-over level
 * while open, current reversal while closed. Interpolating subsystems only receive the event kind
 * and threshold; the others are switched here.
 */
#include "models/sources/spark_gap.h"

#include <cmath>
#include <cstdlib>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/switch_services.h"

void SPARKGAP(int ss, int br, double ron, double roff, double vflash) {
  const int b = std::abs(br);
  const double e = std::abs(vflash);
  double& ip = STORF(TAKE_STORF(1));
  if (TIMEZERO) {
    SWITCH_INIT(ss, br, ron, roff, 0.0, 0.0, "SPARKGAP");
    ip = 0.0;
  }
  const double i = CBR(b, ss);
  SWEVENT(b, ss) = kNoEvent;
  BRANCH_R(b, ss) = roff;
  if (OPENBR(b, ss)) {
    if (INTERP(ss)) {
      IORV(b, ss) = swkind::VOLTAGE_EXCEEDS;
      SWTHR(b, ss) = e;
    } else if (std::abs(BRANCH_VOLTAGE(ss, b)) > e) {
      BRANCH_ON(ss, b, 6, 0.0);
    }
  } else {
    if (INTERP(ss)) {
      IORV(b, ss) = swkind::CURRENT_CROSSES;
      SWTHR(b, ss) = 0.0;
    } else if (i * ip <= 0.0) {
      // The current changed sign since the last call, or one of the two
      // is zero: the arc has gone out.
      BRANCH_OFF(ss, b, 6, 0.0);
    }
  }
  // Stored on open calls too, so the product test compares consecutive calls: 0.2 after -0.1 gives
  // -0.02 and opens the gap.
  ip = i;
}
