// The snapshot writer: the layout of a whole file for a small network,
// the layout rules of its sections, when it is written and what a failed
// write leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_format.h"
#include "snapshot/snapshot_state.h"
#include "tests/snapshot/snapshot_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Index of the first line equal to `what` from `from` on; -1 when none.
int find_line(const std::vector<std::string>& v, const std::string& what, int from = 0) {
  for (int i = from; i < static_cast<int>(v.size()); ++i)
    if (v[static_cast<std::size_t>(i)] == what) return i;
  return -1;
}

class SnapshotWriter : public testing::Test {
 protected:
  void SetUp() override { snapshot_fixture::fresh_run(); }
  void TearDown() override { snapshot_fixture::release_run(); }

  ScratchDir dir_;
};

// The lines of the snapshot file written now.
std::vector<std::string> write_snapshot(std::string* report = nullptr) {
  const std::string out = run_output(WRITESNP);
  if (report != nullptr) *report = out;
  return lines_of(ScratchDir::read(FILENAME.str()));
}

std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The report line as printed: the name field of 34 characters in full.
std::string report_line(const std::string& text) {
  std::string r = padded(text, 73);
  r.push_back('\n');
  return r;
}

const std::string kSeparator = std::string(1, '!').append(55, '=');

TEST_F(SnapshotWriter, SmallNetworkFile) {
  snapshot_fixture::small_network();
  TIME = 0.001;
  NEXT_SNAP_TIME = 0.001;
  SNAP_INTERVAL = 0.002;
  std::string report;
  const std::vector<std::string> f = write_snapshot(&report);
  EXPECT_EQ(report, report_line("Snapshot: Time:  0.10000000E-02  File: snap.snp"));
  EXPECT_DOUBLE_EQ(NEXT_SNAP_TIME, 0.003);
  EXPECT_EQ(NSNAP, 1);
  ASSERT_GT(f.size(), 10u);
  const std::string& separator = kSeparator;
  EXPECT_EQ(separator.size(), 56u);
  EXPECT_EQ(f[0], "! KAVEL SNAP-SHOT - Version, Time, Delt");
  // The version, the time and time step of the state, the layout of the
  // file's end.
  EXPECT_EQ(f[1], "  4.400000000000000      0.1000000000000000E-02  0.5000000000000000E-04       3");
  EXPECT_EQ(f[2], padded("! Snapshot fixture", 62));
  EXPECT_EQ(f[3], separator);
  EXPECT_EQ(f[f.size() - 2], separator);
  EXPECT_EQ(f.back(), " ! End of Snap-shot");

  // The sections in file order, each found after the one before.
  int at = 0;
  for (const char* l : {" DIMENSIONS:                Used       Available",
                        " PARAMETERS:", " SUBSYSDIM:", " !STOR:           3", " !RTCC:           3", " ! MAP ",
                        " ! MPGBS:            0", "    0", " ! PGBNAME:            0", " MAP_UPDATE:"}) {
    const int i = find_line(f, l, at);
    ASSERT_GE(i, 0) << l;
    at = i + 1;
  }
  EXPECT_EQ(f[static_cast<std::size_t>(at)], padded(" case.map", 35));
  at = find_line(f, "!*** SUBSYSTEM:   1", at);
  ASSERT_GT(at, 0);
  const std::vector<std::string> counts = {
      "           3  / Busses",
      "           1  / Norton buses",
      "           4  / Branches",
      "           1  / Switches",
      "           1  / Transformers",
      " F  / Ideal Subsystem?",
      "           1  / Start Node for Triang.",
  };
  for (std::size_t k = 0; k < counts.size(); ++k) EXPECT_EQ(f[static_cast<std::size_t>(at) + 1 + k], counts[k]);
  EXPECT_EQ(f[static_cast<std::size_t>(at) - 1], "");

  const int pattern = find_line(f, " !*** Sparsity matrix", at);
  ASSERT_GT(pattern, 0);
  EXPECT_EQ(f[static_cast<std::size_t>(pattern) + 1], "110");
  EXPECT_EQ(f[static_cast<std::size_t>(pattern) + 2], "111");
  EXPECT_EQ(f[static_cast<std::size_t>(pattern) + 3], "011");
  EXPECT_EQ(find_line(f, " !*** Node conductances [GM]", pattern), pattern + 4);
  EXPECT_EQ(find_line(f, " !*** Branch data", pattern), pattern + 12) << "seven entries in the pattern";
  int next = at;
  for (const char* l :
       {" !*** Norton buses", " !*** General node data", " !*** Sparsity information", " !*** Sparsity matrix",
        " !*** Branch data", " !FLIPIDLBR", " !*** SWITCHING BRANCH DATA", " !*** TRANSFORMER DATA",
        " !*** TRANSMISSION LINE DATA", " !*** Additional bergeron data:", " !*** HARMONIC SOLUTION DATA"}) {
    const int i = find_line(f, l, next);
    ASSERT_GT(i, 0) << l;
    next = i + 1;
  }
  // A transformer of two windings: 25 lines of items 1 to 19, then four
  // matrix columns of two values per winding.
  const int xf = find_line(f, " !*** TRANSFORMER DATA"), tl = find_line(f, " !*** TRANSMISSION LINE DATA");
  EXPECT_EQ(tl - xf - 1, 25 + 8);
  EXPECT_EQ(f[static_cast<std::size_t>(xf) + 1], "       2        1");
  // After the Bergeron line: no phase-domain and no MFDTD line, the
  // directory row and its end conductance, two registry entries.
  const int berg = find_line(f, " !*** Additional bergeron data:");
  EXPECT_EQ(f[static_cast<std::size_t>(berg) + 1], "  400.0000000000000    ");
  const std::vector<std::string> tail = {"       0",
                                         "       0",
                                         "       1        1        0",
                                         " 0.2500000000000000E-02",
                                         "       2",
                                         " !*** HARMONIC SOLUTION DATA",
                                         "       1        2"};
  for (std::size_t k = 0; k < tail.size(); ++k) EXPECT_EQ(f[static_cast<std::size_t>(berg) + 4 + k], tail[k]) << k;
  EXPECT_FALSE(std::filesystem::exists("snap.snp.tmp"));
}

