/*
 * Turns one machine's data into 10 integer and 98 real constants and lays these out in its storage
 * block. The data come either as arguments (SM_BEGIN) or as nine records (SM_READ_DATA), and both
 * ways meet in SM_CONSTANTS, which checks, converts, builds the saturation curve and finds the
 * initial state. SM_BEGIN writes the result to the run-time constants, from which SM_STORE_DATA
 * fills the block later; SM_READ_DATA fills the block at once. Block writes go through
 * sm::block_base, which must point at the machine beforehand. Data that fail a check end the run
 * through sm::reject.
 */
#include "models/machines/sync_machine_data.h"

#include <algorithm>
#include <iterator>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"
#include "models/machines/sync_machine_conversion.h"
#include "models/machines/sync_machine_saturation.h"
#include "models/machines/sync_machine_startup.h"

namespace sm {

// While this is 0, B(k) is STOR(k) itself, so it has to be set before a block is stored or read.
int block_base = 0;

// Callers rely on this not returning: the code after a failed check goes on to divide by the
// quantities just tested. The message is written first because ERRSTOP ends the run.
void reject(std::string_view text) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
  ERRSTOP("SYNC_MACHINE", stopkind::GENERAL);
}

}  // namespace sm

using sm::B;

namespace {

// Marks a value that does not apply. It is large but finite, so dividing by it gives 1e-6 and not
// an infinity.
constexpr double kUnused = 1.0e6;

// Standard data must order each axis's reactances above the leakage
// reactance and give positive time constants: the conversion divides by
// their differences and by the time constants.
void check_standard_data(double xl, bool two, double xd, double xd2, double td02, double xd1, double td01, double xq,
                         double xq2, double tq02, double xq1, double tq01) {
  // The tests are written as !(a > b) so that a value that is not a number is rejected as well,
  // unlike the plain comparisons of SM_DATA_CHECK.
  if (!(xd2 > xl)) sm::reject("Xp*AGFC must be less than Xd");
  if (!(xd1 > xd2)) sm::reject("Xd11 must be less than Xd1");
  if (!(xd > xd1)) sm::reject("Xd1 must be less than Xd");
  if (!(td01 > 0.0 && td02 > 0.0)) sm::reject("Td01 and Td011 must be positive");
  if (!(xq2 > xl)) sm::reject("Xp*AGFC must be less than Xq11");
  if (two) {
    if (!(xq1 > xq2)) sm::reject("Xq11 must be less than Xq1");
    if (!(xq > xq1)) sm::reject("Xq1 must be less than Xq");
    if (!(tq01 > 0.0 && tq02 > 0.0)) sm::reject("Tq01 and Tq011 must be positive");
  } else {
    // With one damper xq1 and tq01 hold only the 1e6 marker and are not tested. Xq above Xq''
    // above Xl keeps the damper reactance of the one-damper formula finite and positive.
    if (!(xq > xq2)) sm::reject("Xq11 must be less than Xq");
    if (!(tq02 > 0.0)) sm::reject("Tq011 must be positive");
  }
}

}  // namespace

void SM_DATA_CHECK(int raForm, int rnForm, int qForm, double wb, double raOrTa, double xp, double agfc, double xd,
                   double xd2, double xd1, double rn, double xq, double xq2, double xq1, double& ra, double& xl,
                   double& r17) {
  // Ra = X2 / (wb Ta), with X2 the harmonic mean of Xd'' and Xq''. For Xd'' = Xq'' = 0.2, wb = 377
  // and Ta = 0.14 this gives about 0.0038 pu. The floor of 1e-20 keeps the quotient finite when Ta
  // is zero.
  ra = raForm == 0 ? 2.0 * xd2 * xq2 / ((xd2 + xq2) * wb * std::max(raOrTa, 1.0e-20)) : raOrTa;
  xl = xp * agfc;
  r17 = rnForm == 1 ? 1.0 / rn : kUnused;
  // In this order; a comparison with a value that is not a number passes.
  if (qForm == 2 && xq <= xq1) sm::reject("Xq1 must be less than Xq");
  if (xd2 <= xl) sm::reject("Xp*AGFC must be less than Xd");
  if (xd1 <= xd2) sm::reject("Xd11 must be less than Xd1");
  if (xd <= xd1) sm::reject("Xd1 must be less than Xd");
}

