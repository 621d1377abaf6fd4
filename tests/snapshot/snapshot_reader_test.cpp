// The snapshot reader: the state written comes back, broken files stop
// the run with their messages, and the map update takes the output
// channels over from the case's map file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/triangularise.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_state.h"
#include "tests/snapshot/snapshot_fixture.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

class SnapshotReader : public testing::Test {
 protected:
  void SetUp() override { snapshot_fixture::fresh_run(); }
  void TearDown() override { snapshot_fixture::release_run(); }

  // Writes the state to `name` as a step leaves it (with `settle`, what the
  // test set is made so: its state and its matrix what its elements give),
  // every subsystem factorised, and returns the file.
  static std::string write_to(const char* name, bool settle = true) {
    if (settle) {
      snapshot_fixture::settle_state();
      snapshot_fixture::settle_matrix();
    }
    for (int k = 1; k <= NSUBSYS; ++k)
      if (NTRIANG(k) == 0) ITRIANG(k);
    SNAPFILE_NAME = name;
    run_output(WRITESNP);
    return ScratchDir::read(name);
  }
  // Starts from the snapshot `name` as a run from a snapshot does; what
  // was printed.
  static std::string read_from(const char* name) {
    START_MODE = "SNAP";
    CASEFILE = name;
    IUNIT = 49;
    NXFMR = 0;
    NTLINE_TOTAL = NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
    return run_output(READSNP);
  }
  ScratchDir dir_;
};

// Filled with values of every kind, written, read back into cleared
// arrays and written again: the two files are the same, line for line.
TEST_F(SnapshotReader, StateComesBack) {
  snapshot_fixture::small_network();
  for (int j = 1; j <= 3; ++j) VNODE(j, 1) = 1.0 / (7.0 * j);
  // The line's histories, injected at its ends.
  TL_HIST1(1) = -1.0e-7;
  TL_HIST2(1) = 3.0e-7;
  CNORTOND(2, 1) = 0.125;
  GNORTOND(2, 1) = 3.5;
  XFMR_IHIST(2, 1) = 0.3;
  XFMR_SEG(23, 1) = 7;
  TL_INFLENGTH(1) = -1;
  TL_BERG2(2, 1) = 0.75;
  TIME = 0.0123;
  PRINT_STEP = DELT;
  const std::string first = write_to("a.snp");
  const std::string out = read_from("a.snp");
  EXPECT_NE(out.find("Reading data for snap file: a.snp"), std::string::npos) << out;
  EXPECT_NE(out.find("Specified Mapfile not found: case.map"), std::string::npos) << out;
  EXPECT_EQ(NXFMR, 1);
  EXPECT_EQ(NTLINE, 1);
  EXPECT_EQ(NHARM, 2);
  EXPECT_EQ(TL_NAME(1), "line one");
  EXPECT_EQ(TL_INFLENGTH(1), -1);
  EXPECT_EQ(NORTONBUS(1, 1), 2);
  EXPECT_EQ(GNORTOND(2, 1), 3.5);
  EXPECT_EQ(SWLIST(1, 1), 3);
  EXPECT_EQ(TIME, 0.0123);
  const std::string second = write_to("b.snp", false);
  EXPECT_EQ(second, first);
}

// A map file of the case beside the snapshot: the compared dimensions as
// the fixture has them, `channels` output channels with their list and
// descriptions.
std::string map_file(int channels, int nodes = 3, const std::string& parameters = "") {
  std::ostringstream m;
  m << "DIMENSIONS:\n NODES = " << nodes << "\n SUBSYS = 1\n BRANCHES = 4\n WINDINGS = 2\n PGBS = " << channels
    << "\n STOL = 0\nPARAMETERS:\n TITLE = 'case'\n"
    << parameters << "MPGBS:\n 2 5 7\nPGBList:\n";
  for (int j = 1; j <= channels; ++j) m << "map channel " << j << "\n";
  m << "ENDCASE:\n";
  return m.str();
}

// The fixture with 20 output channels of its own.
void network_with_channels() {
  snapshot_fixture::small_network();
  NPGBS = 20;
  REALLOCPGB(30);
  ASSERT_TRUE(PGBNAME.allocate({30}) && MPGBS.allocate({30}));
  for (int j = 1; j <= 20; ++j) {
    PGB(j) = j;
    PGBNAME(j) = "snapshot channel " + std::to_string(j);
  }
  PRINT_STEP = DELT;
}

