// The "TRANSFORMERS:" section read from page files through the case
// reader's line protocol: the entry forms and their companion matrices
// (against SciPy's bilinear discretisation of the windings), the stamps in
// the subsystem matrix (against the nodal matrix of the windings' incidence),
// repeat entries, saturable entries and every fault in the data.
#include "models/transformers/transformer_section.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "input/maps.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/input/case_input_fixture.h"
#include "tests/support/recording_link.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using namespace case_input;
using ::testing::HasSubstr;

const std::string kReference =
    std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/transformers/transformer_matrices.txt";

// SciPy's companion matrices by "case matrix row column".
const std::map<std::string, double>& reference() {
  static const std::map<std::string, double> m = [] {
    std::map<std::string, double> r;
    std::ifstream f(kReference);
    for (std::string line; std::getline(f, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream in(line);
      std::string name, mat;
      int i = 0, j = 0;
      double v = 0.0;
      in >> name >> mat >> i >> j >> v;
      r[name + " " + mat + " " + std::to_string(i) + " " + std::to_string(j)] = v;
    }
    return r;
  }();
  return m;
}

double ref(const std::string& name, const std::string& mat, int i, int j) {
  return reference().at(name + " " + mat + " " + std::to_string(i) + " " + std::to_string(j));
}

// Page nodes 1 to 6 are nodes 1 to 6 of subsystem 1, page nodes 7 to 9
// nodes 1 to 3 of subsystem 2.
const std::string kMap = "MAP: t.dat\n 0 9 1 2 3 4 5 6 1 2 3\n 9 2 1 1 1 1 1 1 2 2 2\nENDCASE:\n";

class TransformerSection : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    LINKED = false;
    MESSAGE_LINK = nullptr;
    MESSAGE_TABLE = nullptr;
    teardown();
  }
  static void start(int windings = 3, int trafos = 6) {
    setup({.windings = windings, .trafos = trafos});
    NXFMR = 0;
  }
  // The page holds the given sections; the case reader's steps up to the
  // page's first key, then the section reader.
  static void read_page(const std::string& page, bool page_end = true) {
    ScratchDir::write("t.map", kMap);
    ScratchDir::write("t.dat", page + (page_end ? "ENDPAGE\n" : ""));
    open_file("t.map");
    NODELKUP(INODE, ISUBS);
    OPENFILE();
    RDCMNT();
    ASSERT_TRUE(SECTION_KEY == "TRANSFORMERS:");
    DSMINT(INODE);
  }
  ScratchDir dir_;
};

// The nodal matrix (nodes 1..n) that the branch form of SSG stands for:
// off the diagonal the negative of the conductance between two nodes, on
// it the node's conductances to ground and to every other node.
std::vector<std::vector<double>> nodal_from_ssg(int ss, int n) {
  const MatView<double> s = SSMAT_G(ss);
  std::vector<std::vector<double>> y(n + 1, std::vector<double>(n + 1, 0.0));
  for (int i = 1; i <= n; ++i) {
    y[i][i] = s(i, i);
    for (int j = 1; j <= n; ++j)
      if (j != i) {
        y[i][j] = -s(i, j);
        y[i][i] += s(i, j);
      }
  }
  return y;
}

// The nodal matrix of transformers t1..t2 from their windings' incidence:
// winding w adds G(w, k) from its first node towards the nodes of winding k.
std::vector<std::vector<double>> nodal_from_windings(int n, int t1, int t2) {
  std::vector<std::vector<double>> y(n + 1, std::vector<double>(n + 1, 0.0));
  for (int t = t1; t <= t2; ++t)
    for (int w = 1; w <= XFMR_NWDG(t); ++w)
      for (int k = 1; k <= XFMR_NWDG(t); ++k)
        for (auto [x, sx] : {std::pair{XFMR_NODE1(w, t), 1.0}, std::pair{XFMR_NODE2(w, t), -1.0}})
          for (auto [z, sz] : {std::pair{XFMR_NODE1(k, t), 1.0}, std::pair{XFMR_NODE2(k, t), -1.0}})
            if (x != 0 && z != 0) y[x][z] += sx * sz * XFMR_GMAT(w, k, t);
  return y;
}

void expect_same_nodal(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want) {
  double scale = 0.0;
  for (const auto& row : want)
    for (double v : row) scale = std::fmax(scale, std::fabs(v));
  for (std::size_t i = 1; i < want.size(); ++i)
    for (std::size_t j = 1; j < want.size(); ++j)
      EXPECT_NEAR(got[i][j], want[i][j], 1e-13 * scale) << "(" << i << ", " << j << ")";
}

