#include "input/list_peek.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr int kUnit = 60;

class ListPeek : public ::testing::Test {
 protected:
  void TearDown() override { UNIT_CLOSE(kUnit); }
  void open(const char* text) {
    ScratchDir::write("r.txt", text);
    ASSERT_TRUE(UNIT_OPEN(kUnit, "r.txt", openmode::READ));
  }
  ScratchDir dir_;
};

TEST_F(ListPeek, CountsSeenAndTheRecordReadAgain) {
  // The count's record runs over lines, the first of which holds only a
  // part of the leading items.
  open("7\n3, 1\n 2 3\nnext\n");
  int s = 0, n = 0;
  ASSERT_EQ(PEEK_LIST(kUnit, {s, n}), ReadStatus::OK);
  EXPECT_EQ(s, 7);
  EXPECT_EQ(n, 3);
  int v[3] = {};
  ASSERT_EQ(READ_LIST(kUnit, {s, n, ListItem(v, n)}), ReadStatus::OK);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 3);
  std::string_view rec;
  ASSERT_EQ(UNIT_READ_RECORD(kUnit, rec), ReadStatus::OK);
  EXPECT_EQ(rec, "next");
}

// The first value and the second far apart, past the read window: both are
// seen and the record is read again from its first line.
TEST_F(ListPeek, ItemsManyLinesApart) {
  const std::string blanks(100000, '\n');
  open(("3" + blanks + "4 5\nnext\n").c_str());
  int a = 0, b = 0;
  ASSERT_EQ(PEEK_LIST(kUnit, {a, b}), ReadStatus::OK);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  int c = 0;
  ASSERT_EQ(READ_LIST(kUnit, {a, b, c}), ReadStatus::OK);
  EXPECT_EQ(c, 5);
  std::string_view rec;
  ASSERT_EQ(UNIT_READ_RECORD(kUnit, rec), ReadStatus::OK);
  EXPECT_EQ(rec, "next");
}

TEST_F(ListPeek, EndAndErrorsLeaveTheUnitWhereItStood) {
  open("4 x\n");
  int a = 0, b = 0;
  EXPECT_EQ(PEEK_LIST(kUnit, {a, b}), ReadStatus::READ_ERROR);
  EXPECT_EQ(PEEK_LIST(kUnit, {a}), ReadStatus::OK);
  EXPECT_EQ(a, 4);
  UNIT_CLOSE(kUnit);

  open("5\n");
  EXPECT_EQ(PEEK_LIST(kUnit, {a, b}), ReadStatus::END_OF_FILE);
  std::string_view rec;
  ASSERT_EQ(UNIT_READ_RECORD(kUnit, rec), ReadStatus::OK);
  EXPECT_EQ(rec, "5");

  // A slash ends the items early, as in a full read.
  UNIT_CLOSE(kUnit);
  open("/\n");
  a = 9;
  EXPECT_EQ(PEEK_LIST(kUnit, {a}), ReadStatus::OK);
  EXPECT_EQ(a, 9);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
