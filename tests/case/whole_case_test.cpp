// The compiled case end to end: the program on its shipped data set, run
// once as the README runs it (answers on standard input), its channel and
// COMTRADE files checked against the physics of the data: the 230 kV
// buses, the A-G fault at point 1 against a symmetrical-component
// estimate, the breakers' trips at current zeros, and the recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/case_channels.h"
#include "tests/support/case_data_set.h"
#include "tests/support/doc_figures.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/reference_table.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

constexpr double kPhasePeak = 187.794;  // 230 kV line to line: 230 sqrt(2/3)
constexpr double kStep = 50.0e-6;       // s
// The machine's rating, the base of its power channels: three times its
// rated RMS phase voltage (kV) and current (kA).
constexpr double kMachineMva = 3.0 * 35.283 * 10.392;

// The run, shared by the tests of this file.
struct CaseRun {
  ScratchDir dir;
  std::optional<int> status;
  std::string out;
  Channels ch;
};
std::unique_ptr<CaseRun> g_run;

class WholeCase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_run = std::make_unique<CaseRun>();
    copy_case_data_set({}, false);
    ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
    ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
    if (run.Started()) g_run->status = run.Wait(std::chrono::seconds(900));
    g_run->out = run.Stdout() + run.Stderr();
    if (g_run->status == 0) g_run->ch = read_channels();
  }
  static void TearDownTestSuite() { g_run.reset(); }
  void SetUp() override {
    ASSERT_TRUE(g_run->status.has_value()) << g_run->out;
    ASSERT_EQ(*g_run->status, 0) << g_run->out;
  }
  static const Channels& ch() { return g_run->ch; }
};

TEST_F(WholeCase, LeavesItsFilesAndNoneOfItsScratchFiles) {
  EXPECT_EQ(ch().names.size(), 70u);
  EXPECT_EQ(ch().t.size(), 10001u);
  // Each number of a row as the README gives it: a blank, then a field of
  // the width it gives, with the digits it gives from the first that is
  // not 0.
  const auto field = doc_figures("README.md", "each number a blank and a field of {} characters with {} significant");
  ASSERT_EQ(field.size(), 2u);
  const std::size_t width = 1 + static_cast<std::size_t>(field[0].value);
  std::ifstream out1("out_01.out");
  std::string row;
  std::getline(out1, row);
  EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), "Five-subsystem case");
  int rows = 0;
  while (std::getline(out1, row)) {
    ++rows;
    ASSERT_EQ(row.size(), 11 * width) << row;
    for (std::size_t c = 0; c < 11; ++c) {
      const std::string number = row.substr(c * width, width);
      ASSERT_EQ(number[0], ' ') << number;
      const std::size_t digits = significant_digits(number);
      if (digits > 0) {
        ASSERT_EQ(static_cast<double>(digits), field[1].value) << number;
      }
    }
  }
  EXPECT_EQ(rows, 10001);
  for (int f = 1; f <= 7; ++f) EXPECT_TRUE(fs::exists("out_0" + std::to_string(f) + ".out")) << f;
  for (int s = 1; s <= 5; ++s)
    for (const char* ext : {".hdr", ".cfg", ".dat"})
      EXPECT_TRUE(fs::exists("stn" + std::to_string(s) + ext)) << s << ext;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string x = e.path().extension().string();
    EXPECT_TRUE(x != ".nam" && x != ".tmp") << e.path();
  }
  EXPECT_EQ(g_run->out.find("Storage Pointers"), std::string::npos) << g_run->out;
  EXPECT_EQ(g_run->out.find("WARNING"), std::string::npos) << g_run->out;
}

// With PRINT_DIMENSIONS the first step reports what the case used of each
// store: exactly what its models and its own blocks take.
TEST_F(WholeCase, ReportsTheStorageItsComponentsUse) {
  const std::pair<const char*, int> used[] = {{"STOR", 1259}, {"STORF", 99}, {"STORI", 91}, {"RTCF", 362},
                                              {"RTCI", 19},   {"RTCL", 2},   {"TRAFOS", 3}, {"WINDINGS", 2}};
  for (const auto& [name, n] : used) {
    std::string key = std::string("\n ") + name;
    key.resize(24, ' ');
    key += "=";
    const std::size_t at = g_run->out.find(key);
    ASSERT_NE(at, std::string::npos) << name << "\n" << g_run->out;
    EXPECT_EQ(numbers(g_run->out.substr(at + key.size(), 10)).at(0), n) << name;
  }
}

