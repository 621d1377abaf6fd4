// scripts/case_plots.py reads the operator controls from a map file as the
// program reads them: for each way of writing the "CX:" and "CXMAP:"
// sections, the 37 controls it prints are those the engine's case reader
// leaves in CX and CXMAP, to the last bit. A map file it cannot follow is
// said, not guessed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/network/case_arrays.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/model_bench.h"
#include "tests/support/plot_log.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(KAVEL_SOURCE_DIR) / "case/data";

struct Result {
  std::optional<int> status;
  std::string out;
};

// The script with these arguments, and these variables set.
Result case_plots(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back("/usr/bin/python3");
  argv.push_back(std::string(KAVEL_SOURCE_DIR) + "/scripts/case_plots.py");
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv, "/dev/null");
  Result r;
  if (p.Started()) r.status = p.Wait(std::chrono::seconds(120));
  r.out = p.Stdout() + p.Stderr();
  return r;
}

// The shipped data set in `folder`, its map file's "CX:" and "CXMAP:"
// sections (from the "CX:" line up to the "PGBList:" line) replaced.
void data_set(const fs::path& folder, const std::string& sections) {
  fs::create_directory(folder);
  for (const auto& e : fs::directory_iterator(kData)) fs::copy_file(e.path(), folder / e.path().filename());
  std::string map = ScratchDir::read((kData / "case.map").string());
  const std::size_t from = map.find("CX:\n"), to = map.find("PGBList:\n");
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  map.replace(from, to - from, sections);
  ScratchDir::write((folder / "case.map").string(), map);
}

// The shipped controls' lines, with the lines of `more` after them (a
// later line for the same control counts).
std::string shipped_cx(const std::string& more) {
  const std::string map = ScratchDir::read((kData / "case.map").string());
  const std::size_t from = map.find("CX:\n"), to = map.find("CXMAP:\n");
  return map.substr(from, to - from) + more;
}
const std::string kIdentityMap =
    "CXMAP:\n 37 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n"
    " 26 27 28 29 30 31 32 33 34 35 36 37\n";

