// The main page's output routine body, after every subsystem's network
// solution: what it measures here the dynamics routine of the next step
// copies to channels and hands to the recorders.
#include "case/case_modules.h"
#include "case/main_components.h"
#include "kernel/base/run_state.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/power_meters.h"
#include "models/control/voltage_transformers.h"

namespace {

// The phase-to-ground voltages of a three-phase point.
void measure(int ss, const int (&nodes)[3], double (&v)[3]) {
  for (int i = 0; i < 3; ++i) v[i] = SSNODEV_DIFF(ss, nodes[i], 0);
}

// A line-voltage reading: its stored gain times the smoothed
// maximum-minus-minimum of the three phases.
double line_voltage(int ss, const int (&nodes)[3]) {
  const double gain = RTCF(TAKE_RTCF(1));
  return gain * VMAXMIN3(ss, nodes[0], nodes[1], nodes[2], 0.02);
}

// The factor of the zero-sequence current as the drawing gives it (not
// exactly one third).
constexpr double kThird = 0.333333333333333;

// A breaker's power meter on its three branches from br: phase currents,
// zero-sequence current and smoothed powers, sent on display steps.
struct Meter {
  double &ia, &ib, &ic, &i0, &p, &q;
};
void meter_block(int id, int ss, int br, const Meter& m) {
  const auto cbr = column(CBR, ss);
  const double ia = cbr[br], ib = cbr[br + 1], ic = cbr[br + 2];
  m.ia = ia;
  m.ib = ib;
  m.ic = ic;
  m.i0 = kThird * ((ia + ib) + ic);
  int valid = 0;
  double p = 0.0, q = 0.0;
  PQ3PH_METER(ss, br, br + 1, br + 2, 0, 0, 0, valid, 0.02, p, q);
  if (DISPLAY_TICK) {
    SEND_REAL_VALUE(id, p, "P");
    SEND_REAL_VALUE(id, q, "Q");
  }
  m.p = p;
  m.q = q;
}

}  // namespace

void MAIN_OUTPUT_BODY(MainLocals& L, const ModuleBases& b) {
  int NT_6[3], NT_7[3], BUS3[3], NT_8[3], NT_9[3];
  for (int k = 1; k <= 3; ++k) {
    NT_6[k - 1] = NODE(b.INODE + 24 + k);
    NT_7[k - 1] = NODE(b.INODE + 27 + k);
    BUS3[k - 1] = NODE(b.INODE + 30 + k);
    NT_8[k - 1] = NODE(b.INODE + 33 + k);
    NT_9[k - 1] = NODE(b.INODE + 36 + k);
  }
  const int* S = b.SS;
  const int* R = b.IBRCH;
  auto pgb = [&b](int k) -> double& { return PGB(b.IPGB + k); };

  measure(S[3], NT_8, L.V1);
  L.V1A = L.V1[0];
  pgb(1) = L.V1A;
  L.V1B = L.V1[1];
  measure(S[4], NT_9, L.V2);
  pgb(2) = L.V1B;
  L.V1C = L.V1[2];
  PLOTS_B1OUT();
  pgb(3) = L.V1C;
  PLOTS_B2OUT();
  measure(S[3], NT_6, L.V3);
  L.V2A = L.V2[0];
  pgb(4) = L.V2A;
  measure(S[4], NT_7, L.V4);
  // The capacitive voltage transformer on point 3's phase a.
  L.RT_34 = L.V3[0];
  CCVT_RL_RUN(L.RT_34, L.V3A1);
  L.V2B = L.V2[1];
  pgb(5) = L.V2B;
  L.V2C = L.V2[2];
  pgb(6) = L.V2C;
  PLOTS_1OUT();
  L.V3A = L.V3[0];
  pgb(7) = L.V3A;
  measure(S[5], BUS3, L.V5);
  L.V3B = L.V3[1];
  pgb(8) = L.V3B;
  L.V3C = L.V3[2];
  pgb(9) = L.V3C;
  L.V4A = L.V4[0];
  pgb(10) = L.V4A;
  L.V4B = L.V4[1];
  pgb(11) = L.V4B;
  L.V4C = L.V4[2];
  pgb(12) = L.V4C;
  L.V5A = L.V5[0];
  pgb(13) = L.V5A;
  L.V5B = L.V5[1];
  pgb(14) = L.V5B;
  L.V5C = L.V5[2];
  pgb(15) = L.V5C;
  L.RT_11 = line_voltage(S[3], NT_8);
  L.RT_10 = line_voltage(S[3], NT_6);
  L.RT_13 = line_voltage(S[5], BUS3);
  CONTROLSOUT();
  meter_block(1176654993, S[5], R[5] + 7, {L.I5A, L.I5B, L.I5C, L.I50, L.P5, L.Q5});
  meter_block(1521349187, S[4], R[4] + 1, {L.I4A, L.I4B, L.I4C, L.I40, L.P4, L.Q4});
  meter_block(60920807, S[3], R[3] + 1, {L.I3A, L.I3B, L.I3C, L.I30, L.P3, L.Q3});
  meter_block(610470200, S[4], R[4] + 10, {L.I2A, L.I2B, L.I2C, L.I20, L.P2, L.Q2});
  meter_block(1855099541, S[3], R[3] + 4, {L.I1A, L.I1B, L.I1C, L.I10, L.P1, L.Q1});
  meter_block(1800172361, S[1], R[1] + 13, {L.ISW1A, L.ISW1B, L.ISW1C, L.ISW10, L.PSW1, L.QSW1});
  pgb(48) = L.RT_13;
  L.RT_12 = line_voltage(S[4], NT_7);
  pgb(56) = L.RT_12;
  pgb(61) = L.RT_10;
  meter_block(315372865, S[2], R[2] + 4, {L.I8A, L.I8B, L.I8C, L.I80, L.P8, L.Q8});
  meter_block(1817630898, S[2], R[2] + 1, {L.I7A, L.I7B, L.I7C, L.I70, L.P7, L.Q7});
  meter_block(1871631878, S[4], R[4] + 25, {L.I6A, L.I6B, L.I6C, L.I60, L.P6, L.Q6});
  L.RT_9 = line_voltage(S[4], NT_9);
  pgb(68) = L.RT_9;
  pgb(69) = L.RT_11;
}
