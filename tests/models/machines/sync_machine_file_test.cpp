// The synchronous machine's data-file form: its data records and their
// defaults, and the whole machine against the argument form on the same
// data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/network/harmonic_registry.h"
#include "models/machines/sync_machine_data.h"
#include "models/machines/sync_machine_startup.h"
#include "models/machines/sync_machine_step.h"
#include "tests/models/machines/machine_bench.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/models/machines/machine_messages.h"
#include "tests/support/console_capture.h"
#include "tests/support/model_bench.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

void open_data(const std::string& text) { open_machine_data("sm.dat", text); }
void close_data() { close_machine_data(); }

// The block that SM_READ_DATA fills from the records, read at STOR 1.
class ReadData : public ::testing::Test {
 protected:
  ScratchDir dir_;  // where the data file is written
  void SetUp() override {
    net_setup({.storage = 400});
    SETCOMPID(1, kMachineId);
    sm::block_base = 0;
  }
  void TearDown() override {
    close_data();
    net_release();
  }
  // Console output of reading the records.
  static std::string read(const MachineRecords& rec) {
    open_data(rec.text());
    const std::string out = run_output([] { SM_READ_DATA(); });
    close_data();
    return out;
  }
  static double b(int k) { return STOR(k); }
};

// Records changed from the base set, and what the block then holds.
struct DefaultCase {
  const char* what;
  std::vector<std::pair<int, const char*>> records;  // record 1 .. 9, its text
  std::vector<std::pair<int, double>> slots;
};

// A line that opens with "/" is a comment line: a record of defaults only
// opens with a null value.
TEST_F(ReadData, ItemsLeftByASlashKeepTheirDefaults) {
  const char* given = "0.5 0.1 -0.2 1.1 1.0";
  const DefaultCase cases[] = {
      {"no items: standard data, one q damper, given state",
       {{1, ", /"}, {8, given}},
       {{11, 1.0e4}, {12, 0.0}, {13, 0.0}, {161, 0.5}}},
      {"one item", {{1, "1 /"}, {8, given}}, {{11, 1.0}, {12, 0.0}, {13, 0.0}}},
      {"two items", {{1, "1 2 /"}, {6, "1.8 0.29 0.063 0.5 0.9 /"}, {8, given}}, {{11, 1.0}, {12, 1.0}, {13, 0.0}}},
      {"neutral", {{2, "35.283 10.392 376.992 /"}}, {{19, 1.0e4}, {20, 0.0}}},
      {"shunt default", {{4, "0.00287 0.13 /"}}, {{26, 0.00287}, {27, 0.13}, {28, 300.0}}},
      {"shunt floor", {{4, "0.00287 0.13 10.0"}}, {{28, 66.7}}},
      {"curve ends at point 3", {{7, "0 0 1 0.8 -1 0 5 5 /"}}, {{91, 2.0}}},
      {"curve ends at point 4", {{7, "0 0 1 0.8 1.5 1.0 -0.0011 0 /"}}, {{91, 3.0}}},
      {"curve cut short", {{7, "0 0 1 0.8 1.5 1.0 /"}}, {{91, 3.0}, {77, -1.0}}},
      {"curve of ten points", {{7, "0 0 1 0.8 2 1.2 3 1.3 4 1.4 5 1.5 6 1.6 7 1.7 8 1.8 9 1.9"}}, {{91, 10.0}}},
      {"load flow without P and Q",
       {{8, "1.02 0.3 /"}},
       {{166, 1.02}, {167, 0.3}, {168, 0.0}, {169, 0.0}, {162, 0.0}, {163, 0.0}, {165, 376.992}}},
      {"given state without speed",
       {{1, "1 1 0"}, {8, "0.5 0.1 -0.2 1.1 /"}},
       {{161, 0.5}, {164, 1.1}, {165, 376.992}, {166, 1.0e6}, {169, 1.0e6}}},
      {"release and power control defaults", {{9, ", /"}}, {{172, 0.0}, {170, 10.0}, {171, 0.1}}},
      {"release and power control floors", {{9, "-1 5 0.01"}}, {{172, 0.0}, {170, 5.0}, {171, 0.05}}},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    MachineRecords rec;
    for (const auto& [k, text] : c.records) rec.r[k - 1] = text;
    EXPECT_EQ(read(rec), "");
    for (const auto& [k, v] : c.slots) EXPECT_EQ(b(k), v) << "B(" << k << ")";
  }
}

