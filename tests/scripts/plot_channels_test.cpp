// scripts/plot_channels.py on a small output set of its own: every wrong
// request ends in one plain message (no traceback), a wrong channel name
// with the names there are; a right one draws its PNG when matplotlib is
// there and says it is left out when not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/plot_log.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

struct Case {
  std::vector<std::string> args;
  int status;           // 0 drawn (3 without matplotlib), 2 refused
  std::string message;  // what the output must hold
};

class PlotChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    // Two channel files as the program writes them: the title line, then
    // the time and the channels, a value too small for two exponent digits
    // without its E; a name with a blank in it.
    ScratchDir::write("out.inf", "V1A\nI1A\nBR1A\nV_LL pt1\n");
    ScratchDir::write("out_01.out",
                      "Small case                                  \n"
                      "     0.0000000000000         0.0000000000000         0.0000000000000\n"
                      "    0.10000000000000E-03    0.15000000000000E+03    0.12345678901234-100\n"
                      "    0.20000000000000E-03   -0.15000000000000E+03    0.20000000000000E+01\n");
    ScratchDir::write("out_02.out",
                      "Small case                                  \n"
                      "     0.0000000000000         0.0000000000000         0.2300000000000E+03\n"
                      "    0.10000000000000E-03     2.0000000000000         0.2300000000000E+03\n"
                      "    0.20000000000000E-03     2.0000000000000         0.2300000000000E+03\n");
    ScratchDir::write("bad_01.out", "Small case\n 0.0 1.0\n 0.1 one\n");
    ScratchDir::write("bad.inf", "V1A\n");
    ScratchDir::write("ragged_01.out", "Small case\n 0.0 1.0 2.0\n 0.1 1.0\n 0.2 1.0 2.0\n");
    ScratchDir::write("ragged.inf", "V1A\nI1A\n");
    // A title and a channel name that the plotting library would read as
    // formulas, between two $.
    ScratchDir::write("dollar.inf", "V1A\n$x^$\n");
    ScratchDir::write("dollar_01.out", "Case $x^$ study\n 0.0 1.0 2.0\n 0.1 1.5 2.5\n");
  }

  // The script with these arguments on the stand-in plotting library,
  // which logs what it draws to plot.log.
  static std::vector<std::string> stand_in_plot(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/usr/bin/env",
        "PYTHONPATH=" + (fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/scripts/fake_matplotlib").string(),
        "FAKE_PLOT_LOG=" + fs::absolute("plot.log").string(), "/usr/bin/python3",
        std::string(KAVEL_SOURCE_DIR) + "/scripts/plot_channels.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  static std::pair<std::optional<int>, std::string> plot(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(KAVEL_SOURCE_DIR) + "/scripts/plot_channels.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv, "/dev/null");
    std::optional<int> status;
    if (p.Started()) status = p.Wait(std::chrono::seconds(120));
    return {status, p.Stdout() + p.Stderr()};
  }

  ScratchDir dir_;
};

TEST_F(PlotChannels, RefusesWrongRequestsPlainlyAndDrawsRightOnes) {
  const bool matplotlib = std::system("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null") == 0;
  const Case cases[] = {
      {{"out", "a.png", "V1A", "I1A", "BR1A", "V_LL pt1"}, 0, ""},
      {{"--window", "0.0001", "0.0002", "out", "b.png", "V1A", "V_LL pt1"}, 0, ""},
      {{"dollar", "dollar.png", "V1A", "$x^$"}, 0, ""},
      {{"nope", "c.png", "V1A"}, 2, "no output files named nope: nope.inf cannot be read"},
      {{"out", "d.png", "V1A", "XX", "V1"},
       2,
       "no channel named XX, V1 in out.inf; its channels are: V1A, I1A, BR1A, 'V_LL pt1'\n"},
      {{"out", "d.png", "V_LL pt2"}, 2, "no channel named 'V_LL pt2' in out.inf"},
      {{"--window", "0.0002", "0.0001", "out", "e.png", "V1A"},
       2,
       "--window 0.0002 0.0001: the first time must be below the second"},
      {{"--window", "1", "2", "out", "f.png", "V1A"}, 2, "--window 1 2 holds no sample: the run covers 0 to 0.0002 s"},
      {{"--window", "0.1", "out", "g.png", "V1A"}, 2, "--window needs two times in seconds"},
      {{"out", "h.png"}, 2, "Usage: /usr/bin/python3 scripts/plot_channels.py [--window T0 T1] BASE OUT.png NAME"},
      {{"bad", "i.png", "V1A"}, 2, "bad_01.out line 3 is not a row of numbers"},
      {{"ragged", "j.png", "V1A"}, 2, "ragged_01.out line 3 holds 2 numbers, the rows before it 3"},
  };
  for (const Case& c : cases) {
    const std::string label = testing::PrintToString(c.args);
    const auto [status, out] = plot(c.args);
    const std::string& png = c.args[c.args[0] == "--window" ? 4 : 1];
    EXPECT_EQ(out.find("Traceback"), std::string::npos) << label << "\n" << out;
    if (c.status == 0) {
      EXPECT_EQ(status, matplotlib ? 0 : 3) << label << "\n" << out;
      EXPECT_EQ(fs::exists(png), matplotlib) << label;
      if (!matplotlib) {
        EXPECT_NE(out.find("matplotlib is not installed"), std::string::npos) << label << "\n" << out;
      }
    } else {
      EXPECT_EQ(status, c.status) << label << "\n" << out;
      EXPECT_NE(out.find(c.message), std::string::npos) << label << "\n" << out;
      EXPECT_FALSE(fs::exists(png)) << label;
    }
  }
}

