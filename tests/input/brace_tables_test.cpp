/*
 * Runs READXY and READMATX over small pages holding a table in braces, and checks the values
 * stored, the closing key and the text of each fatal stop. A page is written to a scratch file and
 * opened through the global IUNIT and FILENAME, after which the reader takes its lines from that
 * unit and leaves the last key in SECTION_KEY. Tests that need several pages close one before
 * opening the next.
 */
#include "input/brace_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class BraceTables : public ::testing::Test {
 protected:
  // A reader that ends in a fatal stop leaves its page open, so the units are closed here, before
  // dir_ is destroyed.
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
  }
  // Opens a page holding the text, standing before the table.
  void page(const std::string& text) {
    ScratchDir::write("page.txt", text);
    // OPENFILE moves on from this number, so the page is read on unit 50.
    IUNIT = 49;
    FILENAME = "page.txt";
    OPENFILE();
  }
  ScratchDir dir_;
};

// Holds a comment line, a comma as separator and a section after the table, so a reader has to
// cope with all three.
const char* kXY = "{\nC x and y\n0.0 1.0\n0.5, 2.0\n1.0 3.0\n}\nDATADSD:\n";

TEST_F(BraceTables, PairsAreReadAndSurplusLinesPassedOver) {
  // With n = 2 the third pair is surplus: it is skipped up to the bracket, and the third elements
  // keep their -1.0.
  for (int n : {3, 2}) {
    page(kXY);
    std::vector<double> x(3, -1.0), y(3, -1.0);
    READXY(n, x, y);
    EXPECT_EQ(SECTION_KEY.str(), "}");
    EXPECT_EQ(x[1], 0.5);
    EXPECT_EQ(y[1], 2.0);
    EXPECT_EQ(y[2], n == 3 ? 3.0 : -1.0) << "n = " << n;
    CLOSEFILE();
  }
}

TEST_F(BraceTables, APairWithOneValueAndASlashHasYZero) {
  page("{\n4.0 /\n}\n");
  int n = 1;
  // y starts at 7 so that the 0.0 expected below must have been written by the reader, not left
  // over.
  double x = 0, y = 7;
  READXY(n, {&x, 1}, {&y, 1});
  EXPECT_EQ(x, 4.0);
  EXPECT_EQ(y, 0.0);
}

TEST_F(BraceTables, TooFewPairsReportTheCount) {
  page(kXY);
  int n = 4;
  std::vector<double> x(4), y(4);
  const std::string out = stop_output([&] { READXY(n, x, y); });
  EXPECT_THAT(out, StartsWith(" Unexpected end of data encountered by READXY\n"
                              " Expecting            4  pairs but found only            3\n"));
  EXPECT_THAT(out, HasSubstr("by READXY"));
}

TEST_F(BraceTables, MissingBrackets) {
  page("C no table\n1.0 2.0\n");
  int n = 1;
  // One value is asked for, but the first line that is not a comment holds data where the opening
  // bracket should be.
  double x = 0, y = 0;
  // A data line first: the key stays what it was, not "{".
  SECTION_KEY = "DATADSD:";
  EXPECT_THAT(stop_output([&] {
                READXY(n, {&x, 1}, {&y, 1});
              }),
              StartsWith(" Model data is missing begin bracket, {\n"));
  CLOSEFILE();

  // The one pair asked for is read, then another section's key stands where the closing bracket is
  // due.
  page("{\n1.0 2.0\nDATADSO:\n");
  EXPECT_THAT(stop_output([&] { READXY(n, {&x, 1}, {&y, 1}); }), StartsWith(" Model data is missing end bracket, }\n"));
}

