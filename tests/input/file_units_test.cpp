// The units under the line protocol: records, stepping back, rewinding,
// writing, and the console units.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

class FileUnits : public ::testing::Test {
 protected:
  void TearDown() override { CLOSE_ALL_UNITS(); }
  ScratchDir dir_;
};

std::string read_rec(int unit) {
  std::string_view rec;
  EXPECT_EQ(UNIT_READ_RECORD(unit, rec), ReadStatus::OK);
  return std::string(rec);
}

TEST_F(FileUnits, RecordsWithAndWithoutLineEnds) {
  ScratchDir::write("a.txt", "one\r\n\ntwo  \r\nlast without end");
  ASSERT_TRUE(UNIT_OPEN(50, "a.txt", openmode::READ));
  EXPECT_EQ(read_rec(50), "one");
  EXPECT_EQ(read_rec(50), "");
  EXPECT_EQ(read_rec(50), "two  ") << "blanks are kept, only the CR goes";
  EXPECT_EQ(read_rec(50), "last without end");
  std::string_view rec;
  EXPECT_EQ(UNIT_READ_RECORD(50, rec), ReadStatus::END_OF_FILE);
  EXPECT_EQ(UNIT_READ_RECORD(50, rec), ReadStatus::END_OF_FILE);
  ASSERT_TRUE(UNIT_BACKSPACE(50));
  EXPECT_EQ(read_rec(50), "last without end");
  UNIT_CLOSE(50);
  EXPECT_FALSE(UNIT_IS_OPEN(50));
  EXPECT_EQ(UNIT_READ_RECORD(50, rec), ReadStatus::READ_ERROR) << "nothing open";
  EXPECT_FALSE(UNIT_BACKSPACE(50));
  UNIT_CLOSE(50);  // closing twice is no error
}

// Lines of many lengths across the read window's edges, some longer than
// the window itself; every record read again after stepping back over it.
TEST_F(FileUnits, BackspaceOverEveryRecordOfALargeFile) {
  std::vector<std::string> lines;
  std::string bytes;
  for (int k = 0; k < 20000; ++k) {
    std::string l = std::to_string(k) + std::string(static_cast<std::size_t>(k % 97), 'x');
    if (k % 5000 == 17) l += std::string(200000, 'y');
    lines.push_back(l);
    bytes += l + "\n";
  }
  ScratchDir::write("big.txt", bytes);
  ASSERT_TRUE(UNIT_OPEN(51, "big.txt", openmode::READ));
  for (const std::string& l : lines) {
    ASSERT_EQ(read_rec(51), l);
    ASSERT_TRUE(UNIT_BACKSPACE(51));
    ASSERT_EQ(read_rec(51), l);
  }
  // Many steps back, far outside the read window.
  for (int k = 0; k < 19990; ++k) ASSERT_TRUE(UNIT_BACKSPACE(51));
  EXPECT_EQ(read_rec(51), lines[10]);
  ASSERT_TRUE(UNIT_REWIND(51));
  EXPECT_EQ(read_rec(51), lines[0]);
  ASSERT_TRUE(UNIT_BACKSPACE(51));
  ASSERT_TRUE(UNIT_BACKSPACE(51)) << "at the start it does nothing";
  EXPECT_EQ(read_rec(51), lines[0]);
}