// The shipped map, an A-G fault at location 1 from 0.6 s for 0.1 s, and the
// channel names of location 1's voltages and currents, breakers 1 and 2's
// poles, the fault type and breaker 3's poles, in the scratch folder (a
// run's files may hold fewer channels than the names).
void write_fault_at_location_1() {
  ScratchDir::write("case.map", shipped_cx(kIdentityMap));
  ScratchDir::write("out.inf",
                    "V1A\nV1B\nV1C\nI1A\nI1B\nI1C\nBR1A\nBR1B\nBR1C\nBR2A\nBR2B\nBR2C\nFAULTTYPE\nBR3A\nBR3B\nBR3C\n");
}

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST(CasePlots, ReadsTheControlsAsTheProgramReadsThem) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const ScratchDir dir;
  struct Variant {
    const char* what;
    std::string sections;
  };
  const Variant variants[] = {
      {"as shipped", shipped_cx(kIdentityMap)},
      {"a decimal comma", shipped_cx(" 27 0,47\n" + kIdentityMap)},
      {"exponents", shipped_cx(" 27 6.2D-1\n 29 1.5-1\n 18 1q-2\n 21 .7E0\n 24 7.\n" + kIdentityMap)},
      {"a record read on into the next line", shipped_cx(" 27\n 0.62\n" + kIdentityMap)},
      {"a comma ending the line, then the value's line", shipped_cx(" 27 ,\n 0.63 29\n" + kIdentityMap)},
      {"null values and a slash", shipped_cx(" 27 ,,\n 29 /\n 1*21 2*0.66\n 24 1*\n" + kIdentityMap)},
      {"comments, blank lines and tabs",
       shipped_cx("! a comment\nC a comment in column 1\n\n / a slash first\n\t27\t0.64\n" + kIdentityMap)},
      {"not a number and infinities", shipped_cx(" 19 nan\n 30 +Inf\n 32 -INFINITY\n" + kIdentityMap)},
      {"a value past column 72", shipped_cx(" 27" + std::string(80, ' ') + "0.65\n" + kIdentityMap)},
      {"CXMAP with two records and a swap",
       shipped_cx("CXMAP:\n 20 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 30 20\n"
                  " 17 21 22 23 24 25 26 27 28 29 19 31 32 33 34 35 36 37\n")},
      {"the sections twice, another between",
       shipped_cx(kIdentityMap + "STOF:\n 1 0.0\nCX:\n 27 0.67\nCXMAP:\n 1 1\n")},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    data_set("d", v.sections);
    std::vector<std::pair<int, double>> program;
    {
      ModelBench read("d", "case.map");
      for (int n = 1; n <= 37; ++n) program.emplace_back(CXMAP(n), CX(CXMAP(n)));
    }
    const Result r = case_plots({"--controls", "d/case.map"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream lines(r.out);
    for (int n = 1; n <= 37; ++n) {
      int k = 0, number = 0;
      std::string value;
      ASSERT_TRUE(lines >> k >> number >> value) << r.out;
      EXPECT_EQ(k, n);
      EXPECT_EQ(number, program[static_cast<std::size_t>(n - 1)].first) << "control " << n;
      const double x = std::strtod(value.c_str(), nullptr);
      EXPECT_TRUE(same(x, program[static_cast<std::size_t>(n - 1)].second))
          << "control " << n << ": " << value << ", the program " << program[static_cast<std::size_t>(n - 1)].second;
    }
    fs::remove_all("d");
  }
}

// What the tool offered to check the controls says of a control value the
// program cannot read is what the program says: for each of the 37
// controls, a value that is no number stops the program naming the
// control's line and what it sets and takes, and --controls names the
// same line, value and meaning, and that the program stops there, without
// a traceback (status 2).
TEST(CasePlots, AControlValueThatIsNoNumberIsNamedAsTheProgramNamesIt) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const ScratchDir dir;
  ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n0\n0\n");
  const std::string cx = shipped_cx("");
  for (int n = 1; n <= 37; ++n) {
    SCOPED_TRACE("CX " + std::to_string(n));
    // The control's line, its value replaced by "1x".
    const std::string head = "\n " + std::to_string(n) + " ";
    const std::size_t at = cx.find(head);
    ASSERT_NE(at, std::string::npos);
    std::string sections = cx;
    sections.replace(at + head.size(), cx.find('\n', at + 1) - at - head.size(), "1x");
    data_set("d", sections + kIdentityMap);
    ChildProcess program(
        {"/bin/sh", "-c", "cd d && exec \"$0\" < ../answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"},
        "/dev/null");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(std::chrono::seconds(120)), 2);
    const std::string said = program.Stdout();
    const std::string from = " CX " + std::to_string(n) + " on line ";
    const std::size_t p = said.find(from);
    ASSERT_NE(p, std::string::npos) << said;
    const std::string line = said.substr(p + from.size(), said.find(' ', p + from.size()) - p - from.size());
    const std::string is = "; CX " + std::to_string(n) + " is ";
    const std::size_t q = said.find(is, p);
    ASSERT_NE(q, std::string::npos) << said;
    const std::string meaning = said.substr(q + is.size(), said.find('\n', q) - q - is.size());

    const Result r = case_plots({"--controls", "d/case.map"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out, "case_plots.py: d/case.map: line " + line + ": CX " + std::to_string(n) +
                         " = '1x' is not a number; CX " + std::to_string(n) + " is " + meaning +
                         "; the program stops on this line (\"Error while reading data\")\n");
    fs::remove_all("d");
  }
}

