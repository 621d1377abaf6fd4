/*
 * Exercises the per-subsystem matrices in both storage modes, chosen by the global flag
 * USE_SUBSYSDIM. In the global mode each matrix is a slice sized by the node count. In the other
 * mode each subsystem has its own matrix, sized by SSDIM. The flag and the arrays are global
 * state, so a test sets the flag, and the sizes where they count, before SSMAT_ALLOC, and then
 * reads through views fetched by subsystem number.
 */
#include "kernel/network/subsystem_matrices.h"

#include <gtest/gtest.h>

#include <array>

#include "input/alloc_arrays.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Four nodes and two subsystems for every test. The two numbers explain most expected values: 4 by
// 4 slices, and four diagonal entries in a fresh conductance pattern.
class SubsystemMatrices : public ::testing::Test {
 protected:
  void SetUp() override {
    ND.fill(0);
    ND(dim::NODES) = 4;
    ND(dim::SUBSYS) = 2;
    ALLOCDIMS();
    int st = 0;
    SSINDEX_ALLOC(NDA(dim::SUBSYS), st);
    ASSERT_EQ(st, 0);
  }
  // A test may end in either mode, so the release runs once per mode and the flag is left false.
  // The status is ignored, because releasing what was not allocated can report an error.
  void TearDown() override {
    int st = 0;
    USE_SUBSYSDIM = false;
    SSMAT_FREEALL(st);
    USE_SUBSYSDIM = true;
    SSMAT_FREEALL(st);
    USE_SUBSYSDIM = false;
  }
};

template <class T>
int count_true(const MatView<T>& v) {
  // Indices run from 1 to the size inclusive, so a matrix of size 0 counts 0.
  int n = 0;
  for (int j = 1; j <= v.n2; ++j)
    for (int i = 1; i <= v.n1; ++i) n += v(i, j) ? 1 : 0;
  return n;
}

TEST_F(SubsystemMatrices, GlobalModeSlicesOneArrayPerSubsystem) {
  USE_SUBSYSDIM = false;
  int st = -1;
  SSMAT_ALLOC(NDA(dim::SUBSYS), SSDIM, st);
  EXPECT_EQ(st, 0);
  const auto pat = SSMAT_GPAT(2);
  EXPECT_EQ(pat.n1, 4);
  EXPECT_EQ(pat.n2, 4);
  EXPECT_EQ(count_true(pat), 4);
  for (int k = 1; k <= 4; ++k) EXPECT_TRUE(pat(k, k));
  // A true entry is stored as -1, not 1, so code reading the raw value must test for non-zero.
  EXPECT_EQ(pat(1, 1).v, -1);
  EXPECT_EQ(count_true(SSMAT_TRIPAT(1)), 0);

  SSMAT_G(2)(1, 2) = 5.0;
  EXPECT_EQ(SSMAT_G(2)(1, 2), 5.0);
  EXPECT_EQ(SSMAT_G(2)(2, 1), 0.0) << "first index fastest, no transposition";
  EXPECT_EQ(SSMAT_G(1)(1, 2), 0.0) << "only subsystem 2 changed";
  // Rows of a column lie next to each other, and subsystem 2 starts 4 * 4 = 16 elements after
  // subsystem 1 in the same array.
  EXPECT_EQ(&SSMAT_G(2)(2, 1) - &SSMAT_G(2)(1, 1), 1);
  EXPECT_EQ(&SSMAT_G(2)(1, 1) - &SSMAT_G(1)(1, 1), 16);
}

TEST_F(SubsystemMatrices, GlobalModeSecondRunFindsStartValuesAgain) {
  USE_SUBSYSDIM = false;
  int st = -1;
  SSMAT_ALLOC(2, SSDIM, st);
  SSMAT_G(1)(3, 3) = 2.0;
  SSMAT_TRI(2)(4, 1) = 1.0;
  SSMAT_GPAT(1)(1, 2) = true;
  SSMAT_TRIPAT(2)(2, 2) = true;
  // The status only tells that the arrays existed; the contents are still reset, which the checks
  // below rely on.
  SSMAT_ALLOC(2, SSDIM, st);
  EXPECT_NE(st, 0) << "the arrays existed already";
  EXPECT_EQ(SSMAT_G(1)(3, 3), 0.0);
  EXPECT_EQ(SSMAT_TRI(2)(4, 1), 0.0);
  EXPECT_FALSE(SSMAT_GPAT(1)(1, 2));
  EXPECT_TRUE(SSMAT_GPAT(1)(2, 2));
  EXPECT_FALSE(SSMAT_TRIPAT(2)(2, 2));
}

