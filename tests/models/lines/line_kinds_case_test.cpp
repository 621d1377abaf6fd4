// A case with two lines of each frequency-dependent kind, read from files
// and stepped in-process: the sizes the pre-scan found equal what the
// set-up used, and the current each line's end records is the current of
// the branch that feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "tests/models/lines/line_files.h"
#include "tests/models/lines/line_steps.h"

namespace {

using line_files::MfdtdFile;
using line_files::PhaseFile;
using line_steps::block;
using line_steps::LineSteps;

// Conductor ends, subsystem 1 (sources) and 2 (loads) alike:
//   1     FRE-DEP "fda", file form: a surge pole, a complex pair of
//         propagation poles, 1 ms
//   2     FRE-DEP "fdb", section form: zeros and poles, 1.5 ms
//   3     FRE-PHASE "pha": an admittance pole, one group of one pole
//   4, 5  FRE-PHASE "phb": two admittance poles in column 2, two groups of
//         one and two poles, 1 ms and 1.25 ms
//   6     MFDTD "mfa": 4 segments, no poles
//   7, 8  MFDTD "mfb": 6 segments, two poles
// Each sending end is fed by its own ideal source (branch k of subsystem 1
// at node k), each receiving end loaded by 400 ohm (branch k of 2).
constexpr int kEnds = 8;

std::string fda() {
  return "FRE-DEP 1 0 0 0\n 0 0 1.0\n 1 400.0 0.0\n -1000.0\n 0.0\n 50.0\n 0.0\n"
         " 2 0.0 0.0\n -1000.0 -1000.0\n 3000.0 -3000.0\n 500.0 500.0\n -200.0 200.0\n 0 1.0 0.0\n";
}
const std::string kFdb =
    "FRE-DEP 1 0 1 2\n 2 2 1.5\n 1 1 400.0\n 3000.0\n 1000.0\n 1 2 1.0\n 5000.0\n 1000.0 8000.0\n 0 0 1.0\n";

PhaseFile pha() {
  PhaseFile f;
  f.yc = {{{{-1500.0, 0.0}, {{1.0e-4, 0.0}}}}};
  f.d = {1.0 / 400.0};
  f.tau = {1.0e-3};
  f.groups = {{{{-2000.0, 0.0}, {{2000.0, 0.0}}}}};
  return f;
}
PhaseFile phb() {
  PhaseFile f;
  f.n = 2;
  f.yc = {{}, {{{-1000.0, 0.0}, {{1.0e-4, 0.0}, {-2.0e-5, 0.0}}}, {{-5000.0, 0.0}, {{2.0e-4, 0.0}, {0.0, 0.0}}}}};
  f.d = {2.5e-3, -2.0e-4, -2.0e-4, 2.5e-3};
  f.tau = {1.0e-3, 1.25e-3};
  f.groups = {{{{-3000.0, 0.0}, {{2400.0, 0.0}, {300.0, 0.0}, {300.0, 0.0}, {2400.0, 0.0}}}},
              {{{-1000.0, 0.0}, std::vector<line_files::Value>(4, {100.0, 0.0})},
               {{-9000.0, 0.0}, std::vector<line_files::Value>(4, {200.0, 0.0})}}};
  return f;
}

// 400 ohm at 2^27 m/s; 1024 m a segment at a step of 2^-17 s.
constexpr double kSpeed = 134217728.0;
MfdtdFile mfa() {
  MfdtdFile f;
  f.v = kSpeed;
  f.len = 4.0 * 1024.0;
  f.r = {1.0e-3};
  f.l = {400.0 / kSpeed};
  f.g = {0.0};
  f.c = {1.0 / (400.0 * kSpeed)};
  return f;
}
MfdtdFile mfb() {
  MfdtdFile f;
  f.n = 2;
  f.v = kSpeed;
  f.len = 6.5 * 1024.0;
  f.r = {2.0e-3, 5.0e-4, 2.0e-3};
  f.l = {400.0 / kSpeed, 80.0 / kSpeed, 400.0 / kSpeed};
  f.g = {0.0, 0.0, 0.0};
  f.c = {1.1 / (400.0 * kSpeed), -0.1 / (400.0 * kSpeed), 1.1 / (400.0 * kSpeed)};
  f.poles = {{{-2.0e4, 0.0}, {{1.0e-2, 0.0}, {2.0e-3, 0.0}, {1.0e-2, 0.0}}},
             {{-3.0e5, 0.0}, {{4.0e-2, 0.0}, {0.0, 0.0}, {4.0e-2, 0.0}}}};
  return f;
}

class LineKindsCase : public LineSteps {
 protected:
  // At a step of 2^-17 s: 131 and 196 whole steps for the FRE-DEP lines,
  // 131 and 163 for the groups.
  static void start_case() {
    ScratchDir::write("fda.tlo", fda());
    ScratchDir::write("pha.clo", pha().text());
    ScratchDir::write("phb.clo", phb().text());
    ScratchDir::write("mfa.mfd", mfa().text());
    ScratchDir::write("mfb.mfd", mfb().text());
    std::ostringstream send, recv;
    send << "BRANCHES:\n";
    recv << "BRANCHES:\n";
    for (int k = 1; k <= kEnds; ++k) {
      send << " 0 " << k << " E " << 10.0 * k << "\n";
      recv << " " << k << " 0 R 400.0\n";
    }
    send << "ENDPAGE\n";
    recv << "GLOBAL_TLINES:\n"
         << block("fda.tlo", 1, 1, 1) << kFdb << block("pha.clo", 1, 3, 3) << block("phb.clo", 2, 4, 4)
         << block("mfa.mfd", 1, 6, 6) << block("mfb.mfd", 2, 7, 7) << "ENDPAGE\n";
    start(kEnds, kEnds, kEnds, send.str(), recv.str(), "7.62939453125e-06");
  }
};

TEST_F(LineKindsCase, PreScannedSizesAreWhatTheSetUpUses) {
  start_case();
  ASSERT_EQ(NTLINE, 2);
  ASSERT_EQ(NTLINE_PH, 2);
  ASSERT_EQ(NTLINE_MFDTD, 2);
  EXPECT_EQ(ND(dim::TLINES_TOTAL), NTLINE_TOTAL);

  // FRE-DEP: modes, buffer words, transformation terms and poles.
  EXPECT_EQ(ND(dim::TLINES), NTLINE);
  EXPECT_EQ(ND(dim::NUMMODES), NTL_MODES);
  EXPECT_EQ(ND(dim::TRAVWAVES), NTL_TRAV);
  EXPECT_EQ(NTL_TRAV, 131 + 196);
  EXPECT_EQ(ND(dim::TRANSFORMS), NTL_TRANS);
  EXPECT_EQ(ND(dim::SURGEPOLES), NTL_SURGEPOLES);
  EXPECT_EQ(ND(dim::ATTPOLES), NTL_ATTPOLES);
  int most = 0;
  for (int m = 1; m <= NTL_MODES; ++m) most = std::max({most, TL_NSPOLE(m), TL_NAPOLE(m)});
  EXPECT_EQ(ND(dim::MAXPOLES), most);
  EXPECT_EQ(most, 2);

  // FRE-PHASE: the packed stores, buffer words, states and poles.
  EXPECT_EQ(ND(dim::TLINES_PH), NTLINE_PH);
  EXPECT_EQ(ND(dim::NUMMODES_PH), NTLPH_MODES);
  EXPECT_EQ(ND(dim::YCSERC_PH), NTLPH_YCSERC);
  EXPECT_EQ(ND(dim::HSERC_PH), NTLPH_HSERC);
  EXPECT_EQ(ND(dim::PROP_PH), NTLPH_PROP);
  int words = 0, states = 0, poles = 0, conductors = 0;
  for (int l = 1; l <= NTLINE_PH; ++l) {
    const int n = TLPH_NCOND(l);
    conductors = std::max(conductors, n);
    words += n * (TLPH_MAXDELAY(l) + 1);
    for (int g = 1; g <= TLPH_NG(l); ++g) {
      states += TLPH_GNP(g, l) * n;
      poles = std::max(poles, TLPH_GNP(g, l));
    }
    for (int t = 1; t <= n; ++t) poles = std::max(poles, TLPH_YCNP(t, l));
  }
  EXPECT_EQ(ND(dim::TRAVWAVES_PH), words);
  EXPECT_EQ(words, 1 * 132 + 2 * 164);
  EXPECT_EQ(ND(dim::XHK_PH), states);
  EXPECT_EQ(ND(dim::MAXPOLES_PH), poles);
  EXPECT_EQ(ND(dim::MAXMODES_PH), conductors);

  // MFDTD: conductors, poles and spatial points.
  EXPECT_EQ(ND(dim::TLINES_MFDTD), NTLINE_MFDTD);
  EXPECT_EQ(ND(dim::NUMMODES_MFDTD), NTLMF_MODES);
  EXPECT_EQ(ND(dim::MAXMODES_MFDTD), std::max(TLMF_NCOND(1), TLMF_NCOND(2)));
  EXPECT_EQ(ND(dim::MAXPOLES_MFDTD), std::max(TLMF_NPOLE(1), TLMF_NPOLE(2)));
  EXPECT_EQ(ND(dim::MAXINC_MFDTD), std::max(TLMF_NSEG(1), TLMF_NSEG(2)) + 1);
}

// At every step the current each line records entering its sending end is
// its source's branch current, and the current entering its receiving end
// minus its load's.
TEST_F(LineKindsCase, EndCurrentsAreTheBranchCurrentsAtTheEnds) {
  start_case();
  ASSERT_EQ(TLMF_NSEG(1), 4);
  ASSERT_EQ(TLMF_NSEG(2), 6);
  double peak = 0.0;
  for (int step = 0; step < 600; ++step) {
    drive_step();
    for (int row = 1; row <= NTLINE_TOTAL; ++row) {
      const LineEnds e = TLINE_ENDS(row);
      for (int i = 1; i <= e.ncond; ++i) {
        const int k1 = (*e.node1)(e.first + i), k2 = (*e.node2)(e.first + i);
        ASSERT_NEAR(TL_VEND(i, 1, row), CBR(k1, 1), 1e-12) << "line " << row << " end 1, step " << step;
        ASSERT_NEAR(TL_VEND(i, 2, row), -CBR(k2, 2), 1e-12) << "line " << row << " end 2, step " << step;
        peak = std::max(peak, std::fabs(CBR(k2, 2)));
      }
    }
  }
  EXPECT_GT(peak, 0.01) << "every load sees its source";
}

}  // namespace
