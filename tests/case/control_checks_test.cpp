// The operator controls looked at on a run's first step: every control of
// the two pages whose value has no meaning for what it sets gets one
// warning, on the console and to the front end alike, and a meaningful
// value none. The program itself, run with the fault location and type
// outside their tables, says so and runs on without a fault, its timed
// trips kept.
#include "case/control_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/network/case_arrays.h"
#include "tests/support/case_channels.h"
#include "tests/support/case_data_set.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/model_bench.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The shipped data set's controls, CX 1 .. 37.
constexpr double kShipped[37] = {0, 230,  0, 1.0, 0,    0,  1, 0,   -10, 230, 0.55, 1,  1,  1,  0.85, 1, 1,  0.01, 1,
                                 1, 0.65, 0, 10,  0.65, 10, 0, 0.6, 0,   0.1, 10,   10, 10, 10, 0,    0, 10, 10.5};

struct Row {
  int cx;
  double value;
  const char* warning;  // "" for none
};

const std::vector<Row> kRows = {
    {19, 12, "WARNING: CX 19 = 12 selects no fault location: no fault is applied"},
    {19, 0.49, "WARNING: CX 19 = 0.49 selects no fault location: no fault is applied"},
    {19, kNaN, "WARNING: CX 19 = nan selects no fault location: no fault is applied"},
    {19, 0.5, ""},
    {19, 9.49, ""},
    {20, 12, "WARNING: CX 20 = 12 selects no fault type: no fault is applied; the timed trips stay"},
    {20, -1, "WARNING: CX 20 = -1 selects no fault type: no fault is applied; the timed trips stay"},
    {20, kNaN, "WARNING: CX 20 = nan is not a number: taken as 0, no fault and no timed trips"},
    {20, 0, ""},
    {20, 11, ""},
    {5, 3, "WARNING: CX 5 = 3 is neither 1 (open) nor 0 (closed): breaker 6 keeps its poles as they are"},
    {8, -0.5, "WARNING: CX 8 = -0.5 is neither 1 (open) nor 0 (closed): breaker 7 keeps its poles as they are"},
    {6, kNaN, "WARNING: CX 6 = nan is not a number: taken as 0, breaker SW1 closed"},
    {7, 1.49, ""},
    {11, kNaN,
     "WARNING: CX 11 = nan is not a time: taken as 0, the selected stations record from the start of the run"},
    {11, -1, ""},
    {12, 2, "WARNING: CX 12 = 2 is neither 1 (record) nor 0 (no record): station 1 records nothing"},
    {17, kNaN, "WARNING: CX 17 = nan is neither 1 (record) nor 0 (no record): station 4 records nothing"},
    {16, 0, ""},
    {15, kNaN, "WARNING: CX 15 = nan is not a time: no station records"},
    {18, -1, "WARNING: CX 18 = -1 is a negative resistance: taken as it is"},
    {18, 2.5e4, "WARNING: CX 18 = 25000 is above 1.0E4 ohm: the fault closes on 1.0E4 ohm"},
    {18, 1.0e4, ""},
    {18, 0, ""},
    {21, kNaN, "WARNING: CX 21 = nan is not a time: breaker 1 never trips"},
    {36, kNaN, "WARNING: CX 36 = nan is not a time: breaker 5 never trips"},
    {32, kInf, ""},
    {22, 5, "WARNING: CX 22 = 5 is neither 1 (open) nor 0 (closed): taken as 1, breaker 1 open"},
    {35, kNaN, "WARNING: CX 35 = nan is not a number: taken as 0, breaker 5 not opened by hand"},
    {28, 1, ""},
    {27, kNaN, "WARNING: CX 27 = nan is not a time: the fault never comes"},
    {27, -1, ""},
    {29, 0, "WARNING: CX 29 = 0 is no duration: the fault never comes"},
    {29, -0.1, "WARNING: CX 29 = -0.1 is no duration: the fault never comes"},
    {29, kNaN, "WARNING: CX 29 = nan is not a time: the fault never comes"},
    {29, 1.0e-9, ""},
    {37, 10, "WARNING: CX 37 = 10 is not after CX 36 = 10: breaker 5 never trips"},
    {37, kNaN, "WARNING: CX 37 = nan is not a time: breaker 5 never recloses"},
    {23, kNaN, ""},
    {1, 1.0e9, ""},
};