void SM_CONSTANTS(const SmData& m, SmConstants& out) {
  double xs[10] = {}, ys[10] = {}, slope[10] = {};
  // A floor, not a default: a shunt of 50 pu becomes 66.7, one of 300 stays.
  const double rshunt = std::max(66.7, m.rsh);
  const double ib = m.ib, vb = m.vb, wb = m.wb, rn = m.rn, xn = m.xn, ra = m.ra, xl = m.xl;
  // The per-unit system and the companion models divide by these.
  if (!(ib > 0.0 && vb > 0.0 && wb > 0.0)) sm::reject("Rated current, voltage and frequency must be positive");
  // The neutral impedance counts three times because the neutral carries three times the
  // zero-sequence current. A positive sum in either the resistance or the reactance is enough, and
  // negative neutral values count as zero here.
  if (!(ra + 3.0 * std::max(0.0, rn) > 0.0 || 3.0 * std::max(0.0, xn) + xl > 0.0))
    sm::reject("Zero-sequence impedance must not be zero");

  const bool two = m.nq == 2;
  const double* dd = m.data;
  // The meaning of d1 to d12 depends on the form: d8 is Xq in standard data but Rkq1 in circuit
  // data.
  const double d1 = dd[0], d2 = dd[1], d3 = dd[2], d4 = dd[3], d5 = dd[4], d6 = dd[5], d7 = dd[6], d8 = dd[7],
               d9 = dd[8], d10 = dd[9], d11 = dd[10], d12 = dd[11];
  double xmd, rfd, xfd, rkd, xkd, xkf, xmq, rkq1, xkq1, rkq2, xkq2, xkq12;
  double stdd[12];
  if (m.form == 1) {
    const double xq1 = two ? d11 : kUnused, tq01 = two ? d12 : kUnused;
    check_standard_data(xl, two, d1, d2, d3, d4, d5, d8, d9, d10, xq1, tq01);
    double t1, t2;
    int status, search;
    // The status is not examined because a failed exact conversion has already been replaced by
    // the approximate one. The q-axis call then overwrites t1, t2 and status; none of them is
    // stored.
    SM_CONVERT_PARAMS(xl, wb, d1, d2, d3, d4, d5, d6, d7, xmd, rfd, xfd, rkd, xkd, xkf, t1, t2, status, search);
    SM_CONVERT_PARAMS2(xl, wb, static_cast<double>(m.nq - 1), d8, d9, d10, xq1, tq01, xmq, rkq1, xkq1, rkq2, xkq2, t1,
                       t2, status);
    xkq12 = 0.0;
    // Built from xq1 and tq01 instead of d11 and d12, so that a one-damper machine stores the
    // marker and not whatever was passed there.
    const double given[12] = {d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, xq1, tq01};
    std::copy(given, given + 12, stdd);
  } else {
    xmd = d1;
    rfd = d2;
    xfd = d3;
    rkd = d4;
    xkd = d5;
    xkf = d6;
    xmq = d7;
    rkq1 = d8;
    xkq1 = d9;
    rkq2 = two ? d10 : kUnused;
    xkq2 = two ? d11 : kUnused;
    xkq12 = two ? d12 : kUnused;
    std::fill(stdd, stdd + 12, kUnused);
    // Standard data have this assured by Xd above Xl; circuit data need their own test before the
    // curve is scaled with Xmd.
    if (!(xmd > 0.0)) sm::reject("Xmd must be positive");
  }

  const int n = SM_SAT_CURVE(xmd, m.satX, m.satY, xs, ys, slope);
  // The winding equations use these inverses; check them while the
  // messages still name this machine.
  double inv[6];
  // The d-axis matrix changes with the slope of the saturation curve, so each of the n slopes is
  // tried. Only the success of the inversion matters; inv is discarded.
  for (int s = 0; s < n; ++s)
    if (!SM_WINDING_INVERSE(xl, slope[s], xkf, xfd, xkd, inv)) sm::reject("Singular d-axis winding matrix");
  if (!SM_Q_INVERSE(two, xl, xmq, xkq12, xkq1, xkq2, inv)) sm::reject("Singular q-axis winding matrix");

  const double s1 = m.state[0], s2 = m.state[1], s3 = m.state[2], s4 = m.state[3], s5 = m.state[4];
  double init[5], lf[4], emag, ephase;
  if (m.initMode == 2) {
    init[0] = s1;
    init[1] = s2;
    init[2] = s3;
    init[3] = s4;
    // Given in pu of wb, kept in rad/s: 1.0 with wb = 377 becomes 377. A load-flow start takes wb
    // itself.
    init[4] = s5 * wb;
    std::fill(lf, lf + 4, kUnused);
    emag = m.e42 * vb;
    ephase = m.a43;
  } else {
    SM_INIT_PHASORS2(n, ra, xl, xmq, xs, ys, slope, s1, s2, s3, s4, init[0], init[1], init[2], init[3]);
    init[4] = wb;
    lf[0] = s1;
    lf[1] = s2;
    lf[2] = s3;
    lf[3] = s4;
    if (m.initMode == 1) {
      if (!(s1 > 0.0)) sm::reject("Terminal voltage of the load flow must be positive");
      // The source stands behind the impedance that makes its terminal
      // voltage match at this time step.
      double e;
      SM_SOURCE_EMF(s3, s4, s1, s2, SM_SOURCE_R(), SM_SOURCE_X(), e, ephase);
      emag = e * vb;
    } else {
      emag = s1 * vb;
      ephase = s2;
    }
  }

  // The step reads the monitored outputs from the machine's own block.
  for (int slot : m.out)
    if (slot < 1 || slot > sm::kBlock) sm::reject("Monitored output slot must be from 1 to 375");

  int* ni = out.n;
  ni[0] = m.form;
  ni[1] = m.nq;
  // Both load-flow modes become 1 here; they differ only in the source stored in C(96) and C(97).
  ni[2] = m.initMode == 2 ? 0 : 1;
  ni[3] = n;
  for (int k = 0; k < 6; ++k) ni[4 + k] = m.out[k];

  double* c = out.c;
  const double head[22] = {ib,  vb,  wb,  rn,  xn,  m.h, m.d,  ra,   xl,   rshunt, xmd,
                           rfd, xfd, rkd, xkd, xkf, xmq, rkq1, xkq1, rkq2, xkq2,   xkq12};
  // The position in head is the constant's index, so a change of order here must be matched in the
  // run table of SM_CONSTANT_COPY.
  for (int k = 0; k < 22; ++k) c[k] = head[k];
  for (int k = 0; k < 12; ++k) c[22 + k] = stdd[k];
  for (int k = 0; k < 5; ++k) c[34 + k] = init[k];
  for (int k = 0; k < 4; ++k) c[39 + k] = lf[k];
  c[43] = std::max(m.tsm, 0.0);
  c[44] = m.kp;
  c[45] = std::max(m.tc, 0.05);
  // All ten entries are written whatever n is; SM_CONSTANT_COPY later leaves out the scaled points
  // beyond n.
  for (int k = 0; k < 10; ++k) {
    c[46 + k] = m.satX[k];
    c[56 + k] = m.satY[k];
    c[66 + k] = xs[k];
    c[76 + k] = ys[k];
    c[86 + k] = slope[k];
  }
  c[96] = emag;
  c[97] = ephase;
}

