#include "models/control/bus_frequency.h"

#include <algorithm>
#include <cmath>

#include "kernel/base/message_catalogue.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/angle_meters.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr double kSixthTurn = 1.047197551196598;  // pi/3
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt3 = 1.732050807568877;
constexpr double kFirstCrossing = 1.042;  // a little less than a sixth of a turn
constexpr double kFirstUpdate = 0.1;      // s
constexpr double kUpdate = 0.001;         // s
constexpr double kTiny = 1.0e-20;
constexpr double kSmallest = 1.0e-6;
constexpr double kUnbalance = 0.05;
constexpr double kSpreadRun = 0.7404804896930607;
constexpr double kSpreadStor = 0.7407;
constexpr double kThird = 0.333333333333333;

// A filter update is due when its time has come, to within a hundredth of
// a step: TIME + 1 ms and the step times a millisecond later can differ in
// their last bits, and an update a rounding late would slip a whole step.
bool update_due(double next_update) { return next_update <= TIME + 0.01 * DELT; }

// The six sector flags of a positive-sequence set: A up, C down, B up,
// A down, C up, B down; the phase each belongs to, A = 0, B = 1, C = 2.
void sector_flags(double va, double vb, double vc, int (&flag)[6]) {
  flag[0] = va > 0.0;
  flag[1] = vc <= 0.0;
  flag[2] = vb > 0.0;
  flag[3] = va <= 0.0;
  flag[4] = vc > 0.0;
  flag[5] = vb <= 0.0;
}
constexpr int kSectorPhase[6] = {0, 2, 1, 0, 2, 1};

// One measurement's frequencies, voltage and six intervals, wherever its
// slots lie.
struct Measurement {
  double& measured;   // angular frequency of the last six intervals
  double& filtered;   // measured, through the TS filter
  double& out;        // measured, through the output filter
  double& volts;      // filtered voltage, kV
  double* intervals;  // the six, s
};

// An interval near the expected sixth of a period replaces the one in its
// slot, and the measured frequency follows the six.
void take_interval(const Measurement& m, double interval, int slot) {
  const double expected = kSixthTurn / m.measured;
  const double ratio = (interval - expected) / expected;
  if (ratio < -0.9 || ratio > 1.9) return;
  m.intervals[slot] = interval;
  double sum = 0.0;
  for (int k = 0; k < 6; ++k) sum += m.intervals[k];
  m.measured = kTwoPi / sum;
}

// The TS filter's gain over one update interval H, from H/TS: the exact
// first-order response, 1 - exp(-H/TS), bounded for every positive TS.
// Forward Euler (the gain H/TS itself) overshoots for TS below H and runs
// away below H/2, which a filter time constant of a few tenths of a
// millisecond against the 1 ms update reaches; for TS well above H the two
// agree to within the Euler form's own error, (H/TS)/2 of the gain.
double ts_gain(double h_ts) { return -std::expm1(-h_ts); }

// The set-up checks of the stable ranges: the TS filter's exact update
// grows for a negative TS; the voltage and output filters keep their
// explicit updates, bounded while W0 H/4 and W0 H/3 stay below 2, i.e.
// H below 6/W0 (16 ms at 60 Hz, only reached by steps that long).
void check_ranges(double TS, double w0, double h) {
  if (TS < 0.0) STABILITY_WARNING("FWAV22", "TS", TS, ">", 0.0, "a filter time constant must be positive");
  if (w0 * h * kThird >= 2.0)
    STABILITY_WARNING("FWAV22", "update interval", h, "<", 6.0 / std::fabs(w0),
                      "6/W0, the output filter's explicit update");
}

// The filters' update: the unbalance report, the voltage, and the
// frequencies while the voltage is at least 80 % of rated.
void update_filters(const Measurement& m, double VR, double va, double vb, double vc, double spread, double kv,
                    double kf, double kw) {
  const double u = std::fabs(va + vb + vc) / VR;
  if (u > kUnbalance) OUTMSG(263, 0, 0, 0, VR, u);
  const double e = spread * (std::max({va, vb, vc}) - std::min({va, vb, vc}));
  m.volts += (e - m.volts) * kv;
  if (VR <= 1.25 * std::min(e, m.volts)) {
    m.filtered += ts_gain(kf) * (m.measured - m.filtered);
    m.out += (m.measured - m.out) * kw;
  } else {
    for (int k = 0; k < 6; ++k) m.intervals[k] = kSixthTurn / m.out;
  }
}

}  // namespace

void FWAV22(double VR, double F0, double TS) {
  const double h = std::max(0.001, DELT);
  const double w0 = kTwoPi * F0;
  MODEL_CHECK(std::fabs(TS) > kSmallest && std::fabs(w0) > kSmallest && std::fabs(VR) > kSmallest, "FWAV22",
              "Exteremely small values in Time constant, voltage or Frequency");
  const int r = TAKE_RTCF(7);
  RTCF(r) = VR;
  RTCF(r + 1) = w0;
  RTCF(r + 2) = TS;
  RTCF(r + 3) = h;
  RTCF(r + 4) = h / TS;
  RTCF(r + 5) = w0 * h;
  RTCF(r + 6) = 1.0 / VR;
  check_ranges(TS, w0, h);
}