// The two pages' checks on one first step, the controls one to one as the
// shipped map file maps them (or through `map`), linked or on the console.
struct Said {
  std::vector<std::string> front_end, console;
};
Said check_controls(const std::vector<Row>& set, bool linked, const std::vector<int>& map = {}) {
  ModelBench b;
  b.solve = false;
  b.nonstd_on_console = !linked;
  CX.allocate({37});
  CXMAP.allocate({37});
  for (int k = 1; k <= 37; ++k) {
    CX(k) = kShipped[k - 1];
    CXMAP(k) = map.empty() ? k : map[static_cast<std::size_t>(k - 1)];
  }
  for (const Row& r : set) CX(r.cx) = r.value;
  b.dynamics = [] {
    CHECK_MAIN_CONTROLS(ModuleBases{.ICX = 0});
    CHECK_SWITCHING_CONTROLS(ModuleBases{.ICX = 20});
  };
  b.run(0);
  Said s;
  for (const NonstdMessage& m : b.nonstd()) s.front_end.push_back(m.text());
  for (const std::string& l : b.console())
    if (l.find("WARNING") != std::string::npos) s.console.push_back(l);
  return s;
}

TEST(ControlChecks, EachControlWithoutMeaningWarnsOnTheConsoleAndToTheFrontEnd) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string("CX ") + std::to_string(r.cx));
    const std::vector<std::string> want = *r.warning ? std::vector<std::string>{r.warning} : std::vector<std::string>{};
    const Said linked = check_controls({r}, true);
    EXPECT_EQ(linked.front_end, want);
    ASSERT_EQ(linked.console.size(), want.size());
    if (!want.empty()) {
      EXPECT_EQ(linked.console[0], " " + want[0]);
    }
    const Said alone = check_controls({r}, false);
    ASSERT_EQ(alone.console.size(), want.size()) << "a warning printed twice";
    if (!want.empty()) {
      EXPECT_EQ(alone.console[0], " " + want[0]);
    }
  }
}

TEST(ControlChecks, TheShippedControlsWarnOfNothing) {
  const Said s = check_controls({}, true);
  EXPECT_TRUE(s.front_end.empty());
  EXPECT_TRUE(s.console.empty());
}

// A warning names the control by its number in the map file's "CX:"
// section, which CXMAP ties to the page's place: with CX 19 and 30
// swapped the fault location is read from CX 30 (10 s, shipped as breaker
// 3's trip time), with CX 36 and 37 swapped breaker 5's reclose time from
// CX 36 and its trip time from CX 37.
TEST(ControlChecks, AWarningNamesTheControlTheMapFileGives) {
  std::vector<int> map(37);
  for (int k = 1; k <= 37; ++k) map[static_cast<std::size_t>(k - 1)] = k;
  std::swap(map[19 - 1], map[30 - 1]);
  std::swap(map[36 - 1], map[37 - 1]);
  const Said s = check_controls({}, true, map);
  EXPECT_EQ(s.front_end, (std::vector<std::string>{
                             "WARNING: CX 30 = 10 selects no fault location: no fault is applied",
                             "WARNING: CX 36 = 10 is not after CX 37 = 10.5: breaker 5 never trips",
                         }));
}

// The program on the data set copied here with these edits of its map
// file, from data, one run, with output files named "out" or none: its
// status (none when it did not end) and its console output.
std::pair<std::optional<int>, std::string> program_on_data_set(
    const std::vector<std::pair<std::string, std::string>>& edits, bool output_files) {
  copy_case_data_set(edits, false);
  ScratchDir::write("answers.txt", output_files ? "0\n0\ncase.map\n1\n1\nout\n0\n" : "0\n0\ncase.map\n1\n0\n0\n");
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
  if (!run.Started()) return {std::nullopt, "the program did not start"};
  const std::optional<int> status = run.Wait(std::chrono::seconds(900));
  return {status, run.Stdout() + run.Stderr()};
}

