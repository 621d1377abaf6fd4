// The line section reader with the Bergeron set-up and the end
// conductances: line sections of small pages read into two subsystems of
// eight nodes each, checked against hand values, and the malformed
// sections each ending in its message.
#include "models/lines/line_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/maps.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/step_resets.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "tests/input/case_input_fixture.h"
#include "tests/models/lines/line_files.h"
#include "tests/models/lines/line_steps.h"
#include "tests/support/doc_figures.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using Matrix = std::vector<std::vector<double>>;

constexpr double kDelt = 50.0e-6;  // s

class LineSection : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { case_input::teardown(); }

  // Three subsystems of eight nodes (of ten allocated), room for four lines
  // of up to three conductors (and the points of a short MFDTD line).
  static void start(int travwaves = 200) {
    case_input::setup({.nodes = 10,
                       .delt = kDelt,
                       .more = {{dim::MAXMODES, 3},
                                {dim::TLINES, 4},
                                {dim::TRAVWAVES, travwaves},
                                {dim::TRANSFORMS, 36},
                                {dim::NUMMODES, 12},
                                {dim::TLINES_TOTAL, 4},
                                {dim::MAXINC_MFDTD, 4}}});
    for (int s = 1; s <= 3; ++s) NBUS(s) = 8;
    for (int s = 1; s <= 3; ++s) SUBS(s) = s;
  }

  // Writes the page and reads its line section with the page bases 0 (the
  // subsystem table SUBS maps local subsystem s to s).
  static void read(const std::string& page) {
    ScratchDir::write("page.dat", page);
    case_input::open_file("page.dat");
    DSLINT(0, 0);
  }
  static std::string stop_reading(const std::string& page) {
    return stop_output([&] { read(page); });
  }
  // Reads the page's line section under its page map, of the "NEW" layout:
  // page nodes 1-4 are nodes 1-4 of subsystem 1, page nodes 5-8 nodes 1-4
  // of subsystem 2.
  static void read_mapped(const std::string& page) {
    ScratchDir::write("case.map", "MAP: page.dat\n 0 8 1 2 3 4 1 2 3 4\n 2 2 1 1 1 1 2 2 2 2\nENDCASE:\n");
    ScratchDir::write("page.dat", page);
    case_input::open_file("case.map");
    NODELKUP(INODE, ISUBS);
    OPENFILE();
    RDCMNT();
    DSLINT(INODE, ISUBS);
  }

  static Matrix matrix(int ss) {
    const auto g = SSMAT_G(ss);
    Matrix m(9, std::vector<double>(9, 0.0));
    for (int i = 1; i <= 8; ++i)
      for (int j = 1; j <= 8; ++j) m[i][j] = g(i, j);
    return m;
  }

  ScratchDir dir_;
};

// Nodal admittance that a line adds to the network: Y(n, n') is the sum of
// Gph(i, j) over the conductors i at node n and j at node n' (kernel form
// after the time-zero column sums).
void add_line_admittance(Matrix& y, const Matrix& gph, const std::vector<int>& nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (std::size_t j = 0; j < nodes.size(); ++j)
      y[static_cast<std::size_t>(nodes[i])][static_cast<std::size_t>(nodes[j])] += gph[i][j];
}

// The default transformation of three conductors: the ground mode and two
// orthonormal aerial modes.
const double kS3 = 1.0 / std::sqrt(3.0), kS6 = 1.0 / std::sqrt(6.0), kS2 = 1.0 / std::sqrt(2.0);
const double kDefaultTi[3][3] = {{kS3, 2.0 * kS6, 0.0}, {kS3, -kS6, kS2}, {kS3, -kS6, -kS2}};

