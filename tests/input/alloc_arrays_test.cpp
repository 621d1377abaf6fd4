/*
 * Checks how sizes requested in ND become allocated sizes in NDA, and how the arrays built from
 * NDA are shaped, cleared, released and resized. ND, NDA and the arrays are globals that outlive a
 * test, so a test here first fills ND through request, then calls ALLOCDIMS alone or ALLOC_ALL,
 * and the fixture releases the arrays afterwards. The probe tables take their sizes as arguments
 * of ALLOCGRP18 instead and are tested without the fixture.
 */
#include "input/alloc_arrays.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/link/probe_tables.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/console_capture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Zeroes the whole table first, so a dimension that is not listed asks for nothing and no request
// of an earlier test remains.
void request(std::initializer_list<std::pair<int, int>> dims) {
  ND.fill(0);
  for (auto [k, v] : dims) ND(k) = v;
}

class AllocArrays : public ::testing::Test {
 protected:
  // ALLOC_ALL keeps arrays that already exist, so without this release the next test would see the
  // shapes and values of this one.
  void TearDown() override { DEALLOCALL(); }
};

TEST_F(AllocArrays, ZeroRequestsGiveOneExceptUmecAndChannels) {
  request({});
  // The marker -7 is no size the rules can give: an entry that still holds it was not written by
  // ALLOCDIMS.
  NDA.fill(-7);
  ALLOCDIMS();
  for (int k = 1; k <= 70; ++k) {
    if (k == 50 || (k >= 65 && k <= 68)) {
      EXPECT_EQ(NDA(k), -7) << "probe dimension " << k << " belongs to the probe group";
    } else if (k == dim::UMEC || k == dim::PGBS) {
      EXPECT_EQ(NDA(k), 10) << k;
    } else {
      EXPECT_EQ(NDA(k), 1) << k;
    }
  }
}

TEST_F(AllocArrays, RequestedToAllocatedRules) {
  struct Case {
    int k, requested, allocated;
  };
  // Channels with no multiple of ten above are held at the limit, so that
  // their allocation fails instead of wrapping round.
  const int top = std::numeric_limits<int>::max();
  // Channels go to the next multiple of ten strictly above the request, so 9 gives 10 but 10 gives
  // 20. UMEC is raised to at least 10 and otherwise kept, and the other dimensions to at least 1,
  // which also covers -4. For top - 5 = 2147483642 the next multiple would be 2147483650, past the
  // largest int, so top itself is expected.
  const Case cases[] = {
      {dim::PGBS, 0, 10},   {dim::PGBS, 1, 10},  {dim::PGBS, 9, 10},       {dim::PGBS, 10, 20},
      {dim::PGBS, 19, 20},  {dim::PGBS, 70, 80}, {dim::UMEC, 5, 10},       {dim::UMEC, 12, 12},
      {dim::NODES, 37, 37}, {dim::NODES, -4, 1}, {dim::STORF, 2000, 2000}, {dim::PGBS, top - 5, top},
  };
  for (const Case& c : cases) {
    request({{c.k, c.requested}});
    ALLOCDIMS();
    EXPECT_EQ(NDA(c.k), c.allocated) << "dimension " << c.k << " requested " << c.requested;
  }
}

