// Snapshots of a case with two lines of each frequency-dependent kind
// (FRE-DEP, FRE-PHASE, MFDTD): a run resumed from a snapshot goes on as the
// uninterrupted run, the line blocks stand in the file as laid out, and a
// broken line block stops the start with the reader's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/switch_services.h"
#include "kernel/run/engine_main.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/models/lines/line_kinds_case.h"
#include "tests/snapshot/snapshot_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using line_kinds::kDelt;
using line_kinds::kEnds;
using snapshot_fixture::console_run;
using snapshot_fixture::lines_of;

// Channels: the voltage at each receiving end, then the current each
// source sends into its line.
constexpr int kChannels = 2 * kEnds;
// A switch of 1 ohm from the first line's receiving end to ground, after
// the loads: it closes inside step 401, the first step after the snapshot,
// and opens again inside step 601; the solution interpolates both.
constexpr int kSwitch = kEnds + 1;
constexpr double kToggles[] = {400.375 * kDelt, 600.625 * kDelt};

void release() {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
}

// The map file of the case: two pages, 1000 steps, an output sample every
// second step.
std::string map_file() {
  std::ostringstream m;
  m << "DIMENSIONS:\n NODES = " << kEnds << "\n SUBSYS = 2\n BRANCHES = " << kSwitch
    << "\n NNODES = 20\n NPAGES = 2\n PGBS = " << kChannels
    << "\nPARAMETERS:\n TITLE = 'line kinds'\n TIME_STEP = " << line_kinds::kTimeStep
    << "\n PRINT_STEP = 1.52587890625e-05\n FINISH_TIME = 0.00762939453125\n"
    << "SUBSYSDIM:\n 2 " << kEnds << " " << kEnds << "\nMAP: send.dat\n 1 " << kEnds;
  for (int k = 1; k <= kEnds; ++k) m << " " << k;
  m << "\nMAP: recv.dat\n 2 " << kEnds;
  for (int k = 1; k <= kEnds; ++k) m << " " << k;
  m << "\nPGBList:\n";
  for (int k = 1; k <= kEnds; ++k) m << "V" << k << " receiving end " << k << "\n";
  for (int k = 1; k <= kEnds; ++k) m << "I" << k << " sending end " << k << "\n";
  m << "ENDCASE:\n";
  return m.str();
}

// The rows of a run's two value files side by side: time, then the
// channels.
std::vector<std::vector<double>> rows_of(const std::string& name) {
  const rlc::ValueFile a = rlc::read_values(name + "_01.out"), b = rlc::read_values(name + "_02.out");
  EXPECT_TRUE(a.found && b.found) << name;
  EXPECT_EQ(a.rows.size(), b.rows.size());
  std::vector<std::vector<double>> rows = a.rows;
  for (std::size_t r = 0; r < rows.size() && r < b.rows.size(); ++r)
    rows[r].insert(rows[r].end(), b.rows[r].begin() + 1, b.rows[r].end());
  return rows;
}

// The values of a line: the tokens between blanks, with the brackets and
// the comma of the pair form as blanks.
std::vector<std::string> tokens_of(std::string line) {
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '(' || c == ')' || c == ','; }, ' ');
  std::istringstream in(line);
  std::vector<std::string> v;
  for (std::string t; in >> t;) v.push_back(t);
  return v;
}

bool is_real(const std::string& t, double& x) {
  char* end = nullptr;
  x = std::strtod(t.c_str(), &end);
  return *end == '\0' && t.find_first_of(".Ee") != std::string::npos;
}