// The tool tells what the program warns of, a control line that holds
// more values than are read, with the values it reads; and a map file it
// does not follow, or a reader of its list that goes away, is said in one
// line or none, not a traceback.
TEST(CasePlots, TheControlsToolWarnsAsTheProgramDoesAndSaysWhatItCannotFollow) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const ScratchDir dir;
  data_set("d", shipped_cx(" 27 0,62\n" + kIdentityMap));
  ScratchDir::write("d/answers.txt", "0\n0\ncase.map\n1\n0\n0\n");
  ChildProcess program({"/bin/sh", "-c", "cd d && exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"},
                       "/dev/null");
  ASSERT_TRUE(program.Started());
  ASSERT_EQ(program.Wait(std::chrono::seconds(300)), 0);
  const std::string warning =
      "holds more values than are read: CX 27 = 0; the rest of the line is not read (a comma "
      "separates values, as a blank does)\n";
  const std::string said = program.Stdout();
  const std::size_t w = said.find(" WARNING: line ");
  ASSERT_NE(w, std::string::npos) << said;
  const std::string line = said.substr(w + 15, said.find(' ', w + 15) - w - 15);
  EXPECT_EQ(said.substr(w, said.find('\n', w) + 1 - w), " WARNING: line " + line + " of case.map " + warning);

  const Result r = case_plots({"--controls", "d/case.map"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n27 27 0.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("case_plots.py: d/case.map: line " + line + " " + warning), std::string::npos) << r.out;

  ScratchDir::write("inc.map", "CX:\nINCLUDE more.map\n");
  const Result inc = case_plots({"--controls", "inc.map"});
  EXPECT_EQ(inc.status, 2) << inc.out;
  EXPECT_EQ(inc.out, "case_plots.py: inc.map: the map file includes another file\n");

  // Its list into a pipe whose reader has gone (as into head): no traceback.
  ChildProcess piped(
      {"/usr/bin/python3", "-c",
       "import os, subprocess, sys\n"
       "r, w = os.pipe()\n"
       "os.close(r)\n"
       "p = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.PIPE)\n"
       "sys.stdout.write(str(p.returncode) + '\\n' + p.stderr.decode())\n",
       "/usr/bin/python3", std::string(KAVEL_SOURCE_DIR) + "/scripts/case_plots.py", "--controls", "d/case.map"},
      "/dev/null");
  ASSERT_TRUE(piped.Started());
  EXPECT_EQ(piped.Wait(std::chrono::seconds(120)), 0) << piped.Stderr();
  EXPECT_EQ(piped.Stdout(), "1\ncase_plots.py: d/case.map: line " + line + " " + warning);
}

// A run of the A-G fault at location 1 (write_fault_at_location_1) from
// 0.5 to 0.8 s, a row each 10 ms, with the title line given: breaker 2's
// phase A opens at 0.65 s, all of breaker 1 at 0.66 s.
void write_fault_run(const std::string& title) {
  std::string out1 = title + "\n", out2 = title + "\n";
  for (int k = 50; k <= 80; ++k) {
    const std::string t = " 0." + std::to_string(k);
    const char* br1 = k >= 66 ? " 2.0" : " 0.0";
    out1 += t + " 1.0 1.0 1.0 0.0 0.0 0.0" + br1 + br1 + br1 + (k >= 65 ? " 2.0" : " 0.0") + "\n";
    out2 += t + " 0.0 0.0 1.0\n";
  }
  ScratchDir::write("out_01.out", out1);
  ScratchDir::write("out_02.out", out2);
}