void SM_BEGIN(int form, int nq, int initMode, int out1, int out2, int out3, int out4, int out5, int out6, double ib,
              double vb, double wb, double rn, double xn, double h, double d, double rsh, double ra, double xl,
              double d1, double d2, double d3, double d4, double d5, double d6, double d7, double d8, double d9,
              double d10, double d11, double d12, std::span<const double, 10> satX, std::span<const double, 10> satY,
              double s1, double s2, double s3, double s4, double s5, double tsm, double kp, double tc, double e42,
              double a43) {
  if (h < 1.0e-38) NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Inertia too low");
  SmData m{.form = form,
           .nq = nq,
           .initMode = initMode,
           .out = {out1, out2, out3, out4, out5, out6},
           .ib = ib,
           .vb = vb,
           .wb = wb,
           .rn = rn,
           .xn = xn,
           .h = h,
           .d = d,
           .rsh = rsh,
           .ra = ra,
           .xl = xl,
           .data = {d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12},
           .state = {s1, s2, s3, s4, s5},
           .tsm = tsm,
           .kp = kp,
           .tc = tc,
           .e42 = e42,
           .a43 = a43};
  std::copy(satX.begin(), satX.end(), m.satX);
  std::copy(satY.begin(), satY.end(), m.satY);
  SmConstants k;
  // Done before any run-time constants are taken, so unusable data stop the run with the counters
  // untouched.
  SM_CONSTANTS(m, k);
  const int ni = TAKE_RTCI(sm::kRtci);
  for (int j = 0; j < sm::kRtci; ++j) RTCI(ni + j) = k.n[j];
  const int nf = TAKE_RTCF(sm::kRtcf);
  for (int j = 0; j < sm::kRtcf; ++j) RTCF(nf + j) = k.c[j];
}