// The layout rules of the subsystem and line sections.
TEST_F(SnapshotWriter, SubsystemLayout) {
  // A full 3-node pattern: nine conductance lines in row order.
  net_setup({.nodes = 3, .branches = 1});
  NBUS(1) = 3;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      SSMAT_GPAT(1)(i, j) = true;
      SSMAT_G(1)(i, j) = 10.0 * i + j;
    }
  std::vector<std::string> f = write_snapshot();
  int g = find_line(f, " !*** Node conductances [GM]");
  ASSERT_GT(g, 0);
  int k = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      std::string v;
      ffmt::put_G(v, 10.0 * i + j, 23, 16);
      EXPECT_EQ(f[static_cast<std::size_t>(g + 1 + k++)], v);
    }
  // No Norton bus, branch or switch: their blocks are absent.
  for (const char* l : {" !*** Norton buses", " !*** Branch data", " !*** SWITCHING BRANCH DATA",
                        " !*** TRANSFORMER DATA", " !*** TRANSMISSION LINE DATA", " !*** HARMONIC SOLUTION DATA"})
    EXPECT_EQ(find_line(f, l), -1) << l;
  EXPECT_EQ(f[static_cast<std::size_t>(g) + 10], "       0") << "no phase-domain line";
  EXPECT_EQ(f[static_cast<std::size_t>(g) + 11], "       0") << "no MFDTD line";
  EXPECT_EQ(f[static_cast<std::size_t>(g) + 12], "       0") << "no registry entry";
  // What the solution carries from step to step: the half-interval cut
  // the fixture leaves pending, the three nodes' chatter counts, no
  // branch, no transformer; then no branch apart from its companion, no
  // step's end solved again and no switching that held the states.
  const std::vector<std::string> carried = {" ! Carried from step to step: chatter counts, pending cuts, smooth steps",
                                            " CARRIED:",
                                            " T",
                                            "           0           0           0",
                                            "",
                                            " ! Branches whose state their companion and nodes do not give: changed "
                                            "after the last solution, or held",
                                            " APART:",
                                            "",
                                            " ! The voltages each subsystem's last step ended with, where its end "
                                            "was solved again",
                                            " RENEWED:",
                                            " F",
                                            " ! Whether a switching inside each subsystem's last step held its "
                                            "states (its capacitors' voltages)",
                                            " HELD:",
                                            " F",
                                            kSeparator};
  for (std::size_t c = 0; c < carried.size(); ++c) EXPECT_EQ(f[static_cast<std::size_t>(g) + 13 + c], carried[c]) << c;

  // 300 nodes: every pattern row takes 255 digits and then 45.
  net_setup({.nodes = 300, .branches = 1});
  NBUS(1) = 300;
  for (int i = 1; i <= 300; ++i) SSMAT_GPAT(1)(i, i) = true;
  SSMAT_GPAT(1)(2, 300) = true;
  f = write_snapshot();
  const int p = find_line(f, " !*** Sparsity matrix");
  ASSERT_GT(p, 0);
  for (int r = 0; r < 300; ++r) {
    const std::string& a = f[static_cast<std::size_t>(p + 1 + 2 * r)];
    const std::string& b = f[static_cast<std::size_t>(p + 2 + 2 * r)];
    ASSERT_EQ(a.size(), 255u) << r;
    ASSERT_EQ(b.size(), 45u) << r;
    const std::string row = a + b;
    EXPECT_EQ(row[static_cast<std::size_t>(r)], '1') << r;
    EXPECT_EQ(std::count(row.begin(), row.end(), '1'), r == 1 ? 2 : 1) << r;
  }
  EXPECT_EQ(f[static_cast<std::size_t>(p) + 601], " !*** Node conductances [GM]");

  // No subsystem in use: the end follows the map file's name.
  net_setup({.nodes = 3, .branches = 1});
  NSUBSYS = 0;
  f = write_snapshot();
  const int m = find_line(f, " MAP_UPDATE:");
  ASSERT_GT(m, 0);
  ASSERT_EQ(f.size(), static_cast<std::size_t>(m) + 4);
  EXPECT_EQ(f[static_cast<std::size_t>(m) + 2], kSeparator);
}