// A run of its own making from 0.5 to 0.8 s: the A-G fault at location 1
// from 0.6 s for 0.1 s, breaker 2's phase A open from 0.65 s and all of
// breaker 1 from 0.66 s. The event figure, drawn by a stand-in plotting
// library that logs what it is asked, spans 0.55 to 0.75 s and marks the
// fault's start and end and each breaker's opening on each of its three
// axes; the summary gives the same times.
TEST(CasePlots, TheEventFigureMarksTheFaultAndTheBreakersOpenings) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const ScratchDir dir;
  write_fault_at_location_1();
  write_fault_run("Small case");
  const Result r =
      case_plots({"case.map", "out"},
                 {"PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string(),
                  "FAKE_PLOT_LOG=" + fs::absolute("plot.log").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Plots: voltages_and_fault.png fault_event.png (fault location 1: point 1's voltages, breaker "
                       "1's currents; the event from 0.55 to 0.75 s, breakers 1 and 2's currents and poles)\n"
                       "The fault: A-G at location 1 from 0.6 s to 0.7 s; breaker 2 opens phase A at 0.65 s; breaker 1 "
                       "opens phase A at 0.66 s; the fault is isolated at 0.66 s\n"),
            std::string::npos)
      << r.out;
  std::string want = "savefig voltages_and_fault.png\n";
  for (const auto& [x, label] : std::vector<std::pair<std::string, std::string>>{
           {"0.6", "fault on"}, {"0.65", "B2 opens A"}, {"0.66", "B1 opens A"}, {"0.7", "fault off"}}) {
    for (int axis = 0; axis < 3; ++axis) want += "axvline " + x + "\n";
    want += "annotate " + x + " " + label + "\n";
  }
  want += "savefig fault_event.png\n";
  std::string marked;
  std::istringstream log(ScratchDir::read("plot.log"));
  for (std::string l; std::getline(log, l);)
    if (l.rfind("axvline ", 0) == 0 || l.rfind("annotate ", 0) == 0 || l.rfind("savefig ", 0) == 0) marked += l + "\n";
  EXPECT_EQ(marked, want);
}

// A run of its own making from 0.5 to 0.8 s, a row each 0.1 ms: point p's
// voltages (flat), the currents of breakers 1 to 5 (flat, 1 kA) and their
// poles, each closed but between its opening and closing times (s) given
// by name.
struct Pole {
  const char* name;
  double opens, closes = 1.0;
};
void write_poles_run(int p, const std::vector<Pole>& poles) {
  std::vector<std::string> names;
  for (const char ph : {'A', 'B', 'C'}) names.push_back("V" + std::to_string(p) + ph);
  for (int b = 1; b <= 5; ++b)
    for (const char ph : {'A', 'B', 'C'}) names.push_back("I" + std::to_string(b) + ph);
  for (int b = 1; b <= 5; ++b)
    for (const char ph : {'A', 'B', 'C'}) names.push_back("BR" + std::to_string(b) + ph);
  std::string inf;
  for (const std::string& n : names) inf += n + "\n";
  ScratchDir::write("out.inf", inf);
  std::vector<std::string> files((names.size() + 9) / 10, "Small case\n");
  for (int k = 5000; k <= 8000; ++k) {
    const double t = k * 1e-4;
    char time[32];
    std::snprintf(time, sizeof time, " %.4f", t);
    for (std::string& f : files) f += time;
    for (std::size_t c = 0; c < names.size(); ++c) {
      double v = names[c][0] == 'V' || names[c][0] == 'I' ? 1.0 : 0.0;
      for (const Pole& q : poles)
        if (names[c] == q.name && t >= q.opens - 1e-9 && t < q.closes - 1e-9) v = 2.0;
      files[c / 10] += v == 2.0 ? " 2.0" : v == 1.0 ? " 1.0" : " 0.0";
    }
    for (std::string& f : files) f += "\n";
  }
  for (std::size_t f = 0; f < files.size(); ++f) ScratchDir::write("out_0" + std::to_string(f + 1) + ".out", files[f]);
}