// The lines' end conductances are exactly what the kernel's matrices of the
// two end subsystems receive, and nothing couples the two subsystems:
// after the time-zero column sums each matrix is the nodal admittance of
// the line's end alone. Gph of a three-conductor line under the default
// transformation is g1 I + (g0 - g1)/3 J (ground mode g0, aerial modes g1).
TEST_F(LineSection, EndConductancesAreTheLinesAdmittanceAtEachEnd) {
  const double g0 = 1.0 / 600.0, g1 = 1.0 / 300.0;
  Matrix sym(3, std::vector<double>(3, 0.0));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sym[i][j] = (i == j ? g1 : 0.0) + (g0 - g1) / 3.0;
  const double ga = 1.0 / 250.0, gb = 1.0 / 500.0;
  const Matrix two = {{(ga + gb) / 2.0, (ga - gb) / 2.0}, {(ga - gb) / 2.0, (ga + gb) / 2.0}};

  struct Case {
    const char* what;
    const char* section;
    Matrix gph;
    int ss1, ss2;
    std::vector<int> nodes1, nodes2;
  };
  const Case cases[] = {
      {"one conductor, Zc 400 ohm",
       " 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 5 1.0 400.0 0.0 0.0 1.0\n",
       {{1.0 / 400.0}},
       1,
       2,
       {2},
       {5}},
      {"three conductors, no transformation given",
       " 3 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 1 4 1.0 600.0 0.0 0.0 /\n 2 5 1.0 300.0 0.0 0.0 /\n"
       " 3 6 1.0 300.0 0.0 0.0 /\n",
       sym,
       1,
       2,
       {1, 2, 3},
       {4, 5, 6}},
      {"one row of the transformation left zero",
       " 3 0 1 3 60.0 60.0 100.0 1.0E-9 0.0\n 1 4 1.0 600.0 0.0 0.0 1.0 1.0 0.0\n"
       " 2 5 1.0 300.0 0.0 0.0 /\n 3 6 1.0 300.0 0.0 0.0 1.0 0.0 -1.0\n",
       sym,
       1,
       3,
       {1, 2, 3},
       {4, 5, 6}},
      {"two conductors on one node",
       " 3 0 2 1 60.0 60.0 100.0 1.0E-9 0.0\n 7 4 1.0 600.0 0.0 0.0 /\n 7 5 1.0 300.0 0.0 0.0 /\n"
       " 8 6 1.0 300.0 0.0 0.0 /\n",
       sym,
       2,
       1,
       {7, 7, 8},
       {4, 5, 6}},
      {"both ends in one subsystem, given transformation",
       " 2 0 1 1 60.0 60.0 100.0 1.0E-9 0.0\n 1 3 1.0 250.0 0.0 0.0 0.7071067811865476 0.7071067811865476\n"
       " 2 4 1.0 500.0 0.0 0.0 0.7071067811865476 -0.7071067811865476\n",
       two,
       1,
       1,
       {1, 2},
       {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    read(std::string("GLOBAL_TLINES:\n") + c.section + "BRANCHES:\n");
    EXPECT_TRUE(SECTION_KEY == "BRANCHES:");
    const int n = static_cast<int>(c.gph.size());
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        EXPECT_NEAR(TL_TMAT(i, j, 1), c.gph[i - 1][j - 1], 1e-17) << "TL_TMAT " << i << "," << j;

    std::vector<Matrix> y(4, Matrix(9, std::vector<double>(9, 0.0)));
    add_line_admittance(y[static_cast<std::size_t>(c.ss1)], c.gph, c.nodes1);
    add_line_admittance(y[static_cast<std::size_t>(c.ss2)], c.gph, c.nodes2);
    INIT_DIAG_SUMS();
    for (int s = 1; s <= 3; ++s) {
      const Matrix g = matrix(s);
      const auto pat = SSMAT_GPAT(s);
      for (int i = 1; i <= 8; ++i)
        for (int j = 1; j <= 8; ++j) {
          // Off the diagonal the kernel keeps a pair's conductance positive.
          const double want = i == j ? y[s][i][j] : -y[s][i][j];
          EXPECT_NEAR(g[i][j], want, 1e-17) << "subsystem " << s << " entry " << i << "," << j;
          EXPECT_EQ(pat(i, j).v != 0, i == j || y[s][i][j] != 0.0) << "pattern " << s << ": " << i << "," << j;
        }
    }
  }
}

// A three-conductor line without a transformation gets the default one,
// also when only some of its rows were left zero.
TEST_F(LineSection, ZeroRowsGiveTheDefaultTransformation) {
  for (const char* rows : {" 1 4 1.0 600.0 0.0 0.0 /\n 2 5 1.0 300.0 0.0 0.0 /\n 3 6 1.0 300.0 0.0 0.0 /\n",
                           " 1 4 1.0 600.0 0.0 0.0 0.5 0.5 0.0\n 2 5 1.0 300.0 0.0 0.0 /\n"
                           " 3 6 1.0 300.0 0.0 0.0 0.5 0.0 -0.5\n"}) {
    start();
    read(std::string("GLOBAL_TLINES:\n 3 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n") + rows + "ENDCASE:\n");
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(TL_TI((i - 1) * 3 + j), kDefaultTi[i - 1][j - 1], 1e-15) << rows << i << "," << j;
  }
}

// The constants of each mode and line, from hand values: the loss filter
// at the geometric mean of its frequencies, the relaxation weights of the
// first mode and of the others, a quarter of the resistance in each end
// conductance, and the travel time in whole steps and a fraction.
TEST_F(LineSection, ModeAndLineConstants) {
  // Zc 400 ohm, r 0.04 ohm/km, r2 0.2 ohm/km over 100 km: R/4 = 1 and 5 ohm.
  read(
      "GLOBAL_TLINES:\n"
      " 1 0 1 2 0.0 1000.0 100.0 2.0 0.0\n"
      " 1 1 1.03 400.0 0.04 0.2 1.0\n"
      " 3 0 1 2 60.0 60.0 100.0 0.0 0.5\n"
      "NOINT\n"
      " 2 2 1.03 400.0 0.0 0.0 /\n"
      " 3 3 0.125 400.0 0.0 0.0 /\n"
      " 4 4 0.125 400.0 0.0 0.0 /\n"
      " 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n"
      "INFLENGTH\n"
      " 5 5 2.0 400.0 0.0 0.0 1.0\n"
      "ENDCASE:\n");
  ASSERT_EQ(NTLINE, 3);
  EXPECT_NEAR(TL_BERG1(1), 1.0 - std::exp(-2.0 * M_PI * std::sqrt(1000.0) * kDelt), 1e-15);
  EXPECT_EQ(TL_BERG1(2), 1.0);
  EXPECT_NEAR(TL_BERG2(1, 1), 1.0 - std::exp(-0.025), 1e-15);
  EXPECT_EQ(TL_BERG2(2, 1), 0.0) << "one conductor: the second row stays unset";
  EXPECT_NEAR(TL_BERG2(1, 2), 1.0 - std::exp(-0.05), 1e-15) << "t1 = 0";
  EXPECT_NEAR(TL_BERG2(2, 2), 1.0 - std::exp(-0.1), 1e-15);

  EXPECT_NEAR(TL_GEND(1), 1.0 / 401.0, 1e-17);
  EXPECT_NEAR(TL_MPAIR1(1, 1), 400.0 / 401.0, 1e-15);
  EXPECT_NEAR(TL_MPAIR1(1, 2), 1.0 / 401.0, 1e-15);
  EXPECT_NEAR(TL_MPAIR2(1, 1), 400.0 / 405.0, 1e-15);
  EXPECT_NEAR(TL_MPAIR2(1, 2), 5.0 / 405.0, 1e-15);
  EXPECT_EQ(TL_GEND(2), 1.0 / 400.0);
  EXPECT_EQ(TL_MPAIR1(2, 1), 1.0);
  EXPECT_EQ(TL_MPAIR1(2, 2), 0.0);

  // 20.6 steps with interpolation; without (NOINT) 21, and 2.5 steps round
  // away from zero to 3; INFLENGTH makes 40 steps one.
  const int ndelay[] = {20, 21, 3, 3, 1};
  const double fdelay[] = {0.6, 0.0, 0.0, 0.0, 0.0};
  for (int m = 1; m <= 5; ++m) {
    EXPECT_EQ(TL_NDELAY(m), ndelay[m - 1]) << m;
    EXPECT_NEAR(TL_FDELAY(m), fdelay[m - 1], 1e-12) << m;
    EXPECT_EQ(TL_BUFPOS(m), 1) << m;
  }
  EXPECT_EQ(TL_INFLENGTH(3), -1);
  EXPECT_EQ(TL_INFLENGTH(2), 0);
  EXPECT_EQ(NTL_TRAV, 48);
  EXPECT_EQ(NTL_TRANS, 11);
  EXPECT_EQ(NTL_MODES, 5);
}

// The loss filter's frequency pairs: equal ones turn it off whatever their
// value; below them the filter sits at the geometric mean of F2 and F1 (1
// Hz for an F1 of 0 or below), which needs an F2 above 0. A pair with F1 <
// F2 <= 0 has no such mean (its factor would be 0, or no number at all)
// and stops the run with the values named.
TEST_F(LineSection, LossFilterFrequencyPairs) {
  struct Case {
    double f1, f2;  // Hz
    bool refused;
    double fc;  // Hz, the filter's frequency by hand; 0 for none
  };
  const Case cases[] = {
      {60.0, 60.0, false, 0.0},
      {0.0, 0.0, false, 0.0},
      {-0.3, -0.3, false, 0.0},
      {10.0, 1000.0, false, 100.0},
      {-1.0, 1000.0, false, std::sqrt(1000.0)},
      {0.0, 0.25, false, 0.5},
      {-1.0, -0.3, true, 0.0},
      {-1.0, 0.0, true, 0.0},
      {-2.0, -0.5, true, 0.0},
      {-1.0e6, -1.0e-9, true, 0.0},
  };
  const std::string refused[] = {" ERROR: DSLINT: The loss filter frequencies of line #           1 are not correct:",
                                 " Flow =",
                                 "Hz, Fhigh =",
                                 " Ensure Fhigh is > 0.0, or Flow = Fhigh for a line without the filter!",
                                 " Following is the last read data line:\n  1 0 1 2 ",
                                 stopped_by("DSLINT")};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "F1 " << c.f1 << ", F2 " << c.f2);
    start();
    std::ostringstream page;
    page << "GLOBAL_TLINES:\n 1 0 1 2 " << c.f1 << " " << c.f2 << " 100.0 1.0E-9 0.0\n"
         << " 2 5 1.0 400.0 0.0 0.0 1.0\nENDCASE:\n";
    if (c.refused) {
      const std::string out = stop_reading(page.str());
      std::size_t at = 0;
      for (const std::string& l : refused) {
        at = out.find(l, at);
        ASSERT_NE(at, std::string::npos) << l << "\n" << out;
      }
      continue;
    }
    run_output([&] { read(page.str()); });
    ASSERT_EQ(NTLINE, 1);
    const double want = c.fc == 0.0 ? 1.0 : 1.0 - std::exp(-2.0 * M_PI * c.fc * kDelt);
    EXPECT_NEAR(TL_BERG1(1), want, 1e-15);
  }
}