// Before the fault the sources have long reached their magnitude: every
// phase of the 230 kV buses peaks at 230 sqrt(2/3) kV, every line-to-line
// reading is 230 kV, within 2 %.
TEST_F(WholeCase, BusVoltagesBeforeTheFault) {
  for (int k = 0; k < 15; ++k) {
    const std::string& n = ch().names[static_cast<std::size_t>(k)];
    EXPECT_NEAR(ch().max(n, 0.45, 0.6), kPhasePeak, 0.02 * kPhasePeak) << n;
    EXPECT_NEAR(ch().min(n, 0.45, 0.6), -kPhasePeak, 0.02 * kPhasePeak) << n;
  }
  for (int k : {48, 56, 61, 68, 69}) {
    const std::string& n = ch().names[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(ch().max(n, 0.45, 0.6), 230.0, 4.6) << n;
    EXPECT_NEAR(ch().min(n, 0.45, 0.6), 230.0, 4.6) << n;
  }
}

// The A-G fault at point 1 (location 1, type 1) from 0.6 s: phase A of the
// point collapses from the next step on, phases B and C and the other
// points keep most of their voltage.
TEST_F(WholeCase, FaultAppliesAtItsLocationAndPhaseFromItsStart) {
  EXPECT_GT(ch().max("V1A", 0.58, 0.6), 0.95 * kPhasePeak);
  EXPECT_LT(ch().max("V1A", 0.6 + 2 * kStep, 0.65), 0.05 * kPhasePeak);
  EXPECT_GT(ch().min("V1A", 0.6 + 2 * kStep, 0.65), -0.05 * kPhasePeak);
  for (const char* n : {"V1B", "V1C", "V3B", "V3C", "V5A", "V5B", "V5C"})
    EXPECT_GT(ch().max(n, 0.6, 0.65), 0.5 * kPhasePeak) << n;
}

// Breaker 1's phase-A current during the fault against a symmetrical-
// component estimate. Assumptions: the fault's 0.01 ohm and breaker 1's
// 0.1 ohm are negligible (point 1 is bus A); the sources are their
// sequence impedances behind the pre-fault voltage at the fault (taken
// from the run); each line is its series impedance only (no shunt
// capacitance), from its modes' surge impedance Zc and travel time T
// (L = Zc T, mode 1 the zero sequence, the others the positive), with its
// resistance; the open-ended line to the isolated machine side, the load
// current and the DC offset are left out. Bus A reaches bus B through two
// 100 km paths in parallel (lines 1 and 2 from point 1, lines 3 and 4 from
// point 3), then the 80 km line 6 and source 2; breaker 1 carries all the
// fault current but the half of the remote share that arrives through line 1.
TEST_F(WholeCase, FaultCurrentAgreesWithASymmetricalComponentEstimate) {
  using C = std::complex<double>;
  const double w = 2.0 * M_PI * 60.0;
  auto line = [w](double km, double zc, double t_ms_100km, double r) {
    return km * C(r, w * zc * t_ms_100km * 1.0e-3 / 100.0);
  };
  const C zs1[2] = {{6.1, 16.7}, {2.7, 8.37}};    // source 1: positive, zero
  const C zs2[2] = {{0.69, 4.12}, {0.34, 4.77}};  // source 2
  const double zc[2] = {380.0, 650.0}, tt[2] = {0.336, 0.40}, r[2] = {0.05, 0.25};
  C z[2], share[2];
  for (int s = 0; s < 2; ++s) {
    const C path = line(100.0, zc[s], tt[s], r[s]);
    const C remote = path / 2.0 + line(80.0, zc[s], tt[s], r[s]) + zs2[s];
    z[s] = zs1[s] * remote / (zs1[s] + remote);
    const C local = remote / (zs1[s] + remote);
    share[s] = local + 0.5 * (1.0 - local);
  }
  const double vpre = ch().max("V1A", 0.55, 0.6);
  const C i_seq = vpre / (2.0 * z[0] + z[1]);
  const double estimate = std::abs(i_seq * (2.0 * share[0] + share[1]));
  // The last whole cycle before the trip, where the offset has decayed.
  const double a = 0.65 - 1.0 / 60.0, b = 0.65;
  const double simulated = (ch().max("I1A", a, b) - ch().min("I1A", a, b)) / 2.0;
  constexpr double kWithin = 0.05;
  EXPECT_NEAR(simulated, estimate, kWithin * estimate) << "estimate " << estimate;
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| the case | the shipped A-G fault at point 1 | {} us | breaker 1's phase-A current over "
                  "the last cycle before the trip within {} % |");
  EXPECT_TRUE(holds(doc, 0, {kStep * 1e6, kWithin * 100.0}));
}

// Before the fault the case is as the build before the stable magnetising
// saturation left it (tests/reference/case_before_fault.py): every channel
// every 2 ms within 1e-3 of its peak. The meters' zero-sequence currents,
// a few tenths of an ampere left over from three phase currents of some
// hundred amperes, are held to 1e-3 of those: their third harmonic, which
// the bank's magnetising currents drive, moved by 0.5 % of their own peak
// when these currents stopped lagging a step (the 50 us step itself misses
// them by 4 %, against a run at 5 us). The machine's power meters, in pu of
// its rating, are held to 2e-3 pu: off the network, the machine delivers
// only what its damping branches draw, which grows with the step (-0.0092
// pu of reactive power at 50 us, -0.0019 at 10 us); it moved by 0.0010 pu
// when the machine took its windings to the voltages its steps ended with.
TEST_F(WholeCase, BeforeTheFaultTheCaseIsAsTheEarlierBuildLeftIt) {
  const std::vector<std::vector<double>> rows = reference_rows("case/shipped_before_fault.txt");
  ASSERT_EQ(rows.size(), 300u);
  const std::vector<std::string>& names = ch().names;
  std::vector<double> peak(names.size(), 0.0);
  for (const std::vector<double>& r : rows) {
    ASSERT_EQ(r.size(), names.size() + 1);
    for (std::size_t k = 0; k < names.size(); ++k) peak[k] = std::max(peak[k], std::fabs(r[k + 1]));
  }
  auto scale = [&](std::size_t k) {
    const std::string& n = names[k];
    if (n == "S2W" || n == "S2Q") return 2.0;
    if (n.size() == 3 && n[0] == 'I' && n[2] == '0') {
      double p = 0.0;
      for (const char* ph : {"A", "B", "C"}) {
        const auto at = std::find(names.begin(), names.end(), n.substr(0, 2) + ph);
        p = std::max(p, peak[static_cast<std::size_t>(at - names.begin())]);
      }
      return p;
    }
    return peak[k];
  };
  std::size_t s = 0;
  for (const std::vector<double>& r : rows) {
    while (s < ch().t.size() && ch().t[s] < r[0] - 1e-9) ++s;
    ASSERT_LT(s, ch().t.size());
    ASSERT_NEAR(ch().t[s], r[0], 1e-9);
    for (std::size_t k = 0; k < names.size(); ++k)
      EXPECT_NEAR(ch().v.at(names[k])[s], r[k + 1], 1e-3 * scale(k)) << names[k] << " at " << r[0];
  }
}