// An MFDTD line is written with the allocated sizes: M = 2 modes, P = 3
// poles give 3 "!Alpha:" lines and 2 x 2 x 3 "!Ai:" lines, Ai's pole index
// running fastest.
TEST_F(SnapshotWriter, MfdtdBlockSizes) {
  net_setup({.nodes = 2, .branches = 1});
  DEALLOCALL();
  ND(dim::TLINES_MFDTD) = 1;
  ND(dim::MAXMODES_MFDTD) = 2;
  ND(dim::MAXPOLES_MFDTD) = 3;
  ND(dim::MAXINC_MFDTD) = 2;
  ND(dim::NUMMODES_MFDTD) = 2;
  int st = 0;
  ALLOC_ALL(st);
  ASSERT_EQ(st, 0);
  CLEARARRAYS();
  NSUBSYS = 1;
  NBUS(1) = 2;
  NTLINE_MFDTD = 1;
  NTLMF_MODES = 2;
  TLMF_NAME(1) = "mf";
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      for (int q = 1; q <= 3; ++q) Ai(i, j, q, 1) = Complex(100 * i + 10 * j + q, -q);
  for (int q = 1; q <= 3; ++q) Alpha(q, 1) = Complex(q, 0.5);
  const std::vector<std::string> f = write_snapshot();
  const int a = find_line(f, " !Alpha:"), ai = find_line(f, " !Ai:");
  ASSERT_GT(a, 0);
  EXPECT_EQ(ai, a + 4);
  EXPECT_EQ(find_line(f, " !*** Dynamic Data for Line:           1"), ai + 13);
  std::string first;
  ffmt::put_E(first, 111.0, 23, 16);
  ffmt::put_E(first, -1.0, 23, 16);
  EXPECT_EQ(f[static_cast<std::size_t>(ai) + 1], first);
  EXPECT_EQ(f[static_cast<std::size_t>(ai) + 2].substr(0, 23), " 0.1120000000000000E+03");
  EXPECT_EQ(f[static_cast<std::size_t>(ai) + 4].substr(0, 23), " 0.1210000000000000E+03");
}

