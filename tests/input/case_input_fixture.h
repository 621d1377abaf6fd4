// Shared set-up of the section-reader tests: the arrays allocated for small
// dimensions as the dimension reader would leave them, the reader state of
// the start of a run, and helpers that open a fixture file and catch a
// fatal stop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace case_input {

inline const std::filesystem::path kFixtures = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/input";

struct Dims {
  int nodes = 8;
  int subsys = 3;
  int branches = 20;
  int nnodes = 40;
  int subsyspage = 6;
  int sto = 6;  // STOL, STOI, STOF, STOC
  int cx = 4;
  int cxmap = 6;
  int pgbs = 3;
  int tx = 4;
  int txrx = 4;
  int windings = 1;  // per transformer
  int trafos = 1;
  double delt = 50.0e-6;  // s
  bool per_subsystem = false;
  int ssdim[3] = {0, 0, 0};                    // matrix sizes in the per-subsystem mode
  std::vector<std::pair<int, int>> more = {};  // further dimensions: (number, value)
};

// Releases what an earlier test (or its fatal stop) left and allocates
// every array for the dimensions, with the run-start values; the matrices
// exist as after the "SUBSYSDIM:" section.
inline void setup(const Dims& d = Dims{}) {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  ND.fill(0);
  ND(dim::NODES) = d.nodes;
  ND(dim::SUBSYS) = d.subsys;
  ND(dim::BRANCHES) = d.branches;
  ND(dim::NNODES) = d.nnodes;
  ND(dim::SUBSYSPAGE) = d.subsyspage;
  for (int k : {dim::STOL, dim::STOI, dim::STOF, dim::STOC}) ND(k) = d.sto;
  ND(dim::CX) = d.cx;
  ND(dim::CXMAP) = d.cxmap;
  ND(dim::PGBS) = d.pgbs;
  ND(dim::TX) = d.tx;
  ND(dim::TXRX) = d.txrx;
  ND(dim::WINDINGS) = d.windings;
  ND(dim::TRAFOS) = d.trafos;
  ND(dim::SPARSITY) = d.nodes * d.nodes;
  for (const auto& [k, v] : d.more) ND(k) = v;
  ALLOC_ALL(st);
  ASSERT_EQ(st, 0);
  CLEARARRAYS();
  NSUBSYS = d.subsys;
  NPGBS = d.pgbs;
  USE_SUBSYSDIM = d.per_subsystem;
  SSINDEX_ALLOC(NDA(dim::SUBSYS), st);
  ASSERT_EQ(st, 0);
  for (int s = 1; s <= 3 && s <= NDA(dim::SUBSYS); ++s) SSDIM(s) = d.ssdim[s - 1];
  SSMAT_ALLOC(NDA(dim::SUBSYS), SSDIM, st);
  ASSERT_EQ(st, 0);
  DELT = DELT_RUN = d.delt;

  IUNIT = 49;
  SECTION_KEY = "";
  LAST_LINE = "";
  READ_LINE_FILE = "";
  FILENAME = "";
  MAPFILE_NAME = "case.map";
  ECHO_DATA = false;
  NNODE = NSUBS = 0;
  INODE = ISUBS = 0;
  MAP_LAYOUT = "";
}

inline void teardown() {
  CLOSE_ALL_UNITS();
  IUNIT = 49;
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  USE_SUBSYSDIM = false;
}

// Base of the section-reader tests: each runs in the fixture folder with
// the arrays and the reader state of the start of a run.
class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override { setup(); }
  void TearDown() override { teardown(); }

 private:
  InFolder here_{kFixtures};
};

// Opens the file on the next unit and reads its first key.
inline void open_file(const std::string& name) {
  FILENAME = name;
  OPENFILE();
  RDCMNT();
}

}  // namespace case_input
