/*
 * Checks the messages built from a table of templates with bracketed placeholders, and the two
 * ways they leave the program. MSGOUT takes a group, a number and the values: on the console it
 * fills the template and prints it, while linked it sends numbers and values to the front end for
 * certain codes and drops the others. Fatal messages end in a FatalStop whose status in these
 * tests is 1000 times the group plus the number, so group 2, number 11 gives 2011. The fixture
 * installs its own table in the global pointer and leaves the link off until a test turns it on.
 */
#include "kernel/base/message_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "input/alloc_arrays.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fixed_text.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "tests/support/recording_link.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

class Templates : public ::testing::Test {
 protected:
  MessageTable table{KAVEL_TEMPLATES};
  void SetUp() override {
    MESSAGE_TABLE = &table;
    MESSAGE_LINK = nullptr;
    LINKED = false;
    RecordingLink::reset();
  }
  void TearDown() override {
    MESSAGE_TABLE = nullptr;
    MESSAGE_LINK = nullptr;
    LINKED = false;
    DEALLOCALL();
  }
  // Called from the test body, because SetUp switches the link off; TearDown clears both the flag
  // and the routines again.
  static void link() {
    LINKED = true;
    MESSAGE_LINK = RecordingLink::routines();
  }
};

template <class... T>
std::string filled(const char* tmpl, const T&... args) {
  std::string s;
  MSGFMT_TEXT(s, tmpl, MSGFMT_ARGS(args...));
  return s;
}

// Runs f and returns the status of the FatalStop it ends with (-1: none).
template <class F>
int fatal_status(F f) {
  try {
    f();
  } catch (const FatalStop& s) {
    return s.status;
  }
  return -1;
}

TEST_F(Templates, TableCountsGroupsAndTexts) {
  EXPECT_EQ(table.group_count(), 6);
  // Groups and texts are numbered from 1, hence the g - 1.
  const int counts[] = {4, 72, 16, 9, 87, 7};
  for (int g = 1; g <= 6; ++g) EXPECT_EQ(table.text_count(g), counts[g - 1]) << g;
  EXPECT_EQ(table.Text(0, 1), nullptr);
  EXPECT_EQ(table.Text(7, 1), nullptr);
  EXPECT_EQ(table.Text(2, 0), nullptr);
  EXPECT_EQ(table.Text(2, 73), nullptr);
  // An empty template in the table gives an empty string, while a group or number outside it gives
  // null.
  EXPECT_STREQ(table.Text(2, 6), "");
  EXPECT_STREQ(table.Text(5, 87), "       Elapsed Time: [I%02d]:[I%02d]:[I%02d]\n\n");
  EXPECT_STREQ(table.Text(6, 7),
               "*** You have a mistake in the SGEN11 arguments! ***\n"
               "    SGEN11 is therefore inoperative for this case ***\n");
}