int SM_CONSTANT_COPY(int j, int np) {
  // Runs of constants copied to runs of slots: the first constant of each
  // run and its first slot.
  constexpr int kRuns[][2] = {{0, 16}, {7, 26}, {10, 31}, {16, 41}, {22, 51}, {29, 61}, {34, 161}, {39, 166}};
  constexpr int kRunEnd = 43;
  if (j < 0) return 0;
  if (j < kRunEnd) {
    // Finds the last run that starts at or before j. For j = 12 that is {10, 31}, giving slot 31 +
    // 12 - 10 = 33.
    int r = 0;
    while (r + 1 < static_cast<int>(std::size(kRuns)) && kRuns[r + 1][0] <= j) ++r;
    return kRuns[r][1] + j - kRuns[r][0];
  }
  if (j == 43) return 172;
  if (j == 44) return 170;
  if (j == 45) return 171;
  // The saturation curve's points, interleaved.
  if (j <= 55) return 71 + 2 * (j - 46);
  // Abscissas fall on slots 71, 73 to 89 and ordinates on 72, 74 to 90: j = 47 gives 73, j = 57
  // gives 74.
  if (j <= 65) return 72 + 2 * (j - 56);
  // The three curves of np points each, 20 slots apart.
  if (j <= 95) {
    // For j = 88, i = 2 and curve = 2 (the slopes), so the slot is 101 + 40 + 2 = 143, or 0 if the
    // curve has only two points.
    const int i = (j - 66) % 10, curve = (j - 66) / 10;
    return i < np ? 101 + 20 * curve + i : 0;
  }
  return 0;
}

void SM_STORE_CONSTANTS(const int* n, const double* c) {
  B(11) = n[0];
  // Stored as the damper count less one, so 1 means two dampers.
  B(12) = n[1] - 1;
  B(13) = n[2];
  const int np = n[3];
  B(91) = np;
  for (int j = 0; j < sm::kRtcf; ++j)
    if (const int slot = SM_CONSTANT_COPY(j, np); slot > 0) B(slot) = c[j];
  // Slots 37 and 66 lie just past copied runs and receive no constant. SM_READ_DATA replaces the
  // marker where its records supply a value.
  if (n[0] <= 0) B(37) = kUnused;
  B(66) = kUnused;
}

// Passing the addresses of the first slots requires the 10 and the 98 constants to lie
// consecutively.
void SM_STORE_DATA(int ni, int nf) { SM_STORE_CONSTANTS(&RTCI(ni), &RTCF(nf)); }