// The A-G fault at point 1 draws the current the earlier build gave it,
// within 0.5 %: its peak up to the trip and its swing over the last cycle
// before it.
TEST_F(WholeCase, TheFaultCurrentIsTheEarlierBuilds) {
  const std::vector<std::vector<double>> rows = reference_rows("case/shipped_fault_current.txt");
  ASSERT_EQ(rows.size(), 1u);
  const double peak = std::max(ch().max("I1A", 0.6, 0.65), -ch().min("I1A", 0.6, 0.65));
  const double a = 0.65 - 1.0 / 60.0, b = 0.65;
  EXPECT_NEAR(peak, rows[0][0], 0.005 * rows[0][0]);
  EXPECT_NEAR((ch().max("I1A", a, b) - ch().min("I1A", a, b)) / 2.0, rows[0][1], 0.005 * rows[0][1]);
}

// The models that take branches into their own hands (the sources, the
// machine, the saturation) give the same run whatever the page gives those
// branches: as ordinary R or R-L branches in place of model-driven ones,
// every channel stays within 1e-9 of its peak.
// A line of the main page whose travel time no time step can hold in the
// wave buffers: the program stops before it allocates, naming the page,
// the line as written, the mode and its travel time (the allocation could
// only name the dimension and the map file).
TEST(CaseData, ALineTravelTimeBeyondEveryBufferIsNamedWithItsPage) {
  const ScratchDir dir;
  copy_case_data_set({}, false);
  std::string main = ScratchDir::read("Main.dta");
  const std::string line = "\n 34 16 0.2 650 0.25 0.25 /\n";
  const std::size_t at = main.find(line);
  ASSERT_NE(at, std::string::npos);
  main.replace(at, line.size(), "\n 34 16 1E300 650 0.25 0.25 /\n");
  ScratchDir::write("Main.dta", main);
  ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Wait(std::chrono::seconds(120)), 2);
  const std::string out = run.Stdout() + run.Stderr();
  EXPECT_NE(out.find(" ERROR: DSLINTDIM: The travel time of mode 1 of line # 1, 1e+300 ms, is 2e+301 time steps of "
                     "TIME_STEP = 5e-05 s:\n the lines' travelling wave buffers (TRAVWAVES) would need more than the "
                     "268435455 values one array may hold\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Following is the last read data line:\n  34 16 1E300 650 0.25 0.25 /"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" Data file name: Main.dta "), std::string::npos) << out;
  EXPECT_EQ(out.find("Storage too large"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by DSLINTDIM"), std::string::npos) << out;
}

TEST_F(WholeCase, ModelBranchesGivenAsOrdinaryBranchesGiveTheSameRun) {
  const fs::path dir = fs::current_path() / "ordinary";
  fs::create_directory(dir);
  {
    const InFolder in(dir);
    copy_case_data_set({}, false);
    std::string main = ScratchDir::read("Main.dta");
    const std::pair<const char*, const char*> edits[] = {
        {"\n 7 0 D\n", "\n 7 0 R 1.0\n"},           {"\n 9 0 D\n", "\n 9 0 RL 100.0 0.1\n"},
        {"\n 1 0 D\n", "\n 1 0 R 1.0\n"},           {"\n 0 13 D\n", "\n 0 13 R 1.0\n"},
        {"\n 13 14 D\n", "\n 13 14 RL 1.0 0.01\n"}, {"\n 0 32 D\n", "\n 0 32 R 10.0\n"},
    };
    for (const auto& [from, to] : edits) {
      const std::size_t at = main.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      main.replace(at, std::string(from).size(), to);
    }
    ScratchDir::write("Main.dta", main);
    ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
    ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
    ASSERT_TRUE(run.Started());
    ASSERT_EQ(run.Wait(std::chrono::seconds(900)), 0) << run.Stdout() << run.Stderr();
  }
  const Channels c = read_channels(dir);
  ASSERT_EQ(c.names, ch().names);
  ASSERT_EQ(c.t.size(), ch().t.size());
  for (const std::string& n : ch().names) {
    const std::vector<double>&a = ch().v.at(n), &b = c.v.at(n);
    double peak = 0.0, worst = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      peak = std::max(peak, std::fabs(a[k]));
      worst = std::max(worst, std::fabs(a[k] - b[k]));
    }
    EXPECT_LE(worst, 1e-9 * peak) << n;
  }
}

// A channel's value at the sample of time t.
double at_time(const Channels& c, const std::string& n, double t) {
  const auto k = std::lower_bound(c.t.begin(), c.t.end(), t - 1e-9);
  EXPECT_TRUE(k != c.t.end() && std::fabs(*k - t) < 1e-9) << t;
  return c.v.at(n).at(static_cast<std::size_t>(k - c.t.begin()));
}