// A snapshot the front end asks for in the middle of a planned, numbered
// series takes the run-time name and count and leaves the plan alone.
TEST_F(SnapshotWriter, RequestedSnapshotInAPlannedSeries) {
  net_setup({.nodes = 2, .branches = 1});
  SNAP_INCR = true;
  NEXT_SNAP_TIME = TIME = 0.25;
  SNAP_INTERVAL = 0.25;
  write_snapshot();
  write_snapshot();
  EXPECT_EQ(NEXT_SNAP_TIME, 0.75);
  SNAP_NOW = true;
  std::string report;
  write_snapshot(&report);
  SNAP_NOW = false;
  EXPECT_EQ(report, report_line("Snapshot: Time:  0.25000000      File: runtime_01.snp"));
  EXPECT_EQ(NEXT_SNAP_TIME, 0.75);
  EXPECT_EQ(NSNAP, 2);
  EXPECT_EQ(NSNAP_MAN, 1);
  write_snapshot(&report);
  EXPECT_NE(report.find("File: snap_03.snp"), std::string::npos) << report;
  for (const char* n : {"snap_01.snp", "snap_02.snp", "snap_03.snp", "runtime_01.snp"})
    EXPECT_TRUE(std::filesystem::exists(n)) << n;
}

// The front end asks for a snapshot between two steps, when the run loop
// already counts the next step: the snapshot's step is that of the state
// it holds, the step of its time, which a run from it goes on after.
TEST_F(SnapshotWriter, StepIsThatOfTheStateHeld) {
  net_setup({.nodes = 2, .branches = 1});
  TIME = 20 * DELT;
  ISTEP = 21;
  SNAP_NOW = true;
  const std::vector<std::string> f = write_snapshot();
  SNAP_NOW = false;
  EXPECT_GE(find_line(f, "  SNAP_IIISNP    =           20"), 0);
  EXPECT_EQ(ISTEP, 21);
}

// On a later run of a multiple run the dimensions hold the map file's line
// keys again, while the line arrays keep the sizes of the first run: the
// snapshot carries the sizes in use, and the dimensions are left as found.
TEST_F(SnapshotWriter, LineKeysAreTheSizesInUse) {
  snapshot_fixture::small_network();
  ND(dim::MAXMODES) = 4;
  ND(dim::TLINES) = 3;
  ND(dim::TLINES_TOTAL) = 5;
  const std::vector<std::string> f = write_snapshot();
  for (const char* l :
       {" MAXMODES              =       1               1", " TLINES                =       1               1",
        " TLINES-TOTAL          =       1               1"})
    EXPECT_GE(find_line(f, l), 0) << l;
  EXPECT_EQ(ND(dim::MAXMODES), 4);
  EXPECT_EQ(ND(dim::TLINES), 3);
  EXPECT_EQ(ND(dim::TLINES_TOTAL), 5);
}

// What a snapshot write left when it ran in a child process.
struct ChildWrite {
  std::string out;       // what it printed
  bool stopped = false;  // it ended in the fatal stop
  double next = 0.0;     // NEXT_SNAP_TIME afterwards
  bool scratch = false;  // its scratch file is still there
};

