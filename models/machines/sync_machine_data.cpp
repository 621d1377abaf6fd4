#include "models/machines/sync_machine_data.h"

#include <algorithm>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_checks.h"
#include "models/machines/sync_machine_conversion.h"
#include "models/machines/sync_machine_saturation.h"
#include "models/machines/sync_machine_startup.h"

namespace sm {

int block_base = 0;

void reject(std::string_view text) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
  ERRSTOP("SYNC_MACHINE", stopkind::GENERAL);
}

}  // namespace sm

using sm::B;

namespace {

constexpr double kUnused = 1.0e6;

// Standard data must order each axis's reactances above the leakage
// reactance and give positive time constants: the conversion divides by
// their differences and by the time constants.
void check_standard_data(double xl, bool two, double xd, double xd2, double td02, double xd1, double td01, double xq,
                         double xq2, double tq02, double xq1, double tq01) {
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
    if (!(xq > xq2)) sm::reject("Xq11 must be less than Xq");
    if (!(tq02 > 0.0)) sm::reject("Tq011 must be positive");
  }
}

}  // namespace

void SM_DATA_CHECK(int raForm, int rnForm, int qForm, double wb, double raOrTa, double xp, double agfc, double xd,
                   double xd2, double xd1, double rn, double xq, double xq2, double xq1, double& ra, double& xl,
                   double& r17) {
  ra = raForm == 0 ? 2.0 * xd2 * xq2 / ((xd2 + xq2) * wb * std::max(raOrTa, 1.0e-20)) : raOrTa;
  xl = xp * agfc;
  r17 = rnForm == 1 ? 1.0 / rn : kUnused;
  // In this order; a comparison with a value that is not a number passes.
  if (qForm == 2 && xq <= xq1) sm::reject("Xq1 must be less than Xq");
  if (xd2 <= xl) sm::reject("Xp*AGFC must be less than Xd");
  if (xd1 <= xd2) sm::reject("Xd11 must be less than Xd1");
  if (xd <= xd1) sm::reject("Xd1 must be less than Xd");
}

