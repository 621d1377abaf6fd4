// The console dialogue driven by scripted console input, the map-file name
// taken from a data-file name, and the check of a start snapshot's head.
#include "kernel/run/console_dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/run_state.h"
#include "kernel/run/output_files.h"
#include "snapshot/snapshot.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

struct Transcript {
  std::string out;
  int status = -1;  // the fatal stop's status; -1 when the dialogue returned
};

// Runs the dialogue with the given console input.
Transcript dialogue(const std::string& input) {
  ScratchDir::write("console.txt", input);
  EXPECT_TRUE(UNIT_OPEN(IUNIT_IN, "console.txt", openmode::READ));
  Transcript t;
  testing::internal::CaptureStdout();
  try {
    DIALOG();
  } catch (const FatalStop& s) {
    t.status = s.status;
  }
  t.out = testing::internal::GetCapturedStdout();
  return t;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// True when the texts stand in the transcript in this order.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& p : parts) {
    const std::size_t f = text.find(p, at);
    if (f == std::string::npos) return ::testing::AssertionFailure() << "missing after " << at << ": [" << p << "]";
    at = f + p.size();
  }
  return ::testing::AssertionSuccess();
}

const char* const kStartQ = " IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n";
const char* const kSnapQ = " IS A SNAPSHOT REQUIRED? \n";
const char* const kMapQ = " ENTER MAP FILE NAME:\n (case_name.map)\n";
const char* const kRunsQ = " ENTER NUMBER OF RUNS REQUIRED:\n";
const char* const kOutQ = " IS OUTPUT FILE REQUIRED?\n";
const char* const kOutNameQ = " ENTER OUTPUT FILE NAME:\n";
const char* const kPlotQ = " TO WRITE A SCREEN PLOT, ENTER 1,\n";
const char* const kBad = " **** NON-VALID RESPONSE ****\n";
const char* const kAgain = " **** PLEASE TRY AGAIN ****\n";
const char* const kLast = " **** THIS IS YOUR LAST CHANCE! ****\n";
const char* const kSorry = " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n";

class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    ScratchDir::write("case.map", "DIMENSIONS:\n");
    IUNIT = 49;
    INVALID_ANSWERS = 0;
    LINKED = false;
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
  }
  ScratchDir dir_;
};