struct Entry {
  std::string head;
  std::vector<std::string> lines;
  std::string name;  // its case in the SciPy reference
  int satflag;
  int sign;  // of XFMR_SS
};

// The same windings in every form the head can give, one entry after the
// other in one section: each reads the values of its form and forms the
// trapezoidal companion matrices of its windings.
TEST_F(TransformerSection, EveryFormGivesTheTrapezoidalCompanionMatrices) {
  const std::vector<Entry> entries = {
      {"2 0 /", {"1 0 0.1 0.5 /", "2 0 0.02 0.4 0.2 0.7 /"}, "RL2", 0, 1},
      {"2 /", {"1 0 0.1 0.5 /", "2 0 0.02 0.4 0.2 0.7 /"}, "RL2", 0, 1},
      {"-2 -1 /", {"1 0 0.1 2.0 /", "2 0 0.02 -1.0 0.2 3.0 /"}, "RG2", -1, -1},
      {"-2 /", {"1 0 2.0 /", "2 0 -1.0 3.0 /"}, "G2", 0, -1},
      {"3 5 /", {"1 0 0.3 1.0 /", "2 0 0.01 0.45 0.2 0.25 /", "3 0 0.02 0.3 0.03 0.12 0.5 0.4 /"}, "RL3", 5, 1},
      {"-3 -1 /", {"1 0 0.3 3.0 /", "2 0 0.01 -1.0 0.2 4.0 /", "3 0 0.02 0.5 0.03 -1.0 0.5 2.0 /"}, "RG3", -1, -1},
  };
  std::string page = "TRANSFORMERS:\n";
  for (const Entry& e : entries) {
    page += e.head + "\n";
    for (const std::string& l : e.lines) page += l + "\n";
  }
  EXPECT_EQ(run_output([&] { read_page(page); }), "");
  EXPECT_TRUE(SECTION_KEY == "ENDCASE:");
  ASSERT_EQ(NXFMR, 6);
  EXPECT_EQ(NXFMR_SS(1), 6);

  for (int t = 1; t <= 6; ++t) {
    const Entry& e = entries[static_cast<std::size_t>(t - 1)];
    SCOPED_TRACE(e.head);
    const int nw = static_cast<int>(e.lines.size());
    EXPECT_EQ(XFMR_NWDG(t), nw);
    EXPECT_EQ(XFMR_SATFLAG(t), e.satflag);
    EXPECT_EQ(XFMR_SS(t), e.sign);
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) {
        if (i > nw || j > nw) {
          // Nothing beyond the entry's own windings.
          for (double x : {XFMR_GMAT(i, j, t), XFMR_HMAT(i, j, t), XFMR_LMAT(i, j, t), XFMR_RMAT(i, j, t)})
            EXPECT_EQ(x, 0.0) << i << " " << j;
          continue;
        }
        const double g = ref(e.name, "G", i, j), h = ref(e.name, "H", i, j), l = ref(e.name, "LMAT", i, j);
        EXPECT_NEAR(XFMR_GMAT(i, j, t), g, 1e-12 * std::fabs(ref(e.name, "G", 1, 1))) << i << " " << j;
        EXPECT_NEAR(XFMR_HMAT(i, j, t), h, 1e-12) << i << " " << j;
        EXPECT_NEAR(XFMR_LMAT(i, j, t), l, 1e-12 * std::fabs(l)) << i << " " << j;
      }
    EXPECT_EQ(XFMR_NODE1(nw, t), nw);
    EXPECT_EQ(XFMR_NODE2(nw, t), 0);
  }
  // The resistances as given; none in the inverse-inductance form.
  EXPECT_EQ(XFMR_RMAT(1, 2, 1), 0.02);
  EXPECT_EQ(XFMR_RMAT(2, 1, 3), 0.02);
  EXPECT_EQ(XFMR_RMAT(2, 2, 4), 0.0);
  EXPECT_EQ(XFMR_RMAT(3, 2, 5), 0.03);

  // The two-winding figures of the resistance-inductance form, as printed
  // to five digits: G, 2 L/dt and the unsymmetric H.
  const double g[2][2] = {{9.2104e-5, -5.2631e-5}, {-5.2631e-5, 6.5788e-5}};
  const double lm[2][2] = {{20000.0, 16000.0}, {16000.0, 28000.0}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR(XFMR_GMAT(i, j, 1), g[i - 1][j - 1], 5e-10);
      EXPECT_NEAR(XFMR_LMAT(i, j, 1), lm[i - 1][j - 1], 1e-9);
    }
  EXPECT_NEAR(XFMR_HMAT(1, 2, 1), 1.7368e-5, 5e-10);
  EXPECT_NEAR(XFMR_HMAT(2, 1, 1), 7.8946e-6, 5e-11);
  // The same R with an inverse inductance.
  EXPECT_NEAR(XFMR_LMAT(1, 2, 3), -2.5e-5, 1e-18);
  EXPECT_NEAR(XFMR_GMAT(2, 2, 3), 7.49989e-5, 5e-11);
}