// The program on the data set with the fault's location and type outside
// their tables: it ends normally, says so once for each, applies no fault
// (point 1's phase A stands through 0.6 s, where the shipped fault would
// begin) and still trips breakers 1 and 2 at 0.65 s.
TEST(ControlChecks, TheProgramRunsWithoutAFaultAndSaysWhy) {
  const ScratchDir dir;
  const auto [status, out] = program_on_data_set({{"\n 19 1\n", "\n 19 12\n"}, {"\n 20 1\n", "\n 20 12\n"}}, true);
  ASSERT_EQ(status, 0) << out;
  for (const std::string w : {"WARNING: CX 19 = 12 selects no fault location: no fault is applied",
                              "WARNING: CX 20 = 12 selects no fault type: no fault is applied; the timed trips stay"}) {
    const std::size_t at = out.find(w);
    ASSERT_NE(at, std::string::npos) << w << "\n" << out;
    EXPECT_EQ(out.find(w, at + 1), std::string::npos) << "said twice: " << w;
  }
  const Channels ch = read_channels();
  constexpr double kPhasePeak = 187.794;  // kV
  for (const char* v : {"V1A", "V2A", "V3A", "V4A", "V5A"}) EXPECT_GT(ch.max(v, 0.6, 0.65), 0.95 * kPhasePeak) << v;
  for (const char* i : {"I1A", "I3A"}) EXPECT_LT(ch.max(i, 0.6, 0.65), 3.0) << i;
  for (const char* br : {"BR1A", "BR1B", "BR1C", "BR2A", "BR2B", "BR2C"}) {
    EXPECT_EQ(ch.max(br, 0.0, 0.65), 0.0) << br;
    EXPECT_EQ(ch.min(br, 0.7, 1.0), 2.0) << br;
  }
  EXPECT_EQ(ch.min("FAULTTYPE", 0.0, 1.0), 12.0);
}

// The program on a map file whose control value is not a number: it stops
// as it reads it (status 2), naming the control by its CX number, the line
// and the value, and saying what the control sets and takes, found through
// the "CXMAP:" records after it: with CXMAP giving CX 20 to the fault
// location and CX 19 to the type, CX 20 is the location.
TEST(ControlChecks, TheProgramNamesAControlValueItCannotRead) {
  const std::string identity = "\n 37 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n";
  const std::string swapped = "\n 37 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 20 19 21 22 23 24 25\n";
  struct Case {
    std::vector<std::pair<std::string, std::string>> edits;
    const char* said;
  };
  const Case cases[] = {
      {{{"\n 20 1\n", "\n 20 A-G\n"}},
       " CX 20 on line 71 of case.map: A-G is not a number; CX 20 is the fault type, a number 0 to 11\n"},
      {{{"\n 20 1\n", "\n 20 A-G\n"}, {identity, swapped}},
       " CX 20 on line 71 of case.map: A-G is not a number; CX 20 is the fault location, a number 1 to 9\n"},
      {{{"\n 27 0.6\n", "\n 27 0.6s\n"}},
       " CX 27 on line 78 of case.map: 0.6s is not a number; CX 27 is the fault's start, a time in seconds\n"},
  };
  for (const Case& c : cases) {
    const ScratchDir dir;
    const auto [status, out] = program_on_data_set(c.edits, true);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(std::string(" Error while reading data\n") + c.said), std::string::npos) << c.said << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by RDCXMAPPING"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists("out.inf"));
  }
}

// The program with no time for the stations' window start: what it says
// it does, it does. Every station records from the run's start, 0 s, to
// the shipped window end of 0.85 s, a sample each 50 us (the shipped start
// of 0.55 s gives 6,000), and no recorder refuses its window.
TEST(ControlChecks, TheProgramRecordsFromTheStartOfTheRunWhenTheWindowStartIsNoTime) {
  const ScratchDir dir;
  const auto [status, out] = program_on_data_set({{"\n 11 0.55\n", "\n 11 nan\n"}}, false);
  ASSERT_EQ(status, 0) << out;
  const std::string w =
      "WARNING: CX 11 = nan is not a time: taken as 0, the selected stations record from the start of "
      "the run";
  const std::size_t at = out.find(w);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(w, at + 1), std::string::npos) << "said twice";
  EXPECT_EQ(out.find("nothing recorded"), std::string::npos) << out;
  for (const char* station : {"stn1", "stn2", "stn3", "stn4", "stn5"}) {
    SCOPED_TRACE(station);
    const std::string dat = ScratchDir::read(std::string(station) + ".dat");
    EXPECT_EQ(std::count(dat.begin(), dat.end(), '\n'), 17000);
    EXPECT_EQ(dat.substr(0, 22), "         1,         0,");
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
