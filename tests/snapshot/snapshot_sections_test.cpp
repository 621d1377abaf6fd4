// The storage and map blocks of a snapshot file, written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"
#include "snapshot/snapshot.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Round-trips the storage and map blocks through a scratch file and checks that damaged files stop
// the read. The fixture sizes and clears the global arrays. The tests fill them, write both
// blocks, wipe what they will check and read the file back into the same globals. Storage comes
// before the map in both directions, because the reader takes the file in sequence. The helpers
// here carry 16 characters in the bytes of one complex slot, so a text passed in must hold at
// least 16.
Complex text_slot(const std::string& t) {
  Complex z;
  std::memcpy(&z, t.data(), 16);
  return z;
}
std::string slot_text(const Complex& z) {
  std::string t(16, ' ');
  std::memcpy(t.data(), &z, 16);
  return t;
}

// Storage keys and map keys in use with a few entries each; a key of 0
// has nothing to write and nothing to read.
class SnapshotSections : public testing::Test {
 protected:
  // Also called by hand inside BrokenBlocks, so it has to build the whole state again from
  // whatever the last case left. The dimensions are set before ALLOC_ALL, which sizes the arrays
  // from them.
  void SetUp() override {
    IUNIT = 49;
    net_setup({.nodes = 2, .branches = 1});
    DEALLOCALL();
    for (int k : {dim::STOL, dim::STOI, dim::STOF, dim::STOR, dim::STORL, dim::STORI, dim::STORF, dim::RTCL, dim::RTCI,
                  dim::RTCF})
      ND(k) = 3;
    ND(dim::STOC) = 2;
    ND(dim::STORC) = 1;
    // The one storage key left at zero, for the case of a block without entries.
    ND(dim::RTCC) = 0;
    ND(dim::PGBS) = 4;
    ND(dim::NNODES) = 16;
    ND(dim::SUBSYSPAGE) = 2;
    ND(dim::TX) = 0;
    ND(dim::TXRX) = 0;
    ND(dim::CX) = 2;
    ND(dim::CXMAP) = 3;
    int st = 0;
    ALLOC_ALL(st);
    ASSERT_EQ(st, 0);
    CLEARARRAYS();
    NPGBS = 4;
  }
  // The reads that end in a stop never reach a CLOSEFILE, so open units are closed here, before
  // the arrays go.
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    net_release();
  }

  static void write_blocks() {
    FILENAME = "blocks.txt";
    OPENFILE1(3);
    // The blocks go to the open unit; run_output only keeps console text out of the test log.
    run_output([] {
      WRITESTORS();
      WRITEMAP();
    });
    CLOSEFILE();
  }
  static void read_blocks() {
    FILENAME = "blocks.txt";
    OPENFILE1(openmode::READ);
    run_output([] {
      READSTORS();
      READMAP();
    });
    CLOSEFILE();
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the units are closed
  // before the directory goes.
  ScratchDir dir_;
};

TEST_F(SnapshotSections, BlocksComeBack) {
  // Each text is exactly 16 characters, and the last holds a backslash, a slash and an exclamation
  // mark, which must come back as plain data.
  const std::vector<std::string> texts = {std::string(16, ' '), "Breaker BRK1 ok ", "C:\\x y/z !1234 a"};
  const std::vector<std::string> names = {"", "C current in the line", "! not a comment", "/ nor the end: of it"};
  for (int i = 1; i <= 3; ++i) {
    STOL(i) = i != 2;
    STOI(i) = -1000 * i;
    STOF(i) = 1.0 / (3.0 * i);
    // The values reach three-digit exponents, the smallest being -6.0e-300, so the exponent field
    // is tested as well as the digits.
    STOR(i) = -2.0e-300 * i;
    STORL(i) = i == 2;
    // Gives -123456789, 0 and 123456789: both signs and a zero at nine digits.
    STORI(i) = 123456789 * (i - 2);
    STORF(i) = std::exp(static_cast<double>(i)) * 1e20;
    RTCL(i) = true;
    RTCI(i) = i;
    RTCF(i) = std::sqrt(static_cast<double>(i));
  }
  STOC(1) = text_slot(texts[0]);
  STOC(2) = text_slot(texts[1]);
  STORC(1) = text_slot(texts[2]);
  for (int j = 1; j <= 4; ++j) {
    PGB(j) = 0.1 * j - 0.25;
    PGBNAME(j) = names[static_cast<std::size_t>(j - 1)];
  }
  for (int j = 1; j <= 16; ++j) NODE(j) = j % 3;  // every entry a node of the two, or ground
  SUBS(1) = 1;
  SUBS(2) = 0;
  CX(1) = 0.5;
  CX(2) = -7.25;
  for (int j = 1; j <= 3; ++j) CXMAP(j) = 3 - j;
  NMPGB = 0;
  write_blocks();

  const std::string first = ScratchDir::read("blocks.txt");
  CLEARARRAYS();
  NPGBS = 4;
  // A value the file does not hold, so the 0 expected later can only come from the read.
  NMPGB = -1;
  read_blocks();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(static_cast<bool>(STOL(i)), i != 2);
    EXPECT_EQ(STOI(i), -1000 * i);
    // The tolerance is relative, about two units in the last place of a double, since a decimal
    // text of 16 digits need not give back the same bits.
    EXPECT_NEAR(STOF(i), 1.0 / (3.0 * i), 5e-16 / (3.0 * i));
    EXPECT_NEAR(STOR(i), -2.0e-300 * i, 1e-315 * i);
    EXPECT_EQ(static_cast<bool>(STORL(i)), i == 2);
    EXPECT_EQ(STORI(i), 123456789 * (i - 2));
    EXPECT_NEAR(STORF(i), std::exp(static_cast<double>(i)) * 1e20, std::exp(static_cast<double>(i)) * 1e20 * 5e-16);
    EXPECT_TRUE(RTCL(i));
    EXPECT_EQ(RTCI(i), i);
    EXPECT_NEAR(RTCF(i), std::sqrt(static_cast<double>(i)), 5e-16 * std::sqrt(static_cast<double>(i)));
  }
  EXPECT_EQ(slot_text(STOC(1)), texts[0]);
  EXPECT_EQ(slot_text(STOC(2)), texts[1]);
  EXPECT_EQ(slot_text(STORC(1)), texts[2]);
  // The per-step pointers stand after every slot; the others at the dimension.
  EXPECT_EQ(NSTORF, 4);
  // One slot dimensioned gives 1 + 1 = 2, and the empty RTCC gives 0 + 1 = 1, whereas NSTOF stays
  // at its dimension, 3.
  EXPECT_EQ(NSTORC, 2);
  EXPECT_EQ(NRTCC, 1);
  EXPECT_EQ(NSTOF, 3);
  for (int j = 1; j <= 4; ++j) {
    EXPECT_NEAR(PGB(j), 0.1 * j - 0.25, 5e-16 * std::fabs(0.1 * j - 0.25));
    EXPECT_EQ(PGBNAME(j), names[static_cast<std::size_t>(j - 1)]) << j;
  }
  EXPECT_EQ(PGBNAME(1), std::string(200, ' '));
  for (int j = 1; j <= 16; ++j) EXPECT_EQ(NODE(j), j % 3);
  EXPECT_EQ(SUBS(1), 1);
  EXPECT_EQ(SUBS(2), 0);
  EXPECT_EQ(CX(2), -7.25);
  EXPECT_EQ(CXMAP(1), 2);
  EXPECT_EQ(NMPGB, 0);
  EXPECT_EQ(NNODE, 16);
  EXPECT_EQ(NCX, 2);

  // The tolerances above let a last digit drift; comparing the two files byte for byte does not.
  write_blocks();
  EXPECT_EQ(ScratchDir::read("blocks.txt"), first) << "what was read writes the same file";
}