// The line's length scales the modes' resistance, a quarter of it in each
// end conductance: a length of 0 gives a lossless line, a negative one
// stops the run with the length named, an infinite or unreadable one as an
// invalid line record.
TEST_F(LineSection, LineLengths) {
  enum Refused { NO, LENGTH, RECORD };
  struct Case {
    const char* len;
    Refused refused;
    double rq;  // ohm, a quarter of the mode's resistance (0.04 ohm per unit)
  };
  const Case cases[] = {{"100.0", NO, 1.0},       {"0.0", NO, 0.0},          {"-100.0", LENGTH, 0.0},
                        {"-1.0E-9", LENGTH, 0.0}, {"Infinity", RECORD, 0.0}, {"NaN", RECORD, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    start();
    const std::string record = std::string(" 1 0 1 2 60.0 60.0 ") + c.len + " 1.0E-9 0.0";
    const std::string page = "GLOBAL_TLINES:\n" + record + "\n 2 5 1.0 400.0 0.04 0.04 1.0\nENDCASE:\n";
    if (c.refused == RECORD) {
      const std::string out = stop_reading(page);
      EXPECT_NE(out.find(" **** INVALID DATA LINE ****"), std::string::npos) << out;
      EXPECT_NE(out.find(record), std::string::npos) << out;
      EXPECT_EQ(NTL_MODES, 0);
      continue;
    }
    if (c.refused == LENGTH) {
      const std::string out = stop_reading(page);
      std::size_t at = 0;
      for (const std::string& l : {std::string(" ERROR: DSLINT: The length of line #           1 is not correct:"),
                                   std::string(" Ensure the line length is >= 0.0 and finite!"),
                                   " Following is the last read data line:\n " + record, stopped_by("DSLINT")}) {
        at = out.find(l, at);
        ASSERT_NE(at, std::string::npos) << l << "\n" << out;
      }
      continue;
    }
    run_output([&] { read(page); });
    ASSERT_EQ(NTLINE, 1);
    EXPECT_NEAR(TL_GEND(1), 1.0 / (400.0 + c.rq), 1e-17);
    EXPECT_NEAR(TL_MPAIR1(1, 1), 400.0 / (400.0 + c.rq), 1e-15);
    EXPECT_NEAR(TL_MPAIR1(1, 2), c.rq / (400.0 + c.rq), 1e-15);
  }
}

// The travel time under one step: the four-line warning, naming the line
// by its number where it has no name, then at half a step or more the line
// goes on at one step, below it the run stops; the INFLENGTH option does
// not spare the check.
TEST_F(LineSection, TravelTimeUnderOneStep) {
  const std::vector<std::string> warning = {
      " Time step is too large for the tline/cable # 1[", " Reduce the time step or Use pi section models.",
      " For better accuracy, make time step less than", " 1/10th of the shortest travel time."};
  const std::string go_on = " Continuing with travel time adjusted to one time step.";
  struct Case {
    const char* options;
    double t;  // ms
    bool stops;
  };
  const Case cases[] = {{"", 0.035, false}, {"NOINT\n", 0.035, false}, {"", 0.02, true}, {"INFLENGTH\n", 0.02, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << c.t);
    start();
    const std::string page = std::string("GLOBAL_TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n") + c.options +
                             " 2 5 " + std::to_string(c.t) + " 400.0 0.0 0.0 1.0\nENDCASE:\n";
    const std::string out = c.stops ? stop_reading(page) : run_output([&] { read(page); });
    std::size_t at = 0;
    for (const std::string& l : warning) {
      at = out.find(l, at);
      ASSERT_NE(at, std::string::npos) << l << "\n" << out;
    }
    const std::size_t first = out.find(warning[0]);
    EXPECT_TRUE(doc_quotes_line("docs/accuracy.md", out.substr(first, out.find('\n', first) - first)));
    if (c.stops) {
      EXPECT_EQ(out.find(go_on), std::string::npos) << out;
      EXPECT_NE(out.find(stopped_by("DSLINT")), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(go_on, at), std::string::npos) << out;
      EXPECT_EQ(TL_NDELAY(1), 1);
      EXPECT_EQ(TL_FDELAY(1), 0.0);
    }
  }
}

// File form: the block names the line constants file, from which the
// model data come; the name is kept, the file closed again and the page
// read on. Without the output-data record the block's data stay on the
// page, which is not closed.
TEST_F(LineSection, FileFormReadsTheLineConstantsFile) {
  ScratchDir::write("line_ab.tlo",
                    "! Bergeron model of line AB\n"
                    " 3 0 0 0 60.0 60.0 100.0 1.0E-9 0.0\n"
                    "NOINT\n"
                    " 0 0 1.03 600.0 0.0 0.0 /\n"
                    " 0 0 1.03 300.0 0.0 0.0 /\n"
                    " 0 0 1.03 300.0 0.0 0.0 /\n");
  const std::string out = run_output([] {
    read(
        "TLINES:\n"
        "MIRVO Line Constants\n"
        " 3 0\n"
        " 1 1 2 3\n"
        " 2 4 5 6\n"
        "TLINE-INPUT-DATA  Line from A to B\n"
        "TLINE-OUTPUT-DATA line_ab.tlo\n"
        "MIRVO Line Constants\n"
        " 1 0\n"
        " 3 7\n"
        " 1 8\n"
        "TLINE-INPUT-DATA  Line BC, data on the page\n"
        " 1 0 0 0 60.0 60.0 100.0 1.0E-9 0.0\n"
        " 0 0 1.0 400.0 0.0 0.0 1.0\n"
        "BRANCHES:\n");
  });
  EXPECT_TRUE(SECTION_KEY == "BRANCHES:") << out;
  EXPECT_EQ(IUNIT, 50);
  EXPECT_EQ(FILENAME.str(), "page.dat");
  EXPECT_EQ(TL_NAME(1).str(), "Line from A to B");
  EXPECT_EQ(TL_NAME(2).str(), "Line BC, data on the page");
  ASSERT_EQ(NTLINE, 2);
  const int ss[2][2] = {{1, 2}, {3, 1}};
  const int nodes1[] = {1, 2, 3, 7}, nodes2[] = {4, 5, 6, 8};
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(TL_SS1(k), ss[k - 1][0]);
    EXPECT_EQ(TL_SS2(k), ss[k - 1][1]);
    EXPECT_EQ(TLINE_DIR(k, 3), k == 1 ? 0 : 3);
  }
  for (int m = 1; m <= 4; ++m) {
    EXPECT_EQ(TL_NODE1(m), nodes1[m - 1]);
    EXPECT_EQ(TL_NODE2(m), nodes2[m - 1]);
    EXPECT_EQ(TL_NDELAY(m), m <= 3 ? 21 : 20) << "NOINT holds for its own line only";
  }
  EXPECT_NEAR(TL_TMAT(1, 1, 1), 1.0 / 300.0 + (1.0 / 600.0 - 1.0 / 300.0) / 3.0, 1e-17);
  EXPECT_EQ(TL_TMAT(1, 1, 2), 1.0 / 400.0);
}

