/*
 * Feeds branches with currents computed by a model. ISRC_SETUP reduces the source data to run-time
 * constants, and ISRC_RUN takes the same slot counts to read them back and form each step's
 * current. MODELBR_INIT must come before MODELBR_SET, which passes on a caller's own conductance
 * and current.
 */
#include "models/sources/current_source.h"

#include <cmath>
#include <string_view>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/variable_branches.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

void make_model_driven(int br, int ss, std::string_view name) {
  DEFRDBR(br, ss) = true;
  MODEL_BRANCH_G(ss, br, 0.0);
  const int h = HARM_APPEND(name);
  HARM_KIND(h) = 9;
  HARM_BR(h) = br;
  HARM_I2(h) = 0;
  HARM_SS(h) = ss;
}

}  // namespace

void ISRC_SETUP(int ac, double mag, double f, double phdeg, double tr) {
  const int n = TAKE_RTCF(5);
  RTCF(n) = mag;
  if (tr > 1.0e-20) {
    RTCF(n + 1) = tr;
    RTCF(n + 2) = mag / tr;
  } else {
    // A zero ramp time makes TIME >= tr hold from time zero, so full magnitude applies at once and
    // nothing divides by tr.
    RTCF(n + 1) = 0.0;
    RTCF(n + 2) = mag;
  }
  if (ac == 1) {
    RTCF(n + 3) = kTwoPi * f;
    RTCF(n + 4) = phdeg * 0.017453292519943;
  } else {
    RTCF(n + 3) = 0.0;
    RTCF(n + 4) = 1.570796326794896;
  }
  RTCI(TAKE_RTCI(1)) = ac;
}

void ISRC_RUN(int br, int ss) {
  const int n = TAKE_RTCF(5);
  const int ac = RTCI(TAKE_RTCI(1));
  const int s = TAKE_STORF(1);
  const double m = RTCF(n), tr = RTCF(n + 1), k = RTCF(n + 2), w = RTCF(n + 3), phi = RTCF(n + 4);
  double theta = STORF(s);
  if (TIMEZERO) {
    make_model_driven(br, ss, "ISRC_RUN");
    // Starts one step back, because the increment below also runs at time zero and must land
    // exactly on phi.
    theta = phi - w * DELT;
  }
  // With mag 10 and tr 0.05 the slope is 200, giving 4 at 0.02 s.
  const double a = TIME >= tr ? m : k * TIME;
  double cur = a;
  if (ac == 1) {
    theta += w * DELT;
    if (theta > kTwoPi) theta -= kTwoPi;
    cur = a * std::sin(theta);
    STORF(s) = theta;
  }
  CCBR(br, ss) = cur;
  if (TIMEZERO) CCBRD(br, ss) = cur;
  // It holds no state: where the step's end is solved again with every
  // state held, it carries the current of that instant.
  else
    MODEL_BRANCH_HELD(ss, br, 0.0, 0.0, cur);
}

void MODELBR_INIT(int br, int ss) { make_model_driven(br, ss, "MODELBR_INIT"); }

void MODELBR_SET(int br, int ss, double g, double cc) {
  CCBR(br, ss) = cc;
  MODEL_BRANCH_G(ss, br, g);
}
