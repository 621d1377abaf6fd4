// A case with two lines of each frequency-dependent kind, read from files
// and stepped in-process: the sizes the pre-scan found equal what the
// set-up used, and the current each line's end records is the current of
// the branch that feeds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "tests/models/lines/line_kinds_case.h"
#include "tests/models/lines/line_steps.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using line_kinds::kEnds;
using line_steps::LineSteps;

class LineKindsCase : public LineSteps {
 protected:
  static void start_case() {
    line_kinds::write_line_files();
    start(kEnds, kEnds, kEnds, line_kinds::send_page(), line_kinds::recv_page(), line_kinds::kTimeStep);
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

}  // namespace KAVEL_TEST_FILE
}  // namespace
