// ./run-case as the README has a user run it, on the program of this build
// (KAVEL_NO_BUILD, a build tree that holds it): the shipped data set in the
// tree's case-run folder, and a study, a copy of the data set whose map
// file moves the fault, run in place. Their files are checked for the fault
// where and when the operator controls put it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_channels.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/plot_log.h"
#include "tests/support/readme_blocks.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

constexpr double kPhasePeak = 187.794;  // kV: 230 kV line to line, 230 sqrt(2/3)
constexpr double kStep = 50.0e-6;       // s

struct Result {
  std::optional<int> status;
  std::string out;
};

bool have_matplotlib() { return std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") == 0; }

// The stand-in plotting library, which draws nothing and is quick, where a
// test looks at the run and not at its figures.
const std::vector<std::string> kStandInPlots = {
    "PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string()};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The files of a folder, by name.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the file holds at least the given bytes; false when that does
// not come within the limit.
bool grows_to(const fs::path& file, std::uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  std::error_code ec;
  while (!(fs::exists(file, ec) && fs::file_size(file, ec) >= bytes)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The first output time at which a pole channel is open.
double first_open(const Channels& ch, const std::string& pole) {
  const std::vector<double>& v = ch.v.at(pole);
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] > 1.0) return ch.t[i];
  return -1.0;
}

// The output time at which the last of a breaker's poles is first open.
double last_open(const Channels& ch, int breaker) {
  double last = 0.0;
  for (const char* pole : {"A", "B", "C"}) last = std::max(last, first_open(ch, "BR" + std::to_string(breaker) + pole));
  return last;
}

// A time as the summary gives it: six significant digits, no trailing zero.
std::string seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", t);
  return text;
}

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

// A control changed as set_control changes it: its number, its value as
// shipped and the new one.
struct ControlEdit {
  int n;
  const char *was, *value;
};

// A study of the shipped data set in `folder`, with these controls changed.
void make_study(const std::string& folder, std::initializer_list<ControlEdit> edits = {}) {
  fs::copy(fs::path(KAVEL_SOURCE_DIR) / "case/data", folder, fs::copy_options::recursive);
  for (const ControlEdit& e : edits) set_control(folder + "/case.map", e.n, e.was, e.value);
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
  // too; started by the command `as` when one is given (another user).
  static std::vector<std::string> run_case_argv(const std::vector<std::string>& args,
                                                const std::vector<std::string>& env,
                                                const std::vector<std::string>& as = {}) {
    std::vector<std::string> argv = as;
    argv.insert(argv.end(), {"/usr/bin/env", "KAVEL_NO_BUILD=1", "KAVEL_BUILD_DIR=" + fs::absolute("build").string()});
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(std::string(KAVEL_SOURCE_DIR) + "/run-case");
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  static Result run_case(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                         const std::vector<std::string>& as = {}) {
    ChildProcess p(run_case_argv(args, env, as), "/dev/null");
    Result r;
    if (p.Started()) r.status = p.Wait(std::chrono::seconds(900));
    r.out = p.Stdout() + p.Stderr();
    return r;
  }

  // ./run-case [args] with these variables, interrupted (Ctrl-C, SIGINT to
  // its process group) once the file `mark` is there: the stand-ins that
  // hold a stage make it when the stage is under way, so the interrupt
  // lands there however fast the machine is.
  static Result interrupted_when(const fs::path& mark, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env) {
    ChildProcess p(run_case_argv(args, env), "/dev/null", 0, true);
    Result r;
    if (!p.Started()) return r;
    EXPECT_TRUE(grows_to(mark, 0)) << p.Stdout() << p.Stderr();
    p.Interrupt();
    // A stage that holds Ctrl-C off until it is done goes on when let go.
    ScratchDir::write(mark.string() + ".go", "");
    r.status = p.Wait(std::chrono::seconds(300));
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
  EXPECT_NE(r.out.find(
                "fault location 1: point 1's voltages, breaker 1's currents; the event from 0.55 to 0.75 s, breakers 1 "
                "and 2's currents and poles)"),
            std::string::npos)
      << r.out;
  const Channels ch = read_channels(run);
  // Breaker 2's healthy pole C opens before its pole A, which carries the
  // fault's current: the summary gives the pole A of each breaker.
  EXPECT_LT(first_open(ch, "BR2C"), first_open(ch, "BR2A"));
  // Their openings isolate the fault: the later one is when.
  EXPECT_NE(r.out.find("The fault: A-G at location 1 from 0.6 s to 0.7 s; breaker 1 opens phase A at " +
                       seconds(first_open(ch, "BR1A")) + " s; breaker 2 opens phase A at " +
                       seconds(first_open(ch, "BR2A")) + " s; the fault is isolated at " +
                       seconds(std::max(first_open(ch, "BR1A"), first_open(ch, "BR2A"))) + " s\n"),
            std::string::npos)
      << r.out;
  EXPECT_GT(ch.max("V1A", 0.58, 0.6), 0.95 * kPhasePeak);
  EXPECT_LT(ch.max("V1A", 0.6 + 2 * kStep, 0.65), 0.05 * kPhasePeak);
  EXPECT_GT(ch.max("I1A", 0.6, 0.65), 10.0);

  set_control(run / "case.map", 27, "0.6", "0.62");
  // The name a user would take for the study is taken already: the
  // suggestion names one that is not, and moves the folder there whole.
  fs::create_directory("my-study");
  ScratchDir::write("my-study/case.map", "another study\n");
  const Result again = run_case({});
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("case.map in build/case-run changed since ./run-case copied"), std::string::npos)
      << again.out;
  EXPECT_NE(ScratchDir::read((run / "case.map").string()).find("\n 27 0.62\n"), std::string::npos);
  const std::string move = "mv -T build/case-run my-study-2";
  ASSERT_NE(again.out.find("  " + move + " && ./run-case my-study-2\n"), std::string::npos) << again.out;
  ASSERT_EQ(std::system(move.c_str()), 0);
  EXPECT_NE(ScratchDir::read("my-study-2/case.map").find("\n 27 0.62\n"), std::string::npos);
  EXPECT_EQ(ScratchDir::read("my-study/case.map"), "another study\n");
  EXPECT_EQ(files_in("my-study"), std::vector<std::string>{"case.map"});
}

// A study as the README tells it: the data set copied, the fault moved to
// location 5 (point 3), type 7 (A-B-C-G), from 0.62 s, run in place. Point 3
// collapses from 0.62 s and breaker 3 carries the fault current; point 1
// stands through 0.6 s, where the shipped fault would have begun, and
// breaker 1 carries no fault current. Breakers 1 and 2 trip and leave the
// fault fed through breakers 3 and 4, which never trip, each with the
// peak its channels show: the summary says so, and the event figure draws
// all four. A rerun in place leaves none of the first run's files that it
// does not write again.
TEST_F(RunCase, StudyWithTheFaultMovedRunsInPlace) {
  make_study("my-study", {{19, "1", "5"}, {20, "1", "7"}, {27, "0.6", "0.62"}});
  const Result r = run_case({"my-study"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_files("my-study", r);
  EXPECT_NE(r.out.find(
                "fault location 5: point 3's voltages, breaker 3's currents; the event from 0.57 to 0.77 s, breakers 1, "
                "2, 3 and 4's currents and poles)"),
            std::string::npos)
      << r.out;

  const Channels ch = read_channels("my-study");
  double last = 0.0;
  for (const char* pole : {"BR1A", "BR1B", "BR1C", "BR2A", "BR2B", "BR2C"}) last = std::max(last, first_open(ch, pole));
  std::string fed = "; from " + seconds(last) + " s the fault stays fed through breakers ";
  for (const int b : {3, 4}) {
    double peak = 0.0;
    for (const char p : {'A', 'B', 'C'}) {
      const std::string i = "I" + std::to_string(b) + p;
      peak = std::max({peak, ch.max(i, last - 1e-9, 0.72 + 1e-9), -ch.min(i, last - 1e-9, 0.72 + 1e-9)});
    }
    char said[32];
    std::snprintf(said, sizeof said, "%.3g", peak);
    fed += std::to_string(b) + " (" + said + " kA peak)" + (b == 3 ? " and " : " until it ends at 0.72 s\n");
  }
  EXPECT_NE(r.out.find(fed), std::string::npos) << fed << "\n" << r.out;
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
  make_study("comma", {{27, "0.6", "0,47"}});
  const Result comma = run_case({"comma"});
  ASSERT_EQ(comma.status, 0) << comma.out;
  const Channels ch = read_channels("comma");
  EXPECT_LT(ch.max("V1A", 0.02, 0.1), 0.05 * kPhasePeak);
  EXPECT_GT(ch.max("V1A", 0.45, 0.6), 0.95 * kPhasePeak);
  // The breakers trip at 0.65 s, long after the fault has ended: their
  // openings interrupt no fault current and are said so (breaker 1's at
  // 0.6549 s, as the README quotes it), and the program's warning of the
  // comma is said again under the summary.
  EXPECT_EQ(seconds(last_open(ch, 1)), "0.6549");
  EXPECT_NE(comma.out.find("The fault: A-G at location 1 from 0 s to 0.1 s; breaker 1 opens at " +
                           seconds(last_open(ch, 1)) + " s, after the fault ended at 0.1 s; breaker 2 opens at " +
                           seconds(last_open(ch, 2)) + " s, after the fault ended at 0.1 s; the fault stays fed "
                           "through breakers 1 ("),
            std::string::npos)
      << comma.out;
  EXPECT_NE(comma.out.find(" until it ends at 0.1 s\n"
                           "Warning in case.map: line 78 holds more values than are read: CX 27 = 0; the rest of the "
                           "line is not read (a comma separates values, as a blank does)\n"),
            std::string::npos)
      << comma.out;
  EXPECT_NE(comma.out.find(" WARNING: line 78 of case.map holds more values than are read: CX 27 = 0; the rest of the "
                           "line is not read (a comma separates values, as a blank does)\n"),
            std::string::npos)
      << comma.out;
  const bool plots = have_matplotlib();
  if (plots) {
    EXPECT_NE(comma.out.find("Plots: voltages_and_fault.png fault_event.png (fault location 1: point 1's voltages, "
                             "breaker 1's currents; the event from 0 to 0.15 s, breakers 1 and 2's currents and poles)"),
              std::string::npos)
        << comma.out;
  }

  make_study("none", {{19, "1", "12"}});
  const Result none = run_case({"none"});
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_NE(none.out.find("WARNING: CX 19 = 12 selects no fault location: no fault is applied"), std::string::npos)
      << none.out;
  // Each breaker opens, with no fault, when its last pole does.
  const Channels quiet = read_channels("none");
  std::string opens;
  for (const int b : {1, 2})
    opens += "; breaker " + std::to_string(b) + " opens at " + seconds(last_open(quiet, b)) + " s";
  EXPECT_NE(none.out.find("No fault applied: CX 19 = 12 selects no fault location" + opens + "\n"), std::string::npos)
      << none.out;
  EXPECT_EQ(none.out.find("fault location 12"), std::string::npos) << none.out;
  EXPECT_EQ(fs::exists("none/voltages_and_fault.png"), plots);
  EXPECT_FALSE(fs::exists("none/fault_event.png"));

  // Breaker 1 tripped 3 ms before the run's end into a fault that lasts
  // beyond it: its healthy pole C opens at its current zero, the faulted
  // pole A not before the end. The summary says the fault is not cleared,
  // with the current pole A carries in the run's last cycle.
  make_study("late", {{21, "0.65", "0.997"}, {24, "0.65", "10"}, {29, "0.1", "10"}});
  const Result late = run_case({"late"}, kStandInPlots);
  ASSERT_EQ(late.status, 0) << late.out;
  const Channels lt = read_channels("late");
  const double c = first_open(lt, "BR1C");
  ASSERT_GT(c, 0.997);
  EXPECT_LT(first_open(lt, "BR1A"), 0.0);
  EXPECT_LT(first_open(lt, "BR1B"), 0.0);
  const double carried = std::max(lt.max("I1A", 1.0 - 1.0 / 60.0, 1.0), -lt.min("I1A", 1.0 - 1.0 / 60.0, 1.0));
  EXPECT_GT(carried, 5.0) << "kA: the fault's current";
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.3g", carried);
  // As the README quotes them.
  EXPECT_EQ(seconds(c), "0.9983");
  EXPECT_STREQ(peak, "14.2");
  EXPECT_NE(
      late.out.find("The fault: A-G at location 1 from 0.6 s to beyond the run's end; breaker 1 opens phase C at " +
                    seconds(c) + " s and does not clear the fault: phase A stays closed, carrying " + peak +
                    " kA peak in the run's last cycle; from " + seconds(c) +
                    " s the fault stays fed through breakers 1 ("),
      std::string::npos)
      << late.out;
  if (plots) {
    EXPECT_NE(
        none.out.find("Plots: voltages_and_fault.png (no fault applied: point 1's voltages, breaker 1's currents; "
                      "no event figure)"),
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
  make_study("my-study");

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

// A study's list of the files its last run wrote comes along when the
// study is copied, and may name what that run did not leave there: a path
// beside or outside the study, a link, a folder, a file changed since the
// list was written. Only the plain files the run left are removed; the
// rest is left as it is, and said. (The program then stops at once, on a
// control beyond the map file's 37: the removal comes before it.)
TEST_F(RunCase, TheFileListRemovesOnlyTheFilesItsRunLeftThere) {
  make_study("my-study");
  set_control("my-study/case.map", 37, "10.5", "10.5\n 38 1");
  const std::string outside = fs::absolute("outside.txt").string();
  ScratchDir::write("victim.txt", "beside the study\n");
  ScratchDir::write(outside, "elsewhere\n");
  ScratchDir::write("target.txt", "a link's target\n");
  fs::create_symlink(fs::absolute("target.txt"), "my-study/link.txt");
  fs::create_directory("my-study/folder");
  ScratchDir::write("my-study/old_01.out", "a file of the run before\n");
  ScratchDir::write("my-study/edited.out", "changed since the run\n");
  ScratchDir::write("my-study/.run-case-outputs",
                    "../victim.txt\n" + outside + "\nlink.txt\nfolder\nold_01.out\nedited.out\n..\n");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time("my-study/old_01.out", now - std::chrono::seconds(20));
  fs::last_write_time("my-study/.run-case-outputs", now - std::chrono::seconds(10));

  const Result r = run_case({"my-study"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("run-case: .run-case-outputs in my-study lists what is not a file its run left there (a path, "
                       "a link, a folder, a file changed since); left as it is: ../victim.txt " +
                       outside + " link.txt folder edited.out ..\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ScratchDir::read("victim.txt"), "beside the study\n");
  EXPECT_EQ(ScratchDir::read(outside), "elsewhere\n");
  EXPECT_TRUE(fs::is_symlink("my-study/link.txt"));
  EXPECT_EQ(ScratchDir::read("target.txt"), "a link's target\n");
  EXPECT_TRUE(fs::is_directory("my-study/folder"));
  EXPECT_EQ(ScratchDir::read("my-study/edited.out"), "changed since the run\n");
  EXPECT_FALSE(fs::exists("my-study/old_01.out"));
}

// The shipped data folder itself, or a folder without a map file, is not
// run, nor a build tree without the program when the build is left out.
TEST_F(RunCase, RefusesTheShippedFolderAndOneWithoutAMapFile) {
  const Result shipped = run_case({std::string(KAVEL_SOURCE_DIR) + "/case/data"});
  EXPECT_EQ(shipped.status, 2) << shipped.out;
  EXPECT_NE(shipped.out.find("cp -r case/data my-study && ./run-case my-study"), std::string::npos) << shipped.out;
  fs::create_directory("empty");
  const Result empty = run_case({"empty"});
  EXPECT_EQ(empty.status, 2) << empty.out;
  EXPECT_NE(empty.out.find("empty holds no case.map"), std::string::npos) << empty.out;
  EXPECT_FALSE(fs::exists("empty/out.inf"));
  make_study("my-study");
  fs::create_directory("no-build");
  const Result unbuilt = run_case({"my-study"}, {"KAVEL_BUILD_DIR=" + fs::absolute("no-build").string()});
  EXPECT_EQ(unbuilt.status, 2) << unbuilt.out;
  EXPECT_EQ(unbuilt.out,
            "run-case: no program no-build/kavel: build it (scripts/build-release kavel) or run without "
            "KAVEL_NO_BUILD\n");
}

// An output name that names no file (empty, or beginning with "." or a
// blank: the files would be the hidden ".inf", "_01.out" ...) is refused,
// saying why, and the name is asked for again: the answers after it keep
// their questions. Given at a later asking, the run writes its files under
// it, and run-case shows those and none of the run before. Given at no
// asking, the dialogue ends the program (status 2) and run-case lists and
// draws nothing, leaving no file of the run before.
TEST_F(RunCase, AnOutputNameThatNamesNoFileIsAskedAgain) {
  make_study("my-study");
  ASSERT_EQ(run_case({"my-study"}, kStandInPlots).status, 0);
  const std::string reason =
      " No output file name: the files take their name from the answer up to its first blank or \".\"\n";

  const std::string empty = " The output file name is empty: enter the name the output files are to take\n";
  ScratchDir::write("my-study/case.answers", "0\n0\ncase.map\n1\n1\n\n.hidden\nagain\n0\n");
  const Result again = run_case({"my-study"}, kStandInPlots);
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(count(again.out, empty), 1) << again.out;
  EXPECT_EQ(count(again.out, reason), 1) << again.out;
  EXPECT_EQ(count(again.out, " **** NON-VALID RESPONSE ****"), 2) << again.out;
  const std::size_t listed = again.out.find("Output files in ");
  ASSERT_NE(listed, std::string::npos) << again.out;
  const std::string list = again.out.substr(listed, again.out.find('\n', again.out.find('\n', listed) + 1) - listed);
  EXPECT_NE(list.find(":\nagain.inf again_01.out"), std::string::npos) << list;
  EXPECT_EQ(list.find("out.inf"), std::string::npos) << list;
  EXPECT_NE(again.out.find("Plots: voltages_and_fault.png fault_event.png"), std::string::npos) << again.out;
  for (const char* f : {"out.inf", "out_01.out", ".inf", "_01.out", ".hidden.inf"})
    EXPECT_FALSE(fs::exists(fs::path("my-study") / f)) << f;
  EXPECT_TRUE(fs::exists("my-study/again_07.out"));

  ScratchDir::write("my-study/case.answers", "0\n0\ncase.map\n1\n1\n .out\n");
  const Result none = run_case({"my-study"}, kStandInPlots);
  EXPECT_EQ(none.status, 2) << none.out;
  EXPECT_NE(none.out.find(reason), std::string::npos) << none.out;
  EXPECT_NE(none.out.find(" The console input ended with no answer to the question above (6 answers read before "
                          "it)\n"),
            std::string::npos)
      << none.out;
  EXPECT_NE(
      none.out.find(
          "run-case: the program, its questions answered from my-study/case.answers, ended with status 2; no plots drawn\n"),
      std::string::npos)
      << none.out;
  EXPECT_EQ(none.out.find("Output files in"), std::string::npos) << none.out;
  EXPECT_EQ(none.out.find("Plots:"), std::string::npos) << none.out;
  for (const std::string& f : files_in("my-study"))
    EXPECT_TRUE(fs::exists(fs::path(KAVEL_SOURCE_DIR) / "case/data" / f) || f == ".run-case-outputs") << f;
}

// The user the tests may drop to, so that a folder can be closed to them:
// the tests may run as root, whom no permission stops. Empty when the test
// runs as another user already; none when it runs as root and cannot drop.
std::optional<std::vector<std::string>> user_without_write() {
  if (::geteuid() != 0) return std::vector<std::string>{};
  if (!fs::exists("/usr/bin/setpriv")) return std::nullopt;
  return std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// A study folder the user may not write in: the program says, with the
// system's reason, which files it cannot open, and stops (status 2);
// run-case says which folder it cannot write, keeps the program's status
// and lists and draws nothing. A study, or the shipped data set's folder,
// that holds a run's files and was closed since: they cannot be removed,
// which is said, and nothing is run.
TEST_F(RunCase, AFolderTheUserCannotWriteIsSaidAndTheProgramsStatusKept) {
  const std::optional<std::vector<std::string>> as = user_without_write();
  if (!as) GTEST_SKIP() << "run as root without /usr/bin/setpriv: no user can be had whom a folder's permissions stop";
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                    fs::perms::others_exec;
  const auto closed = open & ~fs::perms::owner_write;
  fs::permissions(dir_.path(), open);
  if (!as->empty()) {
    std::vector<std::string> probe = *as;
    probe.insert(probe.end(), {"/bin/sh", "-c", "test -x \"$0\" && test -x \"$1\" && test -r \"$2\"",
                               std::string(KAVEL_SOURCE_DIR) + "/run-case", fs::absolute("build/kavel").string(),
                               std::string(KAVEL_SOURCE_DIR) + "/scripts/case_plots.py"});
    ChildProcess p(probe, "/dev/null");
    if (!p.Started() || p.Wait(std::chrono::seconds(60)) != 0)
      GTEST_SKIP() << "the user nobody cannot reach this clone's ./run-case or its program (a folder on the way is "
                      "closed to other users): a folder closed to the user cannot be tried";
  }
  make_study("study");
  fs::permissions("study", closed);
  const Result r = run_case({"study"}, {}, *as);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(" KAVEL: Error while opening file: out.inf"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n KAVEL: out.inf: Permission denied\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Recorder stn1: cannot open the channel-name file stn1.nam: Permission denied["),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("run-case: cannot write in study (Permission denied)\nrun-case: no plots drawn\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Output files in"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Plots:"), std::string::npos) << r.out;
  EXPECT_EQ(files_in("study").size(), files_in(fs::path(KAVEL_SOURCE_DIR) / "case/data").size());

  fs::permissions("study", open);
  ASSERT_EQ(run_case({"study"}, kStandInPlots).status, 0);
  fs::permissions("study", closed);
  const Result old = run_case({"study"}, kStandInPlots, *as);
  EXPECT_EQ(old.status, 2) << old.out;
  EXPECT_NE(old.out.find("run-case: cannot write in study (Permission denied)\n"
                         "run-case: the files of the run before stay there; nothing was run\n"),
            std::string::npos)
      << old.out;
  EXPECT_EQ(old.out.find("KAVEL for MIRVO"), std::string::npos) << old.out;
  EXPECT_EQ(old.out.find("Plots:"), std::string::npos) << old.out;
  fs::permissions("study", open);

  // The shipped data set's folder, build/case-run, closed since its run:
  // said as for a study, not as the system's line for each file.
  ASSERT_EQ(run_case({}, kStandInPlots).status, 0);
  const std::vector<std::string> shipped = files_in("build/case-run");
  fs::permissions("build/case-run", closed);
  const Result build = run_case({}, kStandInPlots, *as);
  EXPECT_EQ(build.status, 2) << build.out;
  EXPECT_EQ(build.out,
            "run-case: cannot write in build/case-run (Permission denied)\n"
            "run-case: the files of the run before stay there; nothing was run\n");
  EXPECT_EQ(files_in("build/case-run"), shipped);
  fs::permissions("build/case-run", open);

  // A build tree the user may not write in, with no run's folder in it or
  // an empty one: one sentence names the folder, and nothing is run.
  const auto refused_in = [&](const std::string& folder) {
    fs::permissions(folder, closed);
    const Result r = run_case({}, kStandInPlots, *as);
    fs::permissions(folder, open);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "run-case: cannot write in " + folder + " (Permission denied); nothing was run\n");
  };
  fs::remove_all("build/case-run");
  refused_in("build");
  EXPECT_FALSE(fs::exists("build/case-run"));
  fs::create_directory("build/case-run");
  refused_in("build/case-run");
  EXPECT_TRUE(files_in("build/case-run").empty());

  // A build tree to be made or built in where the user may not write (a
  // clone of another user's, built or not): one sentence, before anything
  // is looked up or built.
  const auto unbuilt = [&](const std::string& tree, const std::string& closed_folder, const std::string& said) {
    fs::permissions(closed_folder, closed);
    const Result r = run_case({"fresh"}, {"KAVEL_NO_BUILD=0", "KAVEL_BUILD_DIR=" + fs::absolute(tree).string()}, *as);
    fs::permissions(closed_folder, open);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "run-case: " + said + " (Permission denied), where the program is built; nothing was run\n");
  };
  // A study never run: nothing of it to remove, so the build is what the
  // user cannot do.
  make_study("fresh");
  fs::create_directories("clone/build");
  unbuilt("clone/build", "clone/build", "cannot write in clone/build");
  fs::remove("clone/build");
  unbuilt("clone/build", "clone", "cannot make clone/build");
  EXPECT_FALSE(fs::exists("clone/build"));
}

// Ctrl-C during a run (SIGINT to the process group, as a terminal sends
// it), in a study whose recorders record over the whole run: the program
// ends its run between two steps and says so; run-case says that the run
// was interrupted, ends with 130 and draws nothing, and no figure of the
// run before is left. Every value file holds the same rows, each whole;
// the recorders keep their samples in their scratch files, whole records;
// what the run wrote is listed for the next run to remove.
TEST_F(RunCase, AnInterruptedRunIsSaidAndNothingDrawn) {
  make_study("my-study");
  ASSERT_EQ(run_case({"my-study"}, kStandInPlots).status, 0);
  ASSERT_TRUE(fs::exists("my-study/fault_event.png"));
  set_control("my-study/case.map", 11, "0.55", "0");
  set_control("my-study/case.map", 15, "0.85", "1000");
  std::string map = ScratchDir::read("my-study/case.map");
  const std::size_t at = map.find("FINISH_TIME = 1.0\n");
  ASSERT_NE(at, std::string::npos);
  map.replace(at, 17, "FINISH_TIME = 1000");
  ScratchDir::write("my-study/case.map", map);

  ChildProcess p(run_case_argv({"my-study"}, kStandInPlots), "/dev/null", 0, true);
  ASSERT_TRUE(p.Started());
  // The recorders' scratch files are this run's: the last run's value
  // files are gone by then.
  ASSERT_TRUE(grows_to("my-study/stn1.tmp", 1) && grows_to("my-study/out_01.out", 64 * 1024)) << p.Stdout();
  p.Interrupt();
  const std::optional<int> status = p.Wait(std::chrono::seconds(300));
  const std::string out = p.Stdout() + p.Stderr();
  EXPECT_EQ(status, 130) << out;
  EXPECT_NE(out.find(" KAVEL: Run interrupted (Ctrl-C) after the step at "), std::string::npos) << out;
  EXPECT_NE(out.find("run-case: the run was interrupted: its files in my-study end where it stopped; no plots drawn"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Plots:"), std::string::npos) << out;
  EXPECT_EQ(out.find("Traceback"), std::string::npos) << out;
  for (const char* png : {"voltages_and_fault.png", "fault_event.png"})
    EXPECT_FALSE(fs::exists("my-study/" + std::string(png))) << png;

  std::size_t lines = 0;
  for (int f = 1; f <= 7; ++f) {
    const std::string name = "my-study/out_0" + std::to_string(f) + ".out";
    const std::string text = ScratchDir::read(name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.back(), '\n') << name << " is cut";
    const std::size_t n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (f == 1) lines = n;
    EXPECT_EQ(n, lines) << name;
    // Each row the time and ten channels, 24 columns each.
    EXPECT_EQ(text.size() - text.find('\n') - 1, (n - 1) * (11 * 24 + 1)) << name;
  }
  EXPECT_GT(lines, 100u);
  const std::string written = ScratchDir::read("my-study/.run-case-outputs");
  for (int k = 1; k <= 5; ++k) {
    const std::string tmp = "stn" + std::to_string(k) + ".tmp";
    const std::string text = ScratchDir::read("my-study/" + tmp);
    ASSERT_GT(text.size(), 2u) << tmp;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << tmp;
    EXPECT_NE(written.find(tmp + "\n"), std::string::npos) << written;
  }
  EXPECT_NE(written.find("out_07.out\n"), std::string::npos) << written;
}

// Ctrl-C at each stage of ./run-case (the program's own stage is the test
// above). Each time one sentence, true of what was done, says what was
// stopped, the status is 130, nothing is a traceback or a system's error,
// and the folder holds one run's files or none: a step that must be whole
// (a removal, the copy of the shipped data set, the list of what the
// program wrote) is let finish and then undone or kept as the sentence
// says, a figure cut short goes and the run's own files stay whole.
// Stand-ins first on PATH hold each stage until the interrupt, then go on
// where Ctrl-C does not stop them: sha256sum as a rerun checks the shipped
// run's folder, rm half way through the files, cp half way through the
// data set, cmake as the build starts or as its set-up writes the build
// files (dpkg-query says every package is there), the program before it
// writes a file, sort as the program's files are listed, Python as it
// starts and half way through the event figure, rm as the last thing done.
TEST_F(RunCase, CtrlCAtEachStageLeavesOneRunsFilesOrNone) {
  make_study("my-study");
  const std::vector<std::string> inputs = files_in(fs::path(KAVEL_SOURCE_DIR) / "case/data");
  const fs::path mark = fs::absolute("stage.mark");
  const std::string tools = (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/stand_in_tools").string();
  const char* const path = std::getenv("PATH");
  const auto held = [&](std::vector<std::string> env) {
    fs::remove(mark);
    fs::remove(mark.string() + ".go");
    env.insert(env.begin(), kStandInPlots.begin(), kStandInPlots.end());
    env.push_back("PATH=" + tools + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    env.push_back("HOLD_MARK=" + mark.string());
    env.push_back("FAKE_PLOT_HOLD_MARK=" + mark.string());
    return env;
  };
  const auto one_sentence = [](const Result& r, const std::string& sentence) {
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_EQ(count(r.out, "run-case:"), 1) << r.out;
    EXPECT_NE(r.out.find(sentence + "\n"), std::string::npos) << r.out;
    for (const char* never : {"Traceback", "Fatal Python error", "KeyboardInterrupt", "No such file", "cannot create"})
      EXPECT_EQ(r.out.find(never), std::string::npos) << never << "\n" << r.out;
  };
  // The program's files whole and listed for the next run to remove, and
  // no figure, listed or there.
  const auto whole_run = [](const std::string& folder) {
    const std::string last = ScratchDir::read(folder + "/out_07.out");
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 10002) << folder;
    const std::string written = ScratchDir::read(folder + "/.run-case-outputs");
    for (const char* f : {"out_07.out\n", "stn5.dat\n"}) EXPECT_NE(written.find(f), std::string::npos) << written;
    for (const char* png : {"voltages_and_fault.png", "fault_event.png"}) {
      EXPECT_FALSE(fs::exists(fs::path(folder) / png)) << png;
      EXPECT_EQ(written.find(png), std::string::npos) << written;
    }
  };

  // Starting: a rerun of the shipped data set is stopped as it checks the
  // folder for changes, which stays as the run before left it.
  ASSERT_EQ(run_case({}, kStandInPlots).status, 0);
  const std::vector<std::string> shipped = files_in("build/case-run");
  Result r = interrupted_when(mark, {}, held({"HOLD_SHA=1"}));
  one_sentence(r, "run-case: interrupted; nothing was changed or run");
  EXPECT_EQ(files_in("build/case-run"), shipped);

  // Setting up: the shipped data set half copied is no run's, and the next
  // run would take it for a change: the copy goes.
  r = interrupted_when(mark, {}, held({"HOLD_CP=Plots_B2"}));
  one_sentence(r, "run-case: interrupted before the program ran; nothing was run");
  EXPECT_FALSE(fs::exists("build/case-run"));
  EXPECT_EQ(run_case({}, kStandInPlots).status, 0);

  // Cleaning: at the interrupt the run before is half removed.
  ASSERT_EQ(run_case({"my-study"}, kStandInPlots).status, 0);
  ChildProcess cleaning(run_case_argv({"my-study"}, held({"HOLD_RM=stn2"})), "/dev/null", 0, true);
  ASSERT_TRUE(cleaning.Started());
  ASSERT_TRUE(grows_to(mark, 0)) << cleaning.Stdout() << cleaning.Stderr();
  EXPECT_FALSE(fs::exists("my-study/out.inf"));
  EXPECT_TRUE(fs::exists("my-study/stn5.dat"));
  cleaning.Interrupt();
  ScratchDir::write(mark.string() + ".go", "");
  r = {cleaning.Wait(std::chrono::seconds(300)), cleaning.Stdout() + cleaning.Stderr()};
  one_sentence(r, "run-case: interrupted; the files of the run before in my-study are removed, and nothing was run");
  EXPECT_EQ(r.out.find("KAVEL for MIRVO"), std::string::npos) << r.out;
  EXPECT_EQ(files_in("my-study"), inputs);

  // Looking for the packages the program needs, before anything is built.
  ASSERT_EQ(run_case({"my-study"}, kStandInPlots).status, 0);
  r = interrupted_when(mark, {"my-study"}, held({"KAVEL_NO_BUILD=0", "HOLD_PACKAGES=1"}));
  one_sentence(r,
               "run-case: interrupted while checking for the packages the program needs; nothing was built or run, and "
               "my-study holds no file of a run before");
  EXPECT_EQ(files_in("my-study"), inputs);

  // Building: make's lines of what it was making when stopped are left to
  // the one sentence; those of the build before it stand.
  ASSERT_EQ(run_case({"my-study"}, kStandInPlots).status, 0);
  r = interrupted_when(mark, {"my-study"}, held({"KAVEL_NO_BUILD=0", "HOLD_BUILD=1"}));
  one_sentence(r,
               "run-case: interrupted while building the program; nothing was run, and my-study holds no file of a run "
               "before");
  EXPECT_NE(r.out.find("[  1%] Building CXX object"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Interrupt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("KAVEL for MIRVO"), std::string::npos) << r.out;
  EXPECT_EQ(files_in("my-study"), inputs);

  // Setting up a new build tree: CMake is stopped with its cache written
  // and no Makefile yet. The next run sets the tree up again and builds
  // (a stand-in build, the program being there already).
  fs::create_directory("new-build");
  fs::create_symlink(fs::path(KAVEL_BINARY_DIR) / "kavel", "new-build/kavel");
  const std::string new_build = "KAVEL_BUILD_DIR=" + fs::absolute("new-build").string();
  r = interrupted_when(mark, {"my-study"}, held({"KAVEL_NO_BUILD=0", new_build, "HOLD_CONFIGURE=1"}));
  one_sentence(r,
               "run-case: interrupted while building the program; nothing was run, and my-study holds no file of a run "
               "before");
  ASSERT_TRUE(fs::exists("new-build/CMakeCache.txt"));
  ASSERT_FALSE(fs::exists("new-build/Makefile"));
  r = run_case({"my-study"}, held({"KAVEL_NO_BUILD=0", new_build, "STAND_IN_BUILD=1"}));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[100%] Built target kavel\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists("new-build/Makefile"));

  // The program stopped as it starts, before it writes a file.
  fs::create_directory("held-build");
  ScratchDir::write("held-build/kavel", "#!/bin/sh\n. '" + (fs::path(tools).parent_path() / "hold_stage.sh").string() +
                                            "'\nexec '" + (fs::path(KAVEL_BINARY_DIR) / "kavel").string() +
                                            "' \"$@\"\n");
  fs::permissions("held-build/kavel", fs::perms::owner_all);
  r = interrupted_when(mark, {"my-study"}, held({"KAVEL_BUILD_DIR=" + fs::absolute("held-build").string()}));
  one_sentence(r, "run-case: the run was interrupted before it wrote any file; no plots drawn");
  EXPECT_TRUE(ScratchDir::read("my-study/.run-case-outputs").empty());
  fs::remove("my-study/.run-case-outputs");
  EXPECT_EQ(files_in("my-study"), inputs);

  // Ended: Ctrl-C as the program's files are listed for the next run, and
  // as they are printed: either is let finish.
  for (const char* hold : {"HOLD_SORT=1", "HOLD_PASTE=1"}) {
    SCOPED_TRACE(hold);
    r = interrupted_when(mark, {"my-study"}, held({hold}));
    one_sentence(r, "run-case: interrupted as the program ended: its files in my-study are whole; no plots drawn");
    whole_run("my-study");
  }

  // Drawing, as Python starts and half way through the event figure: the
  // program's files are whole and listed for the next run.
  for (const char* at : {"startup", "fault_event"}) {
    SCOPED_TRACE(at);
    r = interrupted_when(mark, {"my-study"}, held({std::string("FAKE_PLOT_HOLD=") + at}));
    one_sentence(
        r, "run-case: interrupted while drawing the plots: the run's files in my-study are whole; no plots drawn");
    EXPECT_NE(r.out.find(" => This run is 100% complete."), std::string::npos) << r.out;
    whole_run("my-study");
  }

  // Done: Ctrl-C as the last file is removed, with the figures drawn.
  r = interrupted_when(mark, {"my-study"}, held({"HOLD_RM=run-case-stamp"}));
  one_sentence(r, "run-case: interrupted as it ended; the run's files and plots are whole");
  EXPECT_TRUE(fs::exists("my-study/fault_event.png"));
  const Result again = run_case({"my-study"}, kStandInPlots);
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(fs::exists("my-study/fault_event.png"));
}

// A study as the issue of a healthy pole opening first shows it: a B-C
// fault at point 4 (CX 19 = 7, CX 20 = 10), breakers 3 and 4 tripping at
// 0.70 s and breakers 1 and 2 not at all. Each breaker's pole A, which
// carries no fault current, opens first; its poles B and C carry the
// fault's current on (kA) until they open, at one current zero. The summary
// gives each breaker's time as its poles B and C have it in the run's
// channels.
TEST_F(RunCase, TheSummaryTellsWhenEachBreakerInterruptedTheFaultCurrent) {
  make_study(
      "bc",
      {{19, "1", "7"}, {20, "1", "10"}, {21, "0.65", "10"}, {24, "0.65", "10"}, {30, "10", "0.7"}, {32, "10", "0.7"}});
  const Result r = run_case({"bc"}, kStandInPlots);
  ASSERT_EQ(r.status, 0) << r.out;
  const Channels ch = read_channels("bc");
  double opens[6] = {};
  for (const int b : {3, 4}) {
    const std::string br = "BR" + std::to_string(b);
    const double a = first_open(ch, br + "A"), bc = first_open(ch, br + "B");
    ASSERT_GT(a, 0.7) << br;
    EXPECT_LT(a, bc) << br;
    EXPECT_EQ(first_open(ch, br + "C"), bc) << br;
    const std::string i = "I" + std::to_string(b) + "B";
    EXPECT_GT(std::max(ch.max(i, a + 1e-4, bc - 1e-4), -ch.min(i, a + 1e-4, bc - 1e-4)), 1.0) << i;
    EXPECT_LT(std::max(ch.max(i, bc + 2e-4, 1.0), -ch.min(i, bc + 2e-4, 1.0)), 0.01) << i;
    opens[b] = bc;
  }
  ASSERT_LT(opens[3], opens[4]);
  EXPECT_NE(r.out.find("The fault: B-C at location 7 from 0.6 s to 0.7 s; breaker 3 opens phases B and C at " +
                       seconds(opens[3]) + " s; breaker 4 opens phases B and C at " + seconds(opens[4]) +
                       " s; the fault stays fed through breakers 3 ("),
            std::string::npos)
      << r.out;
}

// The README's main job and its study, run as a user pastes them from the
// raw file: the lines of each, as they stand, go to a shell in a folder
// laid out as the clone (./run-case, case/, scripts/, the program built at
// build/kavel); each line the README quotes of what they print is printed.
TEST_F(RunCase, TheReadmesMainJobAndStudyDoWhatItSays) {
  for (const char* f : {"run-case", "case", "scripts"}) fs::create_symlink(fs::path(KAVEL_SOURCE_DIR) / f, f);
  std::vector<std::string> env = kStandInPlots;
  env.insert(env.begin(), "KAVEL_NO_BUILD=1");
  for (const std::string job : {"main job", "study"}) {
    SCOPED_TRACE(job);
    const std::string lines = readme_blocks(job), said = readme_blocks(job + " output");
    ASSERT_FALSE(lines.empty() || said.empty());
    ScratchDir::write("job.sh", lines);
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"/bin/bash", "-e", "job.sh"});
    ChildProcess p(argv, "/dev/null");
    ASSERT_TRUE(p.Started());
    ASSERT_EQ(p.Wait(std::chrono::seconds(900)), 0) << lines << p.Stdout() << p.Stderr();
    const std::string out = p.Stdout() + p.Stderr();
    std::istringstream quoted(said);
    for (std::string l; std::getline(quoted, l);) EXPECT_NE(out.find(l + "\n"), std::string::npos) << l << "\n" << out;
  }
  EXPECT_TRUE(fs::exists("build/case-run/out_07.out"));
  EXPECT_TRUE(fs::exists("studies/fault-at-pt3/fault_event.png"));

  // Its plot commands on the main job's run: the figures land in the run's
  // folder, none at the top of the clone, and the breaker drawn as it
  // trips opens each pole inside the window drawn.
  const std::string plots = readme_blocks("plot commands");
  ScratchDir::write("plots.sh", plots);
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), {"FAKE_PLOT_LOG=" + fs::absolute("plot.log").string(), "/bin/bash", "-e", "plots.sh"});
  ChildProcess p(argv, "/dev/null");
  ASSERT_TRUE(p.Started());
  ASSERT_EQ(p.Wait(std::chrono::seconds(300)), 0) << plots << p.Stdout() << p.Stderr();
  for (const char* png : {"bus.png", "trip.png", "ll.png"}) {
    EXPECT_TRUE(fs::exists(fs::path("build/case-run") / png)) << png;
    EXPECT_FALSE(fs::exists(png)) << png;
  }
  int poles = 0;
  for (const DrawnFigure& f : drawn_figures(ScratchDir::read("plot.log"))) {
    if (f.file != "build/case-run/trip.png") continue;
    for (const DrawnFigure::Trace& t : f.traces) {
      if (t.label.rfind("BR", 0) != 0) continue;
      ++poles;
      EXPECT_DOUBLE_EQ(t.max - t.min, 2.0) << t.label << " does not open in the window";
    }
  }
  EXPECT_EQ(poles, 3);
}

// The README's examples of what the summary says, each a list of controls
// changed ("CX n = v") and the words its summary holds (in quotes): each
// run as the README has it, the summary holds those words.
TEST_F(RunCase, TheReadmesSummaryExamplesAreWhatTheirRunsSay) {
  std::string readme = ScratchDir::read(std::string(KAVEL_SOURCE_DIR) + "/README.md");
  const std::string begin = "<!-- summary examples: begin -->", end = "<!-- summary examples: end -->";
  const std::size_t from = readme.find(begin), to = readme.find(end);
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to);
  std::string block = readme.substr(from + begin.size(), to - from - begin.size());
  // One blank between words, as a reader sees the text.
  block = std::regex_replace(block, std::regex("\\s+"), " ");
  int examples = 0;
  for (std::size_t at = block.find(" - "); at != std::string::npos; ++examples) {
    const std::size_t next = block.find(" - ", at + 3);
    const std::string item = block.substr(at + 3, next == std::string::npos ? std::string::npos : next - at - 3);
    at = next;
    SCOPED_TRACE(item);
    const std::size_t open = item.find('"'), close = item.find('"', open + 1);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
    const std::string controls = item.substr(0, open), words = item.substr(open + 1, close - open - 1);
    const std::string folder = "example" + std::to_string(examples);
    make_study(folder);
    std::string map = ScratchDir::read(folder + "/case.map");
    const std::regex control("CX ([0-9]+) = ([-+0-9.eE]+)");
    int changed = 0;
    for (auto m = std::sregex_iterator(controls.begin(), controls.end(), control); m != std::sregex_iterator();
         ++m, ++changed) {
      const std::string line = "\n " + (*m)[1].str() + " ";
      const std::size_t k = map.find(line);
      ASSERT_NE(k, std::string::npos) << line;
      map.replace(k + line.size(), map.find('\n', k + 1) - k - line.size(), (*m)[2].str());
    }
    ASSERT_GT(changed, 0);
    ScratchDir::write(folder + "/case.map", map);
    const Result r = run_case({folder}, kStandInPlots);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(words), std::string::npos) << r.out;
  }
  EXPECT_EQ(examples, 4);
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

}  // namespace KAVEL_TEST_FILE
}  // namespace