// Wherever the windings' ends are (ground, another winding's node, the
// same node pair twice), the stamps in the branch form of SSG make the
// nodal matrix of the windings' incidence, and the fill pattern holds every
// node pair the windings couple.
TEST_F(TransformerSection, StampsMakeTheNodalMatrixOfTheWindings) {
  const std::string two_rows[2] = {" 0.1 0.5 /", " 0.02 0.4 0.2 0.7 /"};
  const std::string three_rows[3] = {" 0.3 1.0 /", " 0.01 0.45 0.2 0.25 /", " 0.02 0.3 0.03 0.12 0.5 0.4 /"};
  const std::vector<std::vector<std::pair<int, int>>> configs = {
      {{1, 0}, {2, 3}},         {{2, 4}, {3, 0}},         {{1, 2}, {2, 3}},         {{1, 2}, {1, 2}},
      {{0, 1}, {1, 2}, {3, 1}}, {{3, 2}, {2, 0}, {5, 3}}, {{1, 2}, {3, 4}, {5, 6}},
  };
  for (const auto& windings : configs) {
    const int nw = static_cast<int>(windings.size());
    std::string page = "TRANSFORMERS:\n" + std::to_string(nw) + " 0 /\n";
    for (int w = 0; w < nw; ++w) {
      page += std::to_string(windings[static_cast<std::size_t>(w)].first) + " " +
              std::to_string(windings[static_cast<std::size_t>(w)].second) + (nw == 2 ? two_rows[w] : three_rows[w]) +
              "\n";
    }
    SCOPED_TRACE(page);
    read_page(page);
    ASSERT_EQ(NXFMR, 1);
    const int n = NBUS(1);
    expect_same_nodal(nodal_from_ssg(1, n), nodal_from_windings(n, 1, 1));

    const MatView<ByteLogical> p = SSMAT_GPAT(1);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        if (i == j) continue;
        bool coupled = false;
        for (auto [a, b] : windings)
          for (auto [c, d] : windings)
            for (int x : {a, b})
              for (int z : {c, d}) coupled |= x == i && z == j;
        EXPECT_EQ(bool(p(i, j)), coupled) << "(" << i << ", " << j << ")";
      }
    TearDown();
    SetUp();
  }
}

// A repeat (888) is an electrical copy of the entry numbered last, on the
// nodes of its own lines, also after a section boundary: the same matrices
// and subsystem sign, stamped between the new nodes.
TEST_F(TransformerSection, RepeatEntriesCopyTheEntryBeforeOnNewNodes) {
  read_page(
      "TRANSFORMERS:\n"
      "2 0 /\n1 0 0.1 0.5 /\n2 3 0.02 0.4 0.2 0.7 /\n"
      "888 /\n4 0 /\n5 6 /\n"
      "TRANSFORMERS:\n"
      "-2 /\n1 2 2.0 /\n3 4 -1.0 3.0 /\n"
      "888 /\n5 0 /\n0 6 /\n");
  EXPECT_TRUE(SECTION_KEY == "ENDCASE:");
  ASSERT_EQ(NXFMR, 4);
  EXPECT_EQ(NXFMR_SS(1), 4);
  for (int t : {2, 4}) {
    EXPECT_EQ(XFMR_NWDG(t), 2);
    EXPECT_EQ(XFMR_SS(t), XFMR_SS(t - 1));
    EXPECT_EQ(XFMR_SATFLAG(t), XFMR_SATFLAG(t - 1));
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(XFMR_GMAT(i, j, t), XFMR_GMAT(i, j, t - 1));
        EXPECT_EQ(XFMR_HMAT(i, j, t), XFMR_HMAT(i, j, t - 1));
        EXPECT_EQ(XFMR_LMAT(i, j, t), XFMR_LMAT(i, j, t - 1));
        EXPECT_EQ(XFMR_RMAT(i, j, t), XFMR_RMAT(i, j, t - 1));
      }
  }
  EXPECT_EQ(XFMR_SS(4), -1);
  const int nodes[4][4] = {{1, 0, 2, 3}, {4, 0, 5, 6}, {1, 2, 3, 4}, {5, 0, 0, 6}};
  for (int t = 1; t <= 4; ++t) {
    EXPECT_EQ(XFMR_NODE1(1, t), nodes[t - 1][0]);
    EXPECT_EQ(XFMR_NODE2(1, t), nodes[t - 1][1]);
    EXPECT_EQ(XFMR_NODE1(2, t), nodes[t - 1][2]);
    EXPECT_EQ(XFMR_NODE2(2, t), nodes[t - 1][3]);
  }
  expect_same_nodal(nodal_from_ssg(1, 6), nodal_from_windings(6, 1, 4));
}