// Lines of several sections follow one another in the directory and the
// family's arrays; a section without lines changes nothing, and the
// clearing at the start of a run empties everything again.
TEST_F(LineSection, SectionsAppendAndEveryRunStartsCleared) {
  read("TLINES:\nGLOBAL_TLINES:\nENDCASE:\n");
  EXPECT_TRUE(SECTION_KEY == "GLOBAL_TLINES:");
  EXPECT_EQ(NTLINE_TOTAL, 0);
  DSLINT(0, 0);
  ASSERT_TRUE(SECTION_KEY == "ENDCASE:");
  EXPECT_EQ(NTLINE_TOTAL, 0);
  CLOSE_ALL_UNITS();
  IUNIT = 49;

  read("TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 5 1.0 400.0 0.0 0.0 1.0\nENDCASE:\n");
  CLOSE_ALL_UNITS();
  IUNIT = 49;
  read(
      "GLOBAL_TLINES:\n 3 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 1 4 0.5 600.0 0.0 0.0 /\n 2 5 0.5 300.0 0.0 0.0 /\n"
      " 3 6 0.5 300.0 0.0 0.0 /\nENDCASE:\n");
  EXPECT_EQ(NTLINE_TOTAL, 2);
  EXPECT_EQ(NTLINE, 2);
  EXPECT_EQ(NTL_MODES, 4);
  EXPECT_EQ(NTL_TRANS, 10);
  EXPECT_EQ(NTL_TRAV, 20 + 3 * 10);
  const int dir[2][3] = {{0, 1, 0}, {0, 2, 1}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(TLINE_DIR(r, c), dir[r - 1][c - 1]) << r << "," << c;
  for (int m = 1; m <= 4; ++m) EXPECT_EQ(TL_BUFPOS(m), 1);

  CLEARARRAYS();
  for (int n : {NTLINE_TOTAL, NTLINE, NTLINE_PH, NTLINE_MFDTD, NTL_MODES, NTL_TRAV, NTL_TRANS, NTL_TRANSPOLES,
                NTL_SURGEPOLES, NTL_ATTPOLES, NTLPH_MODES, NTLMF_MODES})
    EXPECT_EQ(n, 0);
  EXPECT_EQ(TLINE_DIR(2, 2), 0);
  EXPECT_EQ(TL_TMAT(1, 1, 2), 0.0);
  EXPECT_EQ(TL_NDELAY(4), 0);
  EXPECT_EQ(TL_GEND(1), 0.0);
}

// Under a page map a line end's nodes must lie in the subsystem the end
// gives: the end's conductance goes into that subsystem's matrix at the
// node's number there. Ends that agree with the map are read, in section
// and in file form, by the Bergeron and the FRE-DEP set-up alike; an end
// the map puts elsewhere stops the run with both subsystems named and the
// record that gave the node.
TEST_F(LineSection, EndSubsystemsAgreeWithThePageMap) {
  ScratchDir::write("ab.tlo", " 1 0 0 0 60.0 60.0 100.0 1.0E-9 0.0\n 0 0 1.0 400.0 0.0 0.0 1.0\n");
  const std::string block = "MIRVO Line Constants\n 1 0\n";
  const std::string names = "TLINE-INPUT-DATA  ab\nTLINE-OUTPUT-DATA ab.tlo\n";
  const std::string bergeron = " 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n";
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::string> said;  // empty: the line is read
  };
  const std::vector<Case> cases = {
      {"section form, ends as the map has them", "TLINES:\n" + bergeron + " 2 7 1.0 400.0 0.0 0.0 1.0\n", {}},
      {"file form, ends as the map has them", "TLINES:\n" + block + " 1 2\n 2 7\n" + names, {}},
      {"section form, sending end",
       "TLINES:\n 1 0 2 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 7 1.0 400.0 0.0 0.0 1.0\n",
       {" ERROR: DSLINT: Sending end of line #           1 is in subsystem           2",
        " but the page map puts its node           2 in subsystem           1",
        " Following is the last read data line:\n  2 7 1.0 400.0", " Data file name: page.dat", stopped_by("DSLINT")}},
      {"section form, receiving end",
       "TLINES:\n 1 0 1 1 60.0 60.0 100.0 1.0E-9 0.0\n 2 7 1.0 400.0 0.0 0.0 1.0\n",
       {" ERROR: DSLINT: Receiving end of line #           1 is in subsystem           1",
        " but the page map puts its node           7 in subsystem           2", stopped_by("DSLINT")}},
      {"section form, FRE-DEP",
       "TLINES:\nFRE-DEP 1 0 1 1\n 2 7 1.0\n",
       {" ERROR: DSLINT: Receiving end of line #           1 is in subsystem           1", stopped_by("DSLINT")}},
      {"file form, receiving end",
       "TLINES:\n" + block + " 1 2\n 1 7\n" + names,
       {" Line/Cable Name: 'ab'", " ERROR: DSLINT: Receiving end of line #           1 is in subsystem           1",
        " but the page map puts its node           7 in subsystem           2",
        " Following is the last read data line:\n  1 7", " Data file name: page.dat", stopped_by("DSLINT")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    NNODE = NSUBS = 0;
    if (c.said.empty()) {
      run_output([&] { read_mapped(c.page + "ENDCASE:\n"); });
      ASSERT_EQ(NTLINE, 1);
      EXPECT_EQ(TL_SS1(1), 1);
      EXPECT_EQ(TL_SS2(1), 2);
      EXPECT_EQ(TL_NODE1(1), 2);
      EXPECT_EQ(TL_NODE2(1), 3);
      EXPECT_EQ(SSMAT_G(2)(3, 3), 1.0 / 400.0);
      continue;
    }
    const std::string out = stop_output([&] { read_mapped(c.page); });
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      at = out.find(s, at);
      ASSERT_NE(at, std::string::npos) << s << "\n" << out;
    }
  }
}

// A file-form line of no conductors, read where the per-subsystem matrices
// do not exist yet (no "SUBSYSDIM:" section before it): it enters nothing,
// so it needs none, and is read like any other line.
TEST_F(LineSection, LineOfNoConductorsNeedsNoMatrices) {
  // The record after the line record ends its options.
  ScratchDir::write("none.tlo", " 0 0 0 0 60.0 60.0 100.0 1.0E-9 0.0\n end\n");
  int st = 0;
  SSMAT_FREE(st);
  USE_SUBSYSDIM = true;
  ASSERT_EQ(SSMAT_SIZE(1), 0);
  run_output([] {
    read(
        "GLOBAL_TLINES:\nMIRVO Line Constants\n 0 0\n 1\n 2\nTLINE-INPUT-DATA  none\nTLINE-OUTPUT-DATA none.tlo\n"
        "ENDCASE:\n");
  });
  ASSERT_EQ(NTLINE, 1);
  EXPECT_EQ(TL_NCOND(1), 0);
  EXPECT_EQ(TL_SS1(1), 1);
  EXPECT_EQ(TL_SS2(1), 2);
  EXPECT_EQ(SECTION_KEY, "ENDCASE:");
}

// Malformed line data: each section ends the run with its message.
TEST_F(LineSection, MalformedSectionsStopWithTheirMessage) {
  const std::string rec = " 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n";
  const std::string mode = " 2 5 1.0 400.0 0.0 0.0 1.0\n";
  const std::string invalid = " **** INVALID DATA LINE ****";
  const std::string surge =
      " ERROR: DSLINT: The surge impedance of mode           1 of line #           1 is not correct:";
  const std::string head = "MIRVO Line Constants\n";
  ScratchDir::write("two.tlo", " 2 0 0 0 60.0 60.0 100.0 1.0E-9 0.0\n 0 0 1.0 400.0 0.0 0.0 1.0 0.0\n");
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"F2 not given", "GLOBAL_TLINES:\n 1 0 1 2 60.0 /\n" + mode, {invalid}},
      {"more conductors than MAXMODES",
       "GLOBAL_TLINES:\n 4 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n" + mode,
       {" **** THERE ARE MORE THAN    3 PHASES ON LINE #    1! ****", " **** DIMENSIONING EXCEEDED! ****"}},
      {"zero subsystem in TLINES:",
       "TLINES:\n 1 0 0 2 60.0 60.0 100.0 1.0E-9 0.0\n" + mode,
       {" ERROR: DSLINT: Zero subsystem number in TLine data", stopped_by("DSLINTSSN")}},
      {"zero sending subsystem in GLOBAL_TLINES:",
       "GLOBAL_TLINES:\n 1 0 0 2 60.0 60.0 100.0 1.0E-9 0.0\n" + mode,
       {" **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    1! ****"}},
      {"receiving subsystem not in use",
       "GLOBAL_TLINES:\n 1 0 1 4 60.0 60.0 100.0 1.0E-9 0.0\n" + mode,
       {" **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE #    1! ****"}},
      {"F1 above F2",
       "GLOBAL_TLINES:\n 1 0 1 2 60.0 50.0 100.0 1.0E-9 0.0\n" + mode,
       {" **** THE FREQUENCY POINTS FOR LINE   1 ARE NOT CORRECT! ****", "Ensure Fhigh is > Flow!"}},
      {"grounded line end",
       "GLOBAL_TLINES:\n" + rec + " 2 0 1.0 400.0 0.0 0.0 1.0\n",
       {" DSLINT: ERROR!", " be grounded, use a small resistance (do", " not connect a line/cable directly",
        " to ground)!", " **** INVALID NODE NUMBERS FOR LINE #    1! ****"}},
      {"node beyond the subsystem's nodes",
       "GLOBAL_TLINES:\n" + rec + " 2 9 1.0 400.0 0.0 0.0 1.0\n",
       {" **** YOU HAVE REFERENCED NODE    9 IN YOUR TRANSMISSION LINE DATA! ****",
        "      THE FIRST CARD FOR SUBSYSTEM   2 SAYS YOU HAVE ONLY    8 NODES!"}},
      {"negative node",
       "GLOBAL_TLINES:\n" + rec + " -2 5 1.0 400.0 0.0 0.0 1.0\n",
       {" Negative node number encountered"}},
      {"travel time beyond the buffers",
       "GLOBAL_TLINES:\n" + rec + " 2 5 100.0 400.0 0.0 0.0 1.0\n",
       {"2000 TIME STEPS ARE REQUIRED FOR LINE   1! ****", "       ONLY  200 HAVE BEEN DIMENSIONED!"}},
      {"more lines than TLINES",
       "GLOBAL_TLINES:\n" + rec + mode + rec + mode + rec + mode + rec + mode + rec + mode,
       {" **** YOU HAVE OVER    4 DISTRIBUTED TRANSMISSION LINES:( ****"}},
      {"mode record missing", "GLOBAL_TLINES:\n" + rec + "BRANCHES:\n", {invalid, "BRANCHES:"}},
      {"mode record unreadable", "GLOBAL_TLINES:\n" + rec + " 2 5 one 400.0 0.0 0.0 1.0\n", {invalid}},
      {"no surge impedance", "GLOBAL_TLINES:\n" + rec + " 2 5 1.0 0.0 0.0 0.0 1.0\n", {surge, "0.0 0.0 0.0 1.0"}},
      // The mode's resistance would keep the end conductance finite.
      {"no surge impedance, a lossy mode",
       "GLOBAL_TLINES:\n" + rec + " 2 5 1.0 0.0 0.04 0.04 1.0\n",
       {surge, "0.0 0.04 0.04 1.0", stopped_by("DSLINT")}},
      {"negative surge impedance", "GLOBAL_TLINES:\n" + rec + " 2 5 1.0 -400.0 40.0 40.0 1.0\n", {surge}},
      {"surge impedance no number", "GLOBAL_TLINES:\n" + rec + " 2 5 1.0 NaN 0.04 0.04 1.0\n", {invalid, "NaN"}},
      {"transformation term infinite", "GLOBAL_TLINES:\n" + rec + " 2 5 1.0 400.0 0.04 0.04 -Inf\n", {invalid, "-Inf"}},
      {"travel time beyond the largest real",
       "GLOBAL_TLINES:\n" + rec + " 2 5 1.0e400 400.0 0.04 0.04 1.0\n",
       {invalid, "1.0e400"}},
      {"a phase-domain line without the end nodes of a block",
       "GLOBAL_TLINES:\nFRE-PHASE\n Conductors\n ---\n 1\n",
       {"does not match the number of conductors", invalid}},
      // Without a block the line has no conductors and no end subsystems:
      // there is nothing to enter into the matrices, and no subsystem 0.
      {"a phase-domain line of no conductors without a block",
       "GLOBAL_TLINES:\nFRE-PHASE\n Conductors\n ---\n 0\n Yc\n H\n Groups\n 0\n Delays\n Poles\n Residues\n",
       {" ERROR: DSLINT: A FRE-PHASE or MFDTD line takes its end subsystems and nodes",
        " from a \"MIRVO Line Constants\" block, which line #           1 lacks",
        " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    1! ****", stopped_by("OUTMSG")}},
      {"an MFDTD line of no conductors without a block",
       "TLINES:\nMFDTD  0  0\n 3.0e8\n 30000.0\n 0\n",
       {"Number of spacial segments =      2", " ERROR: DSLINT: A FRE-PHASE or MFDTD line takes",
        " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    1! ****", stopped_by("OUTMSG")}},
      {"file form, more conductors than MAXMODES",
       "GLOBAL_TLINES:\n" + head + " 4 0\n 1 1 2 3 4\n",
       {" **** THERE ARE MORE THAN    3 PHASES ON LINE #    1! ****", " 4 0"}},
      {"file form, zero subsystem",
       "GLOBAL_TLINES:\n" + head + " 2 0\n 0 1 2\n 2 4 5\nTLINE-INPUT-DATA  x\nTLINE-OUTPUT-DATA two.tlo\n",
       {" Line/Cable Name: 'two'", " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE #    1! ****", " 0 1 2"}},
      {"file form, conductor counts disagree",
       "GLOBAL_TLINES:\n" + head + " 1 0\n 1 1\n 2 4\nTLINE-INPUT-DATA  x\nTLINE-OUTPUT-DATA two.tlo\n",
       {"does not match the number of conductors", " Line/Cable Name: 'two'", invalid}},
      {"file form, constants not solved",
       "GLOBAL_TLINES:\n" + head + " 1 0\n 1 1\n 2 4\nTLINE-INPUT-DATA  x\nTLINE-OUTPUT-DATA lineq.tlo\n",
       {" KAVEL: Error while opening file for read: lineq.tlo", " KAVEL: Line/Cable Constants has not been",
        "solved for Line/Cable:", "lineq", "     - Check for and Correct Errors.", stopped_by("OPENFILE1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    const std::string out = stop_reading(c.page);
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      at = out.find(s, at);
      ASSERT_NE(at, std::string::npos) << s << "\n" << out;
    }
  }
}

// A fitted pole outside the left half-plane (a sign slipped, a fitting
// tool gone wrong) would make the line's response grow without bound, or
// never decay on the imaginary axis: a passive line has no such pole. Each
// fit below, on the line bench (100 kV behind 50 ohm, one conductor, 1200
// ohm), stops the reading of the case where its pole is read, naming the
// line, the function, the pole and the file's line; a weak pole too, that
// would still look right after 0.2 s.
using line_steps::LineSteps;

TEST_F(LineSteps, FittedPolesOutsideTheLeftHalfPlaneStopTheReading) {
  using line_files::MfdtdFile;
  using line_files::PhaseFile;
  const std::string rhp = "a fitted pole in the right half-plane, where its response grows without bound,";
  // Mode domain, one mode of 1 ms: surge impedance, propagation function
  // and the transformation term, each as a fit header and its poles and
  // residues.
  const auto fre_dep = [](const std::string& surge, const std::string& prop) {
    return "FRE-DEP 1 0 0 0\n 0 0 1.0\n" + surge + prop + " 0 1.0 0.0\n";
  };
  const std::string z400 = " 0 400.0 0.0\n", h1 = " 0 1.0 0.0\n";
  // H = -100 / (s - 100): a pole at +100, a gain of 1 at DC.
  const std::string h_rhp = " 1 0.0 0.0\n 100.0\n 0.0\n -100.0\n 0.0\n";
  // Phase domain: the admittance 1/400, one delay group of 1 ms.
  const auto phase = [](std::vector<line_files::PhasePole> yc, std::vector<line_files::PhasePole> group) {
    PhaseFile f;
    f.d = {1.0 / 400.0};
    f.tau = {1.0e-3};
    if (!yc.empty()) f.yc = {yc};
    f.groups = {group};
    return f.text();
  };
  const line_files::PhasePole unit{{-1.0e15, 0.0}, {{1.0e15, 0.0}}};  // a constant 1
  MfdtdFile mfdtd;
  mfdtd.v = 3.0e8;
  mfdtd.len = 5.0 * 3.0e8 * 50.0e-6;
  mfdtd.r = {0.0};
  mfdtd.l = {400.0 / 3.0e8};
  mfdtd.g = {0.0};
  mfdtd.c = {1.0 / (400.0 * 3.0e8)};
  mfdtd.poles = {{{100.0, 0.0}, {{1.0, 0.0}}}};

  struct Case {
    const char* what;
    std::string file;   // the constants file "fit.tlo", or the section itself
    bool section;       // the mode-domain line given in the page
    std::string fit;    // the function the report names
    std::string where;  // what the pole is
    std::string at;     // the pole and the file's line
  };
  const std::vector<Case> cases = {
      {"mode domain, propagation -100/(s - 100)", fre_dep(z400, h_rhp), false,
       "Line #1, propagation function of mode 1:", rhp, "at s = 100 + j0 rad/s, line 5 of fit.tlo"},
      // On the page the poles are the p of 1 / (s + p), with a gain of 1 at DC.
      {"mode domain in the page, propagation -100/(s - 100)",
       "FRE-DEP 1 0 1 2\n 2 1 1.0\n 0 0 400.0\n 0 1 1.0\n -100.0\n 0 0 1.0\n", true,
       "Line #1, propagation function of mode 1:", rhp, "at s = 100 + j0 rad/s, line 8 of recv.dat"},
      {"mode domain, surge impedance pole at +100", fre_dep(" 1 400.0 0.0\n 100.0\n 0.0\n 1000.0\n 0.0\n", h1), false,
       "Line #1, surge impedance of mode 1:", rhp, "at s = 100 + j0 rad/s, line 4 of fit.tlo"},
      {"mode domain, a weak pole at +10", fre_dep(z400, " 1 1.0 0.0\n 10.0\n 0.0\n 1.0e-6\n 0.0\n"), false,
       "Line #1, propagation function of mode 1:", rhp, "at s = 10 + j0 rad/s, line 5 of fit.tlo"},
      {"mode domain, a pair on the imaginary axis",
       fre_dep(z400, " 2 0.0 0.0\n 0.0 0.0\n 3000.0 -3000.0\n 500.0 500.0\n -200.0 200.0\n"), false,
       "Line #1, propagation function of mode 1:",
       "a fitted pole on the imaginary axis, where its response never decays,",
       "at s = 0 + j3000 rad/s, line 5 of fit.tlo"},
      {"phase domain, propagation -100/(s - 100)", phase({}, {{{100.0, 0.0}, {{-100.0, 0.0}}}}), false,
       "Line #1, propagation function, delay group 1:", rhp, "at s = 100 + j0 rad/s, line 15 of fit.tlo"},
      {"phase domain, admittance pole at +100 with residue 1e-3", phase({{{100.0, 0.0}, {{1.0e-3, 0.0}}}}, {unit}),
       false, "Line #1, characteristic admittance, column 1:", rhp, "at s = 100 + j0 rad/s, line 7 of fit.tlo"},
      {"phase domain, a weak pole at +10", phase({}, {{{10.0, 0.0}, {{1.0e-6, 0.0}}}, unit}), false,
       "Line #1, propagation function, delay group 1:", rhp, "at s = 10 + j0 rad/s, line 15 of fit.tlo"},
      {"MFDTD, series impedance pole at +100", mfdtd.text(), false, "Line #1, series impedance, pole 1:", rhp,
       "at s = 100 + j0 rad/s, line 9 of fit.tlo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir::write("fit.tlo", c.file);
    write_case(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n",
               "BRANCHES:\n 1 0 R 1200.0\nGLOBAL_TLINES:\n" +
                   (c.section ? c.file : line_steps::block("fit.tlo", 1, 2)) + "ENDPAGE\n");
    const std::string out = stop_output(READDATA);
    std::vector<std::string> said = {" ERROR: DSLINT: " + c.fit + "\n", " " + c.where + "\n", " " + c.at + "\n",
                                     stopped_by("DSLINT")};
    if (!c.section) said.insert(said.begin(), " Line/Cable Name: 'fit'\n");
    line_steps::expect_said(out, said);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