// With breaker 8 open (as shipped) nothing loads the machine but its own
// damping branches, 20 Zbase in series with a capacitance of DELT / (2
// Zbase) from each terminal to ground, a stabiliser of the model's own,
// whose draw S2W and S2Q carry. The trapezoidal rule makes that
// capacitance -j Zbase cot(w DELT / 2) at 60 Hz: the branches draw real
// and reactive power 20 tan(w DELT / 2) apart (0.1885 at 50 us), and V^2 /
// |20 - j cot(w DELT / 2)| per unit, V the terminal voltage (0.36 % above
// rated: 0.0017 and -0.0092 pu).
TEST_F(WholeCase, TheIsolatedMachinesPowerIsItsDampingBranchesDraw) {
  constexpr double kDampingR = 20.0;  // base impedances
  const std::complex<double> y = 1.0 / std::complex<double>(kDampingR, -1.0 / std::tan(60.0 * M_PI * kStep));
  const auto branches = doc_figures("docs/accuracy.md",
                                    "carries a damping branch of the model's own: {} base impedances in series with a "
                                    "capacitance of DELT / (2 Zbase)");
  EXPECT_TRUE(holds(branches, 0, {kDampingR}));
  constexpr double kWithin = 0.01;
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| synchronous machine, off the network (breaker 8 open, as shipped) | the shipped case | "
                  "{} us | `S2W` {} and `S2Q` {} per unit ({} MW, {} Mvar): the damping branches' draw, "
                  "within {} % |");
  ASSERT_EQ(doc.size(), 6u);
  EXPECT_TRUE(holds(doc, 0, {kStep * 1e6}));
  EXPECT_TRUE(holds(doc, 5, {kWithin * 100.0}));
  for (const double t : {0.45, 1.0}) {
    const double p = at_time(ch(), "S2W", t), q = at_time(ch(), "S2Q", t);
    EXPECT_NEAR(-p / q, y.real() / y.imag(), 1e-3 * y.real() / y.imag()) << t;
    EXPECT_NEAR(std::hypot(p, q), std::abs(y), kWithin * std::abs(y)) << t;
    EXPECT_TRUE(quotes(doc[1], p)) << t;
    EXPECT_TRUE(quotes(doc[2], q)) << t;
    EXPECT_TRUE(quotes(doc[3], p * kMachineMva)) << t;
    EXPECT_TRUE(quotes(doc[4], q * kMachineMva)) << t;
  }
}

