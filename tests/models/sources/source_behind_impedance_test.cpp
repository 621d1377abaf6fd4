// Source behind impedance: the four constants of every arrangement, AC and
// DC, against the internal source computed from the terminal phasor and
// the delivered power with complex arithmetic (numpy, committed table);
// the per-unit front; the warning and the checks.
#include "models/sources/source_behind_impedance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// The constants written by one set-up call at time zero.
struct Written {
  double k[4] = {};
  std::vector<NonstdMessage> messages;
};

Written set_up(const std::function<void()>& call) {
  ModelBench b({.nodes = 1, .branches = 1});
  b.solve = false;
  b.setup = [&] {
    SETCOMPID(2, 41);
    call();
  };
  b.setup_advance = {.rtcf = 4};
  b.start(0);
  Written w;
  for (int j = 0; j < 4; ++j) w.k[j] = RTCF(1 + j);
  w.messages = b.nonstd();
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  return w;
}

TEST(AcsrcSetup, ConstantsMatchTheTerminalPhasorReference) {
  const auto rows = reference_rows("models/sources/source_behind_impedance.txt");
  ASSERT_EQ(rows.size(), 18u);
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "ac " << r[0] << " zflag " << r[1] << " ztype " << r[2] << " v " << r[3]);
    const Written w = set_up(
        [&] { ACSRC_SETUP(int(r[0]), int(r[1]), int(r[2]), r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11]); });
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(w.k[j], r[12 + j], 1e-12 * std::fmax(1.0, std::abs(r[12 + j]))) << j;
    // Only an AC source of negative magnitude is warned about.
    EXPECT_EQ(w.messages.size(), r[0] == 1.0 && r[3] < 0.0 ? 1u : 0u);
  }
}

TEST(AcsrcSetup, HandValues) {
  // No impedance: sqrt(2) V at the given phase.
  Written w = set_up([] { ACSRC_SETUP(1, 0, 1, 100.0, 50.0, 30.0, 0.0, 0.0, 0.0, 0.0, 0.0, 9.0); });
  EXPECT_NEAR(w.k[0], 141.4213562373095, 1e-12);
  EXPECT_EQ(w.k[1], 6.283185307179586 * 50.0);
  EXPECT_EQ(w.k[2], 30.0 * 0.017453292519943);
  EXPECT_EQ(w.k[3], 9.0);
  // 1000 MW through 1 ohm at 100 kV: a 10 kV drop in phase.
  w = set_up([] { ACSRC_SETUP(1, 1, 1, 100.0, 60.0, 0.0, 1.0, 0.0, 0.0, 1000.0, 0.0, 0.0); });
  EXPECT_NEAR(w.k[0], 110.0 * std::sqrt(2.0), 1e-12);
  EXPECT_EQ(w.k[2], 0.0);
  // DC ignores an inductance; a type-5 capacitor of 0 uF is no impedance.
  w = set_up([] { ACSRC_SETUP(0, 1, 4, 12.0, 60.0, 0.0, 0.0, 0.5, 0.0, 30.0, 0.0, 0.0); });
  EXPECT_EQ(w.k[0], 12.0);
  w = set_up([] { ACSRC_SETUP(1, 1, 5, 12.0, 60.0, 0.0, 0.0, 0.0, 0.0, 30.0, 20.0, 0.0); });
  EXPECT_NEAR(w.k[0], 12.0 * std::sqrt(2.0), 1e-12);
}

// Three-phase per-unit data: one phase of 1.05 pu of 115 kV delivering
// 0.8 + j0.3 pu of 100 MVA, the same as its per-phase values given directly.
TEST(AcsrcSetup, PerUnitFrontGivesThePerPhaseSource) {
  const Written pu = set_up([] { ACSRC_SETUP_PU(3, 115.0, 60.0, 12.0, 1.2, 0.08, 150.0, 0.8, 0.3, 1.05, 100.0, 4.0); });
  const Written ph = set_up(
      [] { ACSRC_SETUP(1, 1, 3, 115.0 * 1.05 / std::sqrt(3.0), 60.0, 12.0, 1.2, 0.08, 150.0, 80.0 / 3.0, 10.0, 4.0); });
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(pu.k[j], ph.k[j], 1e-12 * std::fmax(1.0, std::abs(ph.k[j])));
}

TEST(AcsrcSetup, WarningAndChecks) {
  const Written w = set_up([] { ACSRC_SETUP(1, 0, 1, -5.0, 60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0); });
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].text(), "Negative manitude specified for an AC source");
  EXPECT_EQ(w.messages[0].module, 2);
  EXPECT_EQ(w.messages[0].id, 41);
  EXPECT_EQ(w.k[0], -5.0 * 1.414213562373095);

  struct Case {
    const char* text;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"Frequency cannot be zero.", [] { ACSRC_SETUP(1, 1, 4, 10.0, 0.0, 0.0, 0.0, 0.1, 0.0, 1.0, 0.0, 0.0); }},
      {"Frequency cannot be zero.", [] { ACSRC_SETUP(1, 1, 1, 10.0, -60.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0); }},
      {"Terminal voltage cannot be zero.", [] { ACSRC_SETUP(1, 1, 1, 0.0, 60.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0); }},
      {"Terminal voltage cannot be zero.", [] { ACSRC_SETUP(0, 1, 1, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0); }},
  };
  for (const Case& k : cases) {
    ModelBench b({.nodes = 1, .branches = 1});
    b.solve = false;
    b.setup = [&] {
      SETCOMPID(2, 41);
      k.call();
    };
    b.run(0);
    EXPECT_TRUE(stopped_with_message(b, "ACSRC_SETUP", k.text, 2, 41));
  }
  // Without an impedance nothing is divided: a DC source of 0 kV and an AC
  // source of no frequency are accepted.
  EXPECT_EQ(set_up([] { ACSRC_SETUP(0, 0, 1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0); }).k[0], 0.0);
  EXPECT_EQ(set_up([] { ACSRC_SETUP(1, 0, 1, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0); }).k[1], 0.0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