// The summary tells a breaker's opening by its poles on the faulted phases,
// those that carry the fault's current: once they are all open the breaker
// has interrupted it, whichever healthy pole opened before them. A breaker
// whose faulted pole stays closed has not cleared the fault, which is said
// with the current that pole carries to the run's end. An opening before
// the fault, or after it has ended (its switch opens at a current zero, up
// to half a cycle after its set end), is told by its last pole, and so is
// one without a fault. The event figure runs through the last pole that
// interrupted the fault's current and draws the breakers that did (point
// p's when none did), with their marks only.
TEST(CasePlots, TheSummaryTellsTheBreakersByTheirPolesOnTheFaultedPhases) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  struct Case {
    const char* what;
    int location, type;
    int point;
    std::vector<Pole> poles;
    std::string said;                                        // after "; " on the summary's line
    std::vector<std::pair<std::string, std::string>> marks;  // the breakers' marks: time, label
    std::string timing = "\n 27 0.6\n 29 0.1\n";          // the fault's start and duration
    std::string event = "the event from 0.55 to 0.75 s, ";  // the "Plots:" line's, up to " currents"
  };
  const Case cases[] = {
      {"B-C at point 4, breakers 3 and 4 opening their healthy poles first",
       7,
       10,
       4,
       {{"BR4A", 0.7002}, {"BR4B", 0.7084}, {"BR4C", 0.7084}, {"BR3A", 0.7041}, {"BR3B", 0.7079}, {"BR3C", 0.7079}},
       "breaker 3 opens phases B and C at 0.7079 s; breaker 4 opens phases B and C at 0.7084 s; the fault stays fed "
       "through breakers 3 (1 kA peak) and 4 (1 kA peak) until it ends at 0.7 s",
       {{"0.7079", "B3 opens B, C"}, {"0.7084", "B4 opens B, C"}},
       "\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.7584 s, breakers 3 and 4's"},
      {"A-B-C-G at point 3, each pole at its own time",
       5,
       7,
       3,
       {{"BR3C", 0.6572}, {"BR3A", 0.652}, {"BR3B", 0.6548}},
       "breaker 3 opens phase A at 0.652 s, B at 0.6548 s and C at 0.6572 s; from 0.6572 s the fault stays fed "
       "through breaker 4 (1 kA peak) until it ends at 0.7 s",
       {{"0.652", "B3 opens A"}, {"0.6548", "B3 opens B"}, {"0.6572", "B3 opens C"}},
       "\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.75 s, breakers 3 and 4's"},
      {"A-B-G at point 1, a faulted pole still closed at the run's end",
       1,
       4,
       1,
       {{"BR1C", 0.655}, {"BR1A", 0.66}},
       "breaker 1 opens phase C at 0.655 s and A at 0.66 s and does not clear the fault: phase B stays closed until "
       "the fault ends at 0.7 s; from 0.66 s the fault stays fed through breakers 1 (1 kA peak) and 2 (1 kA peak) "
       "until it ends at 0.7 s",
       {{"0.655", "B1 opens C"}, {"0.66", "B1 opens A"}},
       "\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.75 s, breakers 1 and 2's"},
      {"A-G at point 1 on to the run's end, breaker 1 opening its healthy pole C only, near the end",
       1,
       1,
       1,
       {{"BR1C", 0.7995}},
       "breaker 1 opens phase C at 0.7995 s and does not clear the fault: phase A stays closed, carrying 1 kA peak "
       "in the run's last cycle; from 0.7995 s the fault stays fed through breakers 1 (1 kA peak) and 2 (1 kA peak) "
       "to the run's end at 0.8 s",
       {{"0.7995", "B1 opens C"}},
       "\n 27 0.6\n 29 1\n",
       "the event from 0.55 to 0.8 s, breakers 1 and 2's"},
      {"A-G at point 1, breaker 2 interrupting its share 0.19 s into it: the figure runs on through it, and with "
       "breaker 1 closed the fault stays fed",
       1,
       1,
       1,
       {{"BR2B", 0.78}, {"BR2A", 0.79}, {"BR2C", 0.79}},
       "breaker 2 opens phase A at 0.79 s; from 0.79 s the fault stays fed through breaker 1 (1 kA peak) to the "
       "run's end at 0.8 s",
       {{"0.79", "B2 opens A"}},
       "\n 27 0.6\n 29 1\n",
       "the event from 0.55 to 0.8 s, breakers 1 and 2's"},
      {"A-G at point 1 over at 0.55 s, before breaker 2 opens",
       1,
       1,
       1,
       {{"BR2C", 0.6501}, {"BR2B", 0.6525}, {"BR2A", 0.6539}},
       "breaker 2 opens at 0.6539 s, after the fault ended at 0.55 s; the fault stays fed through breakers 1 (1 kA "
       "peak) and 2 (1 kA peak) until it ends at 0.55 s",
       {},
       "\n 27 0.5\n 29 0.05\n",
       "the event from 0.5 to 0.6 s, breakers 1 and 2's"},
      {"A-G at point 1 from 0.75 s, after breaker 4 opens",
       1,
       1,
       1,
       {{"BR4A", 0.6539}, {"BR4B", 0.6539}, {"BR4C", 0.6539}},
       "breaker 4 opens at 0.6539 s, before the fault starts at 0.75 s; the fault stays fed through breakers 1 (1 kA "
       "peak) and 2 (1 kA peak) until it ends at 0.76 s",
       {},
       "\n 27 0.75\n 29 0.01\n",
       "the event from 0.7 to 0.8 s, breakers 1 and 2's"},
      {"A-G at point 1, breaker 3 opening its healthy poles only",
       1,
       1,
       1,
       {{"BR3B", 0.66}, {"BR3C", 0.661}},
       "breaker 3 opens phase B at 0.66 s and C at 0.661 s and does not clear the fault: phase A stays closed until "
       "the fault ends at 0.7 s; from 0.661 s the fault stays fed through breakers 1 (1 kA peak) and 2 (1 kA peak) "
       "until it ends at 0.7 s",
       {},
       "\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.75 s, breakers 1 and 2's"},
      {"A-G at point 5, breaker 5 tripping and reclosing",
       8,
       1,
       5,
       {{"BR5B", 0.7, 0.75}, {"BR5A", 0.7004, 0.75}, {"BR5C", 0.7006, 0.75}},
       "breaker 5 opens phase A at 0.7004 s; breaker 5 closes at 0.75 s; from 0.7 s the fault stays fed through "
       "breakers 2 (1 kA peak), 4 (1 kA peak) and 5 (1 kA peak) until it ends at 0.7 s",
       {{"0.7004", "B5 opens A"}, {"0.75", "B5 closes"}},
       "\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.7504 s, breakers 2, 4 and 5's"},
      {"A-G at bus A, breakers 1 and 3 open: source 1 feeds it still, through no breaker",
       2,
       1,
       1,
       {{"BR1A", 0.65}, {"BR1B", 0.65}, {"BR1C", 0.65}, {"BR3A", 0.66}, {"BR3B", 0.66}, {"BR3C", 0.66}},
       "breaker 1 opens phase A at 0.65 s; breaker 3 opens phase A at 0.66 s; from 0.66 s the fault stays fed by "
       "source 1 at bus A until it ends at 0.7 s",
       {{"0.65", "B1 opens A"}, {"0.66", "B3 opens A"}},
       "\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.75 s, breakers 1 and 3's"},
      {"A-G at bus B with the machine on the network, breakers 2, 4 and 5 open: the machine feeds it through "
       "breaker 6, which has no meter",
       4,
       1,
       2,
       {{"BR2A", 0.65}, {"BR2B", 0.65}, {"BR2C", 0.65}, {"BR4A", 0.65}, {"BR4B", 0.65}, {"BR4C", 0.65},
        {"BR5A", 0.66}, {"BR5B", 0.66}, {"BR5C", 0.66}},
       "breaker 2 opens phase A at 0.65 s; breaker 4 opens phase A at 0.65 s; breaker 5 opens phase A at 0.66 s; "
       "from 0.66 s the fault stays fed by the machine through breaker 6 until it ends at 0.7 s",
       {{"0.65", "B2 opens A"}, {"0.65", "B4 opens A"}, {"0.66", "B5 opens A"}},
       "\n 7 0\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.75 s, breakers 2, 4 and 5's"},
      {"A-G at M1 behind SW1, open, and breaker 1, open from the start: no source feeds it",
       6,
       1,
       1,
       {{"BR1A", 0.0}, {"BR1B", 0.0}, {"BR1C", 0.0}},
       "no breaker of points 1 to 5 opens; no source feeds the fault",
       {},
       "\n 6 1\n 27 0.6\n 29 0.1\n",
       "the event from 0.55 to 0.75 s, breaker 1's"},
      {"no fault", 12, 1, 1, {{"BR2C", 0.6501}, {"BR2B", 0.6525}, {"BR2A", 0.6539}}, "breaker 2 opens at 0.6539 s", {}},
      {"no fault, breaker 5 open from the start and closing",
       12,
       1,
       1,
       {{"BR5A", 0.0, 0.75}, {"BR5B", 0.0, 0.75}, {"BR5C", 0.0, 0.75}},
       "breaker 5 closes at 0.75 s",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir;
    ScratchDir::write("case.map", shipped_cx(" 19 " + std::to_string(c.location) + "\n 20 " + std::to_string(c.type) +
                                             c.timing) +
                                      kIdentityMap);
    write_poles_run(c.point, c.poles);
    const Result r =
        case_plots({"case.map", "out"},
                   {"PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string(),
                    "FAKE_PLOT_LOG=" + fs::absolute("plot.log").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t line = r.out.find(c.location == 12 ? "No fault applied: " : "The fault: ");
    ASSERT_NE(line, std::string::npos) << r.out;
    const std::string summary = r.out.substr(line, r.out.find('\n', line) - line);
    EXPECT_EQ(summary.substr(summary.find("; ") + 2), c.said) << summary;
    if (c.location != 12) {
      EXPECT_NE(r.out.find(c.event + " currents and poles)\n"), std::string::npos) << r.out;
    }
    std::vector<std::pair<std::string, std::string>> marks;
    std::istringstream log(ScratchDir::read("plot.log"));
    for (std::string l; std::getline(log, l);) {
      if (l.rfind("annotate ", 0) != 0 || l.find(" fault o") != std::string::npos) continue;
      const std::size_t sp = l.find(' ', 9);
      marks.emplace_back(l.substr(9, sp - 9), l.substr(sp + 1));
    }
    EXPECT_EQ(marks, c.marks);
  }
}

// The event figure as drawn, when breakers open within a millisecond of
// one another (breaker 1's phase A at 0.6520 s, breaker 2's at 0.6521 s),
// the poles of breaker 1 one after another, and breaker 1 closing again a
// millisecond before the figure's end: each label's box, white margin included, is
// apart from every other and inside the top axis; no label and no legend
// covers a point of a trace (the phases' sines sweep their axes from top
// to bottom), in either figure, and every legend stands inside the
// figure; the three pole traces are drawn apart, each opening on a line of
// its own; the title, above every axis and inside the figure, names the
// fault (type, location, start and end). The whole-run figure bears the
// same title.
TEST(CasePlots, TheEventFiguresLabelsStandApartAndItsTitleNamesTheFault) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const ScratchDir dir;
  write_fault_at_location_1();
  std::string out1 = "Small case\n", out2 = "Small case\n";
  for (int k = 5000; k <= 8000; ++k) {
    char t[32];
    std::snprintf(t, sizeof t, " %.4f", k * 1e-4);
    const auto pole = [k](int opens, int closes = 9000) { return k >= opens && k < closes ? " 2.0" : " 0.0"; };
    // Three phases of 60 Hz: 150 kV and 1 kA peak.
    std::string phases;
    for (const double peak : {150.0, 1.0})
      for (int p = 0; p < 3; ++p) {
        char v[32];
        std::snprintf(v, sizeof v, " %.6f", peak * std::sin(2.0 * std::numbers::pi * (60.0 * k * 1e-4 - p / 3.0)));
        phases += v;
      }
    out1 += std::string(t) + phases + pole(6520, 7490) + pole(6530, 7490) + pole(6540, 7490) + pole(6521) + "\n";
    out2 += std::string(t) + pole(6521) + pole(6521) + " 1.0" + pole(7490) + pole(7490) + pole(7490) + "\n";
  }
  ScratchDir::write("out_01.out", out1);
  ScratchDir::write("out_02.out", out2);
  const Result r =
      case_plots({"case.map", "out"},
                 {"PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string(),
                  "FAKE_PLOT_LOG=" + fs::absolute("plot.log").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("breaker 1 opens phase A at 0.652 s; breaker 2 opens phase A at 0.6521 s"), std::string::npos)
      << r.out;

  const std::vector<DrawnFigure> figures = drawn_figures(ScratchDir::read("plot.log"));
  ASSERT_EQ(figures.size(), 2u);
  for (const DrawnFigure& f : figures) {
    SCOPED_TRACE(f.file);
    EXPECT_EQ(f.title, "Small case: A-G fault at location 1 (point 1) from 0.6 s to 0.7 s");
    EXPECT_TRUE(inside(f.title_box, f.frame));
    for (const PlotBox& a : f.axes) EXPECT_GE(f.title_box.y0, a.y1);
    ASSERT_EQ(f.legends.size(), f.axes.size());
    for (const PlotBox& l : f.legends) EXPECT_TRUE(inside(l, f.frame));
    const std::vector<std::string> covered = covered_points(f);
    EXPECT_TRUE(covered.empty()) << covered.size() << " points covered, the first: " << covered.front();
  }
  const DrawnFigure& event = figures[1];
  ASSERT_EQ(event.file, "fault_event.png");
  ASSERT_EQ(event.axes.size(), 3u);
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < event.labels.size(); ++i) {
    const auto& [text, box] = event.labels[i];
    labels.push_back(text);
    EXPECT_TRUE(inside(box, event.axes[0])) << text;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_TRUE(apart(box, event.labels[j].second)) << text << " meets " << event.labels[j].first;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"fault on", "B1 opens A", "B2 opens A", "fault off", "B1 closes"}));
  std::vector<DrawnFigure::Trace> poles;
  for (const DrawnFigure::Trace& t : event.traces)
    if (t.label.rfind("BR1", 0) == 0) poles.push_back(t);
  ASSERT_EQ(poles.size(), 3u);
  for (std::size_t i = 0; i < poles.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(poles[i].min, poles[j].min) << poles[i].label << ", " << poles[j].label;
      EXPECT_NE(poles[i].max, poles[j].max) << poles[i].label << ", " << poles[j].label;
    }
}

