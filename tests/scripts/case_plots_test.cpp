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

// The map of an A-G fault at location 1 from 0.6 s for 0.1 s, and the
// channel names of location 1's voltages and currents, breakers 1 and 2's
// poles, the fault type and breaker 3's poles, in the scratch folder (a
// run's files may hold fewer channels than the names).
void write_fault_at_location_1() {
  ScratchDir::write("case.map", "CX:\n 19 1\n 20 1\n 27 0.6\n 29 0.1\n" + kIdentityMap);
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
  std::string out1 = "Small case\n", out2 = "Small case\n";
  for (int k = 50; k <= 80; ++k) {
    const std::string t = " 0." + std::to_string(k);
    const char* br1 = k >= 66 ? " 2.0" : " 0.0";
    out1 += t + " 1.0 1.0 1.0 0.0 0.0 0.0" + br1 + br1 + br1 + (k >= 65 ? " 2.0" : " 0.0") + "\n";
    out2 += t + " 0.0 0.0 1.0\n";
  }
  ScratchDir::write("out_01.out", out1);
  ScratchDir::write("out_02.out", out2);
  const Result r =
      case_plots({"case.map", "out"},
                 {"PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string(),
                  "FAKE_PLOT_LOG=" + fs::absolute("plot.log").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Plots: voltages_and_fault.png fault_event.png (fault location 1: point 1's voltages, breaker "
                       "1's currents and poles; the event from 0.55 to 0.75 s)\n"
                       "The fault: A-G at location 1 from 0.6 s to 0.7 s; breaker 2 opens at 0.65 s, breaker 1 opens "
                       "at 0.66 s\n"),
            std::string::npos)
      << r.out;
  std::string want = "savefig voltages_and_fault.png\n";
  for (const auto& [x, label] : std::vector<std::pair<std::string, std::string>>{
           {"0.6", "fault on"}, {"0.65", "B2 opens"}, {"0.66", "B1 opens"}, {"0.7", "fault off"}}) {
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

// The event figure as drawn, when breakers open within a millisecond of
// one another (breaker 1's phase A at 0.6520 s, breaker 2's at 0.6521 s),
// the poles of breaker 1 one after another, and breaker 3 a millisecond
// before the figure's end: each label's box, white margin included, is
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
    const auto pole = [k](int opens) { return k >= opens ? " 2.0" : " 0.0"; };
    // Three phases of 60 Hz: 150 kV and 1 kA peak.
    std::string phases;
    for (const double peak : {150.0, 1.0})
      for (int p = 0; p < 3; ++p) {
        char v[32];
        std::snprintf(v, sizeof v, " %.6f", peak * std::sin(2.0 * std::numbers::pi * (60.0 * k * 1e-4 - p / 3.0)));
        phases += v;
      }
    out1 += std::string(t) + phases + pole(6520) + pole(6530) + pole(6540) + pole(6521) + "\n";
    out2 += std::string(t) + pole(6521) + pole(6521) + " 1.0" + pole(7490) + pole(7490) + pole(7490) + "\n";
  }
  ScratchDir::write("out_01.out", out1);
  ScratchDir::write("out_02.out", out2);
  const Result r =
      case_plots({"case.map", "out"},
                 {"PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string(),
                  "FAKE_PLOT_LOG=" + fs::absolute("plot.log").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("breaker 1 opens at 0.652 s, breaker 2 opens at 0.6521 s"), std::string::npos) << r.out;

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
  EXPECT_EQ(labels, (std::vector<std::string>{"fault on", "B1 opens", "B2 opens", "fault off", "B3 opens"}));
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
