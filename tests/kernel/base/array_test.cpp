#include "kernel/base/array.h"

#include <gtest/gtest.h>

#include "kernel/base/fixed_text.h"

namespace {

TEST(Array, OneBasedFirstIndexFastest) {
  Array<int, 3> a;
  ASSERT_TRUE(a.allocate({2, 3, 4}));
  EXPECT_EQ(a.size(), 24u);
  a(1, 1, 1) = 1;
  a(2, 1, 1) = 2;
  a(1, 2, 1) = 3;
  a(1, 1, 2) = 4;
  a(2, 3, 4) = 5;
  EXPECT_EQ(a.data()[0], 1);
  EXPECT_EQ(a.data()[1], 2);
  EXPECT_EQ(a.data()[2], 3);
  EXPECT_EQ(a.data()[6], 4);
  EXPECT_EQ(a.data()[23], 5);
}

TEST(Array, ReleaseAndNonPositiveExtents) {
  Array<double, 2> a;
  EXPECT_FALSE(a.allocated());
  ASSERT_TRUE(a.allocate({0, 5}));
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(a.size(), 0u);
  a.release();
  a.release();
  EXPECT_FALSE(a.allocated());
  // A byte count beyond 32 bits is refused, not attempted.
  EXPECT_FALSE(a.allocate({100000, 100000}));
  EXPECT_FALSE(a.allocated());
}

TEST(Array, LogicalsUseMinusOneForTrueAndTestTheLowestBit) {
  Logical t = true, f = false;
  EXPECT_EQ(t.v, -1);
  EXPECT_EQ(f.v, 0);
  EXPECT_TRUE(Logical::raw(1));
  EXPECT_FALSE(Logical::raw(2));
  EXPECT_EQ(ByteLogical(true).v, -1);
}

#ifdef KAVEL_CHECK_BOUNDS
TEST(ArrayDeathTest, OutOfBoundsIsCaught) {
  Array<double, 2> a;
  ASSERT_TRUE(a.allocate({3, 2}));
  EXPECT_DEATH(a(4, 1) = 1.0, "array bounds");
  EXPECT_DEATH(a(1, 0) = 1.0, "array bounds");
}
#endif

TEST(FixedText, BlankPaddedComparison) {
  Text12 name("DSMDYN");
  EXPECT_EQ(name.view(), "DSMDYN      ");
  EXPECT_TRUE(name == "DSMDYN");
  EXPECT_TRUE(name == "DSMDYN   ");
  EXPECT_FALSE(name == "dsmdyn");
  EXPECT_FALSE(name == "DSMDYNX");
  Text12 cut("ABCDEFGHIJKLMNOP");
  EXPECT_EQ(cut.view(), "ABCDEFGHIJKL");
  Text34 other;
  other = name;
  EXPECT_TRUE(other == name);
  EXPECT_EQ(other.len_trim(), 6u);
}

}  // namespace