// Channels of earlier runs and a map block with nothing but them.
TEST_F(SnapshotSections, ChannelListsAndEmptyMaps) {
  for (int k : {dim::NNODES, dim::SUBSYSPAGE, dim::CX, dim::CXMAP}) ND(k) = 0;
  NMPGB = 3;
  MPGBS(1) = 4;
  MPGBS(2) = 2;
  MPGBS(3) = 1;
  write_blocks();
  const std::string file = ScratchDir::read("blocks.txt");
  // With the four map sizes at zero, six empty lines stand between the label and the channel list.
  // The list line holds the count, 3, and then channels 4, 2 and 1 in the order they were set.
  EXPECT_NE(file.find(" ! MAP \n\n\n\n\n\n\n ! MPGBS:            3\n    3    4    2    1\n"), std::string::npos)
      << file;
  NMPGB = 0;
  MPGBS(1) = 0;
  read_blocks();
  EXPECT_EQ(NMPGB, 3);
  EXPECT_EQ(MPGBS(1), 4);
  EXPECT_EQ(MPGBS(3), 1);
}

// A block cut short or holding a letter stops the read with the block's
// own text and routine; the last line read is shown.
TEST_F(SnapshotSections, BrokenBlocks) {
  write_blocks();
  const std::string good = ScratchDir::read("blocks.txt");
  struct Case {
    const char* what;
    std::string file;
    const char* text;
    const char* routine;
  };
  const std::size_t stof = good.find(" !STOF:");
  const std::size_t map = good.find(" ! MAP ");
  std::string letter = good;
  // Overwrites the first five characters of the line after the label with five others, so the line
  // keeps its length and only the number is spoilt.
  letter.replace(good.find('\n', stof) + 1, 5, "  x.5");
  std::string map_letter = good;
  map_letter.replace(good.find('\n', map) + 1, 5, "   a1");
  const Case cases[] = {
      {"cut in the storage block", good.substr(0, stof + 10), "Unexpected End_Of_File", "READSTORS"},
      {"letter in a real", letter, "Error while reading data from line:", "READSTORS"},
      {"cut in the node map", good.substr(0, good.find('\n', good.find('\n', map) + 1) + 1), "Unexpected End_Of_File",
       "READMAP"},
      {"cut after the map label", good.substr(0, map + 8), "End_Of_File while reading data file blocks.txt", "RDCMNT"},
      {"letter in the node map", map_letter, "Error while reading map info from line:", "READMAP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // the stop before released the arrays
    ScratchDir::write("blocks.txt", c.file);
    FILENAME = "blocks.txt";
    IUNIT = 49;
    OPENFILE1(openmode::READ);
    // Both reads run in one call, so a case meant for the map also shows that the storage block
    // before it was read without a stop.
    const std::string out = stop_output([] {
      READSTORS();
      READMAP();
    });
    // A search from the back limited to position 0 matches only at the start, so the message must
    // be the first thing printed.
    EXPECT_EQ(out.rfind(std::string(" ") + c.text, 0), 0u) << out;
    EXPECT_NE(out.find(stopped_by(c.routine)), std::string::npos) << out;
    IUNIT = 49;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