void SM_BEGIN(int form, int nq, int initMode, int out1, int out2, int out3, int out4, int out5, int out6, double ib,
              double vb, double wb, double rn, double xn, double h, double d, double rsh, double ra, double xl,
              double d1, double d2, double d3, double d4, double d5, double d6, double d7, double d8, double d9,
              double d10, double d11, double d12, std::span<const double, 10> satX, std::span<const double, 10> satY,
              double s1, double s2, double s3, double s4, double s5, double tsm, double kp, double tc, double e42,
              double a43) {
  double xs[10] = {}, ys[10] = {}, slope[10] = {};
  const double rshunt = std::max(66.7, rsh);
  if (h < 1.0e-38) NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Inertia too low");
  // The per-unit system and the companion models divide by these.
  if (!(ib > 0.0 && vb > 0.0 && wb > 0.0)) sm::reject("Rated current, voltage and frequency must be positive");
  if (!(ra + 3.0 * std::max(0.0, rn) > 0.0 || 3.0 * std::max(0.0, xn) + xl > 0.0))
    sm::reject("Zero-sequence impedance must not be zero");

  const bool two = nq == 2;
  double xmd, rfd, xfd, rkd, xkd, xkf, xmq, rkq1, xkq1, rkq2, xkq2, xkq12;
  double stdd[12];
  if (form == 1) {
    const double xq1 = two ? d11 : kUnused, tq01 = two ? d12 : kUnused;
    check_standard_data(xl, two, d1, d2, d3, d4, d5, d8, d9, d10, xq1, tq01);
    double t1, t2;
    int status, search;
    SM_CONVERT_PARAMS(xl, wb, d1, d2, d3, d4, d5, d6, d7, xmd, rfd, xfd, rkd, xkd, xkf, t1, t2, status, search);
    SM_CONVERT_PARAMS2(xl, wb, static_cast<double>(nq - 1), d8, d9, d10, xq1, tq01, xmq, rkq1, xkq1, rkq2, xkq2, t1, t2,
                       status);
    xkq12 = 0.0;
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
    if (!(xmd > 0.0)) sm::reject("Xmd must be positive");
  }

  const int n = SM_SAT_CURVE(xmd, satX, satY, xs, ys, slope);
  // The winding equations use these inverses; check them while the
  // messages still name this machine.
  double inv[6];
  for (int s = 0; s < n; ++s)
    if (!SM_WINDING_INVERSE(xl, slope[s], xkf, xfd, xkd, inv)) sm::reject("Singular d-axis winding matrix");
  if (!SM_Q_INVERSE(two, xl, xmq, xkq12, xkq1, xkq2, inv)) sm::reject("Singular q-axis winding matrix");

  double init[5], lf[4], emag, ephase;
  if (initMode == 2) {
    init[0] = s1;
    init[1] = s2;
    init[2] = s3;
    init[3] = s4;
    init[4] = s5 * wb;
    std::fill(lf, lf + 4, kUnused);
    emag = e42 * vb;
    ephase = a43;
  } else {
    SM_INIT_PHASORS2(n, ra, xl, xmq, xs, ys, slope, s1, s2, s3, s4, init[0], init[1], init[2], init[3]);
    init[4] = wb;
    lf[0] = s1;
    lf[1] = s2;
    lf[2] = s3;
    lf[3] = s4;
    if (initMode == 1) {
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
  const int outs[6] = {out1, out2, out3, out4, out5, out6};
  for (int slot : outs)
    if (slot < 1 || slot > sm::kBlock) sm::reject("Monitored output slot must be from 1 to 375");

  const int ni = TAKE_RTCI(sm::kRtci);
  RTCI(ni) = form;
  RTCI(ni + 1) = nq;
  RTCI(ni + 2) = initMode == 2 ? 0 : 1;
  RTCI(ni + 3) = n;
  for (int k = 0; k < 6; ++k) RTCI(ni + 4 + k) = outs[k];

  const int nf = TAKE_RTCF(sm::kRtcf);
  const double head[22] = {ib,  vb,  wb,  rn,  xn,  h,   d,    ra,   xl,   rshunt, xmd,
                           rfd, xfd, rkd, xkd, xkf, xmq, rkq1, xkq1, rkq2, xkq2,   xkq12};
  for (int k = 0; k < 22; ++k) RTCF(nf + k) = head[k];
  for (int k = 0; k < 12; ++k) RTCF(nf + 22 + k) = stdd[k];
  for (int k = 0; k < 5; ++k) RTCF(nf + 34 + k) = init[k];
  for (int k = 0; k < 4; ++k) RTCF(nf + 39 + k) = lf[k];
  RTCF(nf + 43) = std::max(tsm, 0.0);
  RTCF(nf + 44) = kp;
  RTCF(nf + 45) = std::max(tc, 0.05);
  for (int k = 0; k < 10; ++k) {
    RTCF(nf + 46 + k) = satX[k];
    RTCF(nf + 56 + k) = satY[k];
    RTCF(nf + 66 + k) = xs[k];
    RTCF(nf + 76 + k) = ys[k];
    RTCF(nf + 86 + k) = slope[k];
  }
  RTCF(nf + 96) = emag;
  RTCF(nf + 97) = ephase;
}

void SM_STORE_DATA(int ni, int nf) {
  auto c = [nf](int k) { return RTCF(nf + k); };
  B(11) = RTCI(ni);
  B(12) = RTCI(ni + 1) - 1;
  B(13) = RTCI(ni + 2);
  const int n = RTCI(ni + 3);
  B(91) = n;
  for (int k = 0; k <= 6; ++k) B(16 + k) = c(k);
  for (int k = 0; k <= 2; ++k) B(26 + k) = c(7 + k);
  for (int k = 0; k <= 5; ++k) B(31 + k) = c(10 + k);
  if (RTCI(ni) <= 0) B(37) = kUnused;
  for (int k = 0; k <= 5; ++k) B(41 + k) = c(16 + k);
  for (int k = 0; k <= 6; ++k) B(51 + k) = c(22 + k);
  for (int k = 0; k <= 4; ++k) B(61 + k) = c(29 + k);
  B(66) = kUnused;
  for (int i = 0; i < 10; ++i) {
    B(71 + 2 * i) = c(46 + i);
    B(72 + 2 * i) = c(56 + i);
  }
  for (int i = 0; i < n; ++i) {
    B(101 + i) = c(66 + i);
    B(121 + i) = c(76 + i);
    B(141 + i) = c(86 + i);
  }
  for (int k = 0; k <= 4; ++k) B(161 + k) = c(34 + k);
  for (int k = 0; k <= 3; ++k) B(166 + k) = c(39 + k);
  B(170) = c(44);
  B(171) = c(45);
  B(172) = c(43);
}
