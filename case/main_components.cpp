#include "case/main_components.h"

#include <array>
#include <string_view>
#include <utility>

#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/comtrade_recorder.h"
#include "models/control/current_transformer.h"
#include "models/control/recorder_names.h"
#include "models/machines/sync_machine_step.h"
#include "models/sources/breaker.h"
#include "models/sources/three_phase_source.h"
#include "models/transformers/three_phase_saturation.h"

namespace {

// Degrees to radians as the drawing's angle inputs convert them (this
// literal, not the full-precision value).
constexpr double kDegToRad = 0.017453292519943;

// A three-phase source on six branches from br (three phases, then the
// zero-sequence couplings), measured at bus(1..3); its real and reactive
// power times 100.
void source_block(int ss, int br, const int (&bus)[4], double kv, double angle_deg, double& w, double& q) {
  const double angle = angle_deg * kDegToRad;
  // The pair written before the source's own block: only the magnitude's
  // time constant is read; the block ends with the source frequency.
  const int pair = TAKE_RTCF(2);
  const double tmag = RTCF(pair + 1);
  const double f = RTCF(NRTCF + 14);
  double p = 0.0, qq = 0.0, mag = 0.0, ang = 0.0;
  ESYS65_B_RUN(ss, br, br + 1, br + 2, br + 3, br + 4, br + 5, ss, bus[1], bus[2], bus[3], 0, f, kv, tmag, 1.0, 1.0,
               1.0, angle, 1.0, 0.02, 0.05, 1.0, 0.02, 0.05, p, qq, mag, ang);
  w = 100.0 * p;
  q = 100.0 * qq;
}

// Open flag of a switch branch as a phase state: 2 open, 0 closed.
int phase_state(int ss, int br) { return 2 * LOG2INT(OPENBR(br, ss)); }

constexpr std::string_view kPhaseNames[3] = {"BOpen1", "BOpen2", "BOpen3"};

// A three-phase breaker on three consecutive branches from br: B is its
// open command; the poles take the inverse. Each phase's state goes to the
// front end on the first step and whenever it changes.
void breaker_block(int id, int ss, int br, int B, int& sa, int& sb, int& sc) {
  const int prev = TAKE_STORI(3);
  const int cmd = NINT(1.0 - B);
  const double chop = RTCF(NRTCF);
  for (int p = 0; p < 3; ++p) BREAKER(ss, br + p, 0.1, 1.0e6, chop, 0, cmd);
  const int v[3] = {phase_state(ss, br), phase_state(ss, br + 1), phase_state(ss, br + 2)};
  ++NRTCF;
  for (int p = 0; p < 3; ++p) {
    if (FIRSTSTEP || STORI(prev + p) != v[p]) SEND_INT_VALUE(id, v[p], kPhaseNames[p]);
    STORI(prev + p) = v[p];
  }
  sa = v[0];
  sb = v[1];
  sc = v[2];
}

// A three-phase fault on six consecutive branches from br (A-B, B-C, C-A,
// A-G, B-G, C-G): whether it is applied (any switch closed) goes to the
// front end on the first step and whenever it changes.
void fault_block(int id, int ss, int br, int on, int type, double ron) {
  FAULT3(ss, br, br + 1, br + 2, br + 3, br + 4, br + 5, 0, on, type, ron);
  const auto open = column(OPENBR, ss);
  int all_open = 1;
  for (int n = 0; n < 6; ++n) all_open &= LOG2INT(open[br + n]);
  const int k = TAKE_STORI(1);
  if (FIRSTSTEP || all_open != STORI(k)) {
    SEND_INT_VALUE(id, 1 - all_open, "AG1");
    STORI(k) = all_open;
  }
}

// The recorder stations: name, id, device number and the names of their
// six analogue channels.
struct Station {
  std::string_view name;
  int id;
  int device;
  std::array<std::string_view, 6> analogue;
};
constexpr std::array<std::string_view, 6> kNames2 = {"V2a ", "V2b ", "V2c ", "I2a ", "I2b ", "I2c "};
constexpr std::array<std::string_view, 6> kNames1 = {"V1a ", "V1b ", "V1c ", "I1a ", "I1b ", "I1c "};
constexpr Station kStn4{"stn4", 9940963, 4, kNames2};
constexpr Station kStn2{"stn2", 793691728, 2, kNames2};
constexpr Station kStn5{"stn5", 1982503766, 5, kNames2};
constexpr Station kStn3{"stn3", 228465095, 3, kNames1};
constexpr Station kStn1{"stn1", 125237033, 1, kNames1};

constexpr std::array<std::string_view, rec::MAXANA> kAnaTexts = {"A1 ", "A2 ", "A3 ", "A4 ", "A5 ",  "A6 ",
                                                                  "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "};
constexpr std::array<std::string_view, rec::MAXDIG> kDigTexts = {"D1 ",  "D2 ",  "D3 ",  "D4 ",  "D5 ",  "D6 ",
                                                                  "D7 ",  "D8 ",  "D9 ",  "D10 ", "D11 ", "D12 ",
                                                                  "D13 ", "D14 ", "D15 ", "D16 "};
constexpr std::array<std::string_view, rec::MAXHDR> kExtraLines = {"Extra_Line_1 ", "Extra_Line_2 ", "Extra_Line_3 ",
                                                                   "Extra_Line_4 ", "Extra_Line_5 "};
// Three voltages then three currents, every channel divided by its ratio
// 1.0, normal state 0. Each channel carries its own phase, A, B and C for
// the voltages and again for the currents, so that a reader of the record
// that labels by phase labels them as they are.
constexpr std::array<int, rec::MAXANA> kAnaKinds = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
constexpr std::array<int, rec::MAXANA> kAnaPhases = {0, 1, 2, 0, 1, 2, 0, 0, 0, 0, 0, 0};
constexpr std::array<int, rec::MAXANA> kZeros12{};
constexpr std::array<int, rec::MAXDIG> kZeros16{};
constexpr std::array<double, rec::MAXANA> kRatios = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

void recorder_block(const Station& s, int ipage, double tstart, double& tstop, double v1, double v2, double v3,
                    double i1, double i2, double i3, int fault) {
  SETCOMPID(ipage, s.id);
  if (FIRSTSTEP) {
    std::array<std::string_view, rec::MAXANA> names = kAnaTexts;
    for (std::size_t k = 0; k < 6; ++k) names[k] = s.analogue[k];
    WRITE_ANA_NAMES(s.name, names, kAnaTexts, kAnaTexts, kAnaTexts);
    WRITE_DIG_NAMES(kDigTexts, kDigTexts, kExtraLines);
  }
  const std::array<double, rec::MAXANA> ana = {v1, v2, v3, i1, i2, i3};
  std::array<double, rec::MAXDIG> dig{};
  dig[0] = fault;
  COMTRADE_RECORDER(s.name, 2, 6, 1, 50, 1, "KAVEL_Simulation ", s.device, tstart, tstop, ana, dig, kZeros12, kAnaKinds,
                    kAnaPhases, kRatios, kZeros16, 0, 0, 4096, 20, 0, 0, 0, 0, 0);
}

// Component ids of the faults, used only for their reports.
constexpr int kFault8 = 602163530, kFault9 = 1665923213, kFault7 = 1867890983, kFault5 = 558729302,
              kFault4 = 1656166948, kFault1 = 676885391, kFault3 = 497965865, kFault2 = 911862549,
              kFault6 = 723920372;

}  // namespace