TEST_F(SnapshotReader, MapUpdateTakesTheChannelsOver) {
  struct Case {
    int channels;
    int pgb_length;  // 0: the snapshot's values are kept
  };
  for (const Case& c : {Case{25, 30}, Case{45, 50}, Case{20, 0}, Case{5, 30}}) {
    SCOPED_TRACE(c.channels);
    network_with_channels();
    write_to("s.snp");
    ScratchDir::write("case.map", map_file(c.channels));
    const std::string out = read_from("s.snp");
    EXPECT_EQ(out.find("Mapfile not found"), std::string::npos) << out;
    EXPECT_EQ(NPGBS, c.channels);
    EXPECT_EQ(NPGBS_SNAP, 20);
    ASSERT_GE(PGBNAME.extent(1), c.channels);
    for (int j = 1; j <= c.channels; ++j) EXPECT_EQ(PGBNAME(j), "map channel " + std::to_string(j)) << j;
    EXPECT_EQ(NMPGB, 2);
    EXPECT_EQ(MPGBS(2), 7);
    if (c.pgb_length > 0) {
      EXPECT_EQ(PGB.extent(1), c.pgb_length);
      for (int j = 1; j <= c.channels; ++j) EXPECT_EQ(PGB(j), 0.0) << j;
    } else {
      EXPECT_EQ(PGB(3), 3.0);
    }
    // A second run of the same start reads the snapshot's 20 values into
    // the first run's arrays and takes the same channels over.
    IRUN = 2;
    read_from("s.snp");
    EXPECT_EQ(NPGBS, c.channels);
    IRUN = 1;
    net_release();
  }
}

TEST_F(SnapshotReader, MapUpdateOutputInterval) {
  struct Case {
    const char* parameters;
    double print_step;
  };
  network_with_channels();
  PRINT_STEP = 4 * DELT;
  write_to("s.snp");
  const double delt = DELT;
  for (const Case& c : {Case{" PRINT_STEP = 1.0E-6\n", delt}, Case{" PRINT_STEP = 0.001\n", 0.001},
                        Case{" PRINT_STEP =\n", 4 * delt}}) {
    SCOPED_TRACE(c.parameters);
    ScratchDir::write("case.map", map_file(20, 3, c.parameters));
    read_from("s.snp");
    EXPECT_EQ(PRINT_STEP, c.print_step);
  }
  // YES turns the dimension table on; any other value leaves it as it was.
  ScratchDir::write("update.txt", " MAP_UPDATE:\n case.map\n");
  for (const bool before : {true, false}) {
    for (const std::string v : {"NO", "'YES'"}) {
      SCOPED_TRACE(v);
      ScratchDir::write("case.map", map_file(20, 3, " PRINT_DIMENSIONS = " + v + "\n"));
      FILENAME = "update.txt";
      IUNIT = 49;
      OPENFILE1(openmode::READ);
      PRINT_DIMENSIONS = before;
      run_output(UPDATE_MAP);
      CLOSEFILE();
      EXPECT_EQ(PRINT_DIMENSIONS, before || v != "NO");
    }
  }
}