// A repeat of a saturable entry is saturable with the entry's saturation
// data, so that it never meets a winding without turns.
TEST_F(TransformerSection, RepeatOfASaturableEntryCarriesItsSaturationData) {
  // Entry 1 as a saturable entry of subsystem 1 leaves it.
  NXFMR = 1;
  NXFMR_SS(1) = 1;
  XFMR_NWDG(1) = 2;
  XFMR_SS(1) = -1;
  XFMR_SATFLAG(1) = 1;
  XFMR_NODE1(1, 1) = 1;
  XFMR_NODE1(2, 1) = 2;
  NBUS(1) = 2;
  XFMR_GMAT(1, 1, 1) = XFMR_GMAT(2, 2, 1) = 0.5;
  XFMR_LMAT(1, 1, 1) = XFMR_LMAT(2, 2, 1) = 0.5;
  XFMR_HMAT(1, 1, 1) = XFMR_HMAT(2, 2, 1) = 1.0;
  double x = 1.0;
  for (auto* a :
       {&XFMR_SATP1, &XFMR_SATP2, &XFMR_SATP3, &XFMR_SATP4, &XFMR_SATP5, &XFMR_SATP6, &XFMR_SATP7, &XFMR_BH_SLOPE0})
    (*a)(1) = x++;
  for (int k = 1; k <= kBhPoints; ++k) {
    XFMR_BH_CURR(k, 1) = 0.1 * k;
    XFMR_BH_FLUX(k, 1) = 1.0 + 0.01 * k;
  }
  XFMR_BH_ON(1) = 1;
  XFMR_SATI1(1) = 7;
  XFMR_SATI2(1) = 5;
  XFMR_SATI3(1) = 3;
  for (int w = 1; w <= 2; ++w) {
    XFMR_WDAT1(w, 1) = 100.0 * w;
    XFMR_WDAT2(w, 1) = 1e-3 * w;
  }

  read_page("TRANSFORMERS:\n888 /\n3 0 /\n4 0 /\n");
  ASSERT_EQ(NXFMR, 2);
  EXPECT_EQ(XFMR_SATFLAG(2), 1);
  EXPECT_EQ(XFMR_SS(2), -1);
  EXPECT_EQ(NXFMR_SS(1), 2);
  for (auto* a :
       {&XFMR_SATP1, &XFMR_SATP2, &XFMR_SATP3, &XFMR_SATP4, &XFMR_SATP5, &XFMR_SATP6, &XFMR_SATP7, &XFMR_BH_SLOPE0})
    EXPECT_EQ((*a)(2), (*a)(1));
  for (auto* a : {&XFMR_BH_ON, &XFMR_SATI1, &XFMR_SATI2, &XFMR_SATI3}) EXPECT_EQ((*a)(2), (*a)(1));
  for (int k = 1; k <= kBhPoints; ++k) {
    EXPECT_EQ(XFMR_BH_CURR(k, 2), XFMR_BH_CURR(k, 1));
    EXPECT_EQ(XFMR_BH_FLUX(k, 2), XFMR_BH_FLUX(k, 1));
  }
  for (int w = 1; w <= 2; ++w) {
    EXPECT_EQ(XFMR_WDAT1(w, 2), 100.0 * w);
    EXPECT_EQ(XFMR_WDAT2(w, 2), 1e-3 * w);
  }
  EXPECT_EQ(XFMR_GMAT(2, 2, 2), 0.5);
  EXPECT_EQ(SSMAT_G(1)(3, 3), 0.5);
}