MainNodes MAIN_NODES(const ModuleBases& b) {
  MainNodes n;
  for (int k = 1; k <= 3; ++k) {
    n.BUS1[k] = NODE(b.INODE + 12 + k);
    n.BUS3[k] = NODE(b.INODE + 30 + k);
  }
  return n;
}

void MAIN_SOURCE1(MainLocals& L, const ModuleBases& b, const MainNodes& n) {
  source_block(b.SS[3], b.IBRCH[3] + 25, n.BUS1, L.RT_17, L.RT_16, L.S1W, L.S1Q);
}

void MAIN_MACHINE(MainLocals& L, const ModuleBases& b) {
  // The machine's release latch as it stood before this step's call.
  const int latch = TAKE_STORI(1);
  STORI(latch) = NEXC + 294 <= STOR.extent(1) ? NINT(STOR(NEXC + 294)) : 0;
  const int rtc = NRTCF;
  const double w_rated = RTCF(rtc + 2);
  const int br = b.IBRCH[2] + 16;
  double vn = 0.0, in = 0.0, angle = 0.0, theta = 0.0, p = 0.0, q = 0.0, thold = 0.0, telag = 0.0;
  double mon[6] = {};
  int machine_mode = 0, free_mode = 0;
  SYNC_MACHINE(b.SS[2], br, br + 1, br + 2, 0.0, 0, 1, 1.0, 0, L.ENAB, w_rated, L.RT_40, 0, 0, 1.0, 0.0, 376.992,
               L.RT_39, 0, 1.0, L.RT_38, vn, in, angle, theta, L.RT_36, L.RT_35, p, q, thold, telag, machine_mode,
               free_mode, mon[0], mon[1], mon[2], mon[3], mon[4], mon[5]);
  L.RT_37 = free_mode == 0 ? thold : L.RT_40;
  // The rotor angle: a base latched when the machine is released, the
  // integrated speed deviation and the held angle.
  const int a = TAKE_STORF(4);
  if (machine_mode == 1 && STORI(latch) == 0) STORF(a) = STOR(NEXC - 82) > 0.5 ? STOR(NEXC - 214) : STOR(NEXC - 79);
  if (machine_mode != 1) {
    STORF(a + 3) = 0.0;
  } else {
    STORF(a + 1) += (L.RT_36 - w_rated) * DELT;
    if (free_mode == 0) STORF(a + 2) = angle;
    STORF(a + 3) = STORF(a) + STORF(a + 1) + STORF(a + 2);
  }
  L.RT_36 /= w_rated;
  const double base = 3.0 * RTCF(rtc) * RTCF(rtc + 1);
  L.S2W = p / base;
  L.S2Q = q / base;
  L.TESTDY = telag;
  L.INITGV = free_mode;
  L.INITEX = machine_mode;
}

