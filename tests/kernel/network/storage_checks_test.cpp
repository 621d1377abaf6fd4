#include "kernel/network/storage_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/console_capture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Every pointer at the value the start of a step gives it.
void start_step() {
  NEXC = 0;
  NSTORF = NSTORI = NSTORL = NSTORC = NSTORB = 1;
  NSTOL = NSTOI = NSTOF = NSTOC = 0;
  NVAR = NNODE = NSUBS = NTXFR = 0;
}

void allocate_stores(int n) {
  for (int k : {dim::STOR, dim::STORL, dim::STORI, dim::STORF, dim::STORC, dim::RTCL, dim::RTCI, dim::RTCF, dim::RTCC})
    NDA(k) = n;
  STOR.allocate({n});
  STORF.allocate({n});
  STORI.allocate({n});
  STORL.allocate({n});
  STORC.allocate({n});
  RTCF.allocate({n});
  RTCI.allocate({n});
  RTCL.allocate({n});
  RTCC.allocate({n});
}

const std::string kRule = " " + std::string(51, '*') + "\n";

class StorageChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    RESET_POINTER_CHECKS();
    allocate_stores(50);
    start_step();
    NRTCF = NRTCI = NRTCL = NRTCC = 1;
    TIME = 0.0;
  }
};

// A model that keeps three reals at time zero and two on later steps: the
// second step stops, and the report shows both NSTORF values in their columns.
TEST_F(StorageChecks, PointerAdvancedByADifferentCountStopsTheSecondStep) {
  auto model = [](bool first) {
    const int f = TAKE_STORF(first ? 3 : 2);
    for (int k = 0; k < (first ? 3 : 2); ++k) STORF(f + k) = 1.0;
    const int s = TAKE_STOR(4);
    STOR(s + 3) = 2.0;
  };
  start_step();
  model(true);
  CHKNEXC();
  TIME = 0.25;
  start_step();
  model(false);
  const std::string out = stop_output(CHKNEXC);
  const std::string report = kRule +
                             " ERROR: Storage Pointers have become Corrupt!\n"
                             " This usually occurs when user-written subroutines\n"
                             " incorrectly increment NEXCx or NSTORx pointers\n"
                             " when using IF/ELSE/ENDIF logic.\n"
                             " It also occurs when using invalid snapshot files!\n"
                             "  \n"
                             " User Pointer values:\n"
                             " Values At:    TIME=0           0.250000     Sec.\n"
                             "  NEXC    =         4             4\n"
                             "  NSTORC  =         1             1\n"
                             "  NSTORF  =         4             3\n"
                             "  NSTORI  =         1             1\n"
                             "  NSTORL  =         1             1\n"
                             " MIRVO Pointer values:\n"
                             "  NSTOL   =         0             0\n"
                             "  NSTOI   =         0             0\n"
                             "  NSTOF   =         0             0\n"
                             "  NSTOC   =         0             0\n"
                             "  NVAR    =         0             0\n"
                             "  NNODE   =         0             0\n"
                             "  NSUBS   =         0             0\n"
                             "  NTXFR   =         0             0\n"
                             " Check user-written models to ensure these pointers\n"
                             " are incremented by the same amount each time step.\n"
                             "\n";
  ASSERT_EQ(out.substr(0, report.size()), report);
  EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by CHKNEXC", report.size()), std::string::npos);
}

// The reference is the first call of the process: the same totals pass in
// a later run, and a later run whose case pointer differs stops at once.
TEST_F(StorageChecks, FirstTotalsHoldForEveryLaterRun) {
  auto walk = [](int nodes) {
    start_step();
    (void)TAKE_STORI(6);
    NNODE += nodes;
    NTXFR += 2;
  };
  for (int step = 0; step < 3; ++step) {
    walk(7);
    CHKNEXC();
  }
  walk(9);
  const std::string out = stop_output(CHKNEXC);
  EXPECT_NE(out.find("\n  NNODE   =         7             9\n"), std::string::npos) << out;
}