TEST_F(BraceTables, BadValuesAndEndOfFile) {
  int n = 1;
  double x = 0, y = 0;
  // A text, or a value that is no finite number, where a number stands:
  // refused as unreadable, in a pair and in a matrix row.
  for (const char* pair : {"1.0 abc", "1.0 nan", "inf 2.0", "1.0 1e400"}) {
    page(std::string("{\n") + pair + "\n}\n");
    EXPECT_THAT(stop_output([&] { READXY(n, {&x, 1}, {&y, 1}); }), StartsWith(" Error while reading data\n")) << pair;
    CLOSEFILE();
  }
  for (const char* row : {"1 2 nan", "-inf 1 2", "1 -1e999 2"}) {
    page(std::string("{\n") + row + "\n}\n");
    int rows = 1, cols = 3;
    std::vector<double> m(MATX_ROWS * 3);
    EXPECT_THAT(stop_output([&] { READMATX(rows, cols, m); }), StartsWith(" Error while reading data\n")) << row;
    CLOSEFILE();
  }
  // The pair's second value is missing and the file ends.
  page("{\n1.0\n");
  EXPECT_THAT(stop_output([&] { READXY(n, {&x, 1}, {&y, 1}); }), StartsWith(" Unexpected End_Of_File\n"));
}

TEST_F(BraceTables, NoPairsStillNeedsBothBrackets) {
  page("{\n1 2\n}\n");
  int n = 0;
  // Empty spans are enough for n = 0; the line "1 2" is surplus and passed over on the way to the
  // closing bracket.
  READXY(n, {}, {});
  EXPECT_EQ(SECTION_KEY.str(), "}");
}

TEST_F(BraceTables, MatrixRowsMayRunOverLines) {
  // The first row is gathered from two lines, 1 2 and then 3, while the slash after 7 ends the
  // third row early.
  page("{\n1 2\n 3\n4 5 6\n7 /\n}\n");
  int rows = 3, cols = 3;
  std::vector<double> m(MATX_ROWS * 3, -1.0);
  READMATX(rows, cols, m);
  // The matrix is stored by columns with a stride of MATX_ROWS, not of the rows read: at(2, 3) is
  // element 1 + 2 * MATX_ROWS.
  auto at = [&](int i, int j) { return m[static_cast<std::size_t>((i - 1) + (j - 1) * MATX_ROWS)]; };
  EXPECT_EQ(at(1, 3), 3.0);
  EXPECT_EQ(at(2, 1), 4.0);
  EXPECT_EQ(at(2, 3), 6.0);
  EXPECT_EQ(at(3, 1), 7.0);
  EXPECT_EQ(at(3, 2), 0.0) << "a row cut short by a slash is 0.0 after it";
  EXPECT_EQ(at(4, 1), -1.0) << "rows beyond the table untouched";
  EXPECT_EQ(SECTION_KEY.str(), "}");
}

TEST_F(BraceTables, MatrixCountMessageAndSizeLimits) {
  page("{\n1 2\n}\n");
  int rows = 2, cols = 2;
  std::vector<double> m(MATX_ROWS * 2);
  EXPECT_THAT(stop_output([&] { READMATX(rows, cols, m); }),
              StartsWith(" Unexpected end of data encountered by READXY\n"
                         " Expecting            2  rows but found only            1\n"));
  CLOSEFILE();

  // More rows than the first extent, or more columns than the matrix
  // holds: refused before anything is read or written.
  page("{\n}\n");
  std::fill(m.begin(), m.end(), -1.0);
  rows = MATX_ROWS + 1;
  EXPECT_THAT(stop_output([&] { READMATX(rows, cols, m); }), HasSubstr("by READMATX"));
  // The page is still open on its unit after the refusal, so the two calls below need no new page.
  EXPECT_EQ(IUNIT, 50);
  EXPECT_EQ(m[0], -1.0);
  rows = 1;
  // The storage holds MATX_ROWS * 2 values, so a third column would run past its end even with a
  // single row.
  cols = 3;
  EXPECT_THAT(stop_output([&] { READMATX(rows, cols, m); }), StartsWith(" READMATX: the table asks for"));
  int n = 3;
  // The shorter of the two spans sets the room: y could take 3 pairs, but x holds only 2.
  std::vector<double> x(2), y(3);
  EXPECT_THAT(stop_output([&] { READXY(n, x, y); }),
              StartsWith(" READXY: the table asks for           3 pairs; there is room for           2\n"));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
