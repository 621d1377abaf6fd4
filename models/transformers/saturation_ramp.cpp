/*
 * Turns each change of an integer enable into a start and an end time, from which both forms
 * compute the applied fraction directly at every call instead of accumulating it. SATRAMP keeps
 * everything in one state block, while SATRAMP_RUN depends on the rate and duration SATRAMP_SETUP
 * stored before it.
 */
#include "models/transformers/saturation_ramp.h"

#include <string_view>

#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"
#include "models/transformers/transformer_arrays.h"

namespace {

void check_transformer(std::string_view name, int T) {
  if (T >= 1 && T <= NXFMR) [[likely]]
    return;
  MODEL_CHECK(false, name, "Saturation ramp of transformer " + ffmt::I(T, 0) + ": no such transformer");
}

// The fraction of the ramp that started at t0 and ends at t1, at rate r.
void apply(int E, int T, double t0, double t1, double r) {
  // The comparison is strict, so a ramp of zero length takes its final value in the same call.
  const bool ramping = t1 > TIME;
  double x = 0.0;
  if (E == 1)
    x = ramping ? (TIME - t0) * r : 1.0;
  else
    x = ramping ? 1.0 - (TIME - t0) * r : 0.0;
  // At 50 Hz the rate is 100 per second: 4 ms after a change, x is 0.4 when enabling and 0.6 when
  // disabling.
  XFMR_SATRAMP(T) = x;
  XFMR_SATRAMP_DONE(T) = x >= 1.0e-10 ? 1 : 0;
}

}  // namespace

void SATRAMP(int E, int T, double f) {
  const int s = TAKE_STOR(5);
  check_transformer("SATRAMP", T);
  double& last = STOR(s);
  double& t0 = STOR(s + 1);
  double& t1 = STOR(s + 2);
  double& rate = STOR(s + 3);
  double& length = STOR(s + 4);
  // The ramp's length is cleared before a change at time zero can use it:
  // an enable at time zero acts at once.
  if (TIMEZERO) last = length = 0.0;
  if (NINT(last) != E) {
    t0 = TIME;
    t1 = TIME + length;
  }
  // The frequency is read only at time zero; later changes of f have no effect.
  if (TIMEZERO) {
    if (f >= 0.01) {
      rate = 2.0 * f;
      length = 0.5 / f;
    } else {
      ffmt::console("Warning: Trafo ", T, " frequency is 0 or negative");
      rate = 100.0;
      length = 0.01;
    }
  }
  last = E;
  apply(E, T, t0, t1, rate);
}

void SATRAMP_SETUP(double f) {
  const int r = TAKE_RTCF(2);
  if (f >= 0.01) {
    // Rate times duration must stay 1, so that the ramp meets its final value without a jump.
    RTCF(r) = 2.0 * f;
    RTCF(r + 1) = 0.5 / f;
  } else {
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Frequency is 0 or negative, assuming 60Hz");
    RTCF(r) = 120.0;
    RTCF(r + 1) = 0.008333333333333333;
  }
}

void SATRAMP_RUN(int E, int T) {
  const int r = TAKE_RTCF(2), i = TAKE_STORI(1), s = TAKE_STORF(2);
  check_transformer("SATRAMP_RUN", T);
  if (E != STORI(i)) {
    STORF(s) = TIME;
    STORF(s + 1) = TIME + RTCF(r + 1);
  }
  STORI(i) = E;
  apply(E, T, STORF(s), STORF(s + 1), RTCF(r));
}
