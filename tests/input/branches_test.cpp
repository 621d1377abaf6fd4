#include "input/branches.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input/maps.h"
#include "kernel/network/network_arrays.h"
#include "tests/input/case_input_fixture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace case_input;

class Branches : public SectionTest {
 protected:
  // The map file's pages one after the other, as the case reader takes
  // them: node map, page opened, its branch section read.
  static void read_case(const std::string& map) {
    open_file(map);
    while (SECTION_KEY == "MAP:") {
      NODELKUP(INODE, ISUBS);
      OPENFILE();
      RDCMNT();
      ASSERT_TRUE(SECTION_KEY == "BRANCHES:");
      RDBRS(INODE);
    }
    ASSERT_TRUE(SECTION_KEY == "ENDCASE:");
  }

  // A one-page case on subsystem 1 (page nodes 1, 2, 3 are nodes 1, 2, 3)
  // whose branch section holds the given lines.
  static void read_page(const std::string& lines, const std::string& map_record = "1 3 1 2 3") {
    ScratchDir::write("p.map", "MAP: p.dat\n" + map_record + "\nENDCASE:\n");
    ScratchDir::write("p.dat", "BRANCHES:\n" + lines + "ENDPAGE\n");
    read_case("p.map");
  }
};

// Entries of a subsystem's conductance matrix, row by row up to n.
std::vector<double> matrix(int ss, int n) {
  const MatView<double> g = SSMAT_G(ss);
  std::vector<double> v;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) v.push_back(g(i, j));
  return v;
}

std::vector<bool> pattern(int ss, int n) {
  const MatView<ByteLogical> p = SSMAT_GPAT(ss);
  std::vector<bool> v;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) v.push_back(p(i, j));
  return v;
}

void expect_matrix(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-15 + 1e-13 * std::abs(want[k])) << k;
}

TEST_F(Branches, PagesGiveEachSubsystemTheHandSummedMatrix) {
  const std::string out = run_output([] { read_case("branches_case.map"); });
  // The ideal source needs no box; the explicit ideal branch neither.
  EXPECT_EQ(out, "");

  // Subsystem 1: 10 and 20 ohms in parallel between 1 and 2; 0.1 H to
  // ground at 50 us (2 L / dt = 4000 ohms); R-L-C of 1 + 400 + 2.5 ohms
  // between 2 and 3; 10 uF to ground (dt / 2 C = 2.5 ohms); the switch and
  // the ideal branch only in the pattern; 5 ohms to node 4 from page 2.
  const double rlc = 1.0 / 403.5;
  expect_matrix(matrix(1, 5), {0.0,  0.15,    0.0, 0.0, 0.0,  //
                               0.15, 0.00025, rlc, 0.0, 0.0,  //
                               0.0,  rlc,     0.4, 0.2, 0.0,  //
                               0.0,  0.0,     0.2, 0.0, 0.0,  //
                               0.0,  0.0,     0.0, 0.0, 0.0});
  const bool T = true, F = false;
  EXPECT_EQ(pattern(1, 5), (std::vector<bool>{T, T, T, F, F,  //
                                              T, T, T, F, F,  //
                                              T, T, T, T, F,  //
                                              F, F, T, T, F,  //
                                              F, F, F, F, T}));
  // Subsystem 2: 4 ohms between 1 and 2; 2 + 2000 ohms to ground; the
  // ideal source to ground adds nothing.
  expect_matrix(matrix(2, 3), {0.0, 0.25, 0.0,           //
                               0.25, 1.0 / 2002.0, 0.0,  //
                               0.0, 0.0, 0.0});
  EXPECT_EQ(NBRANCH(1), 8);
  EXPECT_EQ(NBRANCH(2), 3);
  EXPECT_EQ(NBRANCH(3), 0);
  EXPECT_EQ(NBUS(1), 4);
  EXPECT_EQ(NBUS(2), 2);
  EXPECT_EQ(NSWITCH(1), 1);
  EXPECT_EQ(SWLIST(1, 1), 6);
  EXPECT_TRUE(IDEALSS(1));
  EXPECT_TRUE(IDEALSS(2));
  EXPECT_TRUE(IDEALBR(7, 1));
  EXPECT_TRUE(IDEALBR(3, 2));
  // Branch 8 of subsystem 1 is page 2's, between its nodes 3 and 4.
  EXPECT_EQ(IEF(8, 1), 3);
  EXPECT_EQ(IET(8, 1), 4);
  EXPECT_EQ(IEF(3, 1), 2);
  EXPECT_EQ(IET(3, 1), 0);
  EXPECT_EQ(EBR(3, 2), 5.0);
  EXPECT_EQ(IUNIT, 50);
}