// The form, the dampers and the initial state as the first record gives
// them; the block holds the standard data or the circuit as read, the other
// kind's slots 1e6.
TEST_F(ReadData, CircuitDataAndTwoDampersAreStoredAsRead) {
  MachineRecords rec;
  rec.r[0] = "0 2 1";
  rec.r[4] = "1.76 0.0012 0.11 0.013 0.05 0.0 7.0";
  rec.r[5] = "1.67 0.02 0.2 0.03 0.3 0.01";
  EXPECT_EQ(read(rec), "");
  const double d[6] = {1.76, 0.0012, 0.11, 0.013, 0.05, 0.0};
  const double q[6] = {1.67, 0.02, 0.2, 0.03, 0.3, 0.01};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(b(31 + k), d[k]);
    EXPECT_EQ(b(41 + k), q[k]);
    EXPECT_EQ(b(61 + k), 1.0e6);
  }
  EXPECT_EQ(b(37), 7.0);
  EXPECT_EQ(b(11), 0.0);
  EXPECT_EQ(b(12), 1.0);
  EXPECT_EQ(b(13), 1.0);
  for (int k = 51; k <= 57; ++k) EXPECT_EQ(b(k), 1.0e6);
}

// A record runs on into the next line when it has no slash, and comment
// lines may stand between records.
TEST_F(ReadData, ARecordGoesOnIntoTheNextLine) {
  MachineRecords rec;
  rec.r[6] = "0 0 1 0.8\n1.5 1.0 2.0 1.1\n-1 0 0 0 0 0 0 0 0 0 0 0";
  rec.r[1] = "35.283 10.392\n376.992 1e5 0.0";
  EXPECT_EQ(read(rec), "");
  EXPECT_EQ(b(91), 4.0);
  EXPECT_EQ(b(18), 376.992);
  EXPECT_EQ(b(79), -1.0);
  EXPECT_EQ(b(170), 100.0) << "the records after it are in place";
}

TEST_F(ReadData, LowInertiaOnlyWarns) {
  MachineRecords rec;
  rec.r[2] = "0.0 0.0";
  EXPECT_EQ(read(rec), ffmt::free_record("WARNING: Sync. Machine Inertia set too low") + "\n");
  EXPECT_EQ(b(21), 0.0);
}

// So does a value that is no finite number: it would be carried into the
// machine's constants and its whole run.
TEST_F(ReadData, ATextWhereANumberStandsStops) {
  for (const char* armature : {"0.00287 x 300", "0.00287 nan 300", "inf 0.1 300", "0.00287 0.1 -1e400"}) {
    SCOPED_TRACE(armature);
    MachineRecords rec;
    rec.r[3] = armature;
    open_data(rec.text());
    const std::string out = stop_output([] { SM_READ_DATA(); });
    EXPECT_NE(out.find("Error while reading data"), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("SYNC_MACHINE")), std::string::npos) << out;
    close_data();
  }
}

// The file form's block against the argument form's on the same data: the
// set-up's conversion, curve and load-flow state are the same routine's.
TEST_F(ReadData, TheBlockIsTheArgumentFormsOnTheSameData) {
  for (const bool loadFlow : {true, false}) {
    SCOPED_TRACE(loadFlow);
    MachineRecords rec;
    MachineSetup m;
    rec.r[0] = loadFlow ? "1 2 1" : "1 2 0";
    rec.r[5] = "1.8 0.29 0.063 0.5 0.9 1e6";
    m.nq = 2;
    m.data[10] = 0.5;
    m.data[11] = 0.9;
    if (!loadFlow) {
      rec.r[7] = "0.5 0.1 -0.2 1.1 1.0";
      m.initMode = 2;
      m.state = {0.5, 0.1, -0.2, 1.1, 1.0};
    }
    EXPECT_EQ(read(rec), "");
    std::vector<double> file(STOR.data(), STOR.data() + 375);
    std::fill(STOR.data(), STOR.data() + 375, 0.0);
    NRTCF = NRTCI = 1;
    m.run();
    SM_STORE_DATA(1, 1);
    for (int k = 1; k <= 172; ++k) EXPECT_EQ(file[k - 1], STOR(k)) << "B(" << k << ")";
  }
}

}  // namespace