// The case with the machine on the network (CX 7 = 0: breaker 8 closed
// from the start), held at its speed until 0.5 s and free from then on,
// at its step of 50 us against the same case at 5 us. Its real power keeps
// to the fine run within 1 % at 0.45 s and at 1.0 s (measured +0.34 % and
// +0.12 %; +4.8 % and -3.6 % while its rotor stood a step ahead of its
// load flow). Its reactive power carries what its damping branches draw,
// which grows with the step: 4.3 % and 6.5 % more drawn than at 5 us.
TEST(MachineOnTheNetwork, ItsPowerAtTheCasesStepKeepsToAFineStepRun) {
  const ScratchDir dir;
  Channels run[2];
  const char* steps[2] = {"50E-6", "5E-6"};
  for (int k = 0; k < 2; ++k) {
    const fs::path folder = fs::current_path() / (std::string("step_") + steps[k]);
    fs::create_directory(folder);
    const InFolder in(folder);
    copy_case_data_set({{"\n 7 1\n", "\n 7 0\n"}, {"TIME_STEP = 50E-6", std::string("TIME_STEP = ") + steps[k]}},
                       false);
    ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
    ChildProcess p({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
    ASSERT_TRUE(p.Started());
    ASSERT_EQ(p.Wait(std::chrono::seconds(900)), 0) << p.Stdout() << p.Stderr();
    run[k] = read_channels(folder);
  }
  const struct {
    double t, p, q;  // s, the bounds on the real and reactive power's distance (of the fine run's)
  } rows[] = {{0.45, 0.01, 0.05}, {1.0, 0.01, 0.07}};
  // The figures docs/accuracy.md gives: the step, the instants, the bounds
  // and the distances measured, in per cent, the reactive power's as drawn
  // more than at 5 us.
  const auto doc =
      doc_figures("docs/accuracy.md",
                  "| synchronous machine on the network (CX 7 = 0), held at its speed to 0.5 s, then free "
                  "without torque | the shipped case | {} us | `S2W` within {} % at {} s and {} s (measured "
                  "{} % and {} %); `S2Q` within {} % and {} % (measured {} % and {} % more drawn: most of it "
                  "the damping branches' draw at 50 us, which the 5 us run has a tenth of) | the same case "
                  "at {} us |");
  ASSERT_EQ(doc.size(), 11u);
  EXPECT_TRUE(holds(doc, 0, {std::stod(steps[0]) * 1e6, 100.0 * rows[0].p, rows[0].t, rows[1].t}));
  EXPECT_TRUE(holds(doc, 6, {100.0 * rows[0].q, 100.0 * rows[1].q}));
  EXPECT_TRUE(holds(doc, 10, {std::stod(steps[1]) * 1e6}));
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& r = rows[k];
    const double p = at_time(run[0], "S2W", r.t), p5 = at_time(run[1], "S2W", r.t);
    const double q = at_time(run[0], "S2Q", r.t), q5 = at_time(run[1], "S2Q", r.t);
    RecordProperty("S2W_" + std::to_string(r.t), std::to_string(p / p5 - 1.0));
    RecordProperty("S2Q_" + std::to_string(r.t), std::to_string(q / q5 - 1.0));
    EXPECT_NEAR(p, p5, r.p * std::fabs(p5)) << r.t;
    EXPECT_NEAR(q, q5, r.q * std::fabs(q5)) << r.t;
    EXPECT_TRUE(holds(doc, 1, {100.0 * r.p})) << "the one bound at " << r.t;
    EXPECT_TRUE(quotes(doc[4 + k], 100.0 * (p / p5 - 1.0))) << r.t;
    EXPECT_TRUE(quotes(doc[8 + k], 100.0 * (q / q5 - 1.0))) << r.t << ": more drawn than at 5 us";
  }
  // On the network, at the case's step, it delivers real power and draws
  // reactive power before the release, which pulls points 2 and 4 down,
  // and motors once its rotor is free without a torque: as docs/case.md
  // gives them.
  const auto on = doc_figures("docs/case.md",
                              "Held at its speed it delivers {} per unit of real power ({} MW) and draws {} per unit "
                              "of reactive power ({} Mvar) at {} s, which pulls the phase voltages of points 2 and 4 "
                              "down to {} kV peak; from {} s its rotor is free with no torque, and at {} s it motors "
                              "at {} per unit.");
  ASSERT_EQ(on.size(), 9u);
  EXPECT_TRUE(holds(on, 4, {0.45}));
  EXPECT_TRUE(holds(on, 6, {0.5, 1.0}));
  const double p45 = at_time(run[0], "S2W", 0.45), q45 = at_time(run[0], "S2Q", 0.45);
  EXPECT_TRUE(quotes(on[0], p45));
  EXPECT_TRUE(quotes(on[1], p45 * kMachineMva));
  EXPECT_TRUE(quotes(on[2], -q45));
  EXPECT_TRUE(quotes(on[3], -q45 * kMachineMva));
  for (const char* v : {"V2A", "V4A"}) EXPECT_TRUE(quotes(on[5], run[0].max(v, 0.4, 0.5))) << v;
  EXPECT_TRUE(quotes(on[8], at_time(run[0], "S2W", 1.0)));
}

// The README's longer line: the pt1-M1 line made 80 km long as it says,
// its head's length and each mode's travel time in proportion. An A-G
// fault at M1, its far end, sends its wave back along that line (every
// other way to point 1 is hundreds of kilometres long): it reaches point
// 1 later by the aerial modes' added travel time, to the output step
// (made one time step here).
TEST(LineLength, TheReadmesLongerLineDelaysTheFaultsWaveAtPoint1) {
  const auto doc = doc_figures("README.md",
                               "To make the pt1-M1 line {} km long, its head's {} becomes {} and each travel time grows "
                               "in proportion ({} to {} ms, {} to {} ms)");
  ASSERT_EQ(doc.size(), 7u);
  EXPECT_EQ(doc[0].value, doc[2].value);
  for (const std::size_t k : {3, 5}) EXPECT_TRUE(quotes(doc[k + 1], doc[k].value * doc[2].value / doc[1].value)) << k;
  const ScratchDir dir;
  double arrival[2] = {};
  for (int longer = 0; longer < 2; ++longer) {
    Channels run[2];  // without the fault, with it
    for (int fault = 0; fault < 2; ++fault) {
      const fs::path folder = fs::current_path() / ("run" + std::to_string(longer) + std::to_string(fault));
      fs::create_directory(folder);
      const InFolder in(folder);
      copy_case_data_set({{"PRINT_STEP = 1E-4", "PRINT_STEP = 50E-6"},
                          {"FINISH_TIME = 1.0", "FINISH_TIME = 0.61"},
                          {"\n 19 1\n", fault ? "\n 19 6\n" : "\n 19 12\n"}},
                         false);
      if (longer) {
        std::string main = ScratchDir::read("Main.dta");
        std::string line = " 3 0 3 1 60 60 " + doc[1].text + " 1E-6 1E-6\n 34 16 " + doc[3].text + " 650 0.25 0.25 /\n" +
                           " 35 17 " + doc[5].text + " 380 0.05 0.05 /\n 36 18 " + doc[5].text +
                           " 380 0.05 0.05 /\n";
        const std::size_t at = main.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        std::string made = " 3 0 3 1 60 60 " + doc[2].text + " 1E-6 1E-6\n 34 16 " + doc[4].text +
                           " 650 0.25 0.25 /\n 35 17 " + doc[6].text + " 380 0.05 0.05 /\n 36 18 " + doc[6].text +
                           " 380 0.05 0.05 /\n";
        main.replace(at, line.size(), made);
        ScratchDir::write("Main.dta", main);
      }
      ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
      ChildProcess p({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
      ASSERT_TRUE(p.Started());
      ASSERT_EQ(p.Wait(std::chrono::seconds(300)), 0) << p.Stdout() << p.Stderr();
      run[fault] = read_channels(folder);
    }
    // The first sample at which point 1's phase B (healthy, reached by the
    // aerial modes) leaves the run without the fault by 1 kV.
    for (std::size_t k = 0; k < run[1].t.size(); ++k)
      if (run[1].t[k] > 0.6 && std::fabs(run[1].v.at("V1B")[k] - run[0].v.at("V1B")[k]) > 1.0) {
        arrival[longer] = run[1].t[k];
        break;
      }
    ASSERT_GT(arrival[longer], 0.6);
  }
  const double added = 1e-3 * (doc[6].value - doc[5].value);  // s: the aerial modes' added travel time
  EXPECT_NEAR(arrival[1] - arrival[0], added, kStep) << arrival[0] << " " << arrival[1];
}

// The 64-bit FNV-1a digest of a file's bytes, line by line, leaving out
// the lines that tell the date and clock time of the run: the COMTRADE
// header's "Date of simulation" and "Time of simulation" and the
// configuration's start and trigger stamps ("15/12/2026,06:38:59.000000").
std::uint64_t digest_without_clock(const std::string& bytes) {
  auto clock_line = [](std::string_view l) {
    if (l.starts_with("Date of simulation") || l.starts_with("Time of simulation")) return true;
    // Day/month/year,hours:minutes:seconds.
    std::size_t k = 0;
    for (const char sep : {'/', '/', ',', ':', ':', '\0'}) {
      const std::size_t start = k;
      while (k < l.size() && std::isdigit(static_cast<unsigned char>(l[k]))) ++k;
      if (k == start) return false;
      if (sep == '\0') return true;
      if (k >= l.size() || l[k] != sep) return false;
      ++k;
    }
    return false;
  };
  std::uint64_t h = 0xcbf29ce484222325;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = bytes.find('\n', at);
    const std::string_view line(bytes.data() + at, (end == std::string::npos ? bytes.size() : end) - at);
    if (!clock_line(line)) {
      for (const char c : line) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3;
      h = (h ^ '\n') * 0x100000001b3;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return h;
}

// Every file the case writes is the earlier build's in every byte, its
// date and clock lines aside: the channel files and the recorders'
// COMTRADE files (tests/reference/case_output_digests.py).
TEST_F(WholeCase, WritesTheEarlierBuildsFilesInEveryByte) {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/case/shipped_output_digests.txt");
  int files = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string name, hex;
    ls >> name >> hex;
    std::ifstream f(g_run->dir.path() / name, std::ios::binary);
    ASSERT_TRUE(f) << name;
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(digest_without_clock(bytes), std::stoull(hex, nullptr, 16)) << name;
    ++files;
  }
  EXPECT_EQ(files, 23);
}

// Breakers 1 and 2 trip at 0.65 s: each pole opens at its own current zero
// within half a cycle and a step, showing 2.0 from then on; breakers 3 to
// 5 stay closed. The samples at which each pole shows open: breaker 2's
// healthy pole C opens 3.8 ms before its pole A, which carries the fault's
// current.
TEST_F(WholeCase, BreakersOpenAtTheirCurrentZerosAfterTheTrip) {
  const Channels& c = ch();
  const std::map<std::string, double> opens = {{"1A", 0.6534}, {"1B", 0.6546}, {"1C", 0.6544},
                                               {"2A", 0.6539}, {"2B", 0.6554}, {"2C", 0.6501}};
  const auto doc = doc_figures("docs/case.md",
                               "breakers 1 and 2 trip at {} s, and each pole opens at the next zero of its current. "
                               "Breaker 2's healthy pole C opens at {} s, {} ms before its pole A ({} s)");
  ASSERT_EQ(doc.size(), 4u);
  EXPECT_TRUE(holds(doc, 0, {0.65}));
  EXPECT_TRUE(quotes(doc[1], opens.at("2C")));
  EXPECT_TRUE(quotes(doc[2], 1e3 * (opens.at("2A") - opens.at("2C"))));
  EXPECT_TRUE(quotes(doc[3], opens.at("2A")));
  for (const char* br : {"1", "2"}) {
    std::vector<double> opened;
    for (const char* ph : {"A", "B", "C"}) {
      const std::vector<double>& s = c.v.at(std::string("BR") + br + ph);
      const std::vector<double>& i = c.v.at(std::string("I") + br + ph);
      std::size_t k = 0;
      while (k < s.size() && s[k] == 0.0) ++k;
      ASSERT_LT(k, s.size()) << br << ph;
      const double t = c.t[k];
      EXPECT_GE(t, 0.65) << br << ph;
      EXPECT_LE(t, 0.65 + 1.0 / 120.0 + 3 * kStep) << br << ph;
      EXPECT_NEAR(t, opens.at(std::string(br) + ph), 1e-9) << br << ph;
      for (std::size_t j = k; j < s.size(); ++j) ASSERT_EQ(s[j], 2.0) << br << ph << " at " << c.t[j];
      // The current had just passed a zero: a small fraction of its peak
      // in the sample before the open state shows (the meter channels lag
      // a step), and next to nothing after.
      const double peak = c.max(std::string("I") + br + ph, 0.55, 0.65);
      EXPECT_LT(std::fabs(i[k - 1]), 0.2 * std::max(peak, 0.2)) << br << ph << " at " << t;
      EXPECT_LT(std::fabs(i[k + 2]), 1.0e-3) << br << ph;
      opened.push_back(t);
    }
    EXPECT_FALSE(opened[0] == opened[1] && opened[1] == opened[2]) << "breaker " << br;
  }
  for (const char* n : {"BR3A", "BR3B", "BR3C", "BR4A", "BR4B", "BR4C", "BR5A", "BR5B", "BR5C"})
    EXPECT_EQ(c.max(n, 0.0, 2.0), 0.0) << n;
}

// The breakers' meters smooth their powers by a first-order lag: once
// breaker 1 has opened its last pole, its currents are next to nothing
// and Q1 falls as exp(-t / T) alone, T the lag the README and the notes
// give, with the readings the notes quote. (P1, a hundredth of Q1 by
// then, is held up by the power of the open poles' leakage current.)
TEST_F(WholeCase, TheMetersPowersFallWithTheirLagOnceTheBreakerHasOpened) {
  const auto readme = doc_figures("README.md", "power through it, each smoothed by a first-order lag of {} s");
  const auto falls = doc_figures("README.md", "once a breaker has opened they fall with their {} s time constant");
  const auto doc = doc_figures("docs/case.md",
                               "are smoothed by a first-order lag of {} s. Breaker 1's last pole opens at {} s, and its "
                               "currents stay below {} kA from then on, yet `Q1` reads {} Mvar at {} s and {} Mvar at "
                               "{} s");
  ASSERT_EQ(readme.size(), 1u);
  ASSERT_EQ(falls.size(), 1u);
  ASSERT_EQ(doc.size(), 7u);
  const double lag = doc[0].value;
  EXPECT_EQ(readme[0].value, lag);
  EXPECT_EQ(falls[0].value, lag);
  const Channels& c = ch();
  double last = 0.0;
  for (const char* pole : {"BR1A", "BR1B", "BR1C"}) {
    const std::vector<double>& s = c.v.at(pole);
    std::size_t k = 0;
    while (k < s.size() && s[k] == 0.0) ++k;
    ASSERT_LT(k, s.size()) << pole;
    last = std::max(last, c.t[k]);
  }
  EXPECT_TRUE(quotes(doc[1], last));
  // The meter channels lag a step: from the sample after the last opening.
  for (const char* i : {"I1A", "I1B", "I1C"})
    EXPECT_LT(std::max(c.max(i, last + 1e-4 - 1e-9, 1.1), -c.min(i, last + 1e-4 - 1e-9, 1.1)), doc[2].value) << i;
  const double t1 = doc[4].value, t2 = doc[6].value;
  const double q1 = at_time(c, "Q1", t1), q2 = at_time(c, "Q1", t2);
  EXPECT_TRUE(quotes(doc[3], q1));
  EXPECT_TRUE(quotes(doc[5], q2));
  EXPECT_NEAR(q2 / q1, std::exp(-(t2 - t1) / lag), 5e-3 * std::exp(-(t2 - t1) / lag));
}

// The end report counts each subsystem's factorisations: one at the start
// and one at every change of a branch's conductance. Subsystem 3 takes the
// fault's switch closing and opening and breaker 1's three poles opening,
// subsystem 4 breaker 2's three poles; subsystem 2, the machine's
// transformers, one wherever their cores' fluxes take the magnetising
// branches to another point of the characteristic, as shipped, with
// breaker 7 closed from the start; with it open (CX 8 = 1) the bank stays
// off the network, and its subsystem is factorised a few times only.
TEST_F(WholeCase, TheEndReportCountsEachSubsystemsFactorisations) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<int> counts;  // subsystems 1 to 5
  } runs[] = {{"as shipped", {}, {1, 5241, 6, 4, 1}}, {"CX 8 = 1", {{"\n 8 0\n", "\n 8 1\n"}}, {1, 26, 6, 4, 1}}};
  const auto doc = doc_figures("docs/case.md",
                               "(\"Number of Matrix Switchings in SS# {} is: {}\"): once at the start and again "
                               "whenever a branch's conductance changed. As shipped, subsystems {} to {} count {}, {}, "
                               "{}, {} and {}");
  ASSERT_EQ(doc.size(), 9u);
  EXPECT_TRUE(holds(doc, 0, {2.0, static_cast<double>(runs[0].counts[1]), 1.0, 5.0}));
  for (std::size_t k = 0; k < 5; ++k) EXPECT_TRUE(quotes(doc[4 + k], runs[0].counts[k])) << k + 1;
  const auto open7 = doc_figures("docs/case.md", "With breaker 7 open (CX {} = {}), which keeps the transformers off "
                                                 "the network, subsystem {} counts {}.");
  ASSERT_EQ(open7.size(), 4u);
  EXPECT_TRUE(holds(open7, 0, {8.0, 1.0, 2.0, static_cast<double>(runs[1].counts[1])}));
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    std::string out = g_run->out;
    if (!r.edits.empty()) {
      const fs::path dir = fs::current_path() / "breaker_7_open";
      fs::create_directory(dir);
      const InFolder in(dir);
      copy_case_data_set(r.edits, false);
      ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
      ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
      ASSERT_TRUE(run.Started());
      ASSERT_EQ(run.Wait(std::chrono::seconds(900)), 0) << run.Stdout() << run.Stderr();
      out = run.Stdout() + run.Stderr();
    }
    std::vector<int> counts;
    const std::string key = "Number of Matrix Switchings in SS#";
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
      const std::string line = out.substr(at + key.size(), out.find('\n', at) - at - key.size());
      const std::size_t is = line.find("is:");
      ASSERT_NE(is, std::string::npos) << line;
      EXPECT_EQ(numbers(line.substr(0, is)).at(0), static_cast<double>(counts.size() + 1)) << line;
      counts.push_back(static_cast<int>(numbers(line.substr(is + 3)).at(0)));
    }
    EXPECT_EQ(counts, r.counts) << out;
  }
}