struct OneBranch {
  const char* line;
  double g;  // GEQ = GEQD = GON = GOFF
  double g2l, g2c, rlg, rcg, rcl, rsc, rsl;
  bool resistor, ideal, is_switch;
  double r, c;   // BRANCH_R (ohms), BRANCH_C (farads)
  double e, i0;  // EBR (and EON, EOFF, EBRD), CBR
  double g12;    // added at (1, 2) and (2, 1)
  double g11;    // added at (1, 1)
};

TEST_F(Branches, TypeLettersAndTheirValuesSetTheCompanionModel) {
  // dt = 50 us throughout.
  const double x = 403.5;  // 1 + 400 + 2.5 ohms
  const OneBranch cases[] = {
      {"1 2 R 10.0", 0.1, 0, 0, 0, 0, 0, 0, 0, true, false, false, 10.0, 0, 0, 0, 0.1, 0},
      {"0 1 L 0.1", 0.00025, 0.00025, 0, 1, 0, 0, 0, 0, false, false, false, 0, 0, 0, 0, 0, 0.00025},
      {"1 2 RLC 1.0 0.01 10.0", 1 / x, 1 / 400.0, 1 / 2.5, 400 / x, 2.5 / x, 1000 / x, 400 * 3.5 / x, 2.5 * 401 / x,
       true, false, false, 1.0, 1e-5, 0, 0, 1 / x, 0},
      {"1 0 C 10.0", 0.4, 0, 0.4, 0, 1, 0, 0, 0, false, false, false, 0, 1e-5, 0, 0, 0, 0.4},
      // Letters take the values in their order; a letter twice takes two.
      {"1 2 CR 10.0 1.5", 0.25, 0, 0.4, 0, 2.5 / 4, 0, 0, 2.5 * 1.5 / 4, true, false, false, 1.5, 1e-5, 0, 0, 0.25, 0},
      {"1 2 RR 10 20", 0.05, 0, 0, 0, 0, 0, 0, 0, true, false, false, 20, 0, 0, 0, 0.05, 0},
      {"1 2 Riv 10 0.5 7", 0.1, 0, 0, 0, 0, 0, 0, 0, true, false, false, 10, 0, 0, 0.5, 0.1, 0},
      {"1 2 R 10 / 99", 0.1, 0, 0, 0, 0, 0, 0, 0, true, false, false, 10, 0, 0, 0, 0.1, 0},
      {"1 2 RE 10 3", 0.1, 0, 0, 0, 0, 0, 0, 0, true, false, false, 10, 0, 3, 0, 0.1, 0},
      // Ideal: a source of no impedance, an explicit "A" (its flags cleared,
      // its value kept), a resistance at the short-circuit limit.
      {"1 0 E 5.0", 0, 0, 0, 0, 0, 0, 0, 0, false, true, false, 0, 0, 5, 0, 0, 0},
      {"1 2 RA 5.0", 0, 0, 0, 0, 0, 0, 0, 0, false, true, false, 5, 0, 0, 0, 0, 0},
      {"1 2 AR 5.0", 0, 0, 0, 0, 0, 0, 0, 0, false, true, false, 0, 0, 0, 0, 0, 0},
      {"1 2 R 1e-8", 0, 0, 0, 0, 0, 0, 0, 0, true, true, false, 1e-8, 0, 0, 0, 0, 0},
      // Switches: in the switch list, never in the matrix.
      {"1 2 S", 0, 0, 0, 0, 0, 0, 0, 0, false, false, true, 0, 0, 0, 0, 0, 0},
      {"1 2 RS 2.0", 0.5, 0, 0, 0, 0, 0, 0, 0, true, false, true, 2, 0, 0, 0, 0, 0},
      {"1 2 RD 2.0", 0.5, 0, 0, 0, 0, 0, 0, 0, true, false, true, 2, 0, 0, 0, 0, 0},
  };
  for (const OneBranch& c : cases) {
    setup();
    ScratchDir dir;
    (void)run_output([&] { read_page(std::string(c.line) + "\n"); });
    const std::string w = c.line;
    ASSERT_EQ(NBRANCH(1), 1) << w;
    EXPECT_DOUBLE_EQ(GEQ(1, 1), c.g) << w;
    EXPECT_DOUBLE_EQ(GEQD(1, 1), c.g) << w;
    EXPECT_DOUBLE_EQ(GON(1, 1), c.g) << w;
    EXPECT_DOUBLE_EQ(GOFF(1, 1), c.g) << w;
    EXPECT_DOUBLE_EQ(G2L(1, 1), c.g2l) << w;
    EXPECT_DOUBLE_EQ(G2C(1, 1), c.g2c) << w;
    EXPECT_DOUBLE_EQ(RLG(1, 1), c.rlg) << w;
    EXPECT_DOUBLE_EQ(RCG(1, 1), c.rcg) << w;
    EXPECT_DOUBLE_EQ(RCL(1, 1), c.rcl) << w;
    EXPECT_DOUBLE_EQ(RSC(1, 1), c.rsc) << w;
    EXPECT_DOUBLE_EQ(RSL(1, 1), c.rsl) << w;
    EXPECT_EQ(static_cast<bool>(RESISTOR(1, 1)), c.resistor) << w;
    EXPECT_EQ(static_cast<bool>(IDEALBR(1, 1)), c.ideal) << w;
    EXPECT_EQ(static_cast<bool>(IDEALSS(1)), c.ideal) << w;
    EXPECT_EQ(static_cast<bool>(SWITCH(1, 1)), c.is_switch) << w;
    EXPECT_EQ(static_cast<bool>(DEFRDBR(1, 1)), w.find('D') != std::string::npos) << w;
    EXPECT_EQ(NSWITCH(1), c.is_switch ? 1 : 0) << w;
    EXPECT_DOUBLE_EQ(BRANCH_R(1, 1), c.r) << w;
    EXPECT_DOUBLE_EQ(BRANCH_C(1, 1), c.c) << w;
    for (const auto* a : {&EBR, &EON, &EOFF, &EBRD}) EXPECT_EQ((*a)(1, 1), c.e) << w;
    EXPECT_EQ(CBR(1, 1), c.i0) << w;
    EXPECT_EQ(SWEVENT(1, 1), 1.5) << w;
    const MatView<double> g = SSMAT_G(1);
    EXPECT_DOUBLE_EQ(g(1, 2), c.g12) << w;
    EXPECT_DOUBLE_EQ(g(2, 1), c.g12) << w;
    EXPECT_DOUBLE_EQ(g(1, 1), c.g11) << w;
    EXPECT_EQ(g(2, 2), 0.0) << w;
    // Every branch between two nodes is in the pattern.
    const bool between = w[0] != '0' && w[2] != '0';
    EXPECT_EQ(static_cast<bool>(SSMAT_GPAT(1)(1, 2)), between) << w;
  }
}