namespace {

// Three machines on the same data, each feeding the same ideal bus through
// a line: the argument form with its phase branches (nodes 1-3), the file
// form (nodes 4-6) and the file form with the field in its own units
// (nodes 7-9). Started as sources from a load flow, released, given a free
// rotor, then shorted at their terminals, phase A to ground first and the
// other two a cycle later, so that the forms meet a zero sequence too: the
// solutions must be the same.
TEST(SyncMachineFile, RunsAsTheArgumentFormFromALoadFlowThroughAShortCircuit) {
  ScratchDir dir;
  const double v = 1.0, angle = 0.05, pw = 0.5, qw = 0.1;
  MachineRecords rec;
  rec.r[7] = "1.0 0.05 0.5 0.1";
  open_data(rec.text() + rec.text());

  net_setup({.nodes = 12, .branches = 24, .storage = 1200});
  INTERP(1) = false;
  MachineBench& mb = machine_bench_reset();
  machine_branches(1, 1, 2, 3);
  mb.setup.initMode = 1;
  mb.setup.state = {v, angle, pw, qw, 0.0};
  int line[3][3], fault[3][3];
  const double tr = 0.15, tfree = 0.2, tf = 0.3;
  for (int p = 0; p < 3; ++p) {
    const int src = net_add_ideal_source(1, 0, 10 + p, 0.0);
    standin_network().sources.push_back(
        {.branch = src, .kv = [p](double t) { return kSqrt2 * kVb * std::sin(kWb * t - p * kTwoPi / 3.0); }});
  }
  for (int m = 0; m < 3; ++m)
    for (int p = 0; p < 3; ++p) {
      line[m][p] = net_add_rlc(1, 3 * m + p + 1, 10 + p, 0.005 * kZb, 0.1 * kZb / kWb, 0.0);
      fault[m][p] = net_add_switch(1, 3 * m + p + 1, 0, 1.0e7, 1.0e-9, false);
      const double at = p == 0 ? tf : tf + 1.0 / 60.0;
      standin_network().switches.push_back({.branch = fault[m][p], .ron = 1.0e-7, .roff = 1.0e9, .toggles = {at}});
    }
  mb.setup.out = {kMonitoredSlots[0], kMonitoredSlots[1], kMonitoredSlots[2],
                  kMonitoredSlots[3], kMonitoredSlots[4], kMonitoredSlots[5]};
  mb.inputs = [=](MachineInputs& in) {
    in.release = (!TIMEZERO && TIME >= tr) ? 1 : 0;
    in.freeRotor = TIME >= tfree ? 1 : 0;
    in.tm = 0.4;
    in.efd = 1.2;
  };
  static std::vector<FileOutputs> fa, fb;
  static std::vector<double> b264, b265;
  fa.clear();
  fb.clear();
  b264.clear();
  b265.clear();
  const int n = steps_to(0.45);
  fa.reserve(n + 1);
  fb.reserve(n + 1);
  mb.after = [=] {
    MachineInputs in;
    machine_bench().inputs(in);
    double p = pw, q = qw, vv = v, a = angle, scale = kVb, kv = 0.0, phase = 0.0;
    SM_SOURCE_INIT(p, q, vv, a, scale, kv, phase);
    fa.push_back(file_machine_step(3, in, in.efd, kv, phase, 0));
    // The third machine's block follows the second's.
    const double scale264 = TIMEZERO ? 0.0 : STOR(2 * 375 + 264);
    SM_SOURCE_INIT(p, q, vv, a, scale, kv, phase);
    fb.push_back(file_machine_step(6, in, in.efd * scale264, kv, phase, 1));
    b264.push_back(STOR(2 * 375 + 264));
    b265.push_back(STOR(2 * 375 + 265));
  };
  install_machine_case(n);
  drive_run(n);
  close_data();
  ASSERT_EQ(static_cast<int>(fa.size()), n + 1);

  const StandinRecord& r = standin_record();
  double vmax = 0.0, imax = 0.0, dv = 0.0, di = 0.0;
  for (int k = 0; k <= n; ++k)
    for (int p = 0; p < 3; ++p) {
      vmax = std::max(vmax, std::fabs(r.v(k, p + 1)));
      imax = std::max(imax, std::fabs(r.i(k, line[0][p])) + std::fabs(r.i(k, fault[0][p])));
      for (int m = 1; m < 3; ++m) {
        dv = std::max(dv, std::fabs(r.v(k, 3 * m + p + 1) - r.v(k, p + 1)));
        di = std::max(di, std::fabs(r.i(k, line[m][p]) - r.i(k, line[0][p])));
        di = std::max(di, std::fabs(r.i(k, fault[m][p]) - r.i(k, fault[0][p])));
      }
    }
  std::ostringstream diff;
  diff << std::scientific << dv << " kV of " << vmax << ", " << di << " kA of " << imax;
  RecordProperty("largest_differences", diff.str());
  EXPECT_LT(dv, 1.0e-9 * vmax);
  EXPECT_LT(di, 1.0e-9 * imax);
  EXPECT_GT(imax, 200.0) << "the short circuit";

  double unbalanced = 0.0;
  for (int k = 0; k <= n; ++k) unbalanced = std::max(unbalanced, std::fabs(r.i(k, fault[0][0]) - r.i(k, fault[0][1])));
  EXPECT_GT(unbalanced, 0.3 * imax) << "the fault is unbalanced";

  for (int k = 0; k <= n; ++k) {
    SCOPED_TRACE(testing::Message() << "step " << k);
    const MachineOutputs& o = mb.out[k];
    for (const FileOutputs* f : {&fa[k], &fb[k]}) {
      const bool own = f == &fb[k];
      const double ifd = own ? o.ifd / b265[k] : o.ifd;
      const double pairs[][3] = {{f->ifd, ifd, 1.0},        {f->vn, o.vn, 10.0},
                                 {f->in, o.in, 100.0},      {f->loadAngle, o.loadAngle, 1.0},
                                 {f->theta, o.theta, 10.0}, {f->speed, o.speed, 400.0},
                                 {f->te, o.te, 10.0},       {f->p, o.p, 1000.0},
                                 {f->q, o.q, 1000.0},       {f->tHold, o.tHold, 10.0},
                                 {f->teLag, o.teLag, 10.0}};
      for (const auto& c : pairs) ASSERT_NEAR(c[0], c[1], 1.0e-9 * c[2]) << (own ? "field units" : "");
      ASSERT_EQ(f->machineMode, o.machineMode);
      ASSERT_EQ(f->freeMode, o.freeMode);
      for (int j = 0; j < 6; ++j) ASSERT_NEAR(f->mon[j], o.mon[j], 1.0e-9 * std::max(1.0, std::fabs(o.mon[j])));
      ASSERT_EQ(f->dNexc, 375);
      ASSERT_EQ(f->dNrtcf, 0);
      ASSERT_EQ(f->dNrtci, 0);
    }
  }
  EXPECT_EQ(mb.out[steps_to(tr) - 1].machineMode, 0);
  EXPECT_EQ(mb.out[n].machineMode, 1);
  EXPECT_EQ(mb.out[n].freeMode, 1);

  // Each file form registers its terminal nodes as the argument form does
  // its phase branches' nodes, without the branches.
  ASSERT_EQ(NHARM, 9 + 6 + 6);
  for (int m = 1; m < 3; ++m)
    for (int p = 0; p < 3; ++p)
      for (int j = 0; j < 2; ++j) {
        const int e = 9 + 6 * (m - 1) + 2 * p + j + 1;
        EXPECT_EQ(HARM_KIND(e), HARM_KIND(j + 1));
        EXPECT_EQ(HARM_BR(e), 3 * m + p + 1);
        EXPECT_EQ(HARM_SS(e), 1);
        EXPECT_EQ(HARM_I2(e), 0);
        EXPECT_EQ(HARM_R1(e), HARM_R1(j + 1));
      }
}

}  // namespace

