// Inputs that a careless user or a hostile front end controls, each of
// which once made the program take memory or time without end, replayed
// against the whole program (kavel_echo, started as the front end starts
// it) under a memory limit: each ends with its message and exit code
// within seconds.
//
//   a line without end, as the map file or as a page;
//   meter sizes of one set-up message far beyond any case, and the meter
//   messages the front end sends after them;
//   a "MAP:" line that names the map file itself;
//   a node-map record whose first value is followed by 200,000 blank lines;
//   a value range of the whole integer range;
//   a device or a pipe named where the case names a file to read;
//   files that each include the next twice, twenty deep.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/base/message_templates.h"
#include "kernel/link/run_parameters.h"
#include "kernel/link/runtime_messages.h"
#include "tests/e2e/echo_program.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;

namespace {

// Far above what the program needs for the echo case, far below what any
// of the inputs took before it was bounded.
constexpr std::size_t kMemoryLimit = std::size_t{256} << 20;
// "Within seconds", with room for a loaded machine and the sanitizers.
constexpr auto kPatience = 30s;
// Files that include one another twice over once took over half a minute
// at twenty levels; bounded, they stop well within this.
constexpr auto kFanOutPatience = 2s;

// A warning of the engine as the front end gets it.
LinkValues warning(const std::string& text) { return {msgcode::NONSTD, 0, 0, 1, text}; }

LinkValues values_of(FrontEndMessage m, const std::string& layout) { return m.Values(layout); }

struct Ending {
  std::optional<int> code;
  std::string out;
  std::chrono::steady_clock::duration took;
};

class BoundedInput : public testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path src(KAVEL_SOURCE_DIR);
    std::filesystem::copy_file(src / "tests/fixtures/e2e/echo.map", "echo.map");
    std::filesystem::copy_file(src / "tests/fixtures/kernel/rlc.dat", "rlc.dat");
  }

  // The echo map with one text replaced.
  static void write_map(const std::string& name, const std::string& from, const std::string& to) {
    write_from("echo.map", name, from, to);
  }
  // A copy of a file with one text replaced.
  static void write_from(const std::string& file, const std::string& name, const std::string& from,
                         const std::string& to) {
    std::string text = ScratchDir::read(file);
    text.replace(text.find(from), from.size(), to);
    ScratchDir::write(name, text);
  }

  // Starts the program under the memory limit, takes its connection, sends
  // the key and the set-up messages with CFG_END.
  void start(const std::vector<LinkValues>& setup) {
    fe = std::make_unique<FakeFrontEnd>(ByteOrder::Little);
    const uint16_t port = fe->Listen();
    ASSERT_NE(port, 0);
    started_ = std::chrono::steady_clock::now();
    child = std::make_unique<ChildProcess>(
        std::vector<std::string>{echo_program(), "-v4", "127.0.0.1", std::to_string(port)}, "", kMemoryLimit);
    ASSERT_TRUE(child->Started());
    ASSERT_TRUE(fe->Accept());
    ASSERT_TRUE(fe->SendKey());
    for (const LinkValues& m : setup) ASSERT_TRUE(fe->Send(m));
    ASSERT_TRUE(fe->Send({CFG_END}));
  }

  // A run that ends in the fatal stop: aborted and ended on the link.
  Ending aborted() {
    EXPECT_TRUE(fe->ReceiveCode(msgcode::RUN_ABORTED));
    EXPECT_TRUE(fe->ReceiveCode(MSG_RUN_END));
    return close();
  }

  // A run granted every step, to its end and the front end's stop.
  Ending to_the_end() {
    EXPECT_TRUE(fe->Send({REQ_GRANT_STEPS, 100000}));
    EXPECT_TRUE(fe->ReceiveCode(MSG_RUN_END));
    EXPECT_TRUE(fe->Send({REQ_STOP}));
    return close();
  }

  // The closing exchange and the program's end.
  Ending close() {
    EXPECT_TRUE(fe->ReceiveCode(-999));
    fe->Send({-999});
    Ending e;
    e.code = child->Wait(kPatience);
    e.took = std::chrono::steady_clock::now() - started_;
    e.out = child->Stdout();
    return e;
  }

  ScratchDir dir_;
  std::unique_ptr<FakeFrontEnd> fe;
  std::unique_ptr<ChildProcess> child;
  std::chrono::steady_clock::time_point started_;
};