// A record may be as long as the bound; a longer one, with or without its
// line end, stops the run with the file and the line, also on a device
// that never ends a line (the console input may be one; a file opened
// either way may be one too, unlike a file opened for reading). The line
// counts records as read, stepped back over and returned to.
TEST_F(FileUnits, RecordLongerThanTheBoundStopsWithItsFileAndLine) {
  const std::string longest(MAX_RECORD_LENGTH, 'x');
  ScratchDir::write("longest.txt", "a\n" + longest + "\n" + longest);
  ASSERT_TRUE(UNIT_OPEN(60, "longest.txt", openmode::READ));
  EXPECT_EQ(read_rec(60), "a");
  EXPECT_EQ(read_rec(60).size(), MAX_RECORD_LENGTH);
  EXPECT_EQ(read_rec(60).size(), MAX_RECORD_LENGTH) << "the last record, without its line end";

  ScratchDir::write("long.txt", "a\nb\n" + longest + "y\nc\n");
  ScratchDir::write("endless.txt", "a\n" + std::string(3 * MAX_RECORD_LENGTH, '7'));
  struct Case {
    const char* name;
    int mode;
    int records;  // read before the long one
    const char* line;
  };
  const Case cases[] = {
      {"/dev/zero", openmode::EITHER, 0, "Line 1 of /dev/zero"},
      {"long.txt", openmode::READ, 2, "Line 3 of long.txt"},
      {"endless.txt", openmode::READ, 1, "Line 2 of endless.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(UNIT_OPEN(60, c.name, c.mode));
    for (int k = 0; k < c.records; ++k) read_rec(60);
    const std::string out = stop_output([] {
      std::string_view r;
      (void)UNIT_READ_RECORD(60, r);  // the read stops the run
    });
    EXPECT_NE(out.find(std::string(" ERROR: ") + c.line + " is longer than 1048576 characters\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(stopped_by("READ_RECORD")), std::string::npos) << out;
  }

  ASSERT_TRUE(UNIT_OPEN(60, "long.txt", openmode::READ));
  const UnitPosition first = UNIT_TELL(60);
  read_rec(60);
  const UnitPosition second = UNIT_TELL(60);
  EXPECT_EQ(read_rec(60), "b");
  ASSERT_TRUE(UNIT_BACKSPACE(60));
  ASSERT_TRUE(UNIT_BACKSPACE(60));
  EXPECT_EQ(read_rec(60), "a");
  ASSERT_TRUE(UNIT_SEEK(60, second));
  EXPECT_EQ(read_rec(60), "b");
  ASSERT_TRUE(UNIT_SEEK(60, first));
  read_rec(60);
  read_rec(60);
  EXPECT_NE(stop_output([] {
              std::string_view r;
              (void)UNIT_READ_RECORD(60, r);  // the read stops the run
            }).find("Line 3 of long.txt"),
            std::string::npos);
}

// Positions are taken and returned to inside the read window and far
// outside it; a unit with nothing open has none.
TEST_F(FileUnits, PositionsTakenAndReturnedTo) {
  std::string bytes;
  for (int k = 0; k < 50000; ++k) bytes += std::to_string(k) + "\n";
  ScratchDir::write("n.txt", bytes);
  ASSERT_TRUE(UNIT_OPEN(61, "n.txt", openmode::READ));
  read_rec(61);
  const UnitPosition at = UNIT_TELL(61);
  EXPECT_EQ(at.line, 1);
  for (int k = 1; k < 40000; ++k) read_rec(61);
  ASSERT_TRUE(UNIT_SEEK(61, at));
  EXPECT_EQ(read_rec(61), "1");
  const UnitPosition near = UNIT_TELL(61);
  read_rec(61);
  ASSERT_TRUE(UNIT_SEEK(61, near));
  EXPECT_EQ(read_rec(61), "2");

  EXPECT_EQ(UNIT_TELL(62).offset, -1);
  EXPECT_FALSE(UNIT_SEEK(62, at));
  EXPECT_FALSE(UNIT_SEEK(61, UnitPosition{}));
}

TEST_F(FileUnits, WriteThenReadBackOnOneUnit) {
  ASSERT_TRUE(UNIT_OPEN(52, "w.txt", openmode::NEW));
  EXPECT_TRUE(UNIT_WRITE_RECORD(52, "first"));
  EXPECT_TRUE(UNIT_WRITE_RECORD(52, "second"));
  // After writing the unit stands at the end; stepping back reads the last record.
  std::string_view rec;
  EXPECT_EQ(UNIT_READ_RECORD(52, rec), ReadStatus::END_OF_FILE);
  ASSERT_TRUE(UNIT_BACKSPACE(52));
  EXPECT_EQ(read_rec(52), "second");
  ASSERT_TRUE(UNIT_REWIND(52));
  EXPECT_EQ(read_rec(52), "first");
  // Writing in the middle makes that record the last.
  EXPECT_TRUE(UNIT_WRITE_RECORD(52, "2nd"));
  UNIT_CLOSE(52);
  EXPECT_EQ(ScratchDir::read("w.txt"), "first\n2nd\n");
  // An existing file opened again is replaced from its start by the first
  // write; an empty one just grows.
  ASSERT_TRUE(UNIT_OPEN(52, "w.txt", openmode::EITHER));
  EXPECT_TRUE(UNIT_WRITE_RECORD(52, "z"));
  UNIT_CLOSE(52);
  EXPECT_EQ(ScratchDir::read("w.txt"), "z\n");
  ScratchDir::write("e.txt", "");
  ASSERT_TRUE(UNIT_OPEN(52, "e.txt", openmode::EITHER));
  EXPECT_TRUE(UNIT_WRITE_RECORD(52, "y"));
  UNIT_CLOSE(52);
  EXPECT_EQ(ScratchDir::read("e.txt"), "y\n");

  ASSERT_TRUE(UNIT_OPEN(52, "w.txt", openmode::READ));
  EXPECT_FALSE(UNIT_WRITE_RECORD(52, "x")) << "opened for reading only";
  EXPECT_FALSE(UNIT_OPEN(53, "w.txt", openmode::NEW));
  EXPECT_FALSE(UNIT_OPEN(53, "", openmode::READ));
}

// A descriptor given up by its unit: the records the unit held come first,
// the file is cut where the unit stood, and the unit is closed with the
// descriptor still open, the taker's to close.
TEST_F(FileUnits, ADescriptorGivenUpByItsUnitIsTheTakersToWriteAndClose) {
  ScratchDir::write("g.txt", "old longer contents\n");
  ASSERT_TRUE(UNIT_OPEN(52, "g.txt", openmode::EITHER));
  ASSERT_TRUE(UNIT_WRITE_RECORD(52, "held"));
  std::string pending("before ");
  const int fd = UNIT_RELEASE_FD(52, pending);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pending, "before held\n");
  EXPECT_FALSE(UNIT_IS_OPEN(52));
  EXPECT_TRUE(FD_WRITE_ALL(fd, pending.substr(7) + "taken\n"));
  EXPECT_EQ(::close(fd), 0) << "the unit's close left it open";
  EXPECT_EQ(ScratchDir::read("g.txt"), "held\ntaken\n");

  std::string none;
  EXPECT_EQ(UNIT_RELEASE_FD(52, none), -1) << "a closed unit";
  ASSERT_TRUE(UNIT_OPEN(52, "g.txt", openmode::READ));
  EXPECT_EQ(UNIT_RELEASE_FD(52, none), -1) << "a unit open for reading";
  EXPECT_TRUE(UNIT_IS_OPEN(52));
  UNIT_CLOSE(52);
  EXPECT_TRUE(none.empty());
}

TEST_F(FileUnits, OpeningAnOpenUnitClosesWhatItHeld) {
  ScratchDir::write("a.txt", "a\n");
  ScratchDir::write("b.txt", "b\n");
  ASSERT_TRUE(UNIT_OPEN(54, "a.txt", openmode::READ));
  ASSERT_TRUE(UNIT_OPEN(54, "b.txt  ", openmode::READ)) << "trailing blanks of a name are dropped";
  EXPECT_EQ(read_rec(54), "b");
  EXPECT_FALSE(UNIT_OPEN(54, "missing.txt", openmode::READ));
  EXPECT_FALSE(UNIT_IS_OPEN(54));
}

TEST_F(FileUnits, CloseAllUnitsClosesEveryFileAndWritesWhatIsPending) {
  ScratchDir::write("r.txt", "r\n");
  ASSERT_TRUE(UNIT_OPEN(50, "r.txt", openmode::READ));
  ASSERT_TRUE(UNIT_OPEN(51, "w1.txt", openmode::EITHER));
  ASSERT_TRUE(UNIT_OPEN(90, "w2.txt", openmode::NEW));
  ASSERT_TRUE(UNIT_WRITE_RECORD(51, "pending"));
  ASSERT_TRUE(UNIT_WRITE_RECORD(90, "also"));
  IUNIT = 51;
  CLOSE_ALL_UNITS();
  EXPECT_FALSE(UNIT_IS_OPEN(50));
  EXPECT_FALSE(UNIT_IS_OPEN(51));
  EXPECT_FALSE(UNIT_IS_OPEN(90));
  EXPECT_EQ(IUNIT, 51) << "the counter is the engine's to reset";
  EXPECT_EQ(ScratchDir::read("w1.txt"), "pending\n");
  EXPECT_EQ(ScratchDir::read("w2.txt"), "also\n");
  IUNIT = 49;
}

TEST_F(FileUnits, ConsoleInputIsUnitFiveAndStepsBackToo) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string in = "1 2\nnext line\n";
  ASSERT_EQ(::write(fds[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  ::close(fds[1]);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);

  int a = 0, b = 0;
  EXPECT_EQ(READ_LIST(IUNIT_IN, {a, b}), ReadStatus::OK);
  EXPECT_EQ(b, 2);
  ASSERT_TRUE(UNIT_BACKSPACE(IUNIT_IN));
  EXPECT_EQ(read_rec(IUNIT_IN), "1 2");
  EXPECT_EQ(read_rec(IUNIT_IN), "next line");
  std::string_view rec;
  EXPECT_EQ(UNIT_READ_RECORD(IUNIT_IN, rec), ReadStatus::END_OF_FILE);
  EXPECT_FALSE(UNIT_REWIND(IUNIT_IN)) << "a pipe cannot be rewound";

  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
}

TEST_F(FileUnits, ConsoleOutputIsUnitSix) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(UNIT_WRITE_RECORD(IUNIT_MSG, " a line"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " a line\n");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