// WRITESNP in a child process whose files may not grow beyond `limit`
// bytes (0: no limit); SIGXFSZ is ignored, so the write that would pass
// the limit fails with an error as on a full disc.
ChildWrite write_in_child(rlim_t limit) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open("child.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::signal(SIGXFSZ, SIG_IGN);
    if (limit > 0) {
      const rlimit r{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
    bool stopped = false;
    try {
      WRITESNP();
    } catch (const FatalStop&) {
      stopped = true;
    }
    std::fflush(stdout);
    std::string result = stopped ? "1 " : "0 ";
    ffmt::put_G(result, NEXT_SNAP_TIME, 23, 16);
    result += std::filesystem::exists("snap.snp.tmp") ? " 1" : " 0";
    ScratchDir::write("child.result", result);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildWrite c;
  c.out = ScratchDir::read("child.out");
  std::istringstream in(ScratchDir::read("child.result"));
  int stopped = 0, scratch = 0;
  in >> stopped >> c.next >> scratch;
  c.stopped = stopped == 1;
  c.scratch = scratch == 1;
  return c;
}

// A write that fails, at a label line, at a value line, in a section of
// its own or at the final renaming, stops with the writer's text, the
// snapshot's file and the system's reason, and the routine; it leaves the
// plan alone and leaves the earlier file of that name.
TEST_F(SnapshotWriter, FailedWritesLeaveTheEarlierFile) {
  snapshot_fixture::small_network();
  TIME = NEXT_SNAP_TIME = 0.001;
  SNAP_INTERVAL = 0.002;
  // Where the lines of a complete snapshot begin.
  SNAPFILE_NAME = "full.snp";
  run_output(WRITESNP);
  const std::string full = ScratchDir::read("full.snp");
  SNAPFILE_NAME = "snap.snp";
  const auto offset = [&](const std::string& line) { return full.find("\n" + line + "\n") + 1; };
  struct Case {
    const char* where;
    rlim_t limit;
    const char* text;
    const char* routine;
    int why;
  };
  const Case cases[] = {
      {"label line", offset(" !*** Norton buses") + 3, "Error occurred while writing snap file", "WRITESNP", EFBIG},
      {"value line", offset(" !*** Node conductances [GM]") + 30, "Error occurred while writing snap file", "WRITESNP",
       EFBIG},
      {"storage block", offset(" !STORF:           3") + 3, "Error occurred while writing STORs to file", "WRITESTORS",
       EFBIG},
      {"last line", full.size() - 2, "Error occurred while writing snap file", "WRITESNP", EFBIG},
      {"renaming", 0, "Error occurred while writing snap file", "WRITESNP", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::filesystem::remove_all("snap.snp");
    if (c.limit == 0) {
      // The name is taken by a directory, which the file cannot replace.
      std::filesystem::create_directory("snap.snp");
      ScratchDir::write("snap.snp/kept", "kept");
    } else {
      ScratchDir::write("snap.snp", "earlier snapshot\n");
    }
    NEXT_SNAP_TIME = 0.001;
    const ChildWrite w = write_in_child(c.limit);
    EXPECT_TRUE(w.stopped) << w.out;
    EXPECT_EQ(w.out.rfind(std::string(" ") + c.text + "\n KAVEL: snap.snp: " + std::strerror(c.why) + "\n", 0), 0u)
        << w.out;
    EXPECT_NE(w.out.find(stopped_by(c.routine)), std::string::npos) << w.out;
    EXPECT_EQ(w.out.find("Snapshot: Time:"), std::string::npos) << w.out;
    EXPECT_EQ(w.next, 0.001);
    EXPECT_FALSE(w.scratch);
    if (c.limit == 0)
      EXPECT_EQ(ScratchDir::read("snap.snp/kept"), "kept");
    else
      EXPECT_EQ(ScratchDir::read("snap.snp"), "earlier snapshot\n");
  }
  // Without a limit the same write succeeds and replaces the earlier file.
  std::filesystem::remove_all("snap.snp");
  ScratchDir::write("snap.snp", "earlier snapshot\n");
  const ChildWrite w = write_in_child(0);
  EXPECT_FALSE(w.stopped) << w.out;
  EXPECT_EQ(w.next, 0.003);
  EXPECT_EQ(ScratchDir::read("snap.snp"), full);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