// Ten channels of seven units in a window, drawn by the stand-in plotting
// library, which lays the figure out as the real one does: a tall figure,
// whose title stands inside it and above its top axis, whose pole traces
// are drawn apart, and whose legends stand inside it, covering no trace.
TEST_F(PlotChannels, TheTitleOfATallFigureStandsAboveItsAxes) {
  ScratchDir::write("ten.inf", "V1A\nI1A\nP1\nQ1\nS2W\nS2Q\nBR1A\nBR1B\nFAULTTYPE\nS1W\n");
  ScratchDir::write("ten_01.out",
                    "Small case\n"
                    " 0.0 1.0 2.0 3.0 4.0 0.5 0.6 0.0 0.0 1.0 5.0\n"
                    " 0.1 1.0 2.0 3.0 4.0 0.5 0.6 2.0 0.0 1.0 5.0\n"
                    " 0.2 1.0 2.0 3.0 4.0 0.5 0.6 2.0 2.0 1.0 5.0\n");
  const std::vector<std::string> argv = stand_in_plot({"--window", "0.05", "0.2", "ten", "ten.png", "V1A", "I1A", "P1",
                                                       "Q1", "S2W", "S2Q", "BR1A", "BR1B", "FAULTTYPE", "S1W"});
  ChildProcess p(argv, "/dev/null");
  ASSERT_TRUE(p.Started());
  ASSERT_EQ(p.Wait(std::chrono::seconds(120)), 0) << p.Stdout() << p.Stderr();
  const std::vector<DrawnFigure> figures = drawn_figures(ScratchDir::read("plot.log"));
  ASSERT_EQ(figures.size(), 1u);
  const DrawnFigure& f = figures[0];
  EXPECT_EQ(f.title, "Small case");
  ASSERT_EQ(f.axes.size(), 7u);
  EXPECT_TRUE(inside(f.title_box, f.frame));
  for (const PlotBox& a : f.axes) {
    EXPECT_TRUE(inside(a, f.frame));
    EXPECT_TRUE(apart(f.title_box, a));
    EXPECT_GE(f.title_box.y0, a.y1);
  }
  ASSERT_EQ(f.traces.size(), 10u);
  // The two pole traces, BR1A at 2 in the window and BR1B going from 0 to
  // 2: the first drawn as it is, the second 0.15 higher.
  const auto pole = [&f](const std::string& name) {
    for (const DrawnFigure::Trace& t : f.traces)
      if (t.label.rfind(name, 0) == 0) return t;
    ADD_FAILURE() << "no trace of " << name;
    return DrawnFigure::Trace{};
  };
  const DrawnFigure::Trace a = pole("BR1A"), b = pole("BR1B");
  EXPECT_EQ(a.min, 2.0);
  EXPECT_EQ(a.max, 2.0);
  EXPECT_NEAR(b.min, 0.15, 1e-12) << b.label;
  EXPECT_NEAR(b.max, 2.15, 1e-12) << b.label;
  ASSERT_EQ(f.legends.size(), 7u);
  for (const PlotBox& l : f.legends) EXPECT_TRUE(inside(l, f.frame));
  const std::vector<std::string> covered = covered_points(f);
  EXPECT_TRUE(covered.empty()) << covered.size() << " points covered, the first: " << covered.front();
}

// The files of a run that did not end (interrupted, killed): out_01.out cut
// in its fourth row, out_02.out whole to its fifth, out_03.out ending whole
// after its third. The rows every file holds whole, three, are drawn; each
// file cut short or short of the others is named, with the row; nothing
// else is refused.
TEST_F(PlotChannels, ACutRunIsDrawnAsFarAsEveryFileIsWhole) {
  std::string rows[3] = {"Small case\n", "Small case\n", "Small case\n"};
  for (int k = 0; k < 5; ++k) {
    const std::string t = " 0.000" + std::to_string(k);
    rows[0] += t + " 1." + std::to_string(k) + " 2.0\n";
    rows[1] += t + " 3.0\n";
    if (k < 3) rows[2] += t + " 4.0\n";
  }
  ScratchDir::write("cut.inf", "V1A\nI1A\nV2A\nV3A\n");
  // Its fourth row ends within its second number.
  ScratchDir::write("cut_01.out", rows[0].substr(0, rows[0].find(" 2.0\n 0.0004") + 3));
  ScratchDir::write("cut_02.out", rows[1]);
  ScratchDir::write("cut_03.out", rows[2]);
  ChildProcess p(stand_in_plot({"cut", "cut.png", "V1A", "I1A", "V2A", "V3A"}), "/dev/null");
  ASSERT_TRUE(p.Started());
  ASSERT_EQ(p.Wait(std::chrono::seconds(120)), 0) << p.Stdout() << p.Stderr();
  EXPECT_EQ(p.Stderr(),
            "plot_channels.py: cut_01.out is cut short in row 4 (line 5)\n"
            "plot_channels.py: cut_03.out ends after row 3, where others go on\n"
            "plot_channels.py: the rows every file holds whole are drawn: 3, up to 0.0002 s\n");
  const std::vector<DrawnFigure> figures = drawn_figures(ScratchDir::read("plot.log"));
  ASSERT_EQ(figures.size(), 1u);
  ASSERT_EQ(figures[0].traces.size(), 4u);
  for (const DrawnFigure::Trace& t : figures[0].traces) EXPECT_EQ(t.points.size(), 3u) << t.label;
  EXPECT_EQ(figures[0].traces[0].max, 1.2);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