// A map file that no longer matches the snapshot stops the start.
TEST_F(SnapshotReader, MapUpdateRefusesAnIncompatibleMapFile) {
  network_with_channels();
  write_to("s.snp");
  ScratchDir::write("case.map", map_file(20, 4));
  START_MODE = "SNAP";
  CASEFILE = "s.snp";
  const std::string out = stop_output(READSNP);
  EXPECT_NE(out.find(" Snapshot file is incompatible.\n This may be due to modifications done to the project\n"
                     " after the Snapshot file created.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(stopped_by("UPDATE_MAP")), std::string::npos) << out;
}

// A later run of a multiple run reads the same snapshot again into the
// arrays and matrices of the first: it allocates nothing, not even for a
// map update.
TEST_F(SnapshotReader, LaterRunAllocatesNothing) {
  snapshot_fixture::network_with_every_line();
  PRINT_STEP = DELT;
  const std::string first = write_to("a.snp");
  ScratchDir::write("case.map", map_file(0));
  DEALLOCALL();
  const long first_run = array_allocations_on_this_thread();
  read_from("a.snp");
  EXPECT_GT(array_allocations_on_this_thread() - first_run, 100) << "the first run allocates every array";
  IRUN = 2;
  START_MODE = "SNAP";
  IUNIT = 49;
  testing::internal::CaptureStdout();
  const long before = array_allocations_on_this_thread();
  READSNP();
  const long made = array_allocations_on_this_thread() - before;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(made, 0) << out;
  EXPECT_EQ(write_to("b.snp", false), first);
  IRUN = 1;
}

// Line names come back whole, in place, whatever they hold.
TEST_F(SnapshotReader, LineNamesComeBackWhole) {
  const std::vector<std::string> names = {"a b", "", "!x", "C:\\lines\\x"};
  snapshot_fixture::small_network(4);
  NTLINE = 4;
  for (int i = 1; i <= 4; ++i) {
    TL_NAME(i) = names[static_cast<std::size_t>(i - 1)];
    TL_BERG1(i) = 1.0 / (i + 1);
    TL_SS1(i) = TL_SS2(i) = 1;
    TLINE_DIR(i, 2) = i;
    TLINE_DIR(i, 3) = i > 1 ? 1 : 0;
  }
  PRINT_STEP = DELT;
  const std::string first = write_to("n.snp");
  read_from("n.snp");
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(TL_NAME(i), names[static_cast<std::size_t>(i - 1)]) << i;
    EXPECT_EQ(TL_BERG1(i), 1.0 / (i + 1));
  }
  EXPECT_EQ(write_to("m.snp", false), first);
}

// Every line kind comes back: the file written after reading equals the
// first.
TEST_F(SnapshotReader, EveryLineKindComesBack) {
  snapshot_fixture::network_with_every_line();
  PRINT_STEP = DELT;
  const std::string first = write_to("a.snp");
  read_from("a.snp");
  EXPECT_EQ(NTLINE_PH, 1);
  EXPECT_EQ(NTLINE_MFDTD, 1);
  EXPECT_EQ(NTLINE_TOTAL, 3) << "every line's row of the line directory in use";
  EXPECT_EQ(TLPH_NAME(1), "phase line");
  EXPECT_EQ(TLPH_GYC(2, 1, 1), 21.0);
  EXPECT_NE(HISTORY_PSI(2, 2, 2, 1), Complex(0.0, 0.0));
  EXPECT_NE(Ai(2, 2, 2, 1), Complex(0.0, 0.0));
  const std::string second = write_to("b.snp", false);
  EXPECT_EQ(second, first);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}
std::string joined(const std::vector<std::string>& v, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < v.size(); ++i) s += v[i] + "\n";
  return s;
}

// The snapshot `lines`, as changed.snp, which the reader refuses: what was
// printed.
std::string refused(const std::vector<std::string>& lines) {
  ScratchDir::write("changed.snp", joined(lines, lines.size()));
  START_MODE = "SNAP";
  CASEFILE = "changed.snp";
  IUNIT = 49;
  return stop_output(READSNP);
}

// Index of the first line that begins with `what`.
std::size_t line_at(const std::vector<std::string>& v, const std::string& what) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].rfind(what, 0) == 0) return i;
  ADD_FAILURE() << "no line " << what;
  return 0;
}

// A multiple run from a snapshot written before the file kept the carried
// state (no layout on its head, no "CARRIED:" and no "APART:" at its end):
// each later run reads it again as the first did, with no chatter count
// and no cut pending, whatever counts and cut the run before it left.
TEST_F(SnapshotReader, EachRunOfAnOlderSnapshotStartsWithoutCountsOrCut) {
  snapshot_fixture::small_network();
  PRINT_STEP = DELT;
  std::vector<std::string> v = lines_of(write_to("a.snp"));
  v[1].resize(v[1].size() - 8);
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(line_at(v, " ! Carried from step to step")), v.end() - 2);
  ScratchDir::write("older.snp", joined(v, v.size()));
  read_from("older.snp");
  // What the first run leaves.
  for (int j = 1; j <= NBUS(1); ++j) CHATCNT_ND(j, 1) = 3;
  for (int b = 1; b <= NBRANCH(1); ++b) CHATCNT_BR(b, 1) = -4;
  RETRI(1) = true;
  IRUN = 2;
  FIRSTRUN = false;
  START_MODE = "SNAP";
  IUNIT = 49;
  const std::string out = run_output(READSNP);
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  for (int j = 1; j <= NBUS(1); ++j) EXPECT_EQ(CHATCNT_ND(j, 1), 0) << "node " << j;
  for (int b = 1; b <= NBRANCH(1); ++b) EXPECT_EQ(CHATCNT_BR(b, 1), 0) << "branch " << b;
  EXPECT_FALSE(RETRI(1));
  IRUN = 1;
}