TEST_F(AllocArrays, ArraysTakeTheirShapesFromTheAllocatedDimensions) {
  request({{dim::NODES, 6},
           {dim::SUBSYS, 3},
           {dim::BRANCHES, 9},
           {dim::PGBS, 12},
           {dim::WINDINGS, 4},
           {dim::TRAFOS, 2},
           {dim::SPARSITY, 30},
           {dim::MAXMODES_MFDTD, 2},
           {dim::MAXPOLES_MFDTD, 3}});
  // Starts away from 0, so the check below passes only if ALLOC_ALL itself reports success.
  int status = -1;
  ALLOC_ALL(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(GEQ.extent(1), 9);
  EXPECT_EQ(GEQ.extent(2), 3);
  EXPECT_EQ(VNODE.extent(1), 6);
  EXPECT_EQ(LCOL.extent(1), 30);
  // The 12 channels requested are rounded up to 20, and values and names share that length.
  EXPECT_EQ(PGB.size(), 20u);
  EXPECT_EQ(PGBNAME.size(), 20u);
  EXPECT_EQ(XFMR_GMAT.extent(1), 4);
  EXPECT_EQ(XFMR_GMAT.extent(3), 2);
  EXPECT_EQ(XFMR_PUMAT.extent(1), 8);
  EXPECT_EQ(XFMR_SATV.extent(1), 23);
  EXPECT_EQ(IDLPAIR.extent(2), 2);
  EXPECT_EQ(Ai.size(), 2u * 2u * 3u * 1u);
  EXPECT_EQ(TXFR.extent(2), 4);
  // STORF was not requested, so it gets the minimum of one element rather than none.
  EXPECT_EQ(STORF.size(), 1u);
}

TEST_F(AllocArrays, ClearGivesRunStartValuesAndLeavesTheRest) {
  request({{dim::NODES, 3}, {dim::SUBSYS, 2}, {dim::BRANCHES, 4}, {dim::PGBS, 5}, {dim::STORF, 8}});
  int status = -1;
  ALLOC_ALL(status);
  ASSERT_EQ(status, 0);

  // What a first run leaves behind.
  VNODE(2, 2) = 4.5;
  CBR(3, 2) = 7.0;
  GEQ(1, 1) = 0.25;
  // The values set here differ from the run-start ones, true for these two flags, so that a clear
  // which skips an array shows.
  INTERP(2) = false;
  EXTRAP(1) = false;
  CHATLEVEL(2) = 0.5;
  GSHORT(1) = 3.0;
  NBUS(2) = 3;
  STORF(8) = 1.5;
  STORL(1) = true;
  CX(1) = 2.0;
  PGBNAME(3) = "Ia breaker 1";
  MPGBS(1) = 7;
  NMPGB = 4;
  PRINT_DIMENSIONS = PRINT_PARAMETERS = ECHO_DATA = true;
  // A transformer entry: its matrices, nodes and count.
  XFMR_GMAT(1, 1, 1) = XFMR_HMAT(1, 1, 1) = XFMR_WORK2(1, 1) = XFMR_UMECREC(28) = 2.5;
  XFMR_NODE1(1, 1) = XFMR_NWDG(1) = XFMR_SS(1) = 3;

  CLEARARRAYS();

  for (double x : {XFMR_GMAT(1, 1, 1), XFMR_HMAT(1, 1, 1), XFMR_WORK2(1, 1), XFMR_UMECREC(28)}) EXPECT_EQ(x, 0.0);
  for (int n : {XFMR_NODE1(1, 1), XFMR_NWDG(1), XFMR_SS(1)}) EXPECT_EQ(n, 0);

  EXPECT_EQ(VNODE(2, 2), 0.0);
  EXPECT_TRUE(INTERP(2));
  EXPECT_TRUE(EXTRAP(1));
  // Both subsystems are checked, although the test changed only one entry of CHATLEVEL and of
  // GSHORT: the start values have to reach the whole array.
  for (int s = 1; s <= 2; ++s) {
    EXPECT_TRUE(REMCHAT(s));
    EXPECT_TRUE(DETCHAT(s));
    EXPECT_EQ(CHATLEVEL(s), 0.001);
    EXPECT_EQ(GSHORT(s), 1.0e8);
  }
  EXPECT_EQ(NBUS(2), 0);
  EXPECT_EQ(STORF(8), 0.0);
  EXPECT_FALSE(STORL(1));
  // Looks at the stored value behind the logical, which has to be exactly 0 and not merely read as
  // false.
  EXPECT_EQ(STORL(1).v, 0);
  EXPECT_EQ(CX(1), 0.0);
  EXPECT_EQ(NMPGB, 0);
  EXPECT_FALSE(PRINT_DIMENSIONS || PRINT_PARAMETERS || ECHO_DATA);
  for (std::size_t i = 1; i <= PGBNAME.size(); ++i) {
    EXPECT_EQ(PGBNAME(i).view().substr(0, 3), "PGB");
    // The prefix alone would also accept a longer name such as "PGB 1"; the trimmed length of 3
    // rules that out.
    EXPECT_EQ(PGBNAME(i).len_trim(), 3u);
  }
  // No run-start value: the previous run's values stay until the readers write.
  EXPECT_EQ(CBR(3, 2), 7.0);
  EXPECT_EQ(GEQ(1, 1), 0.25);
  EXPECT_EQ(MPGBS(1), 7);
}

TEST_F(AllocArrays, AllocatingTwiceKeepsArraysAndReleasingTwiceIsHarmless) {
  request({{dim::NODES, 3}});
  int status = -1;
  ALLOC_ALL(status);
  ASSERT_EQ(status, 0);
  // A marker value: it survives the second ALLOC_ALL only if that call neither reallocates nor
  // clears.
  VNODE(3, 1) = 9.0;
  ALLOC_ALL(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VNODE(3, 1), 9.0);

  DEALLOCALL();
  EXPECT_FALSE(VNODE.allocated());
  EXPECT_FALSE(TL_TMAT.allocated());
  EXPECT_FALSE(RTCC.allocated());
  EXPECT_FALSE(PGBNAME.allocated());
  DEALLOCALL();
  CLEARARRAYS();  // nothing to clear, nothing fails
  EXPECT_FALSE(STORF.allocated());
}

TEST_F(AllocArrays, ReleaseBeforeAnyAllocationIsHarmless) {
  DEALLOCALL();
  EXPECT_FALSE(GEQ.allocated());
}

TEST_F(AllocArrays, ReallocPgbGivesTheNewLength) {
  request({{dim::PGBS, 15}});
  int status = -1;
  ALLOC_ALL(status);
  // The new length is taken as given, 33 and not 40, and only PGB changes: the names keep the 20
  // that the request for 15 was rounded to.
  REALLOCPGB(33);
  EXPECT_EQ(PGB.size(), 33u);
  EXPECT_EQ(PGBNAME.size(), 20u);
  // Length zero leaves an allocated array with no elements, which differs from a released one.
  REALLOCPGB(0);
  EXPECT_TRUE(PGB.allocated());
  EXPECT_EQ(PGB.size(), 0u);
}

TEST_F(AllocArrays, ChannelsBeyondMemoryEndTheRunThroughTheFatalStop) {
  request({{dim::PGBS, 15}});
  int status = -1;
  ALLOC_ALL(status);
  // A length of the largest int makes the allocation fail, and the failure has to come out as a
  // fatal stop naming the routine.
  const std::string out = stop_output([] { REALLOCPGB(std::numeric_limits<int>::max()); });
  EXPECT_NE(out.find(" Out of memory: cannot allocate the output channels\n"), std::string::npos) << out;
  EXPECT_NE(out.find(stopped_by("REALLOCPGB")), std::string::npos) << out;
}

// The probe tables must not exist yet when this test starts, since ALLOCGRP18 does nothing once
// they do.
TEST(ProbeGroup, ZeroSizesGiveExtentOneAndKeepTheRequests) {
  EXPECT_FALSE(PROBE_VAL.allocated()) << "without probe sizes the tables do not exist";
  // A size of 0 stays 0 in ND but counts as 1 in NDA and in the extents. The third size is 0 here,
  // so PROBE_LIST1 has 4 * 3 * 1 elements, while the sizes 2 and 5 enter PROBE_LIST2 and
  // PROBE_LIST3 unchanged.
  ALLOCGRP18(0, 4, 0, 2, 5);
  EXPECT_EQ(ND(50), 0);
  EXPECT_EQ(NDA(50), 1);
  EXPECT_EQ(ND(65), 4);
  EXPECT_EQ(NDA(66), 1);
  EXPECT_EQ(NPROBE_BR, 4);
  EXPECT_EQ(NPROBE_LIST3, 5);
  EXPECT_EQ(PROBE_VAL.size(), 1u);
  EXPECT_EQ(PROBE_KIND.extent(2), 2);
  EXPECT_EQ(PROBE_LIST1.size(), 4u * 3u * 1u);
  EXPECT_EQ(PROBE_LIST2.size(), 4u * 3u * 2u * 2u);
  EXPECT_EQ(PROBE_LIST3.size(), 4u * 3u * 5u * 2u);
  // A second set of sizes leaves the tables in use alone.
  ALLOCGRP18(7, 7, 7, 7, 7);
  EXPECT_EQ(PROBE_VAL.size(), 1u);
  EXPECT_EQ(NPROBE_BR, 4);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
