// A run resumed from a snapshot goes on as the uninterrupted run: the
// R-L-C case run from its data to the end with a snapshot on the way, then
// started again from that snapshot, its page file gone, for the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_checks.h"
#include "kernel/run/engine_main.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/snapshot/snapshot_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

void release() {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
}

using snapshot_fixture::console_run;

TEST(SnapshotResume, RestartedRunEqualsTheUninterruptedOne) {
  ScratchDir dir;
  rlc::copy_case();
  release();
  RESET_POINTER_CHECKS();
  reset_standin_case();
  // The output walk goes over the case's one page as the compiled case
  // does, so that the map pointers end every step where a snapshot
  // restores them.
  standin_case().dsout = [] {
    NNODE += 4;
    NSUBS += 1;
    NTXFR += 1;
    PGB(1) = VNODE(rlc::kCapNode, 1);
    PGB(2) = CBR(rlc::kLoopBranch, 1);
  };
  LINKED = false;
  IUNIT = 49;

  // From data to 10 ms, one snapshot at step 80 (4 ms), an output sample.
  const std::string a = console_run("0\n1\n0.004\nsnap\nrlc.map\n1\n1\nrlcA\n0\n");
  ASSERT_NE(a.find("Snapshot: Time:  0.40000000E-02  File: snap.snp"), std::string::npos) << a;
  std::remove("rlc.dat");
  // From the snapshot for the remaining 6 ms, as a new process would: the
  // pointer checks record the restored pointers afresh.
  RESET_POINTER_CHECKS();
  IUNIT = 49;
  const std::string b = console_run("1\n0\n0\n1\n1\nrlcB\n0\nsnap.snp\n0.006\n");
  EXPECT_NE(b.find("Reading data for snap file: snap.snp"), std::string::npos) << b;

  const rlc::ValueFile ra = rlc::read_values("rlcA_01.out"), rb = rlc::read_values("rlcB_01.out");
  ASSERT_TRUE(ra.found && rb.found) << b;
  double peak = 0.0;
  for (const auto& row : ra.rows)
    for (std::size_t c = 1; c < row.size(); ++c) peak = std::max(peak, std::fabs(row[c]));
  ASSERT_GT(rb.rows.size(), 10u) << b;
  int compared = 0;
  for (const auto& row : rb.rows) {
    const auto same = std::find_if(ra.rows.begin(), ra.rows.end(),
                                   [&](const std::vector<double>& r) { return std::fabs(r[0] - row[0]) < 1e-9; });
    ASSERT_NE(same, ra.rows.end()) << "time " << row[0];
    ASSERT_EQ(same->size(), row.size());
    EXPECT_GT(row[0], 0.004 - 1e-12);
    for (std::size_t c = 1; c < row.size(); ++c) EXPECT_NEAR(row[c], (*same)[c], 1e-12 * peak) << "time " << row[0];
    ++compared;
  }
  EXPECT_EQ(compared, 60) << "every sample after the snapshot";
  EXPECT_NEAR(rb.rows.front()[0], 0.0041, 1e-12);
  EXPECT_NEAR(rb.rows.back()[0], 0.01, 1e-12);

  // Two runs from the same snapshot: each starts again from it, and the
  // second writes what the single run wrote.
  RESET_POINTER_CHECKS();
  IUNIT = 49;
  const std::string c = console_run("1\n0\n0\n2\n1\nrlcC\n0\nsnap.snp\n0.006\n");
  EXPECT_EQ(c.find("ERROR"), std::string::npos) << c;
  const rlc::ValueFile first = rlc::read_values("rlcC_r00001_01.out"), last = rlc::read_values("rlcC_01.out");
  ASSERT_TRUE(first.found && last.found) << c;
  // The first run writes the channel the map file lists for it, the loop
  // current.
  ASSERT_EQ(first.rows.size(), rb.rows.size());
  for (std::size_t r = 0; r < rb.rows.size(); ++r)
    EXPECT_EQ(first.rows[r], (std::vector<double>{rb.rows[r][0], rb.rows[r][2]})) << r;
  EXPECT_EQ(last.rows, rb.rows);
  reset_standin_case();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