void FWAV22_RUN(const double (&V)[3], double& W, double& D, double& VPU) {
  const int r = TAKE_RTCF(7);
  const int g = TAKE_STORF(15);
  const int j = TAKE_STORI(7);
  const double vr = RTCF(r), w0 = RTCF(r + 1), ts = RTCF(r + 2), h_ts = RTCF(r + 4), w0h = RTCF(r + 5);
  double& last_cross = STORF(g);
  double& next_update = STORF(g + 1);
  const Measurement m{STORF(g + 2), STORF(g + 3), STORF(g + 4), STORF(g + 11), &STORF(g + 5)};
  int& expected = STORI(j);
  int flag[6];
  sector_flags(V[0], V[1], V[2], flag);
  if (TIMEZERO) {
    for (int k = 0; k < 6; ++k) STORI(j + 1 + k) = flag[k];
    expected = 2;
    for (int k = 0; k < 6; ++k) m.intervals[k] = kSixthTurn / w0;
    last_cross = -kFirstCrossing / w0;
    next_update = kFirstUpdate;
    m.measured = m.filtered = m.out = w0;
    m.volts = RMS3PH(V[0], V[1], V[2]) * kSqrt3;
  }
  int was[6];
  double v_was[3];
  for (int k = 0; k < 6; ++k) {
    was[k] = STORI(j + 1 + k);
    STORI(j + 1 + k) = flag[k];
  }
  for (int p = 0; p < 3; ++p) {
    v_was[p] = STORF(g + 12 + p);
    STORF(g + 12 + p) = V[p];
  }
  // The expected sector only: sign changes out of order are noise.
  const int s = std::clamp(expected, 1, 6);
  if (flag[s - 1] == 1 && was[s - 1] == 0) {
    const int p = kSectorPhase[s - 1];
    const double dv = V[p] - v_was[p];
    const double back = std::fabs(dv) > kTiny ? V[p] / dv : 0.5;
    const double tc = TIME - back * DELT;
    const double interval = tc - last_cross;
    last_cross = tc;
    const int next = s == 6 ? 1 : s + 1;
    take_interval(m, interval, next - 1);
    expected = next;
  }
  if (update_due(next_update)) {
    next_update = TIME + kUpdate;
    update_filters(m, vr, V[0], V[1], V[2], kSpreadRun, w0h * 0.25, h_ts, w0h * kThird);
  }
  W = m.out;
  D = ts * (m.filtered - w0);
  VPU = m.volts * RTCF(r + 6);
}

void FWAV22_STOR(double VA, double VB, double VC, double VR, double W0, double TS, double& F, double& W, double& D,
                 double& VKV) {
  const int s = TAKE_STOR(22);
  double& sector = STOR(s + 6);
  double& last_cross = STOR(s + 7);
  double& next_update = STOR(s + 8);
  double& h_ts = STOR(s + 10);
  double& w0h3 = STOR(s + 12);
  double& w0h4 = STOR(s + 20);
  const Measurement m{STOR(s + 9), STOR(s + 11), STOR(s + 13), STOR(s + 21), &STOR(s + 14)};
  int flag[6];
  sector_flags(VA, VB, VC, flag);
  if (TIMEZERO) {
    const double h = std::max(DELT, 0.001);
    for (int k = 0; k < 6; ++k) STOR(s + k) = flag[k];
    sector = 2.1;
    last_cross = -kFirstCrossing / W0;
    next_update = kFirstUpdate;
    m.measured = m.filtered = m.out = W0;
    h_ts = h / TS;
    w0h3 = W0 * h * kThird;
    for (int k = 0; k < 6; ++k) m.intervals[k] = kSixthTurn / W0;
    w0h4 = 0.25 * W0 * h;
    m.volts = RMS3PH(VA, VB, VC) * kSqrt3;
    // The catalogue's message ends the run: with such values every output
    // would be infinite or not a number.
    if (std::fabs(TS) <= kSmallest || std::fabs(W0) <= kSmallest || std::fabs(VR) <= kSmallest)
      OUTMSG(422);
    else
      check_ranges(TS, W0, h);
  }
  const int k = std::clamp(NINT(sector), 1, 6);
  const bool crossed = flag[k - 1] - STOR(s + k - 1) >= 0.5;
  for (int q = 0; q < 6; ++q) STOR(s + q) = flag[q];
  if (crossed) {
    const double interval = TIME - last_cross;
    last_cross = TIME;
    sector += 1.0;
    if (sector > 6.5) sector = 1.1;
    take_interval(m, interval, k - 1);
  }
  if (update_due(next_update)) {
    next_update = TIME + kUpdate;
    update_filters(m, VR, VA, VB, VC, kSpreadStor, w0h4, h_ts, w0h3);
  }
  D = TS * (m.filtered - W0);
  W = m.out;
  F = m.out * 0.159154943091895;
  VKV = m.volts;
}