std::string lines_of(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += " " + l + "\n";
  return s;
}

const std::string kRule = "-----------------------------------------------";

TEST_F(Branches, ConversionAndWarningBoxes) {
  struct Box {
    const char* line;
    std::vector<std::string> out;
  };
  const Box cases[] = {
      {"1 2 R 1e-9",
       {kRule, "Branch            1  in SS            1", "has been converted to an ideal branch because",
        "R value is less than the user defined limit!", kRule}},
      {"1 2 RL 1e-9 0.1",
       {kRule, "Branch            1  in SS            1", "Resistive portion",
        "has been converted to an ideal branch because", "R value is less than the user defined limit!", kRule}},
      // 2 L / dt = 4e-11 ohms: warned about, not made ideal.
      {"1 2 L 1e-15",
       {kRule, "Inductance in Branch            1  in SS            1",
        "is extremely small:    1.0000000000000001E-015", "Very small R or L or very large C values",
        "can result in numerical instability due to", "computer precision.",
        "We suggest converting this to an ideal branch!", kRule}},
      // No impedance at all: the resistive part dropped, the rest warned
      // about, then made ideal.
      {"1 2 RL 0 0",
       {kRule, "Branch            1  in SS            1", "Resistive portion",
        "has been converted to an ideal branch because", "R value is less than the user defined limit!", kRule, kRule,
        "Inductance in Branch            1  in SS            1", "is extremely small:    0.0000000000000000     ",
        "Very small R or L or very large C values", "can result in numerical instability due to", "computer precision.",
        "We suggest converting this to an ideal branch!", kRule, kRule, "Branch            1  in SS            1",
        "has been converted to an ideal branch", "because RLC values are out of range!", kRule}},
      {"1 2 L 0",
       {kRule, "Inductance in Branch            1  in SS            1",
        "is extremely small:    0.0000000000000000     ", "Very small R or L or very large C values",
        "can result in numerical instability due to", "computer precision.",
        "We suggest converting this to an ideal branch!", kRule, kRule, "Branch            1  in SS            1",
        "has been converted to an ideal branch", "because RLC values are out of range!", kRule}},
  };
  for (const Box& c : cases) {
    setup();
    ScratchDir dir;
    const std::string out = run_output([&] { read_page(std::string(c.line) + "\n"); });
    EXPECT_EQ(out, lines_of(c.out)) << c.line;
  }
  // The inductive branch of the second case stays inductive, R = 0.
  setup();
  ScratchDir dir;
  (void)run_output([] { read_page("1 2 RL 1e-9 0.1\n"); });
  EXPECT_FALSE(RESISTOR(1, 1));
  EXPECT_FALSE(IDEALBR(1, 1));
  EXPECT_DOUBLE_EQ(GEQ(1, 1), 0.00025);
  EXPECT_DOUBLE_EQ(SSMAT_G(1)(1, 2), 0.00025);
}