const std::string kSaturable =
    "TRANSFORMERS:\n"
    "2 1 /\n"
    "1 0 500.0 2.0E-4 /\n"
    "2 0 250.0 3.0E-4 /\n"
    "1.0 2.0 1.1 1.2 0.9 1.3 5.0E-9 /\n";

// A saturable entry keeps its magnetic-circuit data as read, with its B-H
// curve conditioned (warnings to the console and, as in a linked run, as
// messages of the engine), and forms its companion matrix from the
// unsaturated circuit: no resistance, G = Gamma DELT/2 stamped between
// its winding nodes.
TEST_F(TransformerSection, SaturableEntriesKeepTheirDataAndFormTheirCircuit) {
  struct Case {
    std::string curve_lines;
    std::vector<std::string> console;
    std::string warning;
    double slope;
    int bh_on;
    std::vector<std::pair<double, double>> curve;
  };
  const Case cases[] = {
      {"1.5 1 /\n0.1 1.0 0.2 2.5 0.3 2.6 /\n",
       {" WARNING:Transformer BH curve has unrealistic\n", " data points. Trafo#", " Some points were ignored.\n"},
       "Some T/F B-H data points ignored due to being unrealistic",
       10.0,
       1,
       {{0.1, 1.0}, {0.3, 2.6}, {0.0, 0.0}}},
      {"1.5 1 /\n0 0 0 0 /\n",
       {" WARNING: Transformer BH curve has no data\n", " Saturation has been disabled. Trafo#"},
       "Saturation disabled in one transformer due to lack of data",
       1.5,
       0,
       {{0.0, 0.0}}},
      // A curve that is not switched on is kept as read.
      {"1.5 0 /\n0.1 1.0 0.2 2.5 /\n", {}, "", 1.5, 0, {{0.1, 1.0}, {0.2, 2.5}, {0.0, 0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curve_lines);
    MessageTable table(KAVEL_TEMPLATES);
    MESSAGE_TABLE = &table;
    LINKED = true;
    MESSAGE_LINK = RecordingLink::routines();
    RecordingLink::reset();
    const std::string out = run_output([&] { read_page(kSaturable + c.curve_lines + "7 5 3 /\n"); });
    for (const std::string& l : c.console) EXPECT_THAT(out, HasSubstr(l));
    if (c.warning.empty()) {
      EXPECT_EQ(out.find("WARNING"), std::string::npos);
    } else {
      EXPECT_EQ(RecordingLink::sent.at(0), link_message(14, 0, 0, 1, c.warning));
    }

    ASSERT_TRUE(XFMR_SS.allocated());
    EXPECT_EQ(XFMR_SS(1), -1);
    EXPECT_EQ(XFMR_SATFLAG(1), 1);
    EXPECT_EQ(XFMR_NWDG(1), 2);
    const double satp[7] = {1.0, 2.0, 1.1, 1.2, 0.9, 1.3, 5.0e-9};
    int k = 0;
    for (auto* a : {&XFMR_SATP1, &XFMR_SATP2, &XFMR_SATP3, &XFMR_SATP4, &XFMR_SATP5, &XFMR_SATP6, &XFMR_SATP7})
      EXPECT_EQ((*a)(1), satp[k++]);
    EXPECT_EQ(XFMR_WDAT1(1, 1), 500.0);
    EXPECT_EQ(XFMR_WDAT2(2, 1), 3.0e-4);
    EXPECT_EQ(XFMR_SATI1(1), 7);
    EXPECT_EQ(XFMR_SATI2(1), 5);
    EXPECT_EQ(XFMR_SATI3(1), 3);
    EXPECT_EQ(XFMR_BH_ON(1), c.bh_on);
    EXPECT_NEAR(XFMR_BH_SLOPE0(1), c.slope, 1e-12);
    for (std::size_t p = 0; p < c.curve.size(); ++p) {
      const int n = static_cast<int>(p) + 1;
      EXPECT_DOUBLE_EQ(XFMR_BH_CURR(n, 1), c.curve[p].first) << n;
      EXPECT_DOUBLE_EQ(XFMR_BH_FLUX(n, 1), c.curve[p].second) << n;
    }
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        EXPECT_EQ(XFMR_GMAT(i, j, 1), XFMR_LMAT(i, j, 1));
        EXPECT_EQ(XFMR_GMAT(i, j, 1), XFMR_GMAT(j, i, 1));
        EXPECT_EQ(XFMR_RMAT(i, j, 1), 0.0);
        EXPECT_EQ(XFMR_HMAT(i, j, 1), i == j ? 1.0 : 0.0);
      }
    EXPECT_GT(XFMR_GMAT(1, 1, 1), 0.0);
    EXPECT_LT(XFMR_GMAT(1, 2, 1), 0.0);
    expect_same_nodal(nodal_from_ssg(1, 2), nodal_from_windings(2, 1, 1));
    TearDown();
    SetUp();
  }
}

// A winding matrix that is not positive semi-definite, as no windings'
// is, is read with a warning naming the transformer and the matrix, on
// the console and to the front end, and the entry is formed as the data
// say; negative values in a matrix that is semi-definite say nothing. The
// smallest eigenvalues are numpy's (numpy.linalg.eigvalsh).
TEST_F(TransformerSection, AWindingMatrixNoWindingsCanHaveIsReadWithAWarning) {
  struct Case {
    const char* what;
    std::string lines;
    std::string warning;  // "" for none
  };
  const std::string head = "WARNING: Transformer 1 in subsystem 1: its ";
  const std::string on = ": the windings can give out energy never put in; the run goes on with the data as given";
  const Case cases[] = {
      {"no self inductance beside a mutual one", "2 0 /\n1 0 0.4 1.0 /\n2 0 0.01 0.49 0.1 0 /\n",
       head + "winding inductance matrix L is not positive semi-definite (smallest eigenvalue -0.200071 H)" + on},
      {"three windings each pair of which could be",
       "3 0 /\n1 0 0.1 1.0 /\n2 0 0 0.8 0.1 1.0 /\n3 0 0 0.8 0 -0.8 0.1 1.0 /\n",
       head + "winding inductance matrix L is not positive semi-definite (smallest eigenvalue -0.6 H)" + on},
      {"inverse inductances", "-2 0 /\n1 0 2.0 /\n2 0 -1.0 -3.0 /\n",
       head + "inverse inductance matrix Gamma is not positive semi-definite (smallest eigenvalue -3.19258 1/H)" + on},
      {"inverse inductances with resistances", "-2 -1 /\n1 0 0.1 2.0 /\n2 0 0 -1.0 0.1 -3.0 /\n",
       head + "inverse inductance matrix Gamma is not positive semi-definite (smallest eigenvalue -3.19258 1/H)" + on},
      {"a negative mutual inductance", "2 0 /\n1 0 0.4 1.0 /\n2 0 0.01 -0.49 0.1 0.25 /\n", ""},
      {"windings coupled to unity", "2 0 /\n1 0 0.4 1.0 /\n2 0 0.01 0.5 0.1 0.25 /\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageTable table(KAVEL_TEMPLATES);
    MESSAGE_TABLE = &table;
    LINKED = true;
    MESSAGE_LINK = RecordingLink::routines();
    RecordingLink::reset();
    const std::string out = run_output([&] { read_page("TRANSFORMERS:\n" + c.lines); });
    if (c.warning.empty()) {
      EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
      EXPECT_TRUE(RecordingLink::sent.empty());
    } else {
      ASSERT_EQ(RecordingLink::sent.size(), 1u);
      EXPECT_EQ(RecordingLink::sent[0], link_message(14, 0, 0, 1, c.warning));
      // On the console in three lines, split where the front end's
      // message has its two sentence breaks.
      std::string lines = c.warning;
      lines.replace(lines.find(" (smallest"), 1, "\n ");
      lines.replace(lines.find(" the run goes on"), 1, "\n ");
      EXPECT_THAT(out, HasSubstr(" " + lines + "\n"));
    }
    // The entry is formed and stamped as its data say.
    EXPECT_EQ(NXFMR, 1);
    EXPECT_NE(XFMR_GMAT(1, 1, 1), 0.0);
    expect_same_nodal(nodal_from_ssg(1, 3), nodal_from_windings(3, 1, 1));
    TearDown();
    SetUp();
  }
}

// Every fault in a section ends the run with its message, the catalogue's
// with the line in hand as the offending line, and never writes past an
// array (the sanitizer build checks every index): here 3 windings and 2
// transformers are allocated.
TEST_F(TransformerSection, MalformedSectionsStopWithTheirMessage) {
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::string> expect;  // in the console output
    std::string offending;            // the catalogue's offending line, if any
    std::string stopped;
    bool page_end = true;
  };
  const std::string rl2 = "2 0 /\n1 0 0.1 0.5 /\n2 0 0.02 0.4 0.2 0.7 /\n";
  const std::string sat_head = "2 1 /\n1 0 500 2E-4 /\n2 0 250 3E-4 /\n1 1 1 1 1 1 1 /\n1.5 0 /\n0 0 /\n";
  const Case cases[] = {
      {"equal winding nodes",
       "2 0 /\n1 1 0.1 0.5 /\n",
       {" **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM #   1! ****"},
       "1 1 0.1 0.5 /",
       "OUTMSG"},
      {"negative node", "2 0 /\n-1 0 0.1 0.5 /\n", {" Negative node number encountered"}, "", "NODENUM"},
      {"both nodes ground", "2 0 /\n0 0 0.1 0.5 /\n", {" SS for the Xfmr Nodes are not defined.\n"}, "", "DSMINT"},
      {"winding across subsystems",
       "2 0 /\n1 7 0.1 0.5 /\n",
       {" Xfmr Nodes are in different SS:           1 :           2\n"},
       "",
       "DSMINT"},
      {"windings in two subsystems",
       "2 0 /\n1 0 0.1 0.5 /\n7 0 0.02 0.4 0.2 0.7 /\n",
       {" Xfmr Nodes are in different SS:           1 :           2\n"},
       "",
       "DSMINT"},
      {"repeat windings in another subsystem",
       rl2 + "888 /\n3 0 /\n8 0 /\n",
       {" Xfmr Nodes are in different SS:           1 :           2\n"},
       "",
       "DSMINT"},
      {"page node beyond the map",
       "2 0 /\n10 0 0.1 0.5 /\n",
       {" Page node", "the number of nodes in the page map"},
       "",
       "NODENUM"},
      {"too many windings",
       "4 0 /\n1 0 0.1 0.5 /\n",
       {" **** YOU HAVE OVER    3 PHASES IN A TRANSFORMER IN SUBSYSTEM   1! ****", " **** DIMENSIONING EXCEEDED! ****"},
       "1 0 0.1 0.5 /",
       "OUTMSG"},
      {"too many transformers",
       rl2 + "888 /\n3 0 /\n4 0 /\n-1 /\n5 0 2.0 /\n",
       {" **** YOU HAVE OVER    2 SETS OF MUTUALLY COUPLED BRANCHES! ****"},
       "-1 /",
       "OUTMSG"},
      {"no windings",
       "0 0 /\n",
       {" **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM   0! ****"},
       "0 0 /",
       "OUTMSG"},
      {"bad form code",
       "-2 3 /\n1 0 2.0 /\n2 0 -1.0 3.0 /\n",
       {" **** INVALID DATA LINE ****", "      CHECK MUTUAL DATA IN SS    0 ."},
       "-2 3 /",
       "OUTMSG"},
      {"repeat without an entry before", "888 /\n1 0 /\n", {" **** INVALID DATA LINE ****"}, "888 /", "OUTMSG"},
      {"abrupt end",
       "3 0 /\n1 0 0.1 0.5 /\n2 0 0.02 0.4 0.2 0.7 /\nBRANCHES:\n",
       {" Abrupt end of data in trafo section \n"},
       "",
       "DSMINT"},
      {"abrupt end of a repeat",
       rl2 + "888 /\n3 0 /\nTRANSFORMERS:\n",
       {" Abrupt end of data in trafo section \n"},
       "",
       "DSMINT"},
      {"abrupt end in the saturation lines",
       "2 1 /\n1 0 500 2E-4 /\n2 0 250 3E-4 /\n1 1 1 1 1 1 1 /\nENDPAGE\n",
       {" Abrupt end of data in trafo section \n"},
       "",
       "DSMINT"},
      {"unreadable value",
       "2 0 /\n1 0 0.1 O.5 /\n",
       {" **** INVALID DATA LINE ****", "      CHECK MUTUAL DATA IN SS    0 ."},
       "1 0 0.1 O.5 /",
       "OUTMSG"},
      {"unreadable value of a later winding",
       "2 0 /\n1 0 0.1 0.5 /\n2 0 0.02 x 0.2 0.7 /\n",
       {"      CHECK MUTUAL DATA IN SS    1 ."},
       "2 0 0.02 x 0.2 0.7 /",
       "OUTMSG"},
      {"end of file inside a record", "2 0 /\n1 0 0.1\n", {" **** END OF FILE REACHED! **** "}, "", "OUTMSG", false},
      // Every real of every line is a finite number.
      {"infinite inductance",
       "2 0 /\n1 0 0.1 inf /\n",
       {" **** INVALID DATA LINE ****", "      CHECK MUTUAL DATA IN SS    0 ."},
       "1 0 0.1 inf /",
       "OUTMSG"},
      {"mutual inductance beyond the largest real",
       "2 0 /\n1 0 0.1 0.5 /\n2 0 0.02 1e400 0.2 0.7 /\n",
       {"      CHECK MUTUAL DATA IN SS    1 ."},
       "2 0 0.02 1e400 0.2 0.7 /",
       "OUTMSG"},
      {"inverse inductance not a number", "-2 0 /\n1 0 2.0 /\n2 0 -1.0 nan /\n", {}, "2 0 -1.0 nan /", "OUTMSG"},
      {"resistance beyond the largest real", "-2 -1 /\n1 0 -1e999 2.0 /\n", {}, "1 0 -1e999 2.0 /", "OUTMSG"},
      {"infinite turns", "2 1 /\n1 0 Infinity 2E-4 /\n", {}, "1 0 Infinity 2E-4 /", "OUTMSG"},
      {"infinite B-H point", sat_head.substr(0, sat_head.size() - 6) + "0 -inf /\n", {}, "0 -inf /", "OUTMSG"},
      {"singular winding matrices",
       "2 0 /\n1 0 0 0 /\n2 0 0 0 0 0 /\n",
       {"      CHECK MUTUAL DATA IN SS    1 ."},
       "2 0 0 0 0 0 /",
       "OUTMSG"},
      {"unit coupling",
       "2 0 /\n1 0 0 1.0 /\n2 0 0 1.0 0 1.0 /\n",
       {"      CHECK MUTUAL DATA IN SS    1 ."},
       "2 0 0 1.0 0 1.0 /",
       "OUTMSG"},
      {"saturable winding without turns",
       "2 1 /\n1 0 0 2E-4 /\n",
       {" Saturable transformer           1 : winding           1 has no turns value"},
       "1 0 0 2E-4 /",
       "OUTMSG"},
      {"saturable windings not those of the core",
       sat_head + "0 7 4 /\n",
       {" Saturable transformer           1 : core type           4 takes           3 windings and           7 core "
        "branches,",
        " not           2 windings and           7 core branches"},
       "0 7 4 /",
       "OUTMSG"},
      {"saturable core branches not those of the core",
       sat_head + "0 6 3 /\n",
       {" core type           3 takes           2 windings and           5 core branches,"},
       "0 6 3 /",
       "OUTMSG"},
      {"unknown core type",
       sat_head + "0 5 6 /\n",
       {" Saturable transformer           1 : unknown core type           6"},
       "0 5 6 /",
       "OUTMSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(3, 2);
    const std::string out = stop_output([&] { read_page("TRANSFORMERS:\n" + c.lines, c.page_end); });
    for (const std::string& e : c.expect) EXPECT_THAT(out, HasSubstr(e));
    if (!c.offending.empty()) {
      EXPECT_THAT(out, HasSubstr(" **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n" + c.offending));
    }
    EXPECT_THAT(out, HasSubstr(stopped_by(c.stopped)));
    teardown();
  }
}

// Without a page map the nodes stand as given: one above the subsystem's
// node count is refused by the section's own check.
TEST_F(TransformerSection, NodesAboveTheSubsystemsNodesStop) {
  MAPFILE_NAME = "";
  NBUS(1) = 2;
  ScratchDir::write("t.dat", "TRANSFORMERS:\n2 0 /\n1 0 0.1 0.5 /\n3 0 0.02 0.4 0.2 0.7 /\nENDPAGE\n");
  const std::string out = stop_output([] {
    open_file("t.dat");
    DSMINT(0);
  });
  EXPECT_THAT(out, HasSubstr(" **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM #   1! "
                             "****"));
  EXPECT_THAT(out, HasSubstr(" **** THE OFFENDING LINE IN THE DATA FILE IS: ****\n3 0 0.02 0.4 0.2 0.7 /"));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