// A run from a snapshot records the pointers the snapshot brought: a first
// step of the case that takes other amounts shows that the snapshot was
// written by another program or case, and says so in place of blaming the
// models; once a step has agreed, a later difference is the models' again.
TEST_F(StorageChecks, ASnapshotOfAnotherCaseIsToldAsSuch) {
  const std::string snapshot_tail =
      " The snapshot file other.snp was written by another program or case:\n"
      " this program's case takes other amounts of storage in a step.\n"
      " Start the case from its data, or from a snapshot this program wrote of it.\n\n";
  const std::string models_tail =
      " Check user-written models to ensure these pointers\n are incremented by the same amount each time step.\n\n";
  struct Case {
    int agreeing_steps;
    const std::string& tail;
  };
  for (const Case& c : {Case{0, snapshot_tail}, Case{2, models_tail}}) {
    RESET_POINTER_CHECKS();
    allocate_stores(50);
    POINTERS_OF_SNAPSHOT("other.snp");
    // The checks before the first step record; those of the steps after
    // agree.
    for (int k = 0; k <= c.agreeing_steps; ++k) {
      start_step();
      NRTCF = 1;
      (void)TAKE_STORF(4);
      (void)TAKE_RTCF(3);
      CHKNEXC();
      CHKNRTC();
    }
    start_step();
    (void)TAKE_STORF(2);
    const std::string nexc = stop_output(CHKNEXC);
    EXPECT_NE(nexc.find("\n  NSTORF  =         5             3\n"), std::string::npos) << nexc;
    EXPECT_NE(nexc.find("\n  NTXFR   =         0             0\n" + c.tail), std::string::npos) << nexc;
    // Each stop releases the stores, as it does in the program.
    allocate_stores(50);
    NRTCF = 1;
    (void)TAKE_RTCF(5);
    const std::string nrtc = stop_output(CHKNRTC);
    EXPECT_NE(nrtc.find("\n  NRTCF  =          4             6\n  NRTCC  =          1             1\n" + c.tail),
              std::string::npos)
        << nrtc;
  }
}

TEST_F(StorageChecks, RunTimeConstantReadBackShortStops) {
  // Set-up half: five constants; per-step half reads back only four.
  const int c = TAKE_RTCF(5);
  for (int k = 0; k < 5; ++k) RTCF(c + k) = 0.5 * k;
  (void)TAKE_RTCL(2);
  CHKNRTC();
  NRTCF = NRTCL = 1;
  (void)TAKE_RTCF(5);
  (void)TAKE_RTCL(2);
  CHKNRTC();  // the same totals pass
  NRTCF = NRTCL = 1;
  (void)TAKE_RTCF(4);
  (void)TAKE_RTCL(2);
  TIME = 1.0e-3;
  const std::string out = stop_output(CHKNRTC);
  const std::string report = kRule +
                             " ERROR: Storage Pointers have become Corrupt!\n"
                             " This usually occurs when user-written subroutines\n"
                             " incorrectly increment NRTCx pointers\n"
                             " when using IF/ELSE/ENDIF logic.\n"
                             " It also occurs when using invalid snapshot files!\n"
                             "  \n"
                             " User Pointer values:\n"
                             " Values At:    TIME=0           0.100000E-02 Sec.\n"
                             "  NRTCL  =          3             3\n"
                             "  NRTCI  =          1             1\n"
                             "  NRTCF  =          6             5\n"
                             "  NRTCC  =          1             1\n"
                             " Check user-written models to ensure these pointers\n"
                             " are incremented by the same amount each time step.\n"
                             "\n";
  ASSERT_EQ(out.substr(0, report.size()), report);
  EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by CHKNRTC", report.size()), std::string::npos);
}

// Every store: a model may fill it to the last slot; one slot more stops
// the run before the model gets it, with the store's report.
TEST_F(StorageChecks, OverflowOfEveryStoreIsCaughtBeforeTheWrite) {
  struct Store {
    const char* name;
    int (*take)(int);
    int* ptr;
    int start;
    std::function<void(int)> write;
  };
  const Store stores[] = {
      {"STOR", TAKE_STOR, &NEXC, 0, [](int i) { STOR(i) = 1.0; }},
      {"STORF", TAKE_STORF, &NSTORF, 1, [](int i) { STORF(i) = 1.0; }},
      {"STORI", TAKE_STORI, &NSTORI, 1, [](int i) { STORI(i) = 1; }},
      {"STORL", TAKE_STORL, &NSTORL, 1, [](int i) { STORL(i) = true; }},
      {"STORC", TAKE_STORC, &NSTORC, 1, [](int i) { STORC(i) = Complex(1.0, 2.0); }},
      {"RTCF", TAKE_RTCF, &NRTCF, 1, [](int i) { RTCF(i) = 1.0; }},
      {"RTCI", TAKE_RTCI, &NRTCI, 1, [](int i) { RTCI(i) = 1; }},
      {"RTCL", TAKE_RTCL, &NRTCL, 1, [](int i) { RTCL(i) = true; }},
      {"RTCC", TAKE_RTCC, &NRTCC, 1, [](int i) { RTCC(i) = Complex(1.0, 2.0); }},
  };
  for (const Store& s : stores) {
    SCOPED_TRACE(s.name);
    allocate_stores(5);
    *s.ptr = s.start;
    const int first = s.take(2);
    EXPECT_EQ(first, 1);
    const int next = s.take(3);
    EXPECT_EQ(next, 3);
    for (int i = first; i <= next + 2; ++i) s.write(i);
    EXPECT_EQ(s.take(0), 6);  // nothing taken: nothing to refuse
    const int full = *s.ptr;
    const std::string out = stop_output([&s] { s.write(s.take(1)); });
    EXPECT_EQ(*s.ptr, full) << "the pointer must not move past the store";
    const std::string report = std::string(" KAVEL: ") + s.name +
                               " array dimension exceeded\n"
                               " Required Dimension:           6\n"
                               " The storage is set by MIRVO by adding up\n"
                               " the storage requirements as specified by\n"
                               " the #STORAGE: syntax in each component.\n";
    ASSERT_EQ(out.substr(0, report.size()), report);
    EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by CHKSTOR", report.size()), std::string::npos);
  }
}