namespace {

// One call with the compiled case's inputs, the rotor free from tfree on.
void file_call(int ss, int na, int slot, double tr, double tfree) {
  MachineInputs in;
  in.release = (!TIMEZERO && TIME >= tr) ? 1 : 0;
  in.freeRotor = TIME >= tfree ? 1 : 0;
  FileOutputs o;
  SYNC_MACHINE_FILE(ss, na, 2, 3, in.pref, kVb, 0.0, in.pctl, in.release, in.k, in.zeroStart, in.freeRotor, in.wImposed,
                    in.tm, in.addOffset, in.regulate, in.tReg, in.kReg, in.wRef, in.efd, in.useA, in.a, o.ifd, o.vn,
                    o.in, o.loadAngle, o.theta, o.speed, o.te, o.p, o.q, o.tHold, o.teLag, o.machineMode, o.freeMode, 1,
                    o.mon[0], 1, o.mon[1], 1, o.mon[2], 1, o.mon[3], 1, o.mon[4], slot, o.mon[5], 0);
}

// Checked at the time-zero step, before the data are read: every phase on
// a node of a subsystem in use, every monitored slot in the block.
TEST(SyncMachineFile, TerminalsAndMonitoredSlotsOutOfRangeStop) {
  const char* node = "Machine terminal node or branch number out of range";
  const char* slot = "Monitored output slot must be from 1 to 375";
  struct Case {
    int ss, na, slot;
    const char* text;
  } const cases[] = {
      {1, 0, 1, node}, {1, 4, 1, node}, {1, -1, 1, node}, {0, 1, 1, node},
      {2, 1, 1, node}, {3, 1, 1, node}, {1, 1, 0, slot},  {1, 1, 376, slot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ss " << c.ss << " node " << c.na << " slot " << c.slot);
    ModelBench b({.nodes = 3, .branches = 3, .subsys = 2, .storage = 400});
    ASSERT_EQ(NBUS(2), 0) << "subsystem 2 is not in use";
    b.dynamics = [&] {
      SETCOMPID(1, kMachineId);
      file_call(c.ss, c.na, c.slot, 0.0, 1.0);
    };
    b.solve = false;
    b.run(0);
    EXPECT_TRUE(stopped_with_message(b, "SYNC_MACHINE", c.text, 1, kMachineId));
  }
}

// A machine without inertia only warns at its set-up, runs as a source,
// is released and runs at its imposed speed, and stops once its rotor is
// free. Every call takes its block of 375 and no run-time constants.
TEST(SyncMachineFile, AFreeRotorWithoutInertiaStops) {
  ScratchDir dir;
  MachineRecords rec;
  rec.r[2] = "0.0 0.0";
  rec.r[8] = "0 10 0.1";
  open_data(rec.text());
  ModelBench b({.nodes = 3, .branches = 3, .storage = 400});
  for (int p = 1; p <= 3; ++p) net_add_rlc(1, p, 0, kZb, 0.0, 0.0);
  int released = 0;
  b.dynamics = [&] {
    SETCOMPID(1, kMachineId);
    // Half-way between steps 1000 and 1001, 1600 and 1601.
    file_call(1, 1, 294, 1000.5 * DELT, 1600.5 * DELT);
    released += sm::B(294) == 1.0 ? 1 : 0;
  };
  b.dynamics_advance = {.stor = 375};
  b.run(2000);
  close_data();
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "SYNC_MACHINE");
  EXPECT_EQ(b.stop_step(), 1601);
  EXPECT_EQ(released, 600);
  const auto& lines = b.console();
  const auto at = [&](const char* text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  ASSERT_NE(at("WARNING: Sync. Machine Inertia set too low"), lines.end());
  ASSERT_NE(at("ERROR: Unrealistic inertia in Sync. Machine"), lines.end());
  EXPECT_LT(at("WARNING: Sync. Machine Inertia set too low"), at("ERROR: Unrealistic inertia in Sync. Machine"));
  EXPECT_TRUE(b.nonstd().empty());
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