TEST_F(BoundedInput, LineWithoutEndStopsNamingItsFileAndLine) {
  // Twice the longest line, without a line end: a device that never ends
  // a line is not opened at all (below).
  ScratchDir::write("endless.dat", std::string(std::size_t{2} << 20, '0'));
  write_map("endless.map", "MAP: rlc.dat", "MAP: endless.dat");
  for (const char* map : {"endless.dat", "endless.map"}) {
    SCOPED_TRACE(map);
    ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, map}}));
    const Ending e = aborted();
    EXPECT_EQ(e.code, 2);
    EXPECT_LT(e.took, kPatience);
    EXPECT_TRUE(has(e.out, " ERROR: Line 1 of endless.dat is longer than 1048576 characters\n")) << e.out;
    EXPECT_TRUE(ends_with(e.out, status_line(2000))) << e.out;
  }
}

// A device or a pipe, wherever the case names a file to read, stops the run
// before a line of it is read: the device would give short lines for ever,
// the pipe would hold the open.
TEST_F(BoundedInput, FileThatIsNotRegularIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo("pipe.dat", 0600), 0);
  write_map("device.map", "MAP: rlc.dat", "MAP: /dev/urandom");
  write_map("pipe.map", "MAP: rlc.dat", "MAP: pipe.dat");
  write_from("rlc.dat", "include.dat", "BRANCHES:", "INCLUDE '/dev/urandom'\nBRANCHES:");
  write_map("include.map", "MAP: rlc.dat", "MAP: include.dat");
  write_from("rlc.dat", "line.dat", "BRANCHES:",
             "TLINES:\nMIRVO Line Constants\n 1 0\n 1 1\n 1 2\nTLINE-INPUT-DATA  ln\n"
             "TLINE-OUTPUT-DATA /dev/urandom\nBRANCHES:");
  write_map("line.map", "MAP: rlc.dat", "MAP: line.dat");
  struct Case {
    const char* what;
    const char* map;
    const char* refused;
  };
  const Case cases[] = {
      {"the map file", "/dev/urandom", "/dev/urandom"},
      {"the map file, endless without a line end", "/dev/zero", "/dev/zero"},
      {"a page", "device.map", "/dev/urandom"},
      {"a page that is a pipe", "pipe.map", "pipe.dat"},
      {"an included file", "include.map", "/dev/urandom"},
      {"a line constants file", "line.map", "/dev/urandom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, c.map}}));
    const Ending e = aborted();
    EXPECT_EQ(e.code, 2);
    EXPECT_LT(e.took, kPatience);
    EXPECT_TRUE(
        has(e.out, std::string(" KAVEL: Error while opening file for read, not a regular file: ") + c.refused + "\n"))
        << e.out;
    EXPECT_TRUE(has(e.out, " ERROR: Abnormal termination of KAVEL by OPENFILE")) << e.out;
    EXPECT_TRUE(ends_with(e.out, status_line(2000))) << e.out;
  }
}

// A snapshot's map update naming a device stops the start from it.
TEST_F(BoundedInput, SnapshotMapUpdateThatIsNotRegularIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, "echo.map"}, {CFG_SNAPSHOTS, "s.snp", 0.005, 0}}));
  Ending e = to_the_end();
  ASSERT_EQ(e.code, 0) << e.out;
  std::string snap = ScratchDir::read("s.snp");
  const std::size_t at = snap.find(" MAP_UPDATE:\n");
  ASSERT_NE(at, std::string::npos);
  const std::size_t name = at + std::string(" MAP_UPDATE:\n").size();
  // Quoted: the name is read as a list item, which a slash would end.
  snap.replace(name, snap.find('\n', name) - name, " '/dev/urandom'");
  ScratchDir::write("s.snp", snap);

  ASSERT_NO_FATAL_FAILURE(start({{CFG_START_SNAPSHOT, "s.snp", 0, 0.005}}));
  e = aborted();
  EXPECT_EQ(e.code, 2);
  EXPECT_LT(e.took, kPatience);
  EXPECT_TRUE(has(e.out, " KAVEL: Error while opening file for read, not a regular file: /dev/urandom\n")) << e.out;
  EXPECT_TRUE(has(e.out, " ERROR: Abnormal termination of KAVEL by OPENFILE")) << e.out;
  EXPECT_TRUE(ends_with(e.out, status_line(2000))) << e.out;
}

// Twenty files of a few lines, each including the next one twice: over a
// million openings unbounded, stopped at the limit of one reading.
TEST_F(BoundedInput, IncludeFanOutStopsAtTheLimitOfOpenings) {
  ScratchDir::write_include_fan_out(20, "ENDFILE");
  write_from("rlc.dat", "fan.dat", "BRANCHES:", "INCLUDE f1.txt\nBRANCHES:");
  write_map("fan.map", "MAP: rlc.dat", "MAP: fan.dat");
  ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, "fan.map"}}));
  const Ending e = aborted();
  EXPECT_EQ(e.code, 2);
  EXPECT_LT(e.took, kFanOutPatience);
  EXPECT_TRUE(has(e.out, " ERROR: More than 4096 files opened in one reading of the case, the last: f20.txt\n"))
      << e.out;
  EXPECT_TRUE(has(e.out, " ERROR: Abnormal termination of KAVEL by OPENFILE")) << e.out;
  EXPECT_TRUE(ends_with(e.out, status_line(2000))) << e.out;
}