struct BadBranch {
  const char* line;
  const char* routine;
  std::vector<std::string> out;  // lines before the stop report
  std::function<void()> before;  // after the map, before the branches
  const char* map_record = "1 3 1 2 3";
};

TEST_F(Branches, EachFatalTextFromAOneLineFixture) {
  const BadBranch cases[] = {
      {"1 1 R 1", "RDBRS", {"Branch is shorted."}, nullptr},
      {"0 0 R 1", "RDBRS", {"Branch is shorted."}, nullptr},
      // Page nodes 1 and 3 on one node of the subsystem.
      {"1 3 R 1", "RDBRS", {"Branch is shorted."}, nullptr, "1 3 2 5 2"},
      {"1 3 R 1",
       "RDBRS",
       {"Branch Nodes are in different SS:           1 :           2"},
       nullptr,
       "0 3 1 2 3\n0 2 1 1 2"},
      {"1", "RDBRS", {"Error while reading branch data"}, nullptr},
      {"1 2 R 1", "RDBRS", {"Too many branches:          21 >          20"}, [] { NBRANCH(1) = 20; }},
      {"1 2 C 0",
       "RDBRS",
       {"Capacitor in Branch            1  in SS            1", "has zero capacitance (an open branch)"},
       nullptr},
      {"1 2 RQ 1 2", "BRPARM", {"Error: Unknown branch type: Q"}, nullptr},
      {"1 2 R 1 x", "BRPARM", {"Error while reading branch data"}, nullptr},
      // A value that is no finite number, however it is written: a NaN
      // resistance would otherwise be an open branch.
      {"1 2 R NaN", "BRPARM", {"Error while reading branch data"}, nullptr},
      {"1 2 RL 1 -Infinity", "BRPARM", {"Error while reading branch data"}, nullptr},
      {"1 2 RLC 1 0.1 1e400", "BRPARM", {"Error while reading branch data"}, nullptr},
      {"1 2 RE 1 inf", "BRPARM", {"Error while reading branch data"}, nullptr},
      {"1 2 Ri 1 nan", "BRPARM", {"Error while reading branch data"}, nullptr},
      {"1 2 A nan", "BRPARM", {"Error while reading branch data"}, nullptr},
      // Past the values the type code uses, too.
      {"1 2 R 1 NaN", "BRPARM", {"Error while reading branch data"}, nullptr},
      // An eleventh letter stays in the record and meets the values.
      {"1 2 RRRRRRRRRRR 1 2 3 4 5 6 7 8 9 10", "BRPARM", {"Error while reading branch data"}, nullptr},
      {"1 -2 R 1", "NODENUM", {"Negative node number encountered"}, nullptr},
      {"1 4 R 1", "NODENUM", {"Page node           4 is > the number of nodes in the page map:           3"}, nullptr},
      {"1 2 R 1",
       "CHECKSSN",
       {"Zero subsystem # encountered", "Check for missmatch between map file and datafile"},
       nullptr,
       "0 2 1 2\n0 2 0 1"},
      {"1 2 R 1",
       "CHECKSSN",
       {"Subsystem #            3  is > max. subsystems to be used", "Check for missmatches in mapfile and datafiles"},
       [] { NSUBSYS = 2; },
       "3 2 1 2"},
      {"1 2 R 1", "CHECKSSN", {"Negative subsystem # encountered"}, [] { NODESS(1) = -1; }, "0 2 1 2\n0 1 1 1"},
      // No page map: node numbers stand as they are.
      {"1 9 R 1", "KAVEL_NODE", {"Branch node            9 =>           9 is >            8"}, [] { INODE = 0; }},
      // No matrices yet (no "SUBSYSDIM:" section before the page).
      {"1 2 R 1",
       "RDBRS",
       {"Node           2 is > the matrix size           0 of subsystem           1",
        "Check the SUBSYSDIM: section of the map file"},
       [] {
         int st = 0;
         SSMAT_FREE(st);
       }},
  };
  for (const BadBranch& c : cases) {
    setup();
    ScratchDir dir;
    ScratchDir::write("p.map", std::string("MAP: p.dat\n") + c.map_record + "\nENDCASE:\n");
    ScratchDir::write("p.dat", std::string("BRANCHES:\n") + c.line + "\nENDPAGE\n");
    open_file("p.map");
    NODELKUP(INODE, ISUBS);
    OPENFILE();
    RDCMNT();
    if (c.before) c.before();
    const int inode = INODE;
    const std::string out = stop_output([&] { RDBRS(inode); });
    const std::string want = lines_of(c.out) + " =========================================================\n" +
                             " Following is the last read data line:\n " + c.line;
    EXPECT_EQ(out.substr(0, want.size()), want) << c.line;
    EXPECT_THAT(out, HasSubstr("Data file name: p.dat")) << c.line;
    EXPECT_THAT(out, HasSubstr(stopped_by(c.routine))) << c.line;
  }
}

