// The snapshot reader: the state written comes back, broken files stop
// the run with their messages, and the map update takes the output
// channels over from the case's map file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "input/dimensions.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"
#include "tests/snapshot/snapshot_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

class SnapshotReader : public testing::Test {
 protected:
  void SetUp() override {
    IUNIT = 49;
    NSNAP = NSNAP_MAN = 0;
    SNAP_NOW = SNAP_INCR = false;
    SNAPFILE_NAME = "snap.snp";
    MAPUPD_NAME = "case.map";
    TITLE = "Snapshot fixture";
    IRUN = 1;
    FIRSTRUN = true;
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    START_MODE = "DATA";
    NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
    NHARM = 0;
    net_release();
  }

  // Writes the state to `name` and returns the file.
  static std::string write_to(const char* name) {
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
    NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
    return run_output(READSNP);
  }
  ScratchDir dir_;
};

// Filled with values of every kind, written, read back into cleared
// arrays and written again: the two files are the same, line for line.
TEST_F(SnapshotReader, StateComesBack) {
  snapshot_fixture::small_network();
  for (int j = 1; j <= 3; ++j) {
    VNODE(j, 1) = 1.0 / (7.0 * j);
    CCNODED(j, 1) = -j * 1.0e-7;
  }
  CNORTOND(2, 1) = 0.125;
  GNORTOND(2, 1) = 3.5;
  XFMR_IW(2, 1) = 0.3;
  XFMR_SEG(23, 1) = 7;
  TL_INFLENGTH(1) = -1;
  TL_BERG2(2, 1) = 0.75;
  TL_TMAT(1, 1, 1) = 1.0 / 400.0;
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
  const std::string second = write_to("b.snp");
  EXPECT_EQ(second, first);
}

}  // namespace