// A title with a pair of $ (the case's TITLE, as its files hold it) is
// drawn as the text it is, in both figures, by the plotting library
// itself: it would read it as a formula and stop.
TEST(CasePlots, ATitleWithDollarsIsDrawnAsItsText) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const ScratchDir dir;
  write_fault_at_location_1();
  write_fault_run("Case $x^$ study");
  const Result r = case_plots({"case.map", "out"});
  const bool plots = std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") == 0;
  EXPECT_EQ(r.status, plots ? 0 : 3) << r.out;
  EXPECT_EQ(r.out.find("Traceback"), std::string::npos) << r.out;
  EXPECT_EQ(fs::exists("voltages_and_fault.png"), plots);
  EXPECT_EQ(fs::exists("fault_event.png"), plots);
}

// An included file is not followed: the summary says the controls are not
// known instead of guessing them, and still draws the whole run.
TEST(CasePlots, AMapFileItCannotFollowIsSaid) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const ScratchDir dir;
  ScratchDir::write("case.map", "CX:\nINCLUDE more.map\n");
  ScratchDir::write("out.inf", "V1A\nV1B\nV1C\nI1A\nI1B\nI1C\nBR1A\nBR1B\nBR1C\n");
  ScratchDir::write("out_01.out",
                    "Small case\n"
                    " 0.0 1.0 1.0 1.0 0.0 0.0 0.0 0.0 0.0 0.0\n"
                    " 0.1 1.0 1.0 1.0 0.0 0.0 0.0 2.0 2.0 2.0\n");
  const Result r = case_plots({"case.map", "out"});
  const bool plots = std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") == 0;
  EXPECT_EQ(r.status, plots ? 0 : 3) << r.out;
  EXPECT_NE(
      r.out.find("The fault is not known: the controls in case.map are not read here as the program read them (the "
                 "map file includes another file); breaker 1 opens at 0.1 s"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(fs::exists("voltages_and_fault.png"), plots);
  EXPECT_FALSE(fs::exists("fault_event.png"));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
