// The reader of the figures the documents quote: a figure is found by its
// sentence wherever the text's lines break, read to the digits written,
// and a sentence that stands twice reads nothing.
#include "tests/support/doc_figures.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace { namespace KAVEL_TEST_FILE {

const char* const kFile = "tests/fixtures/docs/figures.md";

TEST(DocFigures, ReadsEachFigureToTheDigitsWritten) {
  // Writing 0.45 out makes it part of the sentence to match; only the three {} become entries of
  // row.
  const auto row = doc_figures(kFile, "`S2W` within {} % at 0.45 s (measured {} % and {} %)");
  // A fatal check, because the lines below index row and a short result would be read past its
  // end.
  ASSERT_EQ(row.size(), 3U);
  EXPECT_EQ(row[0].value, 1.0);
  // The tolerance is half a unit of the last digit written: 0.34 takes 0.335 to 0.345, so 0.3449
  // passes and 0.3451 does not.
  EXPECT_TRUE(quotes(row[1], 0.3449));
  EXPECT_TRUE(quotes(row[1], 0.335));
  EXPECT_FALSE(quotes(row[1], 0.3451));
  EXPECT_FALSE(quotes(row[1], 0.44));
  EXPECT_TRUE(quotes(row[2], -4.26));
  // The sign counts: the figure is -4.3.
  EXPECT_FALSE(quotes(row[2], 4.3));

  const auto text = doc_figures(kFile, "factorised {} times in {} steps; the error was {} at 10 us and {} at 50 us");
  ASSERT_EQ(text.size(), 4U);
  EXPECT_TRUE(quotes(text[0], 5241.4));
  EXPECT_FALSE(quotes(text[0], 5242));
  EXPECT_EQ(text[1].value, 20000.0);
  EXPECT_TRUE(quotes(text[2], 1.54e-9));
  EXPECT_FALSE(quotes(text[2], 1.56e-9));
  EXPECT_TRUE(quotes(text[3], 3.8e-8));
  EXPECT_FALSE(quotes(text[3], 3.9e-8));
}

TEST(DocFigures, TheFiguresATestHoldsAreTheTextsToRounding) {
  const auto row = doc_figures(kFile, "`S2W` within {} % at {} s (measured {} % and {} %)");
  ASSERT_EQ(row.size(), 4U);
  // The second argument is the index of the first figure compared; the values then run on from
  // there.
  EXPECT_TRUE(holds(row, 0, {0.01 * 100.0, 0.45}));
  EXPECT_TRUE(holds(row, 1, {0.45, 0.34}));
  EXPECT_FALSE(holds(row, 0, {1.0, 0.46}));
  // Four values from index 1 would need index 4, but the last is 3.
  EXPECT_FALSE(holds(row, 1, {0.45, 0.34, -4.3, 1.0})) << "more values than figures";
  EXPECT_TRUE(holds(row, 3, {-4.3}));
  // Stricter than quotes, which lets -4.26 stand for -4.3 above.
  EXPECT_FALSE(holds(row, 3, {-4.31}));
}

TEST(DocFigures, ASentenceThatIsNotThereOnceReadsNothing) {
  std::vector<DocFigure> read;
  // The macro catches the failure doc_figures reports and requires its text to contain "2 times".
  EXPECT_NONFATAL_FAILURE(read = doc_figures(kFile, "Twice: {} %"), "2 times");
  EXPECT_TRUE(read.empty());
  // The opening matches the sentence read above, but "blocks" does not, so a partial match counts
  // as none.
  EXPECT_NONFATAL_FAILURE(read = doc_figures(kFile, "factorised {} times in {} blocks"), "0 times");
  EXPECT_TRUE(read.empty());
}

}  // namespace KAVEL_TEST_FILE
}  // namespace