TEST_F(BoundedInput, MeterSizesBeyondTheBoundsAreRefusedAndTheRunGoesOn) {
  ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, "echo.map"}, {CFG_PROBE_SIZES, 1, 1, 20000000, 0, 0}}));
  const std::optional<FrontEndMessage> w = fe->ReceiveCode(msgcode::NONSTD);
  ASSERT_TRUE(w);
  EXPECT_EQ(values_of(*w, "IIIIS"),
            warning("Meter sizes 1, 1, 20000000, 0, 0 refused: more than 100000 meters or 1048576 list entries."));
  const Ending e = to_the_end();
  EXPECT_EQ(e.code, 0);
  EXPECT_LT(e.took, kPatience);
  EXPECT_TRUE(ends_with(e.out, status_line(0))) << e.out;
}

// The meter messages the front end sends as usual after sizes that were
// refused are each read to their end: the run goes on without the meter.
TEST_F(BoundedInput, MeterMessagesAfterRefusedSizesLeaveTheRunGoingOn) {
  ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, "echo.map"},
                                 {CFG_PROBE_SIZES, 1, 1, 20000000, 0, 0},
                                 {CFG_PROBE_ENTRY, 1, 1, rlc::kCapNode},
                                 {CFG_PROBE_LISTS, 1, 1, rlc::kLoopBranch, 0, 0}}));
  for (const char* text : {"Meter sizes 1, 1, 20000000, 0, 0 refused: more than 100000 meters or 1048576 list entries.",
                           "Node meter 1 came before the meter sizes and is dropped.",
                           "Branch meter 1 came before the meter sizes and is dropped."}) {
    const std::optional<FrontEndMessage> w = fe->ReceiveCode(msgcode::NONSTD);
    ASSERT_TRUE(w) << text;
    EXPECT_EQ(values_of(*w, "IIIIS"), warning(text));
  }
  const Ending e = to_the_end();
  EXPECT_EQ(e.code, 0);
  EXPECT_LT(e.took, kPatience);
  EXPECT_TRUE(ends_with(e.out, status_line(0))) << e.out;
  EXPECT_EQ(child->Stderr(), "");
}

TEST_F(BoundedInput, MapLineNamingTheMapFileIsRefused) {
  write_map("self.map", "MAP: rlc.dat", "MAP: self.map");
  ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, "self.map"}}));
  const Ending e = aborted();
  EXPECT_EQ(e.code, 2);
  EXPECT_LT(e.took, kPatience);
  EXPECT_TRUE(has(e.out, " ERROR: File named again while it is being read: self.map\n")) << e.out;
  EXPECT_TRUE(has(e.out, " ERROR: Abnormal termination of KAVEL by OPENFILE")) << e.out;
  EXPECT_TRUE(ends_with(e.out, status_line(2000))) << e.out;
}

TEST_F(BoundedInput, NodeMapRecordOverManyBlankLinesIsReadInOnePass) {
  write_map("blank.map", "MAP: rlc.dat\n 1 2 1 2", "MAP: rlc.dat\n 1" + std::string(200000, '\n') + " 2 1 2");
  ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, "blank.map"}}));
  const Ending e = to_the_end();
  EXPECT_EQ(e.code, 0);
  EXPECT_LT(e.took, kPatience);
  EXPECT_TRUE(ends_with(e.out, status_line(0))) << e.out;
}

TEST_F(BoundedInput, RangeOfTheWholeIntegerRangeIsCutToWhatExists) {
  ASSERT_NO_FATAL_FAILURE(start({{CFG_DATA_FILE, "echo.map"}}));
  ASSERT_TRUE(fe->ReceiveCode(MSG_RUN_START));
  ASSERT_TRUE(fe->Send({REQ_CHANNEL_RANGE, 0, INT_MAX}));
  std::optional<FrontEndMessage> m = fe->Receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(values_of(*m, "IIIIS"),
            warning("Value range of 2147483647 from Channel code 0 (kind 0, element 0) cut to the 1 that exist."));
  m = fe->Receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(values_of(*m, "IIIR"), (LinkValues{MSG_CHANNEL_RANGE, 0, 1, 0.0}));
  const Ending e = to_the_end();
  EXPECT_EQ(e.code, 0);
  EXPECT_LT(e.took, kPatience);
  EXPECT_TRUE(ends_with(e.out, status_line(0))) << e.out;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
