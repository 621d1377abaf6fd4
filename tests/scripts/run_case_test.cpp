// ./run-case as the README has a user run it, on the program of this build
// (KAVEL_NO_BUILD, a build tree that holds it): the shipped data set in the
// tree's case-run folder, and a study, a copy of the data set whose map
// file moves the fault, run in place. Their files are checked for the fault
// where and when the operator controls put it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_channels.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPhasePeak = 187.794;  // kV: 230 kV line to line, 230 sqrt(2/3)
constexpr double kStep = 50.0e-6;       // s

struct Result {
  std::optional<int> status;
  std::string out;
};

bool have_matplotlib() { return std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") == 0; }

// The map file's line "n value" of the operator controls, changed as the
// README tells: the whole line, its number kept.
void set_control(const fs::path& map, int n, const std::string& was, const std::string& value) {
  std::string text = ScratchDir::read(map.string());
  const std::string from = "\n " + std::to_string(n) + " " + was + "\n";
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), "\n " + std::to_string(n) + " " + value + "\n");
  ScratchDir::write(map.string(), text);
}

class RunCase : public ::testing::Test {
 protected:
  void SetUp() override {
    // A build tree of the test's own, holding this build's program, so that
    // the shipped run's folder is the test's too.
    fs::create_directory("build");
    fs::create_symlink(fs::path(KAVEL_BINARY_DIR) / "kavel", "build/kavel");
  }