// Two snapshots of the same state: every line alike but for the reals,
// which agree to 1e-12 of the largest magnitude of their block (the lines
// up to the next label line).
void expect_same_snapshot(const std::string& first, const std::string& second) {
  const std::vector<std::string> a = lines_of(first), b = lines_of(second);
  ASSERT_EQ(a.size(), b.size());
  std::vector<double> scale(a.size(), 0.0);
  for (std::size_t i = 0, start = 0; i <= a.size(); ++i) {
    if (i < a.size() && a[i].find_first_not_of(' ') != std::string::npos && a[i][a[i].find_first_not_of(' ')] != '!')
      continue;
    double big = 0.0, x = 0.0;
    for (std::size_t j = start; j < i; ++j)
      for (const std::string& t : tokens_of(a[j]))
        if (is_real(t, x)) big = std::max(big, std::fabs(x));
    for (std::size_t j = start; j < i; ++j) scale[j] = big;
    start = i + 1;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const std::vector<std::string> ta = tokens_of(a[i]), tb = tokens_of(b[i]);
    ASSERT_EQ(ta.size(), tb.size()) << "line " << i + 1 << "\n" << a[i] << "\n" << b[i];
    for (std::size_t t = 0; t < ta.size(); ++t) {
      if (ta[t] == tb[t]) continue;
      double xa = 0.0, xb = 0.0;
      ASSERT_TRUE(is_real(ta[t], xa) && is_real(tb[t], xb)) << "line " << i + 1 << "\n" << a[i] << "\n" << b[i];
      EXPECT_NEAR(xb, xa, 1e-12 * scale[i]) << "line " << i + 1 << "\n" << a[i] << "\n" << b[i];
    }
  }
}

class SnapshotLineKinds : public testing::Test {
 protected:
  void SetUp() override {
    release();
    reset_standin_case();
    LINKED = false;
    line_kinds::write_line_files();
    ScratchDir::write("send.dat", line_kinds::send_page());
    ScratchDir::write("recv.dat", line_kinds::recv_page(" 1 0 S\n"));
    ScratchDir::write("case.map", map_file());
    standin_case().dsdyn_begin = [] { SWITCH_INIT(2, kSwitch, 1.0, 1.0e6, 0.0, 0.0, "LINE_KINDS"); };
    standin_case().dsdyn = [] {
      // Sources that go on changing after the snapshot: each a sine on a
      // step of its own size.
      for (int k = 1; k <= kEnds; ++k) EBR(k, 1) = 10.0 * k * (1.0 + std::sin(2.0 * M_PI * 400.0 * TIME + k));
      // The next toggle after the start of the step, left to the solution
      // as a timed event.
      for (const double t : kToggles)
        if (t > (ISTEP - 1) * DELT) {
          IORV(kSwitch, 2) = swkind::TIMED;
          SWTHR(kSwitch, 2) = t;
          break;
        }
    };
    // The output walk goes over the map of both pages as the compiled case
    // does (subsystem, count and 8 nodes each), so that the map pointers
    // end every step where a snapshot restores them.
    standin_case().dsout = [] {
      NNODE += 2 * (2 + kEnds);
      NTXFR += 2;
      for (int k = 1; k <= kEnds; ++k) {
        PGB(k) = VNODE(k, 2);
        PGB(kEnds + k) = CBR(k, 1);
      }
    };
  }
  void TearDown() override {
    reset_standin_case();
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    release();
  }
  ScratchDir dir_;
};