TEST_F(Branches, PerSubsystemMatricesRefuseNodesBeyondTheirSize) {
  Dims d;
  d.per_subsystem = true;
  d.ssdim[0] = 2;
  d.ssdim[1] = 3;
  setup(d);
  ScratchDir dir;
  // Page nodes 1 and 2 fit subsystem 1's 2 x 2 matrices; node 3 does not.
  (void)run_output([] { read_page("1 2 R 2.0\n2 0 R 4.0\n"); });
  EXPECT_DOUBLE_EQ(SSMAT_G(1)(1, 2), 0.5);
  EXPECT_DOUBLE_EQ(SSMAT_G(1)(2, 2), 0.25);

  setup(d);
  ScratchDir dir2;
  ScratchDir::write("p.map", "MAP: p.dat\n1 3 1 2 3\nENDCASE:\n");
  ScratchDir::write("p.dat", "BRANCHES:\n1 3 R 1\nENDPAGE\n");
  open_file("p.map");
  NODELKUP(INODE, ISUBS);
  OPENFILE();
  RDCMNT();
  const std::string out = stop_output([] { RDBRS(INODE); });
  EXPECT_THAT(out, HasSubstr(" Node           3 is > the matrix size           2 of subsystem           1\n"));
  EXPECT_THAT(out, HasSubstr(stopped_by("KAVEL_NODE")));
}

TEST_F(Branches, NodeNumberingServices) {
  ScratchDir dir;
  ScratchDir::write("p.map", "MAP: a.dat\n2 3 4 0 6\nMAP: b.dat\n0 2 1 5\n0 2 3 1\nENDCASE:\n");
  open_file("p.map");
  NODELKUP(INODE, ISUBS);
  const int first = INODE;
  EXPECT_EQ(NODENUM(first, 0), 0);
  EXPECT_EQ(NODENUM(first, 1), 4);
  EXPECT_EQ(NODENUM(first, 2), 0);
  EXPECT_EQ(SSNUM(first, 3), 2);
  int g = 0;
  KAVEL_NODE(first, 3, g);
  EXPECT_EQ(g, 6);
  EXPECT_EQ(NBUS(2), 6);
  // A grounded page node raises nothing.
  KAVEL_NODE(first, 2, g);
  EXPECT_EQ(g, 0);

  RDCMNT();
  NODELKUP(INODE, ISUBS);
  EXPECT_EQ(SSNUM(INODE, 1), 3);
  EXPECT_EQ(SSNUM(INODE, 2), 1);
  KAVEL_NODE(INODE, 2, g);
  EXPECT_EQ(g, 5);
  EXPECT_EQ(NBUS(1), 5);
  // Without a page map numbers stand as they are and count nowhere.
  KAVEL_NODE(0, 7, g);
  EXPECT_EQ(g, 7);
  EXPECT_EQ(NBUS(1), 5);
  // Without a map file there is one subsystem.
  MAPFILE_NAME = "";
  NSUBSYS = 3;
  EXPECT_EQ(SSNUM(INODE, 2), 1);
  EXPECT_EQ(NSUBSYS, 1);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
