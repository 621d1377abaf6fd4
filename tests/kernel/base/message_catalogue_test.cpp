/*
 * Checks the numbered console messages: OUTMSG prints the lines of a number, filled from three
 * integers, two reals and a text, and for a fatal number goes on into the fatal stop. The expected
 * lines come from a fixture keyed by label, so one number can be tried with several sets of
 * values. Tests capture standard output around the call and catch the FatalStop, then look at
 * both. The allocated sizes, the last read line and the count of bad answers are globals, which
 * the tests that depend on them set first.
 */
#include "kernel/base/message_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// The expected lines of each case, written by gfortran from an independent
// transcription of the messages (tests/reference/message_catalogue.f90).
std::map<std::string, std::string> reference_lines() {
  std::ifstream in(KAVEL_SOURCE_DIR "/tests/fixtures/kernel/message_catalogue.txt");
  std::map<std::string, std::string> cases;
  std::string line, label;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      label = line.substr(4);
      // Naming the entry creates it, so a label with no lines under it is found with an empty text
      // and not taken for missing.
      cases[label];
    } else {
      // getline drops the newline; it is put back because the captured output has one at the end
      // of each line.
      cases[label] += line + "\n";
    }
  }
  return cases;
}

const char* const kLine = "   3   2   1.0E-3  0.25   /  bad winding";

// The allocated sizes the reference's dimension table shows.
void set_allocated_dimensions() {
  NDA.fill(1);
  // Pairs of index and size; the dimensions not listed keep the 1 from the fill.
  const int sizes[][2] = {{1, 37},     {2, 5},   {3, 4},   {4, 3},    {5, 6},       {6, 2}, {8, 20},
                          {10, 12000}, {13, 80}, {27, 10}, {28, 450}, {29, 123456}, {30, 1}};
  for (const auto& s : sizes) NDA(s[0]) = s[1];
}

struct Call {
  // The label is the fixture's key and the number the message printed: "219" and "219-wide" are
  // both message 219, with 42 and with 1000.
  const char* label;
  int number;
  int i1, i2, i3;
  double r1, r2;
  const char* text;
  bool fatal;
};

// One of every layout family: plain, continuing, fatal, fatal with the
// offending line, with the dimension table, the blocks' stand-in numbers,
// every field kind and a field too narrow for its value.
const Call kCalls[] = {
    {"4", 4, 0, 0, 0, 0, 0, "", true},
    {"24", 24, 7, 0, 0, 0, 0, kLine, true},
    {"25", 25, 4, 2, 0, 0, 0, kLine, true},
    {"36", 36, 12345, 17, 999, 0, 0, kLine, true},
    {"35", 35, 0, 0, 0, 0, 0, kLine, true},
    {"50", 50, 0, 0, 0, 0, 0, kLine, true},
    {"464", 464, 0, 0, 0, 0, 0, kLine, true},
    {"219", 219, 42, 0, 0, 0, 0, "", false},
    {"219-wide", 219, 1000, 0, 0, 0, 0, "", false},
    {"232", 232, 2024, 3, 9, 0, 0, "", false},
    {"233", 233, 9, 5, 0, 0, 0, "", false},
    {"234", 234, 0, 0, 0, 0, 0, "runtime.snp", false},
    {"203", 203, 4, 1234567, 0, 0, 0, "", false},
    {"205", 205, 12, 0, 0, -1234.5678, 0, "", false},
    {"218", 218, 0, 0, 0, 0.0125, 0, "runtime.snp", false},
    {"220", 220, 0, 0, 0, -2.0, 2.0, "", false},
    {"231", 231, 0, 0, 0, 4.4, 0, "", false},
    {"242", 242, 0, 0, 0, 50.0, 2.0, "", false},
    {"242-small", 242, 0, 0, 0, 0.05, 123456.0, "", false},
    {"244", 244, 5, 0, 0, 60.0, 0, "", false},
    {"247", 247, 3, 0, 0, 0.02, 0.105, "", false},
    {"263", 263, 0, 0, 0, 230.0, 0.0625, "", false},
    {"276", 276, 15, 0, 0, 0, 0, "", false},
    {"278", 278, 0, 0, 0, 0, 0, "", false},
    {"318", 318, 0, 0, 0, 0.35, 0, "", false},
    {"248", 248, 0, 0, 0, 0, 0, "", false},
    {"230", 230, 25, 0, 0, 0, 0, "", false},
    {"401", 401, 0, 0, 0, 0, 0, "", true},
    {"403", 403, 0, 0, 0, 0, 0, "DSMDYN", true},
    // The subsystem comes as the real argument and fills an integer field.
    {"408", 408, 11, 12, 13, 4.0, 0, "", true},
    {"416", 416, 0, 0, 0, 1.0e-4, 0, "", true},
};