void SM_READ_DATA() {
  constexpr std::string_view name = "SYNC_MACHINE";
  // Left at 10000, these select standard data, one q damper and a given initial state.
  int nf = 10000, nq = 10000, ni = 10000;
  READ_MODEL_LINE(name, {nf, nq, ni});
  double base[5] = {kUnused, kUnused, kUnused, 10000.0, 0.0};
  READ_MODEL_LINE(name, {ListItem(base, 5)});
  double inertia[2] = {kUnused, kUnused};
  READ_MODEL_LINE(name, {ListItem(inertia, 2)});
  double arm[3] = {kUnused, kUnused, 300.0};
  READ_MODEL_LINE(name, {ListItem(arm, 3)});
  double r5[7], r6[6];
  std::fill(r5, r5 + 7, kUnused);
  std::fill(r6, r6 + 6, kUnused);
  READ_MODEL_LINE(name, {ListItem(r5, 7)});
  READ_MODEL_LINE(name, {ListItem(r6, 6)});
  // A curve record cut short ends the curve where its points end.
  double curve[20];
  for (int i = 0; i < 10; ++i) {
    curve[2 * i] = -1.0;
    curve[2 * i + 1] = 0.0;
  }
  READ_MODEL_LINE(name, {ListItem(curve, 20)});
  const bool loadFlow = ni == 1;
  // The defaults depend on the first record: a load flow without P and Q starts at zero power, a
  // given state without a speed starts at 1 pu.
  double state[5] = {kUnused, kUnused, 0.0, 0.0, 0.0};
  if (!loadFlow) {
    state[2] = state[3] = kUnused;
    state[4] = 1.0;
  }
  READ_MODEL_LINE(name, {ListItem(state, loadFlow ? 4 : 5)});
  double r9[3] = {0.0, 10.0, 0.1};
  READ_MODEL_LINE(name, {ListItem(r9, 3)});

  if (inertia[0] < 1.0e-38) ffmt::console("WARNING: Sync. Machine Inertia set too low");
  const bool standard = nf >= 1;
  const bool two = nq == 2;
  // The monitored slots are not set, so they keep their default of 1, which passes the range check
  // in SM_CONSTANTS.
  SmData m{.form = standard ? 1 : 0,
           .nq = two ? 2 : 1,
           // The file form's start-up source comes from its arguments.
           .initMode = loadFlow ? 0 : 2,
           .ib = base[0],
           .vb = base[1],
           .wb = base[2],
           .rn = base[3],
           .xn = base[4],
           .h = inertia[0],
           .d = inertia[1],
           .rsh = arm[2],
           .ra = arm[0],
           .xl = arm[1],
           .tsm = r9[0],
           .kp = r9[1],
           .tc = r9[2]};
  // Standard data take seven items of record 5 and five of record 6, circuit data six of each, so
  // twelve are filled either way. The item left over goes straight to the block below.
  const int nd = standard ? 7 : 6;
  std::copy(r5, r5 + nd, m.data);
  std::copy(r6, r6 + 12 - nd, m.data + nd);
  for (int i = 0; i < 10; ++i) {
    m.satX[i] = curve[2 * i];
    m.satY[i] = curve[2 * i + 1];
  }
  std::copy(state, state + 5, m.state);
  SmConstants k;
  SM_CONSTANTS(m, k);
  SM_STORE_CONSTANTS(k.n, k.c);
  // The block keeps the data form and the values of the records that the
  // model does not use as they were read.
  B(11) = nf;
  if (standard) {
    // Has to follow SM_STORE_CONSTANTS, which has just written these slots. With one damper, slots
    // 64 and 65 thus go back from the marker to the values read.
    for (int j = 0; j < 6; ++j) B(61 + j) = r6[j];
  } else {
    B(37) = r5[6];
    for (int j = 0; j < 6; ++j) B(41 + j) = r6[j];
  }
}
