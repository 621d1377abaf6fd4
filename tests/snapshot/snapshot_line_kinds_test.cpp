// Snapshots of a case with two lines of each frequency-dependent kind
// (FRE-DEP, FRE-PHASE, MFDTD): a run resumed from a snapshot goes on as the
// uninterrupted run, the line blocks stand in the file as laid out, and a
// broken line block stops the start with the reader's message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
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
#include "kernel/run/engine_main.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/models/lines/line_kinds_case.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace {

using line_kinds::kDelt;
using line_kinds::kEnds;

// Channels: the voltage at each receiving end, then the current each
// source sends into its line.
constexpr int kChannels = 2 * kEnds;

void release() {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
}

// The map file of the case: two pages, 1000 steps, an output sample every
// second step.
std::string map_file() {
  std::ostringstream m;
  m << "DIMENSIONS:\n NODES = " << kEnds << "\n SUBSYS = 2\n BRANCHES = " << kEnds
    << "\n NNODES = 20\n NPAGES = 2\n PGBS = " << kChannels << "\nPARAMETERS:\n TITLE = 'line kinds'\n TIME_STEP = "
    << line_kinds::kTimeStep << "\n PRINT_STEP = 1.52587890625e-05\n FINISH_TIME = 0.00762939453125\n"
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

// The engine on the console with the given answers; what it printed.
std::string console_run(const std::string& answers) {
  ScratchDir::write("answers.txt", answers);
  EXPECT_TRUE(UNIT_OPEN(IUNIT_IN, "answers.txt", openmode::READ));
  bool protocol = false, link = false;
  IUNIT = 49;
  // A new process records the pointers afresh.
  RESET_POINTER_CHECKS();
  testing::internal::CaptureStdout();
  try {
    ENGINE_MAIN(protocol, link, "", 0);
  } catch (const FatalStop&) {
    ADD_FAILURE() << "fatal stop";
  }
  const std::string out = testing::internal::GetCapturedStdout();
  UNIT_CLOSE(IUNIT_IN);
  CLOSE_ALL_UNITS();
  release();
  return out;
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

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The values of a line: the tokens between blanks, with the brackets and
// the comma of the pair form as blanks.
std::vector<std::string> tokens_of(std::string line) {
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '(' || c == ')' || c == ','; }, ' ');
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
    ScratchDir::write("recv.dat", line_kinds::recv_page());
    ScratchDir::write("case.map", map_file());
    // Sources that go on changing after the snapshot: each a sine on a
    // step of its own size.
    standin_case().dsdyn = [] {
      for (int k = 1; k <= kEnds; ++k) EBR(k, 1) = 10.0 * k * (1.0 + std::sin(2.0 * M_PI * 400.0 * TIME + k));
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
// snapshot at step 800.
TEST_F(SnapshotLineKinds, ResumedRunEqualsTheUninterruptedOne) {
  const std::string a = console_run("0\n-2\n0.0030517578125\nsnap\ncase.map\n1\n1\nlkA\n0\n");
  ASSERT_NE(a.find("File: snap_01.snp"), std::string::npos) << a;
  ASSERT_NE(a.find("File: snap_02.snp"), std::string::npos) << a;
  for (const std::string& f : line_kinds::kLineFiles) std::remove(f.c_str());
  std::remove("send.dat");
  std::remove("recv.dat");

  const std::string b = console_run("1\n1\n0.0030517578125\nsnapB\n0\n1\n1\nlkB\n0\nsnap_01.snp\n0.00457763671875\n");
  ASSERT_NE(b.find("Reading data for snap file: snap_01.snp"), std::string::npos) << b;
  ASSERT_NE(b.find("File: snapB.snp"), std::string::npos) << b;
  EXPECT_EQ(b.find("ERROR"), std::string::npos) << b;

  const std::vector<std::vector<double>> ra = rows_of("lkA"), rb = rows_of("lkB");
  ASSERT_EQ(ra.size(), 501u);
  ASSERT_EQ(rb.size(), 300u) << b;
  std::vector<double> peak(kChannels + 1, 0.0);
  for (const auto& row : ra)
    for (std::size_t c = 1; c < row.size(); ++c) peak[c] = std::max(peak[c], std::fabs(row[c]));
  for (std::size_t r = 0; r < rb.size(); ++r) {
    const std::vector<double>& want = ra[200 + 1 + r];
    ASSERT_EQ(rb[r].size(), want.size());
    ASSERT_NEAR(rb[r][0], want[0], 0.25 * kDelt) << "row " << r;
    for (std::size_t c = 1; c < want.size(); ++c) {
      ASSERT_GT(peak[c], 0.0) << "channel " << c;
      EXPECT_NEAR(rb[r][c], want[c], 1e-12 * peak[c]) << "time " << want[0] << " channel " << c;
    }
  }

  // The snapshot both runs took at step 800: integers, logicals and texts
  // alike, reals to 1e-12 of the largest magnitude of their block.
  expect_same_snapshot(ScratchDir::read("snap_02.snp"), ScratchDir::read("snapB.snp"));
}

}  // namespace