// Run A goes from data over 1000 steps with numbered snapshots every 400
// steps; run B, in its place a new process, starts from the first with the
// pages and line constants files gone and goes to the same end with a
// snapshot at step 800. Run C, two runs, and run E start from the same
// state; run D takes it on the second run of a multiple run from data.
TEST_F(SnapshotLineKinds, ResumedRunEqualsTheUninterruptedOne) {
  // The second line of each kind infinitely long: its flag must come back.
  std::string recv = ScratchDir::read("recv.dat");
  const std::string fdb = "FRE-DEP 1 0 1 2\n";
  ASSERT_NE(recv.find(fdb), std::string::npos);
  recv.insert(recv.find(fdb) + fdb.size(), "INFLENGTH\n");
  ScratchDir::write("recv.dat", recv);
  line_files::PhaseFile phb = line_kinds::phb();
  phb.options = "INFLENGTH\n";
  ScratchDir::write("phb.clo", phb.text());
  line_files::MfdtdFile mfb = line_kinds::mfb();
  mfb.options = "INFLENGTH\n";
  ScratchDir::write("mfb.mfd", mfb.text());

  const std::string a = console_run("0\n-2\n0.0030517578125\nsnap\ncase.map\n1\n1\nlkA\n0\n");
  ASSERT_NE(a.find("File: snap_01.snp"), std::string::npos) << a;
  ASSERT_NE(a.find("File: snap_02.snp"), std::string::npos) << a;
  const std::vector<std::string> snap = lines_of(ScratchDir::read("snap_01.snp"));
  for (const auto& [label, at] : {std::pair<std::string, std::size_t>{" !*** Basic info:", 7},
                                  {" !*** Basic Information:", 10},
                                  {" !Node Numbers (All MFDTD Lines):", 4}}) {
    const auto l = std::find(snap.begin(), snap.end(), label);
    ASSERT_NE(l, snap.end()) << label;
    EXPECT_EQ(*(l + static_cast<long>(at)), " F T") << label;
  }
  // The same snapshot taken on the second run of a multiple run from data,
  // where the line sizes are the first run's.
  const std::string d = console_run("0\n1\n0.0030517578125\nsnapD\ncase.map\n2\n0\n0\n");
  ASSERT_NE(d.find("File: snapD.snp"), std::string::npos) << d;
  for (const std::string& f : line_kinds::kLineFiles) std::remove(f.c_str());
  std::remove("send.dat");
  std::remove("recv.dat");

  const std::string b = console_run("1\n1\n0.0030517578125\nsnapB\n0\n1\n1\nlkB\n0\nsnap_01.snp\n0.00457763671875\n");
  ASSERT_NE(b.find("Reading data for snap file: snap_01.snp"), std::string::npos) << b;
  ASSERT_NE(b.find("File: snapB.snp"), std::string::npos) << b;
  EXPECT_EQ(b.find("ERROR"), std::string::npos) << b;
  // Its first factorisation and the two switchings.
  EXPECT_NE(b.find("Number of Matrix Switchings in SS#   2 is:        3"), std::string::npos) << b;

  const std::vector<std::vector<double>> ra = rows_of("lkA"), rb = rows_of("lkB");
  ASSERT_EQ(ra.size(), 501u);
  ASSERT_EQ(rb.size(), 300u) << b;
  std::vector<double> peak(kChannels + 1, 0.0);
  for (const auto& row : ra)
    for (std::size_t c = 1; c < row.size(); ++c) peak[c] = std::max(peak[c], std::fabs(row[c]));
  // The switch pulls the first line's receiving end down in step 401.
  ASSERT_GT(std::fabs(ra[200][1]), 0.1);
  EXPECT_LT(std::fabs(ra[201][1]), 0.1 * std::fabs(ra[200][1]));
  for (std::size_t r = 0; r < rb.size(); ++r) {
    const std::vector<double>& want = ra[200 + 1 + r];
    ASSERT_EQ(rb[r].size(), want.size());
    ASSERT_NEAR(rb[r][0], want[0], 0.25 * kDelt) << "row " << r;
    for (std::size_t c = 1; c < want.size(); ++c) {
      EXPECT_NEAR(rb[r][c], want[c], 1e-12 * peak[c]) << "time " << want[0] << " channel " << c;
    }
  }

  // The snapshot both runs took at step 800: integers, logicals and texts
  // alike, reals to 1e-12 of the largest magnitude of their block.
  expect_same_snapshot(ScratchDir::read("snap_02.snp"), ScratchDir::read("snapB.snp"));

  // Two runs from the same snapshot: each reads it again into the arrays
  // of the first, and the last writes what run B wrote.
  const std::string c = console_run("1\n0\n0\n2\n1\nlkC\n0\nsnap_01.snp\n0.00457763671875\n");
  EXPECT_EQ(c.find("ERROR"), std::string::npos) << c;
  EXPECT_EQ(rows_of("lkC"), rb);

  // The second run's snapshot holds what the single run's does, and a run
  // from it goes on alike.
  expect_same_snapshot(ScratchDir::read("snap_01.snp"), ScratchDir::read("snapD.snp"));
  const std::string e = console_run("1\n0\n0\n1\n1\nlkE\n0\nsnapD.snp\n0.00457763671875\n");
  EXPECT_EQ(e.find("ERROR"), std::string::npos) << e;
  EXPECT_EQ(rows_of("lkE"), rb);
}