TEST_F(SubsystemMatrices, PerSubsystemModeSizesEachMatrix) {
  USE_SUBSYSDIM = true;
  SSDIM(1) = 3;
  SSDIM(2) = 5;
  int st = -1;
  SSMAT_ALLOC(2, SSDIM, st);
  EXPECT_EQ(st, 0);
  for (auto v : {SSMAT_G(1), SSMAT_TRI(1)}) {
    EXPECT_EQ(v.n1, 3);
    EXPECT_EQ(v.n2, 3);
  }
  EXPECT_EQ(SSMAT_GPAT(2).n1, 5);
  EXPECT_EQ(count_true(SSMAT_GPAT(2)), 5);
  EXPECT_EQ(count_true(SSMAT_TRIPAT(2)), 0);
  // Row 5 lies beyond the four nodes, so it exists only because the size came from SSDIM.
  SSMAT_G(2)(5, 4) = 1.25;
  EXPECT_EQ(SSMAT_G(2)(5, 4), 1.25);

  // A later run with other sizes gets new matrices at their start values.
  SSDIM(1) = 6;
  // Here a repeated allocation reports 0, unlike in the global mode.
  SSMAT_ALLOC(2, SSDIM, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(SSMAT_G(1).n1, 6);
  EXPECT_EQ(SSMAT_G(2)(5, 4), 0.0);
}

// [first, last] of row r and of column c of a pattern's hull.
std::array<int, 4> hull_of(const MatView<ByteLogical>& v, int k) {
  return {v.hull.row_first(k), v.hull.row_last(k), v.hull.col_first(k), v.hull.col_last(k)};
}

// The hull of a pattern spans what was set true in it, from its start
// values on (the conductance pattern's diagonal, nothing in the factor
// pattern), in both modes; setting false or writing the values widens
// nothing, and the start values of a later run start it again.
TEST_F(SubsystemMatrices, PatternHullsFollowTheEntriesSetTrue) {
  for (bool per_subsystem : {false, true}) {
    SCOPED_TRACE(per_subsystem);
    USE_SUBSYSDIM = per_subsystem;
    // Size 4 equals the node count, so the same numbers hold in both modes.
    SSDIM(1) = SSDIM(2) = 4;
    int st = -1;
    SSMAT_ALLOC(2, SSDIM, st);
    const auto gp = SSMAT_GPAT(2);
    const auto tp = SSMAT_TRIPAT(2);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(hull_of(gp, k), (std::array<int, 4>{k, k, k, k}));
      // An empty row or column has first = 5 and last = 0, so a loop from first to last runs no
      // pass.
      EXPECT_EQ(hull_of(tp, k), (std::array<int, 4>{5, 0, 5, 0}));
    }
    gp(1, 4) = true;
    // Copying one entry to another must widen the hull too, not just assigning a literal true.
    gp(3, 1) = gp(1, 4);
    gp(2, 4) = false;
    SSMAT_G(2)(4, 2) = 1.0;
    tp(4, 2) = true;
    // Row 1 now reaches column 4, while column 1 holds rows 1 and 3, hence 1..4 and 1..3.
    EXPECT_EQ(hull_of(gp, 1), (std::array<int, 4>{1, 4, 1, 3}));
    EXPECT_EQ(hull_of(gp, 3), (std::array<int, 4>{1, 3, 3, 3}));
    EXPECT_EQ(hull_of(gp, 4), (std::array<int, 4>{4, 4, 1, 4}));
    EXPECT_EQ(hull_of(gp, 2), (std::array<int, 4>{2, 2, 2, 2}));
    EXPECT_EQ(hull_of(SSMAT_GPAT(1), 1), (std::array<int, 4>{1, 1, 1, 1})) << "only subsystem 2";
    EXPECT_EQ(hull_of(tp, 4), (std::array<int, 4>{2, 2, 5, 0}));
    EXPECT_EQ(hull_of(tp, 2), (std::array<int, 4>{5, 0, 4, 4}));
    EXPECT_TRUE(gp(3, 1));
    EXPECT_FALSE(gp(2, 4));

    SSMAT_ALLOC(2, SSDIM, st);
    EXPECT_EQ(hull_of(SSMAT_GPAT(2), 1), (std::array<int, 4>{1, 1, 1, 1}));
    EXPECT_EQ(hull_of(SSMAT_TRIPAT(2), 4), (std::array<int, 4>{5, 0, 5, 0}));
    EXPECT_FALSE(SSMAT_GPAT(2)(1, 4));
    EXPECT_EQ(SSMAT_TRIREST(2)[3], 0.0);
  }
}

TEST_F(SubsystemMatrices, ZeroSizeGivesEmptyMatrices) {
  USE_SUBSYSDIM = true;
  SSDIM(1) = 0;
  SSDIM(2) = 2;
  int st = -1;
  SSMAT_ALLOC(2, SSDIM, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(SSMAT_G(1).n1, 0);
  EXPECT_EQ(count_true(SSMAT_GPAT(1)), 0);
  EXPECT_EQ(count_true(SSMAT_GPAT(2)), 2);
}

TEST_F(SubsystemMatrices, ReleaseBeforeAllocation) {
  int st = 0;
  USE_SUBSYSDIM = false;
  // With nothing allocated, the global mode reports an error and the per-subsystem mode does not.
  // SSMAT_FREEALL may be repeated and also releases SSDIM.
  SSMAT_FREE(st);
  EXPECT_NE(st, 0);
  USE_SUBSYSDIM = true;
  SSMAT_FREE(st);
  EXPECT_EQ(st, 0);
  SSMAT_FREEALL(st);
  SSMAT_FREEALL(st);
  EXPECT_FALSE(SSDIM.allocated());
}

TEST_F(SubsystemMatrices, ChangeOfModeBetweenRunsLeavesNothingBehind) {
  USE_SUBSYSDIM = false;
  int st = -1;
  SSMAT_ALLOC(2, SSDIM, st);
  USE_SUBSYSDIM = true;
  SSDIM(1) = 2;
  SSDIM(2) = 3;
  // This call must also drop the global arrays; otherwise the last allocation would find them and
  // report a non-zero status.
  SSMAT_ALLOC(2, SSDIM, st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(SSMAT_G(2).n1, 3);
  // Back to the global mode: a fresh allocation, not "already allocated".
  USE_SUBSYSDIM = false;
  SSMAT_ALLOC(2, SSDIM, st);
  EXPECT_EQ(st, 0);
  // The size is 4 again although SSDIM(2) is still 3, since the global mode goes by the node
  // count.
  EXPECT_EQ(SSMAT_G(2).n1, 4);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