void MAIN_ROUTE_FAULT_ON(MainLocals& L) {
  for (int& e : L.IT_8) e = 0;
  if (L.IT_5 >= 1 && L.IT_5 <= 12) L.IT_8[L.IT_5 - 1] = L.FAULT;
  L.B5 = L.BRKR[4];
  L.B4 = L.BRKR[3];
  L.B3 = L.BRKR[2];
  L.B2 = L.BRKR[1];
  L.B1 = L.BRKR[0];
}

void MAIN_BREAKERS_1_TO_5(MainLocals& L, const ModuleBases& b) {
  breaker_block(1176654993, b.SS[5], b.IBRCH[5] + 7, L.B5, L.BR5A, L.BR5B, L.BR5C);
  breaker_block(1521349187, b.SS[4], b.IBRCH[4] + 1, L.B4, L.BR4A, L.BR4B, L.BR4C);
  breaker_block(60920807, b.SS[3], b.IBRCH[3] + 1, L.B3, L.BR3A, L.BR3B, L.BR3C);
  breaker_block(610470200, b.SS[4], b.IBRCH[4] + 10, L.B2, L.BR2A, L.BR2B, L.BR2C);
  breaker_block(1855099541, b.SS[3], b.IBRCH[3] + 4, L.B1, L.BR1A, L.BR1B, L.BR1C);
  const int* f = L.IT_8;
  L.F1 = f[0], L.F2 = f[1], L.F3 = f[2], L.F4 = f[3], L.F5 = f[4], L.F6 = f[5], L.F7 = f[6], L.F8 = f[7], L.F9 = f[8];
}

void MAIN_DYN_CHANNELS(const MainLocals& L, const ModuleBases& b) {
  // Channel k of the page, from 16: the meters' readings of the step
  // before, the breakers' phase states of this step (2 open, 0 closed)
  // and the sources' and machine's scaled powers.
  const double values[] = {L.I50, L.I5C, L.Q5, L.I5B, L.P5,  L.I5A,  double(L.BR5C), double(L.BR5B), double(L.BR5A), L.I40, L.I4C, L.Q4,
                           L.I4B, L.P4,  L.I4A, double(L.BR4C), double(L.BR4B), double(L.BR4A), L.I30,  L.I3C,  L.Q3,   L.I3B, L.P3,  L.I3A,
                           double(L.BR3C), double(L.BR3B), double(L.BR3A), L.S2Q, L.I20, L.S2W, L.I2C, L.Q2,  0.0,    L.I2B, L.P2,  L.I2A,
                           double(L.BR2C), double(L.BR2B), double(L.BR2A), L.S1Q, 0.0,   L.I10, L.S1W, L.I1C, L.Q1,   0.0,   L.I1B, L.P1,
                           L.I1A, double(L.BR1C), double(L.BR1B), double(L.BR1A)};
  static_assert(std::size(values) == 67 - 16 + 1);
  // The output routine writes 48, 56 and 61; the runs between them are
  // copied whole.
  const auto pgb = column(PGB);
  for (const auto& [first, last] : {std::pair{16, 47}, std::pair{49, 55}, std::pair{57, 60}, std::pair{62, 67}})
    for (int k = first; k <= last; ++k) pgb[b.IPGB + k] = values[k - 16];
}