TEST(MessageCatalogue, PrintsEachLayoutExactlyAndStopsOnFatalOnes) {
  const auto expected = reference_lines();
  set_allocated_dimensions();
  for (const Call& c : kCalls) {
    SCOPED_TRACE(c.label);
    // The map is const, so at() does the lookup, and it would throw on an unknown label; this ends
    // the test with a clear failure instead.
    ASSERT_TRUE(expected.count(c.label));
    const std::string& want = expected.at(c.label);
    testing::internal::CaptureStdout();
    bool stopped = false;
    try {
      OUTMSG(c.number, c.i1, c.i2, c.i3, c.r1, c.r2, c.text);
    } catch (const FatalStop&) {
      stopped = true;
    }
    const std::string got = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stopped, c.fatal);
    if (!c.fatal) {
      EXPECT_EQ(got, want);
      continue;
    }
    // The message, then nothing but the fatal stop's report under OUTMSG.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(got.substr(0, want.size()), want);
    // The size check above must come first, because substr throws when its start lies beyond the
    // end of the text.
    const std::string rest = got.substr(want.size());
    // rfind from position 0 can match only at the very start, so nothing may stand between the
    // message and the report's opening rule.
    EXPECT_EQ(rest.rfind(" =====", 0), 0u) << rest;
    EXPECT_NE(rest.find(" ERROR: Abnormal termination of KAVEL by OUTMSG      \n"), std::string::npos) << rest;
  }
}

// Fatal are the data-file errors (all of 1 to 100 but 40) and everything
// from 401 on; the dialogue, report, warning and plot messages return.
TEST(MessageCatalogue, EveryNumberHasItsEnding) {
  set_allocated_dimensions();
  for (int n = 1; n <= 520; ++n) {
    // So 40 and everything from 101 to 400 return, while 39, 41, 100 and 401 stop.
    const bool fatal = (n <= 100 && n != 40) || n >= 401;
    testing::internal::CaptureStdout();
    bool stopped = false;
    try {
      OUTMSG(n, 1, 2, 3, 0.5, 0.25, kLine);
    } catch (const FatalStop&) {
      stopped = true;
    }
    const std::string got = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stopped, fatal) << "message " << n;
    EXPECT_FALSE(got.empty()) << "message " << n;
    EXPECT_EQ(got.back(), '\n') << "message " << n;
  }
}

TEST(MessageCatalogue, TextIsCutOrPaddedToSeventyTwo) {
  const std::string longer = std::string(72, 'x') + "TAIL";
  testing::internal::CaptureStdout();
  // The text has 76 characters, so the last four, TAIL, are lost; "short" below gets 67 blanks to
  // reach 72.
  OUTMSG(215, 0, 0, 0, 0, 0, longer);
  OUTMSG(215, 0, 0, 0, 0, 0, "short");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string(72, 'x') + "\n" + "short" + std::string(67, ' ') + "\n");
}

TEST(MessageCatalogue, OffendingLineWithANulIsPrintedWhole) {
  // The length is given because construction from the bare literal would stop at the NUL, after
  // six characters. All 14 have to come out, followed by 58 blanks.
  const std::string damaged("  1  2\0  0.5 /", 14);
  testing::internal::CaptureStdout();
  EXPECT_THROW(OUTMSG(35, 0, 0, 0, 0, 0, damaged), FatalStop);
  const std::string got = testing::internal::GetCapturedStdout();
  EXPECT_NE(got.find(damaged + std::string(72 - 14, ' ') + "\n"), std::string::npos) << got;
  EXPECT_NE(got.find(" **** EXECUTION TERMINATING  ****\n"), std::string::npos) << got;
}

TEST(MessageCatalogue, LastLineComesBackAsACopy) {
  LAST_LINE = "  1  2  0.5 /";
  Text72 copy = GET_LASTLINE();
  LAST_LINE = "changed";
  // The literal has 13 characters and the copy 72, so the comparison does not count trailing
  // blanks; the next check confirms the full width.
  EXPECT_EQ(copy, "  1  2  0.5 /");
  EXPECT_EQ(copy.view().size(), 72u);
}

TEST(MessageCatalogue, FourthBadAnswerEndsTheDialogue) {
  // The count is a global that other code may have raised, and the test needs to start at zero for
  // the fourth answer to be the fatal one.
  INVALID_ANSWERS = 0;
  const std::string retry = "\n **** NON-VALID RESPONSE ****\n\n **** PLEASE TRY AGAIN ****\n";
  for (int k = 1; k <= 3; ++k) {
    testing::internal::CaptureStdout();
    BADRESPONSE();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), retry) << k;
    EXPECT_EQ(INVALID_ANSWERS, k);
  }
  testing::internal::CaptureStdout();
  EXPECT_THROW(BADRESPONSE(), FatalStop);
  const std::string got = testing::internal::GetCapturedStdout();
  // Only the start is compared, since the text of the fatal stop may come after it.
  EXPECT_EQ(got.rfind("\n **** NON-VALID RESPONSE ****\n\n **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n\n\n"
                      " **** EXECUTION TERMINATING  ****\n\n",
                      0),
            0u)
      << got;
  // The fourth answer is counted before the stop is thrown.
  EXPECT_EQ(INVALID_ANSWERS, 4);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
