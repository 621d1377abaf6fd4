#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "snapshot/snapshot.h"
#include "tests/support/console_capture.h"

namespace {

// Until snapshot files exist, a snapshot start or a snapshot write must
// fail loudly rather than run on unrestored arrays or lose the snapshot.
TEST(SnapshotStandIn, ReadAndWriteStopWithTheirOwnReports) {
  std::string out = stop_output(READSNP);
  EXPECT_EQ(out.rfind(" KAVEL: Error while reading snap file:\n", 0), 0u) << out;
  EXPECT_NE(out.find("by READSNP"), std::string::npos) << out;

  NEXT_SNAP_TIME = 0.5;
  SNAP_INTERVAL = 0.1;
  out = stop_output(WRITESNP);
  EXPECT_EQ(out.rfind(" Error occurred while writing snap file\n", 0), 0u) << out;
  EXPECT_NE(out.find("by WRITESNP"), std::string::npos) << out;
  EXPECT_EQ(NEXT_SNAP_TIME, 0.5) << "a failed write leaves the plan alone";

  out = stop_output([] { SNAPFILE(1); });
  EXPECT_NE(out.find("by SNAPFILE"), std::string::npos) << out;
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