// Run A alone, from data to its end, with one snapshot at step 400 in
// snap.snp; the file's lines.
std::vector<std::string> snapshot_of_run() {
  const std::string a = console_run("0\n1\n0.0030517578125\nsnap\ncase.map\n1\n0\n0\n");
  EXPECT_NE(a.find("File: snap.snp"), std::string::npos) << a;
  return lines_of(ScratchDir::read("snap.snp"));
}

std::string padded(std::string s, std::size_t n) {
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

// A label line: one that begins with "!" after its blanks, its runs of
// blanks as one.
bool label(const std::string& l, std::string& text) {
  const std::size_t at = l.find_first_not_of(' ');
  if (at == std::string::npos || l[at] != '!') return false;
  text.clear();
  for (std::size_t i = at; i < l.size(); ++i)
    if (l[i] != ' ' || (i + 1 < l.size() && l[i + 1] != ' ')) text += l[i];
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return true;
}

// The line blocks of the snapshot, each label line with the number of data
// lines after it, are what the case's lines hold in their layout: counted
// by hand from the case (FRE-DEP 131 + 196 buffer words, 2 surge and 4
// propagation poles; FRE-PHASE packed stores of 13, 5, 7, 9 and 460
// values; MFDTD M = 2, P = 2, 7 points, 3 node entries, 6 directory
// rows). The special line forms stand where they belong.
TEST_F(SnapshotLineKinds, LineBlocksAsLaidOut) {
  const std::vector<std::string> f = snapshot_of_run();
  std::size_t first = 0;
  while (first < f.size() && f[first] != " !*** TRANSMISSION LINE DATA") ++first;
  ASSERT_LT(first, f.size());

  std::vector<std::pair<std::string, int>> want = {
      {"!*** TRANSMISSION LINE DATA", 0},
      {"!*** Dimensions:", 1},
      {"!*** Basic info:", 2 + 4 + 1},
      {"!*** Modes:", 7 + 9 + 4},
      {"!*** Travelling wave buffers:", 4 * 41},
      {"!*** Constant transformation terms (TI):", 1},
      {"!*** Recur. conv. data for prop. func.:", 5 * 4},
      {"!*** Fre-dep data for surge impedance:", 4 * 2},
      {"!*** Additional bergeron data:", 3 + 1},
      {"!*** PHASE DOMAIN TRANSMISSION LINE DATA", 0},
      {"!*** Basic Information:", 2 + 1 + 6 + 1 + 2},
      {"!*** Data for Line: 1", 0},
      {"!*** NG Parameters", 4},
      {"!*** MODEPH Parameters", 6 + 3 + 3},
      {"!*** Data for Line: 2", 0},
      {"!*** NG Parameters", 4},
      {"!*** MODEPH Parameters", 6 + 3 + 4 + 6},
      {"!*** Sparse Stored Parameters", 1 + 13 + 5 + 2 * 7 + 2 + 2 * 58 + 1},
      {"!*** MFDTD TRANSMISSION LINE DATA", 0},
      {"!*** Basic Data:", 2 + 1 + 3},
      {"!Node Numbers (All MFDTD Lines):", 3 + 1},
  };
  for (int q = 1; q <= 2; ++q) {
    want.emplace_back("!*** Static Data for Line: " + std::to_string(q), 3);
    for (const char* m : {"!Zeta1:", "!Xhi1:", "!Zp^-1:", "!Zm:", "!Yp:", "!Yp^-1:", "!Ym:", "!Yh:"})
      want.emplace_back(m, 2);
    for (const char* v : {"!Zeta2:", "!Xhi2:"}) want.emplace_back(v, 1);
    want.emplace_back("!Alpha:", 2);
    want.emplace_back("!Ai:", 2 * 2 * 2);
    want.emplace_back("!*** Dynamic Data for Line: " + std::to_string(q), 0);
    for (const char* v : {"!ISH:", "!ILH:"}) want.emplace_back(v, 1);
    for (const char* a : {"!History Voltage Array:", "!History Current 1 Array:", "!History Current 2 Array:",
                          "!History Current 3 Array:", "!Current Array:"})
      want.emplace_back(a, 7);
    // The last line's states are followed by the directory, the end
    // conductances and the registry count.
    want.emplace_back("!History Psi:", 7 * 2 * 2 + (q == 2 ? 6 + 6 * 2 + 1 : 0));
  }
  // What the solution carries from step to step: the section's key, then
  // per subsystem the pending cut and the nodes' and branches' chatter
  // counts, six a line.
  want.emplace_back("! Carried from step to step: chatter counts, pending cuts, smooth steps", 11);
  // Then the branches apart from their companions: the key, and per
  // subsystem a line of logicals.
  want.emplace_back(
      "! Branches whose state their companion and nodes do not give: changed after the last solution, or held",
      1 + NSUBSYS);
  // Then the voltages of the step ends solved again: the key, and per
  // subsystem a logical (none here).
  want.emplace_back("! The voltages each subsystem's last step ended with, where its end was solved again",
                    1 + NSUBSYS);
  // Then whether a switching held each subsystem's states: the key and a
  // line of logicals.
  want.emplace_back(
      "! Whether a switching inside each subsystem's last step held its states (its capacitors' voltages)", 2);
  want.emplace_back("!=======================================================", 0);
  want.emplace_back("! End of Snap-shot", 0);

  std::vector<std::pair<std::string, int>> got;
  std::string text;
  for (std::size_t i = first; i < f.size(); ++i) {
    if (label(f[i], text))
      got.emplace_back(text, 0);
    else
      ++got.back().second;
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(got[k], want[k]) << k;

  // Lines by what they hold.
  const auto after = [&](const std::string& l, std::size_t n, std::size_t from = 0) {
    for (std::size_t i = std::max(first, from); i < f.size(); ++i)
      if (f[i] == l) return f[i + n];
    ADD_FAILURE() << "no line " << l;
    return std::string();
  };
  EXPECT_EQ(after(" !*** Dimensions:", 1), "     327        2        0        2        4        2");
  EXPECT_EQ(after(" !*** Basic info:", 1), padded(" line", 201));
  EXPECT_EQ(after(" !*** Basic info:", 2), padded("", 201)) << "the section-form line has no name";
  EXPECT_EQ(after(" !*** Basic info:", 6), "       1        1") << "both FRE-DEP";
  EXPECT_EQ(after(" !*** Basic info:", 7), " F F");
  EXPECT_EQ(after(" !*** Modes:", 6), "     131      196") << "whole steps of delay";
  EXPECT_EQ(after(" !*** Basic Information:", 3), "       3");
  EXPECT_EQ(after(" !*** Basic Information:", 11), "       3        4        5");
  EXPECT_EQ(after(" !*** Data for Line:            2", 3), "     131      163");
  EXPECT_EQ(after(" !*** Data for Line:            2", 4), "       1        2");
  EXPECT_EQ(after(" !*** Sparse Stored Parameters", 1), "      13        5        7        9      460");
  EXPECT_EQ(after(" !*** Basic Data:", 3), "       3");
  EXPECT_EQ(after(" !Node Numbers (All MFDTD Lines):", 3), "       8       8");
  EXPECT_EQ(after(" !*** Static Data for Line:           2", 1), "       6");
  EXPECT_EQ(after(" !*** Static Data for Line:           2", 2), "       2");
  EXPECT_EQ(after(" !*** Static Data for Line:           2", 3), " 0.1109333333333333E+04");
  EXPECT_EQ(after(" !*** Static Data for Line:           2", 33), "-0.2000000000000000E+05 0.0000000000000000E+00")
      << "the poles as read";
  EXPECT_EQ(after(" !*** Static Data for Line:           2", 34), "-0.3000000000000000E+06 0.0000000000000000E+00");

  // The pair form under the FRE-DEP poles and the two-real form under the
  // MFDTD poles and pole states, line by line.
  const std::regex pair(R"( \((.{23}),(.{23})\))");
  const std::regex g23(R"( *-?(0\.\d{16}E[+-]\d\d|\d+\.\d+ {4}|0\.\d{16}[+-]\d{3}))");
  const std::regex two_real(R"([ -]0\.\d{16}E[+-]\d\d[ -]0\.\d{16}E[+-]\d\d)");
  std::string in;
  int pairs = 0, two_reals = 0;
  for (std::size_t i = first; i < f.size(); ++i) {
    if (label(f[i], text)) {
      in = text;
      continue;
    }
    std::smatch m;
    if (in == "!*** Recur. conv. data for prop. func.:" || in == "!*** Fre-dep data for surge impedance:") {
      ASSERT_TRUE(std::regex_match(f[i], m, pair)) << f[i];
      for (int k : {1, 2}) EXPECT_TRUE(std::regex_match(m[k].str(), g23)) << f[i];
      ++pairs;
    } else if (in == "!Alpha:" || in == "!Ai:" || (in == "!History Psi:" && two_reals < 2 * (2 + 8) + 2 * 28)) {
      EXPECT_TRUE(std::regex_match(f[i], two_real)) << f[i];
      ++two_reals;
    }
  }
  EXPECT_EQ(pairs, 28);
  EXPECT_EQ(two_reals, 2 * (2 + 8 + 28));
}

// The state a start from the snapshot `name` meets in a new process.
void start_from(const char* name) {
  snapshot_fixture::fresh_run();
  START_MODE = "SNAP";
  CASEFILE = name;
  NXFMR = 0;
  TLINE_CLEAR_COUNTERS();
}

// Each line block of the case's snapshot, broken, stops the start with the
// reader's message, reading nothing past the file or an array.
TEST_F(SnapshotLineKinds, BrokenLineBlocks) {
  const std::vector<std::string> good = snapshot_of_run();
  const auto cut = [&](const std::string& marker, std::size_t more) {
    return snapshot_fixture::cut(good, marker, more);
  };
  const auto changed = [&](const std::string& marker, std::size_t more, const std::string& line) {
    return snapshot_fixture::changed(good, marker, more, line);
  };
  // After the second MFDTD line's dynamic label: its two end histories
  // with their labels, five arrays of 7 points with theirs, the label of
  // its pole states and 28 of them, then the 6 directory rows and the 12
  // lines of end conductances.
  const std::string dynamic2 = " !*** Dynamic Data for Line:           2";
  const std::size_t rows = 2 * 2 + 5 * 8 + 1 + 28;
  const char* const kEof = "KAVEL: Unexpected End_Of_File";
  const char* const kBad = "KAVEL: Error while reading snap file:";
  const std::string kCarried = " ! Carried from step to step: chatter counts, pending cuts, smooth steps";
  const std::string kApart = " ! Branches whose state";
  const std::string kRenewed = " ! The voltages each subsystem's last step ended with";
  const std::string kHeld = " ! Whether a switching inside each subsystem's last step held";
  struct Case {
    const char* what;
    std::string file;
    const char* text;
    const char* why = nullptr;  // what is said of it, on a line of its own
  };
  const Case cases[] = {
      // FRE-DEP
      {"cut in the modes", cut(" !*** Modes:", 10), kEof},
      {"letter in a mode value", changed(" !*** Modes:", 8, " 16.99x 15.5"), kBad},
      {"cut in the surge poles", cut(" !*** Fre-dep data for surge impedance:", 3), kEof},
      {"letter in a pole", changed(" !*** Fre-dep data for surge impedance:", 2, " ( 2.02x, 0.0 )"), kBad},
      {"modes beyond their dimension",
       changed(" !*** Dimensions:", 1, "     327        2        0        2        4        3"), kBad},
      {"a mode's delay beyond the buffer", changed(" !*** Modes:", 6, "     131      197"), kBad},
      {"a buffer position beyond its delay", changed(" !*** Modes:", 7, "       9      197"), kBad},
      {"propagation poles beyond the block", changed(" !*** Modes:", 2, "       2        3"), kBad},
      // FRE-PHASE
      {"cut in a line's groups", cut(" !*** NG Parameters", 2), kEof},
      {"cut in the packed stores", cut(" !*** Sparse Stored Parameters", 20), kEof},
      {"letter in a group pole", changed(" !*** MODEPH Parameters", 7, " ( 0.98x, 0.0 )"), kBad},
      {"groups beyond their dimension", changed(" !*** Basic Information:", 8, "       1        3"), kBad},
      {"a group delay beyond the buffer", changed(" !*** NG Parameters", 2, "     133"), kBad},
      {"a read position beyond the buffer", changed(" !*** NG Parameters", 1, "     133"), kBad},
      {"a packed count unlike the lines'",
       changed(" !*** Sparse Stored Parameters", 1, "      13        5        7        9      461"), kBad},
      // MFDTD
      {"cut in the pole states", cut(" !History Psi:", 5), kEof},
      {"cut in a static matrix", cut(" !Yh:", 1), kEof},
      {"letter in a two-real line", changed(" !History Psi:", 3, " 0.1x00000000000000E+01 0.0000000000000000E+00"),
       kBad},
      {"conductors beyond their dimension", changed(" !*** Basic Data:", 6, "       1        3"), kBad},
      {"segments beyond the points", changed(" !*** Static Data for Line:           1", 1, "       7"), kBad},
      {"poles beyond their dimension", changed(" !*** Static Data for Line:           2", 2, "       3"), kBad},
      // Directory and end conductances
      {"a row naming a line that is not there", changed(dynamic2, rows + 6, "       3        3        1"), kBad},
      {"a row's conductors beyond the node entries", changed(dynamic2, rows + 6, "       3        2        2"), kBad},
      {"a line's row twice", changed(dynamic2, rows + 2, "       1        1        0"), kBad},
      {"an end node beyond its subsystem", changed(" !*** Modes:", 4, "       1        9"), kBad},
      {"cut in the end conductances", cut(dynamic2, rows + 6 + 3), kEof},
      // What the solution carries from step to step
      {"another key where the carried state belongs", changed(kCarried, 1, " CHATTER:"), kBad},
      {"cut in the carried state", cut(kCarried, 3), kEof},
      {"letter for a pending cut", changed(kCarried, 2, " X"), kBad},
      // A file of the layout the writer marks on the head line holds its
      // whole end: one that ends before a section of it was cut.
      {"cut before the carried state", snapshot_fixture::joined(good, snapshot_fixture::line_at(good, kCarried)), kBad,
       "Snapshot broken.snp ends before its section CARRIED:, which every snapshot of its layout holds: the "
       "file is cut"},
      {"cut before the branches apart", snapshot_fixture::joined(good, snapshot_fixture::line_at(good, kApart)), kBad,
       "Snapshot broken.snp ends before its section APART:, which every snapshot of its layout holds: the "
       "file is cut"},
      {"cut before the renewed step ends", snapshot_fixture::joined(good, snapshot_fixture::line_at(good, kRenewed)),
       kBad,
       "Snapshot broken.snp ends before its section RENEWED:, which every snapshot of its layout holds: the "
       "file is cut"},
      {"cut before the subsystems a switching held",
       snapshot_fixture::joined(good, snapshot_fixture::line_at(good, kHeld)), kBad,
       "Snapshot broken.snp ends before its section HELD:, which every snapshot of its layout holds: the file is "
       "cut"},
      {"a layout of the file's end no program writes", changed("! KAVEL", 1, good[1].substr(0, 71) + "       4"), kBad,
       "Line 2: The layout 4 of the head line is not the 3 of the snapshots this program writes nor the 2 or 1 of "
       "those it wrote before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir::write("broken.snp", c.file);
    start_from("broken.snp");
    const std::string out = stop_output(READSNP);
    EXPECT_NE(out.find(std::string(" ") + c.text), std::string::npos) << out;
    if (c.why != nullptr) {
      EXPECT_NE(out.find(std::string(" ") + c.why + "\n"), std::string::npos) << out;
    }
    EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
    CLOSE_ALL_UNITS();
    release();
  }
  // The file as written reads, and so does one of the layout before the
  // subsystems a switching held were kept (the file without them, its
  // head's layout 2), one of the layout before the renewed step ends were
  // kept (the file without them either, its head's layout 1), and one
  // written before the carried state was kept (the file without it, and
  // without the layout on its head line).
  ASSERT_EQ(good[1].substr(71), "       3");
  std::vector<std::string> without_held, apart, older;
  bool held = false, renewed = false, carried = false;
  for (const std::string& l : good) {
    if (l.rfind(kHeld, 0) == 0) held = true;
    if (held && l.rfind("!=", 0) == 0) held = false;
    if (!held) without_held.push_back(l);
    if (l.rfind(kRenewed, 0) == 0) renewed = true;
    if (renewed && l.rfind("!=", 0) == 0) renewed = false;
    if (!renewed) apart.push_back(l);
    if (l == kCarried) carried = true;
    if (carried && l.rfind("!=", 0) == 0) carried = false;
    if (!carried) older.push_back(l);
  }
  without_held[1] = good[1].substr(0, 71) + "       2";
  apart[1] = good[1].substr(0, 71) + "       1";
  older[1] = good[1].substr(0, 71);
  ASSERT_LT(without_held.size(), good.size());
  ASSERT_LT(apart.size(), without_held.size());
  ASSERT_LT(older.size(), apart.size());
  for (const std::vector<std::string>* f :
       {&good, static_cast<const std::vector<std::string>*>(&without_held),
        static_cast<const std::vector<std::string>*>(&apart), static_cast<const std::vector<std::string>*>(&older)}) {
    ScratchDir::write("whole.snp", snapshot_fixture::joined(*f, f->size()));
    start_from("whole.snp");
    EXPECT_EQ(run_output(READSNP).find("ERROR"), std::string::npos);
    EXPECT_EQ(NTLINE_TOTAL, 6);
    CLOSE_ALL_UNITS();
    release();
  }
  START_MODE = "DATA";
}

// The end conductances each line enters at both ends are what its own
// arrays give: changed with the stored matrix, or an array they come from
// changed alone, the snapshot is refused on the end conductance's line.
// FRE-DEP: Ti diag(Gend) Ti^T of its modes; FRE-PHASE: its admittance's
// constant; MFDTD: 1.5 Yp - 0.5 Ym of its segment's shunt matrices.
TEST_F(SnapshotLineKinds, EndConductancesContradictingTheirLinesAreRefused) {
  const std::vector<std::string> good = snapshot_of_run();
  // The end conductances follow the second MFDTD line's dynamic data (see
  // BrokenLineBlocks) and the 6 directory rows, one line a column of a
  // row's matrix of 2 columns.
  const std::string dynamic2 = " !*** Dynamic Data for Line:           2";
  const std::size_t tmat = snapshot_fixture::line_at(good, dynamic2) + 2 * 2 + 5 * 8 + 1 + 28 + 6 + 1;
  // A value of the line `more` lines after `marker`, times f.
  const auto scaled = [&](const std::string& marker, std::size_t more, int word, double f) {
    std::vector<std::string> v = good;
    std::string& l = v[snapshot_fixture::line_at(good, marker) + more];
    std::istringstream in(l);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    char b[40];
    std::snprintf(b, sizeof b, "%.17E", f * std::stod(w.at(static_cast<std::size_t>(word))));
    w[static_cast<std::size_t>(word)] = b;
    l.clear();
    for (const std::string& t : w) l += " " + t;
    return snapshot_fixture::joined(v, v.size());
  };
  struct Case {
    const char* what;
    std::string file;
    std::size_t named;  // the line refused
    const char* why;
  };
  const Case cases[] = {
      {"FRE-DEP transformation term doubled", scaled(" !*** Constant transformation terms (TI):", 1, 0, 2.0), tmat,
       "TL_TMAT(1,1) 0.2499997624888327E-02 of line directory row 1 is not the 0.99999904995533"},
      {"FRE-PHASE admittance constant doubled", scaled(" !*** MODEPH Parameters", 6, 0, 2.0), tmat + 4,
       "TL_TMAT(1,1) 0.2500000380018689E-02 of line directory row 3 is not the 0.5000000760037378E-02 that its "
       "TLPH_GYC gives"},
      {"MFDTD shunt matrix doubled", scaled(" !Yp:", 1, 0, 2.0), tmat + 8,
       "TL_TMAT(1,1) 0.2500000000000000E-02 of line directory row 5 is not the 0.62499999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir::write("changed.snp", c.file);
    start_from("changed.snp");
    const std::string out = stop_output(READSNP);
    EXPECT_NE(out.find(" Line " + std::to_string(c.named + 1) + ": " + c.why), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
    CLOSE_ALL_UNITS();
    release();
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
