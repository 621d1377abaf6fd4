#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "snapshot/snapshot.h"
#include "tests/support/console_capture.h"

namespace {

// Until snapshots can be read back, a snapshot start must fail loudly
// rather than run on unrestored arrays.
TEST(SnapshotStandIn, ReadStopsWithItsOwnReport) {
  const std::string out = stop_output(READSNP);
  EXPECT_EQ(out.rfind(" KAVEL: Error while reading snap file:\n", 0), 0u) << out;
  EXPECT_NE(out.find("by READSNP"), std::string::npos) << out;
}

TEST(SnapshotStandIn, NothingWrittenNothingListed) {
  NSNAP = NSNAP_MAN = 0;
  testing::internal::CaptureStdout();
  SNAPFILE(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(SNAPFILE_NAME, "snap.snp");
  EXPECT_EQ(RTSNAPFILE_NAME, "runtime.snp");
  EXPECT_FALSE(SNAP_NOW);
}

}  // namespace