TEST_F(Dialogue, DataStartAsksEveryQuestionInTurn) {
  const Transcript t = dialogue("0\n0\ncase.map\n1\n1\nresults\n1\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_TRUE(in_order(t.out, {kStartQ, kSnapQ, kMapQ, kRunsQ, kOutQ, kOutNameQ, kPlotQ}));
  EXPECT_EQ(count(t.out, " ONLY THE LAST RUN"), 0) << "a single run says nothing of multiple runs";
  EXPECT_EQ(START_MODE, "DATA");
  EXPECT_EQ(CASEFILE, "case.map");
  EXPECT_EQ(MAPUPD_NAME, "case.map");
  EXPECT_EQ(NRUNS, 1);
  EXPECT_FALSE(MULTIRUN);
  EXPECT_TRUE(OUTFILE_ON);
  EXPECT_EQ(OUTFILE_NAME, "results");
  EXPECT_TRUE(SCREENPLOT_ON);
  EXPECT_FALSE(SNAPFILE_ON);
  EXPECT_EQ(NEXT_SNAP_TIME, NEVER_TIME);
  EXPECT_EQ(FINTIM, 0.5);
  EXPECT_EQ(NPGBS, 10);
  EXPECT_EQ(IUNIT, 49) << "the map file was opened and closed without moving the stack";
  EXPECT_EQ(INVALID_ANSWERS, 0);
}

TEST_F(Dialogue, BlankFirstAnswerIsADataStart) {
  START_MODE = "SNAP";
  const Transcript t = dialogue("\n0\ncase.map\n1\n0\n0\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_EQ(START_MODE, "DATA");
  EXPECT_FALSE(OUTFILE_ON);
  EXPECT_FALSE(SCREENPLOT_ON);
}

TEST_F(Dialogue, SnapshotPlans) {
  struct Case {
    const char* answers;  // snapshot kind, time, file name
    bool incr, at_finish;
    double next, interval;
    const char* name;
  };
  const Case cases[] = {
      {"5\n0.02\nmysnap\n", false, false, 0.02, NEVER_TIME, "mysnap"},  // a single snapshot
      {"1\n0.02\nmysnap\n", false, false, 0.02, NEVER_TIME, "mysnap"},
      {"-1\n0.01\nsame.snp\n", false, false, 0.01, 0.01, "same.snp"},  // every 10 ms to one file
      {"-2\n0.01\nnew.snp\n", true, false, 0.01, 0.01, "new.snp"},     // every 10 ms to new files
      // No usable time: one snapshot at the end of the run.
      {"-2\n0\nend.snp\n", true, true, 0.5, NEVER_TIME, "end.snp"},
      {"1\n-3.0\nend.snp\n", false, true, 0.5, NEVER_TIME, "end.snp"},
  };
  for (const Case& c : cases) {
    const Transcript t = dialogue(std::string("0\n") + c.answers + "case.map\n1\n0\n0\n");
    ASSERT_EQ(t.status, -1) << c.answers << t.out;
    EXPECT_TRUE(in_order(t.out, {kSnapQ, " ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:\n",
                                 " ENTER FILENAME FOR END OF RUN SNAPSHOT:\n", kMapQ}))
        << c.answers;
    EXPECT_TRUE(SNAPFILE_ON);
    EXPECT_EQ(SNAP_INCR, c.incr) << c.answers;
    EXPECT_EQ(SNAP_AT_FINISH, c.at_finish) << c.answers;
    EXPECT_EQ(NEXT_SNAP_TIME, c.next) << c.answers;
    EXPECT_EQ(SNAP_INTERVAL, c.interval) << c.answers;
    EXPECT_EQ(SNAPFILE_NAME, c.name);
    EXPECT_EQ(count(t.out, " Warning: Invalid snap time.\n Snap will be taken at the end of the run\n"),
              c.at_finish ? 1 : 0);
    EXPECT_EQ(INVALID_ANSWERS, 0);
  }
}

TEST_F(Dialogue, SnapshotQuestionAskedAgainForgetsTheFirstAnswer) {
  // A blank file name is refused and the snapshot question comes again;
  // the answer 0 then plans none.
  const Transcript t = dialogue("0\n-2\n0.01\n   \n0\ncase.map\n1\n0\n0\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_TRUE(in_order(t.out, {kSnapQ, kBad, kAgain, kSnapQ, kMapQ}));
  EXPECT_FALSE(SNAPFILE_ON);
  EXPECT_FALSE(SNAP_INCR);
  EXPECT_EQ(NEXT_SNAP_TIME, NEVER_TIME);
  EXPECT_EQ(INVALID_ANSWERS, 1);
}

// An output name that names no file (the files take their name from the
// answer up to its first blank or "."): empty, a blank first, a "." first.
// Each is refused, saying why, and the name is asked for again, not the
// output question, so that the answers after it keep their places; the
// third invalid answer starts the dialogue again, where a name is taken.
TEST_F(Dialogue, OutputNameThatNamesNoFileIsAskedAgain) {
  const std::string reason =
      " No output file name: the files take their name from the answer up to its first blank or \".\"\n";
  const std::string empty = " The output file name is empty: enter the name the output files are to take\n";
  const Transcript t = dialogue("0\n0\ncase.map\n1\n1\n\n  out\n.out\n0\n0\ncase.map\n1\n1\nrun.1\n0\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_EQ(count(t.out, empty), 1) << t.out;
  EXPECT_EQ(count(t.out, reason), 2) << t.out;
  EXPECT_EQ(count(t.out, kOutQ), 2) << t.out;
  EXPECT_TRUE(in_order(t.out, {kOutQ, kOutNameQ, empty, kBad, kAgain, kOutNameQ, reason, kBad, kAgain, kOutNameQ,
                               reason, kBad, kLast, kStartQ, kOutQ, kOutNameQ, kPlotQ}))
      << t.out;
  EXPECT_EQ(INVALID_ANSWERS, 3);
  EXPECT_TRUE(OUTFILE_ON);
  EXPECT_EQ(OUTFILE_NAME, "run.1");
}

// A name that leaves its files no name of their own, the cut at its first
// "." or blank ending in a folder or taking all of it ("../x" would write
// the hidden ".snp", "sub/../../outside/x" the hidden "sub/.inf" and
// "sub/_01.out"): refused with its reason, for a planned snapshot, the
// output files and a start snapshot alike; a name in a folder is taken.
TEST_F(Dialogue, ANameThatLeavesItsFilesNoNameIsRefused) {
  const std::string snap_reason =
      " No snapshot file name: the file takes its name from the answer up to its first blank or \".\"\n";
  const std::string out_reason =
      " No output file name: the files take their name from the answer up to its first blank or \".\"\n";
  const char* const snap_name_q = " ENTER FILENAME FOR END OF RUN SNAPSHOT:\n";
  const char* const start_q = " ENTER FILENAME TO PICK UP SNAPSHOT:\n";
  Transcript t = dialogue("0\n1\n0.001\n../x\n1\n0.001\nsub/snap\ncase.map\n1\n1\nsub/../../outside/x\nsub/out\n0\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_TRUE(in_order(t.out, {snap_name_q, snap_reason, kBad, kAgain, kSnapQ, snap_name_q, kMapQ, kOutNameQ,
                               out_reason, kBad, kAgain, kOutNameQ, kPlotQ}))
      << t.out;
  EXPECT_EQ(INVALID_ANSWERS, 2);
  EXPECT_EQ(SNAPFILE_NAME, "sub/snap");
  EXPECT_EQ(OUTFILE_NAME, "sub/out");

  INVALID_ANSWERS = 0;
  t = dialogue("1\n0\n0\n1\n0\n0\n../x\nnosuch.snp\n");
  EXPECT_EQ(t.status, 2000) << t.out;
  EXPECT_TRUE(in_order(t.out, {start_q, snap_reason, kBad, kAgain, start_q})) << t.out;
  EXPECT_EQ(CASEFILE, "nosuch.snp");
}

// An empty name in an answers file: the name is asked for again and takes
// the next line, and every answer after it still meets its own question.
TEST_F(Dialogue, AnEmptyOutputNameKeepsTheLaterAnswersInPlace) {
  const Transcript t = dialogue("0\n0\ncase.map\n1\n1\n\nout\n1\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_EQ(INVALID_ANSWERS, 1);
  EXPECT_EQ(OUTFILE_NAME, "out");
  EXPECT_TRUE(SCREENPLOT_ON);
}

TEST_F(Dialogue, DataFileNameBecomesTheMapFile) {
  const Transcript t = dialogue("0\n0\ncase.dta\n1\n0\n0\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_TRUE(
      in_order(t.out, {kMapQ, " Warning: case.dta has been interpreted as\n", "      >>> case.map <<<\n", kRunsQ}));
  EXPECT_EQ(CASEFILE, "case.map");
  EXPECT_EQ(MAPUPD_NAME, "case.map");
}

TEST_F(Dialogue, MapFileMissingThreeTimesStartsAgainThenAFourthEndsTheRun) {
  const std::string missing = " **** INPUT FILE CASE.DAT   DOES NOT EXIST! ****\n";
  // Capitals are not a data-file extension: CASE.DAT is looked for as it is.
  Transcript t = dialogue("0\n0\nCASE.DAT\nCASE.DAT\nCASE.DAT\n0\n0\ncase.map\n1\n0\n0\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_EQ(count(t.out, missing), 3);
  EXPECT_EQ(count(t.out, "interpreted"), 0);
  EXPECT_TRUE(in_order(t.out, {missing, missing, missing, kLast, kStartQ, kSnapQ, kMapQ, kRunsQ}));
  EXPECT_EQ(count(t.out, kBad), 0) << "a missing file has its own message";
  EXPECT_EQ(CASEFILE, "case.map");
  EXPECT_EQ(INVALID_ANSWERS, 3);

  INVALID_ANSWERS = 0;
  t = dialogue("0\n0\nno.map\nno.map\nno.map\n0\n0\nno.map\n");
  EXPECT_EQ(t.status, 2000);
  EXPECT_EQ(count(t.out, " **** INPUT FILE no.map     DOES NOT EXIST! ****\n"), 4);
  EXPECT_TRUE(in_order(t.out, {kLast, kStartQ, kSorry, " **** EXECUTION TERMINATING  ****\n"}));
}

TEST_F(Dialogue, NumberOfRuns) {
  const Transcript t = dialogue("0\n0\ncase.map\n10001\n0\n20\n0\n0\n");
  ASSERT_EQ(t.status, -1) << t.out;
  EXPECT_EQ(count(t.out, kRunsQ), 3);
  EXPECT_EQ(count(t.out, kBad), 2);
  EXPECT_EQ(NRUNS, 20);
  EXPECT_TRUE(MULTIRUN);
  EXPECT_TRUE(in_order(t.out, {kOutQ, " ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT.\n", kPlotQ}));
}

TEST_F(Dialogue, FourInvalidAnswersEndTheRun) {
  struct Case {
    const char* input;
    const char* why;
  };
  const Case cases[] = {
      // The first question starts again after every unreadable answer.
      {"x\n1.5\nabc\n-\n", "unreadable first answers"},
      {"0\n0\ncase.map\n1\n2\n7\n-1\n0\n0\ncase.map\n1\n3\n", "output choices of 2, 7, -1, then 3 after the restart"},
  };
  for (const Case& c : cases) {
    INVALID_ANSWERS = 0;
    const Transcript t = dialogue(c.input);
    EXPECT_EQ(t.status, 2000) << c.why << t.out;
    EXPECT_EQ(count(t.out, kBad), 4) << c.why;
    EXPECT_EQ(count(t.out, kAgain), 3) << c.why;
    EXPECT_EQ(count(t.out, kLast), 1) << c.why;
    EXPECT_TRUE(in_order(t.out, {kLast, kStartQ, kSorry})) << c.why;
  }
}

// Answers that end with a question open (an answers file cut short,
// Ctrl-D): the run ends there, saying so and how many answers came, with
// none of the missing answers counted as wrong ones.
TEST_F(Dialogue, AnswersThatEndBeforeTheDialogueEndTheRunAtOnce) {
  struct Case {
    const char* input;
    const char* question;  // the last line of the one left open
    int read;
  };
  const Case cases[] = {
      {"", " ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n", 0},
      {"0\n0\ncase.map\n1\n1\n", kOutNameQ, 5},
      {"0\n-1\n", " ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:\n", 2},
      {"x\n0\n0\ncase.map\n", kRunsQ, 4},
      {"0\n0\nmissing.map\n", kMapQ, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    INVALID_ANSWERS = 0;
    const Transcript t = dialogue(c.input);
    EXPECT_EQ(t.status, 2000) << t.out;
    const std::string ended = " The console input ended with no answer to the question above (" +
                              std::to_string(c.read) + (c.read == 1 ? " answer" : " answers") + " read before it)\n";
    EXPECT_TRUE(in_order(t.out, {c.question, ended, " ERROR: Abnormal termination of KAVEL by DIALOG"})) << t.out;
    EXPECT_EQ(count(t.out, ended), 1) << t.out;
    EXPECT_NE(t.out.find(std::string(c.question) + ended), std::string::npos) << "not right after the question";
    EXPECT_EQ(count(t.out, kSorry), 0) << t.out;
  }
}

TEST_F(Dialogue, SnapshotStartAsksRelabellingThenTheSnapshot) {
  // Relabelling takes only 0 or 1; the snapshot named does not exist, so
  // the run ends when it is opened.
  const Transcript t = dialogue("1\n0\n2\n1\n1\n0\n0\n   \nnosuch.snp\n");
  EXPECT_EQ(t.status, 2000) << t.out;
  EXPECT_EQ(START_MODE, "SNAP");
  EXPECT_TRUE(RELABEL_TIME);
  EXPECT_EQ(count(t.out, kMapQ), 0);
  EXPECT_EQ(count(t.out, " ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: \n"), 2);
  EXPECT_TRUE(
      in_order(t.out, {" ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: \n", kBad, kRunsQ, kOutQ, kPlotQ,
                       " ENTER FILENAME TO PICK UP SNAPSHOT:\n", kBad, " ENTER FILENAME TO PICK UP SNAPSHOT:\n"}));
  EXPECT_EQ(CASEFILE, "nosuch.snp");
}

TEST(MapNameFromData, ExtensionWithinTheFirst31Columns) {
  struct Case {
    const char* typed;
    const char* result;
    bool warned;
  };
  const std::string at31 = std::string(30, 'a') + ".dat";  // ".dat" from column 31
  const std::string at31_map = std::string(30, 'a') + ".map";
  const std::string at32 = std::string(31, 'a') + ".dat";  // ".dat" from column 32 (cut to 34)
  const Case cases[] = {
      {"case.dat", "case.map", true},         {"case.dta", "case.map", true},      {"a.dat.dat", "a.map.dat", true},
      {"case.DAT", "case.DAT", false},        {"case.data", "case.mapa", true},    {"case.map", "case.map", false},
      {at31.c_str(), at31_map.c_str(), true}, {at32.c_str(), at32.c_str(), false},
  };
  for (const Case& c : cases) {
    const std::string want(c.result);
    CASEFILE = c.typed;
    testing::internal::CaptureStdout();
    MAPNAME_FROM_DATA();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CASEFILE, std::string_view(want).substr(0, 34)) << c.typed;
    EXPECT_EQ(!out.empty(), c.warned) << c.typed;
  }
  CASEFILE = "my case.dat";
  testing::internal::CaptureStdout();
  MAPNAME_FROM_DATA();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Warning: my case.dat has been interpreted as\n      >>> my case.map <<<\n");
}

// ---- Start snapshot head --------------------------------------------------

class SnapHead : public ::testing::Test {
 protected:
  void SetUp() override {
    IUNIT = 49;
    SNAPFILE_ON = false;
    NEXT_SNAP_TIME = NEVER_TIME;
    CASEFILE = "start.snp";
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
  }
  // Opens a snapshot of the given head as the start snapshot does and
  // checks it; the status of the fatal stop, or -1 when it was accepted.
  static int check(const std::string& head, std::string& said) {
    ScratchDir::write("start.snp", head);
    FILENAME = "start.snp";
    OPENFILE();
    testing::internal::CaptureStdout();
    int status = -1;
    try {
      EXPECT_TRUE(SNAP_HEAD_OK());
    } catch (const FatalStop& s) {
      status = s.status;
    }
    said = testing::internal::GetCapturedStdout();
    return status;
  }
  ScratchDir dir_;
};

constexpr const char* kHeadComment = "! KAVEL SNAP-SHOT - Version, Time, Delt\n";

TEST_F(SnapHead, ThisVersionIsAccepted) {
  SNAPFILE_ON = true;
  NEXT_SNAP_TIME = 0.02;
  std::string said;
  ASSERT_EQ(check(std::string(kHeadComment) +
                      "    4.400000000000000         0.1000000000000000        0.5000000000000000E-04\n"
                      "! title\n",
                  said),
            -1)
      << said;
  EXPECT_EQ(said, "");
  EXPECT_EQ(TIME, 0.1);
  EXPECT_EQ(DELT, 5e-5);
  EXPECT_DOUBLE_EQ(NEXT_SNAP_TIME, 0.12) << "the plan counts from the snapshot";
  EXPECT_EQ(IUNIT, 49);
  EXPECT_FALSE(UNIT_IS_OPEN(50));
}

TEST_F(SnapHead, OtherFilesAreRefused) {
  struct Case {
    const char* line;
    std::vector<std::string> said;
  };
  const std::string incompatible = " ERROR: KAVEL: Incompatible snap-shot file\n";
  const Case cases[] = {
      {"    4.300000000000000         0.1  5.0E-5\n",
       {" **** INCOMPATIBLE SNAP-SHOT FILE start.snp  ! ****\n",
        "      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KAVEL!\n"}},
      {"****** 0.1 5.0E-5\n", {incompatible, " Seems like a MIRVO V2 snap-shot file\n"}},
      {"3.1 0.1 5.0E-5\n", {incompatible, " Seems like a MIRVO V3 snap-shot file\n"}},
      {"DIMENSIONS:\n", {incompatible}},
      {"4.4 0.1\n", {" KAVEL: Unexpected End_Of_File\n"}},
      {"4.4 0.1 abc\n", {" KAVEL: Error while reading snap file:\n"}},
      {"4.4 0.1 0.0\n", {" KAVEL: Error while reading snap file:\n"}},
      {"nan 0.1 5.0E-5\n", {incompatible}},
      {"4.4 nan 5.0E-5\n", {" KAVEL: Error while reading snap file:\n"}},
      {"4.40001 0.1 5.0E-5\n", {" **** INCOMPATIBLE SNAP-SHOT FILE start.snp  ! ****\n"}},
  };
  for (const Case& c : cases) {
    std::string said;
    EXPECT_EQ(check(std::string(kHeadComment) + c.line, said), 2000) << c.line << said;
    EXPECT_TRUE(in_order(said, c.said)) << c.line << said;
    EXPECT_NE(said.find("ERROR: Abnormal termination of KAVEL by SNAP_OK"), std::string::npos) << said;
    EXPECT_EQ(count(said, " Seems like"), c.said.size() == 2 && c.said[0] == incompatible ? 1 : 0) << c.line;
    CLOSE_ALL_UNITS();
    IUNIT = 49;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