// A plain placeholder takes the next value, and a leading number picks one by position, so [2I]
// with 5 and 6 gives 6. An unknown code still uses up its value: after [X5] the [I] prints 2, not
// 1. A missing value or unknown code leaves a note in angle brackets in the text.
TEST_F(Templates, PlaceholderForms) {
  struct Case {
    std::string got, want;
  };
  // [I2] keeps the low 16 bits, so 70000 becomes 70000 - 65536 = 4464, and [R4] goes through
  // single precision, so 0.1 shows as 0.1000000015. Text ends at a NUL and loses its trailing
  // blanks, and [S10] cuts it to ten characters. A doubled opening bracket prints one.
  const Case cases[] = {
      {filled("a[[b[I]c", 5), "a[b5c"},
      {filled("[I%02d]", 7), "07"},
      {filled("[S34]!", Text34("ABCD")), "ABCD!"},
      {filled("[2I] then [1I]", 5, 6), "6 then 5"},
      {filled("[R]|[R%.2f]|[R%11.6f]|[R%#+-10.3g]|", 0.5, 4.4, 3.14159265, 0.5), "0.5|4.40|   3.141593|+0.500    |"},
      {filled(table.Text(5, 20), 45), "***  This run is  45% completed ***\n"},
      {filled(table.Text(4, 5), "maximum", 2.5, 3),
       "      The maximum PGB # so far = 2.5.\n      This was generated during run #3\n\n\n"},
      {filled("'[S10]'", Text34("runtime_01.snp")), "'runtime_01'"},
      {filled("[S]|[S0]|", std::string_view("ab\0cd", 5), "x  "), "ab|x|"},
      {filled("[I2] [R4%.10f]", 70000, 0.1), "4464 0.1000000015"},
      {filled("[I] [I]", 1), "1 <Invalid arg for 'I'>"},
      {filled("[X5] [I]", 1, 2), "<Format code not support 'X5'> 2"},
      {filled("a[I%d tail", 3), "a3 tail"},  // no closing bracket: the template ends there
      {filled("[]x", 3), "<Format code not support ''>x"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(Templates, ConsolePrintsFromTheTable) {
  testing::internal::CaptureStdout();
  MSGOUT(3, 3, Text34("case.map"));
  MSGOUT(1, 3, 7, 4, 2024);
  MSGOUT(2, 4, Text72("  1 2 3 /"));  // numbers 1 to 9 of data_errs are not fatal
  MSGOUT(3, 7);                       // an empty template prints nothing
  MSGOUT(9, 1);                       // nor does one outside the table
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*** Input file 'case.map' cannot be read! ***\n    (File may not exist, or read access denied.)\n"
            "\n KAVEL AC & DC Simulation run on 07-04-2024\n"
            "*** The offending line in the data file is: ***\n-->   1 2 3 /\n");
}

TEST_F(Templates, GivenTemplateCountsOnlyWithNumberZero) {
  testing::internal::CaptureStdout();
  // With number 0 the argument after it is the template itself and the values follow, so 2 and 3
  // fill the two placeholders.
  MSGOUT(5, 0, "run [I] of [I]\n", 2, 3);
  MESSAGE_TABLE = nullptr;
  MSGOUT(3, 3, Text34("case.map"));  // no table: nothing to print
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "run 2 of 3\n");
}

TEST_F(Templates, FatalOnTheConsoleFramesReleasesAndStops) {
  NDA.fill(1);
  ND.fill(1);
  ALLOCDIMS();
  int st = 0;
  ALLOC_ALL(st);
  ASSERT_TRUE(GEQ.allocated());
  testing::internal::CaptureStdout();
  // The release is checked after all three stops, so a stop must also work when an earlier one has
  // freed the arrays. Each fatal text has the "Error in reading" line printed ahead of it.
  EXPECT_EQ(fatal_status([] { MSGOUT(2, 11, 100, 3); }), 2011);
  EXPECT_EQ(fatal_status([] { MSGOUT(2, 33); }), 2033);
  EXPECT_EQ(fatal_status([] { MSGOUT(2, 0, "RUN ABORTED"); }), 2000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "*** Error in reading of data file! ***\n"
            "*** You have over 100 nodes in subsystem 3! ***\n"
            "*** Error in reading of data file! ***\n"
            "*** Invalid data line ***\n"
            "    Check distributed transmission line data.\n"
            "    (Did you remember the terminating '/' at the end of all data lines?)\n"
            "    (Did you place a 'C' or 'c' at the beginning of comment cards?)\n"
            "    (Did you place an 'O' where a '0' should have been?)\n"
            "*** Error in reading of data file! ***\n"
            "RUN ABORTED");
  EXPECT_FALSE(GEQ.allocated());
}

TEST_F(Templates, LinkedPassesOnlyTheFrontEndsCodes) {
  link();
  // 90 goes past the largest group, which has 87 texts. Group 2 is called only below 10, because
  // from there on its messages are fatal and the exception would end the test.
  for (int g = 1; g <= 6; ++g)
    for (int n = 1; n <= 90; ++n)
      if (g != 2 || n < 10) MSGOUT(g, n);
  std::vector<int> codes;
  for (const LinkMessage& m : RecordingLink::sent) {
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], LinkItem(5));
    // A message starts with 5, then group and number, so group 5, number 86 is listed as 5086.
    codes.push_back(m[1].i * 1000 + m[2].i);
  }
  EXPECT_EQ(codes, (std::vector<int>{1002, 5040, 5041, 5042, 5043, 5070, 5080, 5081, 5082, 5083, 5084, 5085, 5086}));
  EXPECT_FALSE(RecordingLink::foreign_handle);
}

TEST_F(Templates, LinkedSendsValuesInTemplateOrder) {
  link();
  testing::internal::CaptureStdout();
  MSGOUT(3, 3, Text34("case.map"));  // 3003 is dropped
  MSGOUT(1, 2, 4.4);
  MSGOUT(5, 82, 3, Text34("out_03.out"));
  MSGOUT(5, 86, 0, 1, 2, 345);
  // Sending takes the values in the order given and ignores the position numbers, so 5 and 6 are
  // not swapped as they would be in printed text. The unknown [X] uses up the 7 and sends nothing,
  // [R4] rounds 0.1 to single precision, and [S3] cuts the text to "abc". Literal text is not
  // sent.
  MSGFMT_SEND("[[x [2I] [1I] [X] [R4] [S3]", 5, 40, MSGFMT_ARGS(5, 6, 7, 0.1, "abcdef"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<LinkMessage> want = {
      link_message(5, 1, 2, 4.4),
      link_message(5, 5, 82, 3, "out_03.out"),
      link_message(5, 5, 86, 0, 1, 2, 345),
      link_message(5, 5, 40, 5, 6, static_cast<double>(0.1f), "abc"),
  };
  EXPECT_EQ(RecordingLink::sent, want);
}

TEST_F(Templates, LinkedFatalSendsNothingAndKeepsTheArrays) {
  NDA.fill(1);
  ND.fill(1);
  ALLOCDIMS();
  int st = 0;
  ALLOC_ALL(st);
  link();
  testing::internal::CaptureStdout();
  // The statuses follow the same rule as on the console, although no text is printed or sent.
  EXPECT_EQ(fatal_status([] { MSGOUT(2, 0, "RUN ABORTED"); }), 2000);
  EXPECT_EQ(fatal_status([] { MSGOUT(2, 12, 9, 1); }), 2012);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(RecordingLink::sent.empty());
  // The process ends after the closing exchange; nothing is released here.
  EXPECT_TRUE(GEQ.allocated());
}

TEST_F(Templates, OpenNonStandardMessageGoesOutFirst) {
  link();
  // An open message is held back and not sent at once. It goes out when a later message really
  // reaches the front end, as 5, 70 does below, and then ahead of that one, so the order is kept.
  NONSTD_MESSAGE(3, 17, nonstd::ERROR, "left open");
  MSGOUT(5, 20, 50);  // dropped: it does not reach the front end, so nothing is closed
  EXPECT_TRUE(RecordingLink::sent.empty());
  MSGOUT(5, 70, 2, 14);
  const std::vector<LinkMessage> want = {
      link_message(14, 3, 17, 4, "left open"),
      link_message(5, 5, 70, 2, 14),
  };
  EXPECT_EQ(RecordingLink::sent, want);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