  // ./run-case [args], from the scratch folder, with these variables set
  // too.
  static Result run_case(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"/usr/bin/env", "KAVEL_NO_BUILD=1",
                                     "KAVEL_BUILD_DIR=" + fs::absolute("build").string()};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(std::string(KAVEL_SOURCE_DIR) + "/run-case");
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv, "/dev/null");
    Result r;
    if (p.Started()) r.status = p.Wait(std::chrono::seconds(900));
    r.out = p.Stdout() + p.Stderr();
    return r;
  }

  // The files of a run of the shipped answers, and its two plots (drawn
  // when matplotlib is there, else said to be left out).
  static void expect_files(const fs::path& dir, const Result& r) {
    EXPECT_TRUE(fs::exists(dir / "out.inf"));
    for (int f = 1; f <= 7; ++f) EXPECT_TRUE(fs::exists(dir / ("out_0" + std::to_string(f) + ".out"))) << f;
    for (int s = 1; s <= 5; ++s)
      for (const char* ext : {".hdr", ".cfg", ".dat"})
        EXPECT_TRUE(fs::exists(dir / ("stn" + std::to_string(s) + ext))) << s << ext;
    const bool plots = have_matplotlib();
    for (const char* png : {"voltages_and_fault.png", "fault_event.png"})
      EXPECT_EQ(fs::exists(dir / png), plots) << png;
    if (!plots) {
      EXPECT_NE(r.out.find("matplotlib is not installed"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("Traceback"), std::string::npos) << r.out;
  }

  ScratchDir dir_;
};

// The README's run command: the A-G fault at point 1 from 0.6 s, drawn
// at point 1 and breaker 1 from 0.55 to 0.75 s. The run folder is made
// afresh from the shipped data set, so a change made in it is refused,
// not lost.
TEST_F(RunCase, ShippedDataSetInTheBuildTreeAndItsCopyKeptFromLoss) {
  const Result r = run_case({});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path run = "build/case-run";
  expect_files(run, r);
  EXPECT_NE(
      r.out.find("fault location 1: point 1's voltages, breaker 1's currents and poles; the event from 0.55 to 0.75 s"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("The fault: A-G at location 1 from 0.6 s to 0.7 s; breaker 2 opens at 0.65"), std::string::npos)
      << r.out;
  const Channels ch = read_channels(run);
  EXPECT_GT(ch.max("V1A", 0.58, 0.6), 0.95 * kPhasePeak);
  EXPECT_LT(ch.max("V1A", 0.6 + 2 * kStep, 0.65), 0.05 * kPhasePeak);
  EXPECT_GT(ch.max("I1A", 0.6, 0.65), 10.0);

  set_control(run / "case.map", 27, "0.6", "0.62");
  const Result again = run_case({});
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("case.map in build/case-run changed since ./run-case copied"), std::string::npos)
      << again.out;
  EXPECT_NE(ScratchDir::read((run / "case.map").string()).find("\n 27 0.62\n"), std::string::npos);
}

// A study as the README tells it: the data set copied, the fault moved to
// location 5 (point 3), type 7 (A-B-C-G), from 0.62 s, run in place. Point 3
// collapses from 0.62 s and breaker 3 carries the fault current; point 1
// stands through 0.6 s, where the shipped fault would have begun, and
// breaker 1 carries no fault current. A rerun in place leaves none of the
// first run's files that it does not write again.
TEST_F(RunCase, StudyWithTheFaultMovedRunsInPlace) {
  fs::copy(fs::path(KAVEL_SOURCE_DIR) / "case/data", "my-study", fs::copy_options::recursive);
  set_control("my-study/case.map", 19, "1", "5");
  set_control("my-study/case.map", 20, "1", "7");
  set_control("my-study/case.map", 27, "0.6", "0.62");
  const Result r = run_case({"my-study"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_files("my-study", r);
  EXPECT_NE(
      r.out.find("fault location 5: point 3's voltages, breaker 3's currents and poles; the event from 0.57 to 0.77 s"),
      std::string::npos)
      << r.out;

  const Channels ch = read_channels("my-study");
  for (const char* v : {"V3A", "V3B", "V3C", "V1A", "V1B", "V1C"}) {
    EXPECT_GT(ch.max(v, 0.58, 0.62), 0.95 * kPhasePeak) << v;
    EXPECT_LT(ch.min(v, 0.58, 0.62), -0.95 * kPhasePeak) << v;
  }
  for (const char* v : {"V3A", "V3B", "V3C"}) {
    EXPECT_LT(ch.max(v, 0.62 + 2 * kStep, 0.72), 0.01 * kPhasePeak) << v;
    EXPECT_GT(ch.min(v, 0.62 + 2 * kStep, 0.72), -0.01 * kPhasePeak) << v;
  }
  // A bolted fault behind source 1's 6.1 + j16.7 ohm draws about 7.5 kA
  // RMS, 10.6 kA peak; before it breaker 3 carries the line's charging
  // current, 0.2 kA.
  for (const char* i : {"I3A", "I3B", "I3C"}) {
    EXPECT_LT(ch.max(i, 0.58, 0.62), 0.5) << i;
    EXPECT_GT(std::max(ch.max(i, 0.62, 0.65), -ch.min(i, 0.62, 0.65)), 8.0) << i;
  }
  for (const char* i : {"I1A", "I1B", "I1C"}) EXPECT_LT(ch.max(i, 0.6, 0.65), 3.0) << i;

  // Station 3 left out (its selector 0): its files of the first run go.
  set_control("my-study/case.map", 13, "1", "0");
  const Result again = run_case({"my-study"});
  ASSERT_EQ(again.status, 0) << again.out;
  for (const char* ext : {".hdr", ".cfg", ".dat"}) {
    EXPECT_FALSE(fs::exists(std::string("my-study/stn3") + ext)) << ext;
    EXPECT_TRUE(fs::exists(std::string("my-study/stn1") + ext)) << ext;
  }
  EXPECT_TRUE(fs::exists("my-study/out_07.out"));
}

// What run-case says and draws follows the controls as the program read
// them. "27 0,47" (a decimal comma) is two values, 0 and 47, of which the
// program takes the first: the fault is on from time zero to 0.1 s, and
// the event is drawn from 0 to 0.15 s. With CX 19 = 12 no fault is applied
// anywhere, which the program warns of and the summary says, and no event
// figure is drawn; breakers 1 and 2 still trip at 0.65 s.
TEST_F(RunCase, TheSummaryTellsTheFaultTheProgramApplied) {
  fs::copy(fs::path(KAVEL_SOURCE_DIR) / "case/data", "comma", fs::copy_options::recursive);
  set_control("comma/case.map", 27, "0.6", "0,47");
  const Result comma = run_case({"comma"});
  ASSERT_EQ(comma.status, 0) << comma.out;
  const Channels ch = read_channels("comma");
  EXPECT_LT(ch.max("V1A", 0.02, 0.1), 0.05 * kPhasePeak);
  EXPECT_GT(ch.max("V1A", 0.45, 0.6), 0.95 * kPhasePeak);
  EXPECT_NE(comma.out.find("The fault: A-G at location 1 from 0 s to 0.1 s;"), std::string::npos) << comma.out;
  const bool plots = have_matplotlib();
  if (plots) {
    EXPECT_NE(comma.out.find("Plots: voltages_and_fault.png fault_event.png (fault location 1: point 1's voltages, "
                             "breaker 1's currents and poles; the event from 0 to 0.15 s)"),
              std::string::npos)
        << comma.out;
  }

  fs::copy(fs::path(KAVEL_SOURCE_DIR) / "case/data", "none", fs::copy_options::recursive);
  set_control("none/case.map", 19, "1", "12");
  const Result none = run_case({"none"});
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_NE(none.out.find("WARNING: CX 19 = 12 selects no fault location: no fault is applied"), std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("No fault applied: CX 19 = 12 selects no fault location; breaker 2 opens at 0.65"),
            std::string::npos)
      << none.out;
  EXPECT_EQ(none.out.find("fault location 12"), std::string::npos) << none.out;
  EXPECT_EQ(fs::exists("none/voltages_and_fault.png"), plots);
  EXPECT_FALSE(fs::exists("none/fault_event.png"));
  if (plots) {
    EXPECT_NE(none.out.find("Plots: voltages_and_fault.png (no fault applied: point 1's voltages, breaker 1's currents "
                            "and poles; no event figure)"),
              std::string::npos)
        << none.out;
  }
}

// A rerun whose figures cannot all be written, then a rerun whose program
// stops on its data, in the same study: each leaves no file of a run
// before it. The figures are drawn by a stand-in plotting library that
// writes the whole-run figure and fails on the event figure, as a full
// disk would.
TEST_F(RunCase, AFailedRerunLeavesNoFileOfARunBefore) {
  const std::vector<std::string> fake = {
      "PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string(),
      "FAKE_PLOT_FAIL=fault_event"};
  fs::copy(fs::path(KAVEL_SOURCE_DIR) / "case/data", "my-study", fs::copy_options::recursive);

  const Result first = run_case({"my-study"});
  ASSERT_EQ(first.status, 0) << first.out;
  const Result plots = run_case({"my-study"}, fake);
  EXPECT_EQ(plots.status, 1) << plots.out;
  EXPECT_NE(plots.out.find("fault_event.png cannot be written: No space left on device"), std::string::npos)
      << plots.out;
  EXPECT_TRUE(fs::exists("my-study/out_01.out"));
  EXPECT_TRUE(fs::exists("my-study/voltages_and_fault.png"));
  EXPECT_FALSE(fs::exists("my-study/fault_event.png"));

  // A control number beyond the map file's 37 stops the program at once.
  set_control("my-study/case.map", 37, "10.5", "10.5\n 38 1");
  const Result program = run_case({"my-study"});
  EXPECT_EQ(program.status, 2) << program.out;
  EXPECT_NE(program.out.find("CX Dimension out of bounds in MAP file"), std::string::npos) << program.out;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator("my-study")) {
    const std::string f = e.path().filename().string();
    if (!fs::exists(fs::path(KAVEL_SOURCE_DIR) / "case/data" / f) && f != ".run-case-outputs") left.push_back(f);
  }
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

// The shipped data folder itself, or a folder without a map file, is not run.
TEST_F(RunCase, RefusesTheShippedFolderAndOneWithoutAMapFile) {
  const Result shipped = run_case({std::string(KAVEL_SOURCE_DIR) + "/case/data"});
  EXPECT_EQ(shipped.status, 2) << shipped.out;
  EXPECT_NE(shipped.out.find("cp -r case/data my-study && ./run-case my-study"), std::string::npos) << shipped.out;
  fs::create_directory("empty");
  const Result empty = run_case({"empty"});
  EXPECT_EQ(empty.status, 2) << empty.out;
  EXPECT_NE(empty.out.find("empty holds no case.map"), std::string::npos) << empty.out;
  EXPECT_FALSE(fs::exists("empty/out.inf"));
}

// A study made in the clone as the README makes one, in its example's
// folder or in the folder it keeps studies in, is not taken for a file of
// the project: git ignores it.
TEST(RunCaseStudies, TheReadmesStudyFoldersAreIgnoredByGit) {
  const std::string git = "git -C '" + std::string(KAVEL_SOURCE_DIR) + "' ";
  if (std::system((git + "rev-parse --git-dir >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "not a git clone";
  for (const char* f : {"my-study/case.map", "studies/fault-at-pt3/case.map", "studies/from-snapshot/fault.snp"})
    EXPECT_EQ(std::system((git + "check-ignore -q " + f).c_str()), 0) << f;
}

}  // namespace