// The five stations' COMTRADE files: 1999 configuration with six analogue
// and one digital channel at 20 kHz; the digital channel is 1 over the
// fault window; analogue values rebuilt from the codes agree with the same
// quantity in the channel files within half a code step.
TEST_F(WholeCase, RecordersWriteTheWindowWithTheFaultFlag) {
  // The window, the rate and the samples' lag as the README gives them.
  const auto window =
      doc_figures("README.md", "The five transient recorders record {} s to {} s (CX {}, CX {}) at {} kHz.");
  ASSERT_EQ(window.size(), 5u);
  EXPECT_TRUE(holds(window, 0, {0.55, 0.85, 11.0, 15.0}));
  const auto lag = doc_figures("README.md", "(a sample at {} s holds the network at {} s)");
  ASSERT_EQ(lag.size(), 2u);
  EXPECT_NEAR(lag[0].value - lag[1].value, kStep, 1e-12) << "one step";
  const char* volts[5][3] = {{"V1A", "V1B", "V1C"},
                             {"V2A", "V2B", "V2C"},
                             {"V3A", "V3B", "V3C"},
                             {"V4A", "V4B", "V4C"},
                             {"V5A", "V5B", "V5C"}};
  for (int s = 1; s <= 5; ++s) {
    SCOPED_TRACE("stn" + std::to_string(s));
    std::ifstream cfg("stn" + std::to_string(s) + ".cfg");
    std::vector<std::string> lines;
    for (std::string l; std::getline(cfg, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 16u);
    EXPECT_NE(lines[0].find(",1999"), std::string::npos) << lines[0];
    EXPECT_EQ(numbers(lines[1].substr(0, lines[1].find(','))).at(0), 7.0) << lines[1];
    EXPECT_NE(lines[1].find("6A"), std::string::npos);
    EXPECT_NE(lines[1].find("1D"), std::string::npos);
    EXPECT_TRUE(quotes(window[4], numbers(lines[11]).at(0) / 1e3)) << lines[11];
    // The analogue channels carry the labels the recorder table gives
    // them: V1a .. I1c on stations 1 and 3, V2a .. I2c on 2, 4 and 5.
    // Each carries its own phase (the third field), so that a reader
    // that labels by phase labels them as they are.
    const char* id = s == 1 || s == 3 ? "1" : "2";
    const char* quantity[6] = {"Va", "Vb", "Vc", "Ia", "Ib", "Ic"};
    for (int k = 0; k < 6; ++k) {
      const std::string& l = lines[static_cast<std::size_t>(2 + k)];
      const std::string label = std::string(1, quantity[k][0]) + id + quantity[k][1] + ": A" + std::to_string(k + 1);
      EXPECT_EQ(l.substr(l.find(',') + 2, label.size()), label) << l;
      const std::size_t ph = l.find(',', l.find(',') + 1) + 1;
      EXPECT_EQ(l.substr(ph, l.find(',', ph) - ph), std::string(1, "ABCABC"[k])) << l;
    }
    // Multiplier and offset of each analogue channel: fields 6 and 7.
    double a[6], b[6];
    for (int k = 0; k < 6; ++k) {
      std::stringstream f(lines[static_cast<std::size_t>(2 + k)]);
      std::string field;
      for (int n = 1; n <= 7 && std::getline(f, field, ','); ++n) {
        if (n == 6) a[k] = std::strtod(field.c_str(), nullptr);
        if (n == 7) b[k] = std::strtod(field.c_str(), nullptr);
      }
    }
    std::ifstream dat("stn" + std::to_string(s) + ".dat");
    int samples = 0, flag_in = 0, flag_out = 0, compared = 0;
    for (std::string l; std::getline(dat, l);) {
      std::string csv = l;
      for (char& ch : csv)
        if (ch == ',') ch = ' ';
      const std::vector<double> x = numbers(csv);
      ASSERT_EQ(x.size(), 9u) << l;
      // The first sample is at the window's start, each stamp microseconds
      // from there.
      if (samples == 0) {
        EXPECT_EQ(x[1], 0.0) << l;
      }
      ++samples;
      const double t = 0.55 + x[1] * 1.0e-6;
      const bool in_fault = t >= 0.6 + kStep / 2 && t < 0.7 - kStep / 2;
      const bool edge = std::fabs(t - 0.6) < 1.5 * kStep || std::fabs(t - 0.7) < 1.5 * kStep;
      if (!edge) (x[8] == (in_fault ? 1.0 : 0.0) ? flag_in : flag_out)++;
      // The recorders see the voltages of the step before (the output
      // routine measures them after the dynamics routine has run); the
      // channel files hold every second step. The multiplier printed with
      // six digits can move a rebuilt value by up to 4096 x 5e-7, the
      // offset printed to 1e-3 kV by 5e-4: 3e-3 kV beyond half a code step.
      const long half_steps = std::lround((t - kStep) / kStep);
      if (half_steps % 2 != 0) continue;
      const std::size_t row = static_cast<std::size_t>(half_steps / 2);
      for (int p = 0; p < 3; ++p) {
        const double rebuilt = a[p] * x[static_cast<std::size_t>(2 + p)] + b[p];
        EXPECT_NEAR(rebuilt, ch().v.at(volts[s - 1][p])[row], a[p] / 2.0 + 3.0e-3) << "t " << t;
      }
      ++compared;
    }
    EXPECT_EQ(samples, 6000);
    EXPECT_EQ(flag_out, 0);
    EXPECT_GT(flag_in, 5900);
    EXPECT_GT(compared, 2900);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
