#include "kernel/base/array.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/base/fixed_text.h"

namespace { namespace KAVEL_TEST_FILE {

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

// Small arrays come from the heap, large ones are mapped from the system;
// both start at zero, and so after a fill with zero, also once written and
// released and taken again (the heap or the system hands back memory that
// was written); a fill with another value, -0.0 included, writes it.
template <class T>
void check_zero_start_and_fill(int n, T one) {
  SCOPED_TRACE(n);
  Array<T, 2> a;
  ASSERT_TRUE(a.allocate({n, 3}));
  auto all_equal = [&](T v) {
    for (std::size_t k = 0; k < a.size(); ++k)
      if (std::memcmp(&a.data()[k], &v, sizeof(T)) != 0) return false;
    return true;
  };
  EXPECT_TRUE(all_equal(T{}));
  a.fill(one);
  EXPECT_TRUE(all_equal(one));
  a.fill(T{});
  EXPECT_TRUE(all_equal(T{}));
  a(n, 3) = one;
  a.release();
  ASSERT_TRUE(a.allocate({n, 3}));
  EXPECT_TRUE(all_equal(T{}));
}

TEST(Array, StartsAtZeroAndFillsOnTheHeapAndMapped) {
  for (int n : {1, 1000, 400000}) {
    check_zero_start_and_fill<double>(n, 2.5);
    check_zero_start_and_fill<double>(n, -0.0);
    check_zero_start_and_fill<int>(n, -1);
    check_zero_start_and_fill<ByteLogical>(n, ByteLogical(true));
    check_zero_start_and_fill<Logical>(n, Logical(true));
    check_zero_start_and_fill<Complex>(n, Complex(0.0, 1.0));
  }
  // Texts start blank, as their type makes them.
  Array<Text12, 1> t;
  ASSERT_TRUE(t.allocate({3}));
  EXPECT_EQ(t(3).view(), "            ");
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

}  // namespace KAVEL_TEST_FILE
}  // namespace
