// Snapshot file names: the cut of the given name, the plain and numbered
// suffixes, the counts of planned and requested snapshots, the recycling
// of numbered files and the end-of-run list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/run_state.h"
#include "snapshot/snapshot.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const char* const kRecycled =
    " Maximum # of incremental snapshot files reached.\n Snapshot file names will be recycled.\n";

class SnapshotFiles : public testing::Test {
 protected:
  void SetUp() override {
    IUNIT = 49;
    NSNAP = NSNAP_MAN = 0;
    SNAP_NOW = false;
    SNAP_INCR = false;
  }
  void TearDown() override {
    SNAP_NOW = false;
    SNAP_INCR = false;
    SNAPFILE_NAME = "snap.snp";
    RTSNAPFILE_NAME = "runtime.snp";
  }

  // Opens the next output snapshot and closes it again unwritten; returns
  // the name it took and what was printed.
  static std::string open_output(std::string* printed = nullptr) {
    const std::string out = run_output([] { SNAPFILE(3); });
    if (printed != nullptr) *printed = out;
    EXPECT_EQ(IUNIT, 50);
    CLOSEFILE();
    const std::string name = FILENAME.str();
    std::filesystem::remove(name + ".tmp");
    return name;
  }

  ScratchDir dir_;
};

// The file takes the base of the name (up to its first "." or blank, at
// most 28 characters) and its suffix, nothing of the name after the cut; a
// name that loses more than ".snp" to the cut is said.
TEST_F(SnapshotFiles, NamesOfOutputSnapshots) {
  struct Case {
    std::string source;
    bool numbered, requested;
    int planned_before, requested_before;
    std::string name;
    bool recycled;
    bool cut;  // the cut is said
  };
  const std::string base28(28, 'b'), long_source = base28 + "cut", name28 = base28 + "_01.snp";
  const std::string plain28 = base28 + ".snp";
  std::filesystem::create_directory("sub");
  const Case cases[] = {
      {"snap.snp", false, false, 0, 0, "snap.snp", false, false},
      {"snap.snp", false, false, 4, 0, "snap.snp", false, false},  // every planned one writes the same file
      {"snap", false, false, 0, 0, "snap.snp", false, false},
      {"a.b", false, false, 0, 0, "a.snp", false, true},
      {"x.snapshot", false, false, 0, 0, "x.snp", false, true},
      {"fault.backup", false, false, 0, 0, "fault.snp", false, true},
      {"two words.snp", false, false, 0, 0, "two.snp", false, true},
      {"my snap", false, false, 0, 0, "my.snp", false, true},
      {"sub/x", false, false, 0, 0, "sub/x.snp", false, false},  // a folder's file
      {"snap.snp", true, false, 0, 0, "snap_01.snp", false, false},
      {"snap.snp", true, false, 9, 0, "snap_10.snp", false, false},
      {"snap.snp", true, false, 10, 0, "snap_01.snp", true, false},  // the eleventh
      {"snap.snp", true, false, 13, 0, "snap_04.snp", false, false},
      {"fault.backup", true, false, 0, 0, "fault_01.snp", false, true},
      {"runtime.snp", true, true, 0, 0, "runtime_01.snp", false, false},
      {"runtime.snp", true, true, 20, 2, "runtime_03.snp", true, false},  // recycling follows the planned count
      {"runtime.snp", true, true, 3, 10, "runtime_01.snp", false, false},
      {"runtime.snp", false, true, 5, 1, "runtime.snp", false, false},
      {base28, false, false, 0, 0, plain28, false, false},
      {long_source, true, false, 0, 0, name28, false, true},  // 35 characters, opened whole
      // A console answer of 5,000 characters: its first 34 are the name.
      {std::string(5000, 'A'), false, false, 0, 0, std::string(28, 'A') + ".snp", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 40) + (c.numbered ? " numbered" : "") + (c.requested ? " requested" : ""));
    (c.requested ? RTSNAPFILE_NAME : SNAPFILE_NAME) = c.source;
    SNAP_INCR = c.numbered;
    SNAP_NOW = c.requested;
    NSNAP = c.planned_before;
    NSNAP_MAN = c.requested_before;
    std::string printed;
    EXPECT_EQ(open_output(&printed), c.name);
    const std::string given(Text34(c.source).trimmed());
    const std::string said = c.cut ? " Warning: snapshot file name " + given + " is cut to " + c.name + "\n" : "";
    EXPECT_EQ(printed, (c.recycled ? kRecycled : "") + said);
    EXPECT_EQ(NSNAP, c.planned_before + (c.requested ? 0 : 1));
    EXPECT_EQ(NSNAP_MAN, c.requested_before + (c.requested ? 1 : 0));
  }
}

// A series of snapshots under a name that is cut says the cut once.
TEST_F(SnapshotFiles, ACutIsSaidOnceForASeries) {
  SNAPFILE_NAME = "fault.backup";
  SNAP_INCR = true;
  std::string printed;
  for (int k = 1; k <= 3; ++k) {
    std::string p;
    EXPECT_EQ(open_output(&p), "fault_0" + std::to_string(k) + ".snp");
    printed += p;
  }
  EXPECT_EQ(printed, " Warning: snapshot file name fault.backup is cut to fault_01.snp\n");
}