TEST_F(StorageChecks, PointerDrivenBelowItsStartIsRefused) {
  NSTORF = 1;
  stop_output([] { (void)TAKE_STORF(-1); });
  EXPECT_EQ(NSTORF, 1);
}

TEST_F(StorageChecks, FirstStepRecordsUseAndRefusesWhatDoesNotFit) {
  NSUBSYS = 2;
  NBUS.allocate({2});
  NBUS(1) = 7;
  NBUS(2) = 12;
  NXFMR = 0;
  NEXC = 50;    // STOR full to its last slot
  NSTORF = 51;  // STORF full as well
  NRTCF = 64;   // run-time constants are recorded, not checked here
  NSTORI = NSTORL = NSTORC = 1;
  CHKSTOR();
  EXPECT_EQ(ND(dim::NODES), 12);
  EXPECT_EQ(ND(dim::SUBSYS), 2);
  EXPECT_EQ(ND(dim::WINDINGS), 0);
  EXPECT_EQ(ND(dim::TRAFOS), 0);
  EXPECT_EQ(ND(dim::STOR), 50);
  EXPECT_EQ(ND(dim::STORF), 50);
  EXPECT_EQ(ND(dim::STORI), 0);
  EXPECT_EQ(ND(dim::RTCF), 63);

  NXFMR = 2;
  XFMR_NWDG.allocate({2});
  XFMR_NWDG(1) = 3;
  XFMR_NWDG(2) = 2;
  NEXC = 51;
  NSTORF = 52;
  const std::string out = stop_output(CHKSTOR);
  EXPECT_EQ(ND(dim::WINDINGS), 3);
  EXPECT_EQ(ND(dim::TRAFOS), 2);
  const std::string report =
      " KAVEL: STOR array dimension exceeded\n"
      " Required Dimension:          51\n"
      " KAVEL: STORF array dimension exceeded\n"
      " Required Dimension:          51\n"
      " The storage is set by MIRVO by adding up\n"
      " the storage requirements as specified by\n"
      " the #STORAGE: syntax in each component.\n";
  ASSERT_EQ(out.substr(0, report.size()), report);
  EXPECT_NE(out.find("by CHKSTOR", report.size()), std::string::npos);
  NSUBSYS = 0;
  NXFMR = 0;
}

TEST_F(StorageChecks, ComponentRecordIsWalkedByItsHeader) {
  NSTORB = 5;
  STORI(6) = 3;  // reals
  STORI(7) = 2;  // logicals
  STORI(8) = 1;  // texts
  int nTexts = 0, nReals = 0, firstInteger = 0, nLogicals = 0;
  STORREC_HEAD(nTexts, nReals, firstInteger, nLogicals);
  EXPECT_EQ(nReals, 3);
  EXPECT_EQ(nLogicals, 2);
  EXPECT_EQ(nTexts, 1);
  EXPECT_EQ(firstInteger, 9);
  EXPECT_EQ(NSTORI, 9);

  EXPECT_EQ(STORREC_SKIP(nTexts, nReals, 4, nLogicals), 13);
  EXPECT_EQ(NSTORC, 2);
  EXPECT_EQ(NSTORF, 4);
  EXPECT_EQ(NSTORL, 3);
  EXPECT_EQ(NSTORI, 13);
  EXPECT_EQ(NSTORB, 13);

  // A header that would lie past the store is not read.
  NSTORB = 48;
  int a = 0, b = 0, c = 0, d = 0;
  const std::string out = stop_output([&] { STORREC_HEAD(a, b, c, d); });
  EXPECT_EQ(out.rfind(" KAVEL: STORI array dimension exceeded\n Required Dimension:          51\n", 0), 0u) << out;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