void MAIN_RECORDERS(MainLocals& L, const ModuleBases& b) {
  recorder_block(kStn4, b.IPAGE, L.RT_4, L.RT_2, L.V4A, L.V4B, L.V4C, L.I4A, L.I4B, L.I4C, L.FAULT);
  recorder_block(kStn2, b.IPAGE, L.RT_5, L.RT_2, L.V2A, L.V2B, L.V2C, L.I2A, L.I2B, L.I2C, L.FAULT);
  for (int& e : L.IT_7) e = 0;
  if (L.IT_5 >= 1 && L.IT_5 <= 12) L.IT_7[L.IT_5 - 1] = L.FAULTTYPE;
  const int* t = L.IT_7;
  L.FT1 = t[0], L.FT2 = t[1], L.FT3 = t[2], L.FT4 = t[3], L.FT5 = t[4], L.FT6 = t[5], L.FT7 = t[6], L.FT8 = t[7],
  L.FT9 = t[8];
  recorder_block(kStn5, b.IPAGE, L.RT_3, L.RT_2, L.V5A, L.V5B, L.V5C, L.I5A, L.I5B, L.I5C, L.FAULT);
  recorder_block(kStn3, b.IPAGE, L.RT_1, L.RT_2, L.V3A, L.V3B, L.V3C, L.I3A, L.I3B, L.I3C, L.FAULT);
  recorder_block(kStn1, b.IPAGE, L.RT_6, L.RT_2, L.V1A, L.V1B, L.V1C, L.I1A, L.I1B, L.I1C, L.FAULT);
}

void MAIN_LAST_STRETCH(MainLocals& L, const ModuleBases& b, const MainNodes& n) {
  const int* S = b.SS;
  const int* R = b.IBRCH;
  fault_block(kFault8, S[5], R[5] + 1, L.F8, L.FT8, L.RON);
  source_block(S[5], R[5] + 10, n.BUS3, L.RT_33, L.RT_32, L.S3W, L.S3Q);
  fault_block(kFault9, S[1], R[1] + 7, L.F9, L.FT9, L.RON);
  breaker_block(1800172361, S[1], R[1] + 13, L.SWW1, L.BRSW1A, L.BRSW1B, L.BRSW1C);
  // Breaker 3's phase-A current of the step before.
  CT_RUN(L.I3A, L.I3A_SEC);
  fault_block(kFault7, S[4], R[4] + 4, L.F7, L.FT7, L.RON);
  fault_block(kFault5, S[3], R[3] + 7, L.F5, L.FT5, L.RON);
  fault_block(kFault4, S[4], R[4] + 19, L.F4, L.FT4, L.RON);
  breaker_block(315372865, S[2], R[2] + 4, L.B8, L.BR8A, L.BR8B, L.BR8C);
  breaker_block(1817630898, S[2], R[2] + 1, L.B7, L.BR7A, L.BR7B, L.BR7C);
  breaker_block(1871631878, S[4], R[4] + 25, L.B6, L.BR6A, L.BR6B, L.BR6C);
  fault_block(kFault1, S[3], R[3] + 13, L.F1, L.FT1, L.RON);
  fault_block(kFault3, S[4], R[4] + 13, L.F3, L.FT3, L.RON);
  fault_block(kFault2, S[3], R[3] + 19, L.F2, L.FT2, L.RON);
  fault_block(kFault6, S[1], R[1] + 1, L.F6, L.FT6, L.RON);
  // Its magnetising currents enter this step's network solution.
  SAT3PH_RUN(R[2] + 13, R[2] + 14, R[2] + 15, S[2], 1.0, 1);
}
