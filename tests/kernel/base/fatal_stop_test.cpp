/*
 * Checks how a fatal stop ends a run: the report it prints for each kind of stop, the files and
 * arrays it lets go first, and what a linked front end is told. The fixture puts the shared link,
 * last-line and file-name globals into a known state before a test and frees the arrays after it.
 * The tests call the stop through a helper that turns the FatalStop it throws into a plain status,
 * so the output and the state left behind can be examined afterwards. The limit on registered
 * closers is checked in a death test.
 */
#include "kernel/base/fatal_stop.h"

#include <gtest/gtest.h>

#include <string>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/support/recording_link.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

int g_closes = 0;
void count_close() { ++g_closes; }

class ErrStop : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingLink::reset();
    LINKED = false;
    MESSAGE_LINK = nullptr;
    LAST_LINE = "    1    2   0.5  1.0E-3  /  the line read last";
    // At 46 characters the name is longer than the report shows: 34 come out, up to "34_ch",
    // followed by three dots.
    FILENAME = "a_data_file_name_longer_than_34_characters.dat";
    MAPFILE_NAME = "case.map";
  }
  void TearDown() override {
    LINKED = false;
    MESSAGE_LINK = nullptr;
    // Both releases also run after a stop that has already freed the arrays, so they must accept
    // having nothing to free. The linked test relies on them, because its stop keeps the arrays.
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
  }
  static void allocate() {
    ND.fill(1);
    ALLOCDIMS();
    int st = 0;
    ALLOC_ALL(st);
    SSINDEX_ALLOC(1, st);
    SSDIM(1) = 3;
    SSMAT_ALLOC(1, SSDIM, st);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(GEQ.allocated());
    ASSERT_TRUE(SSDIM.allocated());
  }
  // The status ERRSTOP hands to the abort point (-1: it returned).
  static int stop(std::string_view name, stopkind::Kind kind) {
    try {
      ERRSTOP(name, kind);
    } catch (const FatalStop& s) {
      return s.status;
    }
    return -1;
  }
};

TEST_F(ErrStop, ConsoleReportByKind) {
  const std::string rule = " " + std::string(57, '=') + "\n";
  const std::string data_line = " Following is the last read data line:\n " + std::string(LAST_LINE.view()) + "\n";
  const std::string data_file = " Data file name: a_data_file_name_longer_than_34_ch...\n";
  const std::string map_file = " Map/snap file name: case.map                          \n";
  struct Case {
    const char* name;
    stopkind::Kind kind;
    std::string middle;
    const char* shown;
  };
  // The name is set in 12 columns: RDCMNT gets six blanks and ABCDEFGHIJKLM loses its thirteenth
  // letter. BOTH_FILES names the two files but leaves out the last read data line.
  const Case cases[] = {
      {"READDATA", stopkind::GENERAL, "", "READDATA    "},
      {"RDCMNT", stopkind::DATA_FILE, data_line + data_file, "RDCMNT      "},
      {"MAPREAD", stopkind::MAP_FILE, data_line + map_file, "MAPREAD     "},
      {"ABCDEFGHIJKLM", stopkind::BOTH_FILES, data_file + map_file, "ABCDEFGHIJKL"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(stop(c.name, c.kind), 2000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              rule + c.middle + " ERROR: Abnormal termination of KAVEL by " + c.shown + "\n" + rule + " \n")
        << "kind " << c.kind;
  }
}

TEST_F(ErrStop, ConsoleClosesFilesAndReleasesArraysBeforeTheAbortPoint) {
  allocate();
  REGISTER_FILE_CLOSER(count_close);
  REGISTER_FILE_CLOSER(count_close);  // once only
  g_closes = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(stop("SOLVE", stopkind::GENERAL), 2000);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_closes, 1);
  EXPECT_FALSE(GEQ.allocated());
  EXPECT_FALSE(SSDIM.allocated());
  EXPECT_TRUE(RecordingLink::sent.empty());
}

// Instances with different N are different functions, so the registry does not take them for
// repeats of one closer.
template <int N>
void closer() {}

// The file-unit stack has registered its closer already; eight more do
// not fit, and a program that tries is stopped at once, with the reason.
TEST(StopRegistry, MoreThanEightOfAKindAbort) {
  // The block runs in a child process, so its closers do not stay in this process's registry. With
  // at least one place taken beforehand, the ninth registration comes with closer<8> at the
  // latest.
  EXPECT_DEATH(
      {
        REGISTER_FILE_CLOSER(closer<1>);
        REGISTER_FILE_CLOSER(closer<2>);
        REGISTER_FILE_CLOSER(closer<3>);
        REGISTER_FILE_CLOSER(closer<4>);
        REGISTER_FILE_CLOSER(closer<5>);
        REGISTER_FILE_CLOSER(closer<6>);
        REGISTER_FILE_CLOSER(closer<7>);
        REGISTER_FILE_CLOSER(closer<8>);
      },
      "Fatal stop: cannot register more than 8 file closers");
}

// Linked: the report still goes to the console; the front end hears that
// the run was aborted and ended, after any message left open; the arrays
// stay for the process end.
TEST_F(ErrStop, LinkedTellsTheFrontEndAndReturnsWith2000) {
  allocate();
  MessageTable table(KAVEL_TEMPLATES);
  MESSAGE_TABLE = &table;
  LINKED = true;
  MESSAGE_LINK = RecordingLink::routines();
  NONSTD_MESSAGE(2, 8, nonstd::ERROR, "Breaker data");
  g_closes = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(stop("BREAKER", stopkind::GENERAL), 2000);
  const std::string out = testing::internal::GetCapturedStdout();
  // The table is local to this test and TearDown does not reset the pointer, so it is cleared here
  // before the table goes out of scope.
  MESSAGE_TABLE = nullptr;
  EXPECT_NE(out.find(" ERROR: Abnormal termination of KAVEL by BREAKER     \n"), std::string::npos);
  EXPECT_EQ(out.find("RUN ABORTED"), std::string::npos);
  const std::vector<LinkMessage> want = {link_message(14, 2, 8, 4, "Breaker data"), link_message(10), link_message(0)};
  EXPECT_EQ(RecordingLink::sent, want);
  EXPECT_TRUE(GEQ.allocated());
  EXPECT_EQ(g_closes, 0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