// Only a branch a model drives or a capacitor's may be named apart from
// its companion and nodes, and of a model's, not a source's: its source
// voltage enters its current, which the companion and the nodes alone
// cannot give. The small network's source branch, driven by a model and
// named apart, is refused on the line of the flags.
TEST_F(SnapshotReader, AModelsSourceBranchNamedApartIsRefused) {
  snapshot_fixture::small_network();
  DEFRDBR(1, 1) = true;
  PRINT_STEP = DELT;
  std::vector<std::string> v = lines_of(write_to("source.snp"));
  const std::size_t at = line_at(v, " APART:") + 1;
  ASSERT_EQ(v[at], " F F F F");
  v[at] = " T F F F";
  const std::string out = refused(v);
  EXPECT_NE(out.find(" Line " + std::to_string(at + 1) +
                     ": Branch 1 of subsystem 1 is named apart from its companion and nodes, which only a branch a "
                     "model drives or a capacitor's can be\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
}

// Line `at` of `v` with its word k (from 0) moved by d, to the last digit.
void move_word(std::vector<std::string>& v, std::size_t at, int k, double d) {
  std::istringstream in(v[at]);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  char b[40];
  std::snprintf(b, sizeof b, "%.17E", std::stod(w.at(static_cast<std::size_t>(k))) + d);
  w[static_cast<std::size_t>(k)] = b;
  v[at].clear();
  for (const std::string& t : w) v[at] += " " + t;
}

// The small network's node voltages, its capacitor's (branch 4's) history
// and its line's histories and loss-filter states, as a step leaves them.
void small_network_state() {
  snapshot_fixture::small_network();
  PRINT_STEP = DELT;
  const double v[] = {10.0, 7.5, 4.0};
  for (int j = 1; j <= 3; ++j) VNODE(j, 1) = v[j - 1];
  CCBR(4, 1) = -0.3;
  V20L(4, 1) = 4.0;
  TL_HIST1(1) = TL_FILT1(1) = 0.75;
  TL_HIST2(1) = TL_FILT2(1) = -0.5;
}

// The relations whose tolerance the valid files keep by orders of
// magnitude, each held by a change of a few times its tolerance of the one
// value it holds (which a relation loosened tenfold lets through), that
// no other check sees: a node's currents balance to 1e-7 of their
// magnitudes and the subsystem's largest branch current (the switch's
// current and history moved, which keep its own relation); a renewed
// capacitor's current is the half step's from its held voltage, GEQ V -
// RCG G2C V20L, to 1e-9 of its terms (its current moved, at a renewed step
// end, where the balance takes the step end's currents); a frequency-
// dependent mode's histories are its loss-filter states, to 1e-9 of them
// (a history moved, before the line's injections are held to it).
TEST_F(SnapshotReader, EachRelationHoldsToItsTolerance) {
  struct Case {
    const char* what;
    std::function<void()> state;  // after the state is settled
    std::function<std::pair<std::size_t, double>(const std::vector<std::string>&)> change;  // line, by how much
    std::string why;
  };
  const auto branch_line = [](const std::vector<std::string>& v, const std::string& label) {
    return line_at(v, " " + label) + 1;
  };
  const Case cases[] = {
      {"a node's balance", [] {},
       [&](const std::vector<std::string>&) {
         // Switch 3 runs from node 2 (a Norton bus, left out) to node 3.
         const SnapNodeBalance b = SNAP_NODE_BALANCE(1);
         return std::pair<std::size_t, double>{0, 3.0e-7 * (b.magnitude[3] + b.largest)};
       },
       "The currents at node 3 of subsystem 1 (VNODE "},
      {"a renewed capacitor's current",
       [] {
         // The step's end solved again: the voltages it ended with kept,
         // the node voltages moved, the switch's and the capacitor's
         // currents (the capacitor's voltage held) and the inductor's
         // voltage worked out from them.
         for (int j = 1; j <= 3; ++j) VSTEPEND(j, 1) = VNODE(j, 1);
         VNODE(2, 1) += 0.25;
         VNODE(3, 1) -= 0.125;
         RENEWED(1) = true;
         CBR(3, 1) = GEQ(3, 1) * (VNODE(2, 1) - VNODE(3, 1)) + CCBR(3, 1);
         CBR(4, 1) = GEQ(4, 1) * VNODE(3, 1) - RCG(4, 1) * G2C(4, 1) * V20L(4, 1);
         V12L(2, 1) = VNODE(1, 1) - VNODE(2, 1) - BRANCH_R(2, 1) * CBR(2, 1);
       },
       [](const std::vector<std::string>&) {
         const double scale = std::fabs(CBR(4, 1)) + std::fabs(GEQ(4, 1) * VNODE(3, 1)) +
                              std::fabs(RCG(4, 1) * G2C(4, 1) * V20L(4, 1)) + std::fabs(CBR(3, 1));
         return std::pair<std::size_t, double>{3, 3.0e-9 * scale};
       },
       "CBR "},
      {"a frequency-dependent mode's history", [] {},
       [](const std::vector<std::string>&) {
         return std::pair<std::size_t, double>{1, 3.0e-9 * (TL_HIST1(1) + TL_FILT1(1))};
       },
       "TL_HIST1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    small_network_state();
    snapshot_fixture::settle_state();
    snapshot_fixture::settle_matrix();
    c.state();
    std::vector<std::string> v = lines_of(write_to("good.snp", false));
    const auto [which, d] = c.change(v);
    std::size_t at = 0;
    if (which == 0) {
      // The switch's current, its history and its history of the step
      // before; refused on the line of the node voltages.
      at = line_at(v, " !*** General node data") + 1;
      for (const char* label : {"!CBR", "!CCBR", "!CCBRD"}) move_word(v, branch_line(v, label), 2, d);
    } else if (which == 1) {
      // The mode's seven integer arrays and its VPH1 and VPH2 before it.
      at = line_at(v, " !*** Modes:") + 10;
      move_word(v, at, 0, d);
    } else {
      at = branch_line(v, "!CBR");
      move_word(v, at, 3, d);
    }
    const std::string as_written = read_from("good.snp");
    EXPECT_EQ(as_written.find("ERROR"), std::string::npos) << as_written;
    const std::string out = refused(v);
    EXPECT_NE(out.find(" Line " + std::to_string(at + 1) + ": " + c.why), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
    snapshot_fixture::release_run();
    snapshot_fixture::fresh_run();
  }
}

// A line's end conductance below zero (a negative surge impedance), its
// end conductances and the stored matrix made to agree with it: the
// snapshot is refused on its line, as the line's data would be.
TEST_F(SnapshotReader, ALinesEndConductanceBelowZeroIsRefused) {
  snapshot_fixture::small_network();
  TL_GEND(1) = TL_TMAT(1, 1, 1) = -1.0 / 400.0;
  PRINT_STEP = DELT;
  const std::vector<std::string> v = lines_of(write_to("negative.snp"));
  // The mode's seven integer arrays and seven real arrays before it, a line
  // each.
  const std::size_t at = line_at(v, " !*** Modes:") + 15;
  ASSERT_EQ(v[at], "-0.2500000000000000E-02");
  const std::string out = refused(v);
  EXPECT_NE(out.find(" Line " + std::to_string(at + 1) +
                     ": TL_GEND -0.2500000000000000E-02 of mode 1 is no end conductance, the inverse of a positive "
                     "end resistance\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
}

// The travelling-wave block with every one of its parts present: one mode,
// one entry in each buffer, transformation and pole array, as a
// frequency-dependent line would leave them, filled directly.
void with_frequency_dependent_parts() {
  NTL_MODES = NTL_TRAV = NTL_TRANS = NTL_TRANSPOLES = NTL_ATTPOLES = NTL_SURGEPOLES = 1;
  TL_FDFLAG(1) = 1;
  TL_NAPOLE(1) = TL_NSPOLE(1) = TL_NTPOLE(1) = 1;
  TL_NODE1(1) = 1;
  TL_NODE2(1) = 2;
  TL_VPH1(1) = 0.5;
  TL_TRAV1(1) = 1.5;
  TL_TI(1) = 1.0;
  TL_TPOLE1(1) = -2.5;
  TL_APOLE1(1) = Complex(0.25, -0.75);
  TL_SPOLE1(1) = Complex(-0.125, 0.5);
}

// What a run would carry into wrong results is refused on its line, named
// with what was refused: a real that is not a number in the two-real and
// the pair forms, a sparsity row without its diagonal, and in a subsystem
// with ideal branches (whose factor lists move with the switching) a row
// that no longer joins a branch's nodes.
TEST_F(SnapshotReader, RefusesWhatTheRunCannotTrust) {
  snapshot_fixture::network_with_every_line();
  with_frequency_dependent_parts();
  PRINT_STEP = DELT;
  const std::vector<std::string> good = lines_of(write_to("good.snp"));
  IDEALSS(1) = true;
  NTRIANG(1) = 0;
  const std::vector<std::string> ideal = lines_of(write_to("ideal.snp"));
  struct Case {
    const char* what;
    const std::vector<std::string>* file;
    const char* after;  // the line changed is the next one
    std::string line;   // what it becomes
    std::string why;
  };
  const Case cases[] = {
      {"two-real form", &good, " !Alpha:", std::string(20, ' ') + "NaN 0.2000000000000000E+01",
       "NaN is not a finite number"},
      {"pair form", &good, " !*** Fre-dep data for surge impedance:", " (0.5,-Infinity)",
       "-Infinity is not a finite number"},
      {"sparsity row without its diagonal", &good, " !*** Sparsity matrix", "010",
       "Row 1 of the sparsity matrix of subsystem 1 has no entry on its diagonal"},
      {"branch left out of an ideal subsystem's pattern", &ideal, " !*** Sparsity matrix", "101",
       "Row 1 of the sparsity matrix of subsystem 1 does not join the nodes 1 and 2 of its branch 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> v = *c.file;
    const std::size_t at = line_at(v, c.after) + 1;
    v[at] = c.line;
    const std::string out = refused(v);
    EXPECT_NE(out.find(" KAVEL: Error while reading snap file:\n Line " + std::to_string(at + 1) + ": " + c.why + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Following is the last read data line:\n " + c.line), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
  }
}

// A surge arrester's record in the switching data (its segment count in
// EOFF, its table's start in STOR in GOFF, its present segment in SWTHR)
// is read as the switching would follow it: whole numbers that keep its
// table inside STOR, or the file is refused on the line that holds them.
TEST_F(SnapshotReader, ASurgeArresterRecordTheSwitchingCannotFollowIsRefused) {
  snapshot_fixture::small_setup();
  snapshot_fixture::resize({{dim::STOR, 20}});
  snapshot_fixture::small_network_parts();
  // Two segments from STOR(6) on, the table to STOR(12); on segment -1.
  IORV(3, 1) = swkind::ARRESTER;
  EOFF(3, 1) = 2.0;
  GOFF(3, 1) = 5.0;
  SWTHR(3, 1) = -1.0;
  PRINT_STEP = DELT;
  const std::vector<std::string> good = lines_of(write_to("good.snp"));
  const std::size_t at = line_at(good, " !*** SWITCHING BRANCH DATA") + 2;
  ASSERT_EQ(good[at - 1], "           3");
  EXPECT_EQ(read_from("good.snp").find("ERROR"), std::string::npos);
  struct Case {
    std::string line;
    std::string why;
  };
  const std::string head = "  1.500000000000000       0.000000000000000     ";
  const Case cases[] = {
      {head + " 0.1000000000000000E+20   1.000000000000000       5.000000000000000      -1.000000000000000",
       "Surge arrester's number of segments (EOFF) = 0.1000000000000000E+20 is not a whole number from 1 to 6"},
      {head + "  2.000000000000000       1.000000000000000       14.00000000000000      -1.000000000000000",
       "Surge arrester's table start in STOR (GOFF) = 14.00000000000000 is not a whole number from 0 to 13"},
      {head + "  2.000000000000000       1.000000000000000       5.000000000000000      -1.500000000000000",
       "Surge arrester's present segment (SWTHR) = -1.500000000000000 is not a whole number from -1 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> v = good;
    v[at] = c.line;
    const std::string out = refused(v);
    EXPECT_NE(out.find(" KAVEL: Error while reading snap file:\n Line " + std::to_string(at + 1) +
                       ": Switching branch 3 of subsystem 1: " + c.why + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Following is the last read data line:\n " + c.line.substr(0, 40)), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
  }
}

// A real as the reader's messages give it.
std::string number(double v) {
  std::string s = ffmt::G(v, 24, 16);
  return s.substr(s.find_first_not_of(' '), s.find_last_not_of(' ') - s.find_first_not_of(' ') + 1);
}

// The stored matrix against what the file's elements give. Between two
// Norton buses a model puts conductances of its own (a source behind its
// impedances, a machine): they are taken as they stand when they are the
// same both ways. Elsewhere an entry is taken within the rounding of its
// digits and refused beyond it.
TEST_F(SnapshotReader, StoredMatrixAgainstTheElements) {
  snapshot_fixture::small_network();
  net_add_norton(1, 3, 0.5, 0.0);
  PRINT_STEP = DELT;
  snapshot_fixture::settle_state();
  snapshot_fixture::settle_matrix();
  // A model's coupling of the Norton buses 2 and 3, and its own share of
  // their diagonals.
  SSMAT_G(1)(2, 3) += 0.25;
  SSMAT_G(1)(3, 2) += 0.25;
  SSMAT_G(1)(2, 2) += 0.75;
  for (int k = 1; k <= NSUBSYS; ++k)
    if (NTRIANG(k) == 0) ITRIANG(k);
  SNAPFILE_NAME = "good.snp";
  run_output(WRITESNP);
  const std::vector<std::string> good = lines_of(ScratchDir::read("good.snp"));
  const std::size_t gm = line_at(good, " !*** Node conductances [GM]");
  // The entries in file order: (1,1) (1,2) (2,1) (2,2) (2,3) (3,2) (3,3).
  const double g11 = std::stod(good[gm + 1]);
  const double g23 = std::stod(good[gm + 5]);
  const auto entry = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, " %.15E", v);
    return std::string(b);
  };
  struct Case {
    const char* what;
    std::size_t line;  // after the label
    std::string to;
    std::string why;  // "": taken
  };
  const Case cases[] = {
      {"as written", 1, good[gm + 1], ""},
      {"the branches' entry to its 15th digit", 1, entry(g11 * (1.0 + 4.0e-15)), ""},
      {"the branches' entry in its 6th digit", 1, entry(g11 * (1.0 + 1.0e-6)),
       "GM(1,1) of subsystem 1 " + number(std::stod(entry(g11 * (1.0 + 1.0e-6)))) + " is not the"},
      {"a model's coupling the same both ways", 5, good[gm + 5], ""},
      {"a model's coupling one way only", 5, entry(2.0 * g23),
       "GM(2,3) of subsystem 1 " + number(std::stod(entry(2.0 * g23))) + " is not GM(3,2) " + number(g23)},
      {"a model's diagonal", 4, entry(1.0e3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> v = good;
    v[gm + c.line] = c.to;
    ScratchDir::write("changed.snp", joined(v, v.size()));
    START_MODE = "SNAP";
    CASEFILE = "changed.snp";
    IUNIT = 49;
    if (c.why.empty()) {
      read_from("changed.snp");
      EXPECT_EQ(NBUS(1), 3);
      continue;
    }
    const std::string out = stop_output(READSNP);
    EXPECT_NE(out.find("Line " + std::to_string(gm + c.line + 1) + ": " + c.why), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("READSNP")), std::string::npos) << out;
  }
}

// Broken files stop the start with their part's message and routine,
// reading nothing past the file or an array.
TEST_F(SnapshotReader, BrokenFiles) {
  snapshot_fixture::network_with_every_line();
  with_frequency_dependent_parts();
  PRINT_STEP = DELT;
  const std::vector<std::string> good = lines_of(write_to("good.snp"));
  const auto cut = [&](const std::string& marker, std::size_t more) {
    return joined(good, line_at(good, marker) + 1 + more);
  };
  const auto changed = [&](const std::string& marker, std::size_t more, const std::string& line) {
    std::vector<std::string> v = good;
    v[line_at(good, marker) + more] = line;
    return joined(v, v.size());
  };
  const char* const kEof = "KAVEL: Unexpected End_Of_File";
  const char* const kBad = "KAVEL: Error while reading snap file:";
  struct Case {
    const char* what;
    std::string file;
    const char* text;
    const char* routine;
  };
  const char* const kStore = "Error while reading data from line:";
  const char* const kMap = "Error while reading map info from line:";
  const Case cases[] = {
      {"no data line", joined(good, 1), "End_Of_File while reading data file", "RDCMNT"},
      {"cut in the head's dimensions", cut(" DIMENSIONS:", 3), "End_Of_File while reading data file", "RDCMNT"},
      {"letter in a storage value", changed(" !STOR:", 1, " 0.1x"), kStore, "READSTORS"},
      {"cut in the node map", cut(" ! MAP ", 0), "Unexpected End_Of_File", "READMAP"},
      {"letter in the channel list", changed(" ! MPGBS:", 1, "    x"), kMap, "READMAP"},
      {"channel list beyond its length", changed(" ! MPGBS:", 1, "99999"), kMap, "READMAP"},
      {"cut in the line modes", cut(" !*** Modes:", 2), kEof, "READSNP"},
      {"cut in the travelling-wave buffers", cut(" !*** Travelling wave buffers:", 1), kEof, "READSNP"},
      {"cut after the transformation terms' label", cut(" !*** Constant transformation terms (TI):", 0),
       "End_Of_File while reading data file", "RDCMNT"},
      {"cut in the transformations' convolution data", cut(" !*** Recur. conv. data for transforms:", 3), kEof,
       "READSNP"},
      {"cut in the propagation function's poles", cut(" !*** Recur. conv. data for prop. func.:", 2), kEof, "READSNP"},
      {"cut in the surge impedance's poles", cut(" !*** Fre-dep data for surge impedance:", 2), kEof, "READSNP"},
      {"transformation poles beyond their dimension",
       changed(" !*** Dimensions:", 1, "       1        1     9999        1        1        1"), kBad, "READSNP"},
      {"letter in a surge impedance pole", changed(" !*** Fre-dep data for surge impedance:", 1, " (x,0.5)"), kBad,
       "READSNP"},
      {"letter in the version", changed("! KAVEL", 1, " 4.4x 0.0 0.0"), kBad, "READSNP"},
      {"cut in the storage block", cut(" !STORF:", 0), "Unexpected End_Of_File", "READSTORS"},
      {"cut after the channel list's label", cut(" ! MPGBS:", 0), "End_Of_File while reading data file", "RDCMNT"},
      {"cut in the subsystem's node data", cut(" !*** General node data", 2), kEof, "READSNP"},
      {"cut after a branch label", cut(" !GEQD", 0), "End_Of_File while reading data file", "RDCMNT"},
      {"cut in the storage values", cut(" !STORC:", 1), "Unexpected End_Of_File", "READSTORS"},
      {"cut in the transformer block", cut(" !*** TRANSFORMER DATA", 12), kEof, "READSNP"},
      {"cut in the Bergeron block", cut(" !*** Basic info:", 2), kEof, "READSNP"},
      {"cut in the phase-domain block", cut(" !*** MODEPH Parameters", 3), kEof, "READSNP"},
      {"cut in the phase-domain sparse block", cut(" !*** Sparse Stored Parameters", 3), kEof, "READSNP"},
      {"cut in the MFDTD block", cut(" !Ai:", 3), kEof, "READSNP"},
      {"cut in the harmonic block", cut(" !*** HARMONIC SOLUTION DATA", 3), kEof, "READSNP"},
      {"letter in a conductance", changed(" !*** Node conductances [GM]", 2, " 0.1x"), kBad, "READSNP"},
      {"letter in a two-real line", changed(" !Alpha:", 1, " 0.1E+01x0.2E+01"), kBad, "READSNP"},
      {"nodes beyond the matrix", changed("!*** SUBSYSTEM:", 1, "           4  / Busses"), kBad, "READSNP"},
      {"Norton node above the buses", changed(" !*** Norton buses", 1, "           4"), kBad, "READSNP"},
      {"switch beyond the branches", changed(" !*** SWITCHING BRANCH DATA", 1, "           5"), kBad, "READSNP"},
      {"windings beyond their dimension", changed(" !*** TRANSFORMER DATA", 1, "       3        1"), kBad, "READSNP"},
      {"line counts beyond their dimension",
       changed(" !*** Dimensions:", 1, "       9        0        0        0        0        1"), kBad, "READSNP"},
      {"phase-domain sparse count raised",
       changed(" !*** Sparse Stored Parameters", 1, "       5        4        2        4        4"), kBad, "READSNP"},
      {"phase-domain lines beyond their dimension",
       changed(" !*** PHASE DOMAIN TRANSMISSION LINE DATA", -1, "       9"), kBad, "READSNP"},
      {"MFDTD lines beyond their dimension", changed(" !*** MFDTD TRANSMISSION LINE DATA", -1, "       9"), kBad,
       "READSNP"},
      {"registry beyond its entries", changed(" !*** HARMONIC SOLUTION DATA", -1, "   10001"), kBad, "READSNP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir::write("broken.snp", c.file);
    START_MODE = "SNAP";
    CASEFILE = "broken.snp";
    IUNIT = 49;
    const std::string out = stop_output(READSNP);
    EXPECT_NE(out.find(std::string(" ") + c.text), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by(c.routine)), std::string::npos) << out;
  }
  // Without its closing lines the file reads completely.
  ScratchDir::write("short.snp", joined(good, good.size() - 2));
  read_from("short.snp");
  EXPECT_EQ(NHARM, 2);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