// A name that gives the file no name of its own (hidden and nameless,
// ".snp" or "_01.snp", perhaps in a folder) stops the run before anything
// is opened, whichever snapshot it names.
TEST_F(SnapshotFiles, ANameThatNamesNoFileStops) {
  std::filesystem::create_directory("sub");
  const char* const no_name =
      " No snapshot file name: the file takes its name from the answer up to its first blank or \".\"\n";
  struct Case {
    const char* source;
    const char* said;
  };
  const Case cases[] = {
      {"", " The snapshot file name is empty: enter the name the snapshot file is to take\n"},
      {"../x", no_name},
      {".snp", no_name},
      {" snap", no_name},
      {"sub/", no_name},
      {"sub/.x", no_name},
      {"sub/ x", no_name},
  };
  for (const Case& c : cases) {
    for (const int mode : {1, 3}) {
      for (const bool numbered : {false, true}) {
        SCOPED_TRACE(std::string(c.source) + " mode " + std::to_string(mode) + (numbered ? " numbered" : ""));
        (mode == 1 ? CASEFILE : SNAPFILE_NAME) = c.source;
        SNAP_INCR = numbered;
        IUNIT = 49;
        const std::string out = stop_output([mode] { SNAPFILE(mode); });
        EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
        EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by SNAPFILE"), std::string::npos) << out;
        EXPECT_EQ(IUNIT, 49) << "nothing is opened";
        EXPECT_EQ(NSNAP, 0);
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty("sub"));
  EXPECT_FALSE(std::filesystem::exists(".snp.tmp"));
  EXPECT_FALSE(std::filesystem::exists("_01.snp.tmp"));
}

// A start snapshot is opened for reading under its plain name, numbering
// or not: the base and ".snp".
TEST_F(SnapshotFiles, StartSnapshotIsOpenedForReading) {
  ScratchDir::write("start.snp", "! head\n");
  for (const char* name : {"start.snapshot", "start.snp"}) {
    SCOPED_TRACE(name);
    CASEFILE = name;
    SNAP_INCR = true;
    IUNIT = 49;
    const std::string out = run_output([] { SNAPFILE(1); });
    EXPECT_EQ(out, std::string(name) == "start.snp"
                       ? ""
                       : " Warning: snapshot file name start.snapshot is cut to start.snp\n");
    std::string_view rec;
    ASSERT_EQ(UNIT_READ_RECORD(IUNIT, rec), ReadStatus::OK);
    EXPECT_EQ(rec, "! head");
    CLOSEFILE();
  }
  EXPECT_EQ(NSNAP + NSNAP_MAN, 0);
}

// The end-of-run list: numbered files oldest first, at most ten; the plain
// name once; requested snapshots in a line of their own; nothing at all
// when none was taken.
TEST_F(SnapshotFiles, ListOfSnapshotsWritten) {
  struct Case {
    bool numbered;
    int planned, requested;
    std::vector<std::string> lines;
  };
  // The first 20 characters of each name, blank-padded.
  const auto first20 = [](std::string name) {
    name.resize(20, ' ');
    return name;
  };
  const auto listed = [&](const std::string& name) { return "\n           Snapshot: " + first20(name); };
  std::vector<std::string> thirteen;
  for (int n : {4, 5, 6, 7, 8, 9, 10, 1, 2, 3})
    thirteen.push_back(listed(std::string("snap_") + (n < 10 ? "0" : "") + std::to_string(n) + ".snp"));
  thirteen.push_back("\n Manual snapshot(s): Taken");
  const Case cases[] = {
      {true, 0, 0, {}},
      {false, 0, 0, {}},
      {true, 13, 1, thirteen},
      {true, 2, 0, {listed("snap_01.snp"), listed("snap_02.snp")}},
      {true, 0, 3, {"\n Manual snapshot(s): Taken"}},
      {false, 3, 0, {listed("snap.snp")}},
      {false, 1, 2, {listed("snap.snp"), "\n    Manual snapshot: " + first20("runtime.snp")}},
      {false, 0, 1, {"\n    Manual snapshot: " + first20("runtime.snp")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.planned) + " planned, " + std::to_string(c.requested) + " requested");
    SNAP_INCR = c.numbered;
    NSNAP = c.planned;
    NSNAP_MAN = c.requested;
    std::string expected;
    for (const std::string& l : c.lines) expected += l + "\n";
    EXPECT_EQ(run_output([] { SNAPFILE(0); }), expected);
    EXPECT_EQ(IUNIT, 49) << "nothing is opened";
  }
}

// Before any snapshot: the default names, nothing requested, nothing listed.
TEST(SnapshotDefaults, NothingWrittenNothingListed) {
  NSNAP = NSNAP_MAN = 0;
  testing::internal::CaptureStdout();
  SNAPFILE(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(SNAPFILE_NAME, "snap.snp");
  EXPECT_EQ(RTSNAPFILE_NAME, "runtime.snp");
  EXPECT_FALSE(SNAP_NOW);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
