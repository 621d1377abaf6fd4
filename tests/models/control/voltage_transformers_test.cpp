/*
 * Checks the capacitive (CCVT_RL) and inductive (PT1) voltage transformer models. A set-up call
 * writes the inverse circuit matrix and the constants to RTCF and RTCI, and the matching run call
 * then steps the model from them with its state in STORF; both must be called in the same order
 * when a bench holds several transformers. The set-up is compared with NumPy inverses, the linear
 * core with a phasor solution, and the one-routine forms, which read their data from a file, with
 * the two-part forms. The remaining tests cover defaults, rest, core loss and the stops on bad
 * data.
 */
#include "models/control/voltage_transformers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
// At 400 steps per period, one step is about 41.7 us.
constexpr int kPer = 400;  // steps per period of 60 Hz
constexpr double kDelt = 1.0 / (60.0 * kPer);

// The compiled case's capacitive voltage transformer.
struct CcvtData {
  // The members keep the units of the CCVT_RL arguments, which are mixed: C26 and C27 are in pF,
  // while C28 to C30 are in F. The file-driven test below converts them.
  int k1 = 8, k2 = 32;
  double n = 57.252, a0 = 0.6, a1 = 0.03, a2 = 1.0e-7, V = 115.0, Bm = 0.8, f = 60.0, x0 = 0.0, P = 5.0;
  double R12 = 0.05, x13 = 2.5, R14 = 0.18, R15 = 785.0, R16 = 301.0, R17 = 3.9, R18 = 5.5, R19 = 40.0;
  double L20 = 42.0, L21 = 0.00047, L22 = 0.00047, L23 = 2.4, L24 = 0.394, L25 = 0.01;
  double C26 = 2920.0, C27 = 82000.0, C28 = 1.0e-16, C29 = 2.5e-16, C30 = 8.0e-6;
  void setup() const {
    CCVT_RL(k1, k2, n, a0, a1, a2, V, Bm, f, x0, P, R12, x13, R14, R15, R16, R17, R18, R19, L20, L21, L22, L23, L24,
            L25, C26, C27, C28, C29, C30);
  }
  // A copy with the nonlinear terms of the core removed. A phasor solution exists only for a
  // linear circuit, so the comparisons with references start from this one.
  CcvtData linear() const {
    CcvtData d = *this;
    d.a1 = d.a2 = 0.0;
    return d;
  }
};

// An inductive voltage transformer of 11.5 kV to 115 V.
struct PtData {
  int k1 = 8, k2 = 32;
  double n = 100.0, a0 = 0.02, a1 = 0.01, a2 = 1.0e-7, V = 115.0, Bm = 1.2, f = 60.0, x0 = 0.0, P = 2.0;
  double R12 = 0.8, x13 = 30.0, R14 = 0.6, R15 = 150.0, R16 = 40.0, L17 = 0.002, L18 = 0.002, L19 = 0.05;
  void setup() const { PT1(k1, k2, n, a0, a1, a2, V, Bm, f, x0, P, R12, x13, R14, R15, R16, L17, L18, L19); }
  // As for the capacitive transformer: a0 stays, and only a1 and a2 go.
  PtData linear() const {
    PtData d = *this;
    d.a1 = d.a2 = 0.0;
    return d;
  }
};

// Slots per transformer. RTCF holds the inverse matrix first, 12 * 12 = 144 of the 164 here and 5
// * 5 = 25 of the 38 for the inductive one, then the constants. The run figures repeat the
// set-up's because the run call passes over the same RTCF and RTCI slots.
constexpr Advance kCcvtSetup{.rtcf = 164, .rtci = 2};
constexpr Advance kCcvtRun{.storf = 17, .rtcf = 164, .rtci = 2};
constexpr Advance kPtSetup{.rtcf = 38, .rtci = 2};
constexpr Advance kPtRun{.storf = 9, .rtcf = 38, .rtci = 2};

struct Reference {
  std::complex<double> ratio;  // secondary per volt of referred bus voltage
  std::vector<double> inverse;
};

Reference reference(const std::string& name) {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/" + name);
  Reference r;
  std::string line;
  // The first line of the fixture is a heading and is dropped; then come the real and imaginary
  // part of the ratio, and the rest of the file is the matrix by rows. An absent file leaves the
  // matrix empty, which the size check in expect_inverse catches.
  std::getline(f, line);
  double re = 0.0, im = 0.0;
  f >> re >> im;
  r.ratio = {re, im};
  for (double v; f >> v;) r.inverse.push_back(v);
  return r;
}

// Runs one transformer on a 60 Hz bus of peak vpk kV for the given periods.
std::vector<double> run_vt(const std::function<void()>& setup, const std::function<void(double, double&)>& run,
                           Advance setup_advance, Advance run_advance, double vpk, int periods) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = kDelt});
  // The transformer is driven by a prescribed bus voltage, so the network need not be solved.
  b.solve = false;
  std::vector<double> out;
  b.setup = setup;
  b.output = [&] {
    double v = 0.0;
    // Reducing the step number to one period makes each period repeat exactly the same input
    // values, with no rounding that grows with time.
    run(vpk * std::sin(2.0 * kPi * (ISTEP % kPer) / kPer), v);
    out.push_back(v);
  };
  b.setup_advance = setup_advance;
  b.output_advance = run_advance;
  b.run(periods * kPer);
  EXPECT_FALSE(b.stopped());
  return out;
}

// Secondary against the nodal phasor solution: 0.1 % and 0.1 degree.
void expect_phasor(const std::vector<double>& out, std::complex<double> ratio, double vpk, double n) {
  // sin(wt) = Re(-j e^{jwt}); the secondary is in volts, the bus in kV.
  const std::complex<double> expect = std::complex<double>(0.0, -1.0) * 1000.0 * vpk / n * ratio;
  const std::complex<double> got = phasor_of(out, kPer, 2);
  // Magnitude and angle are checked apart, since each has its own tolerance.
  EXPECT_NEAR(std::abs(got) / std::abs(expect), 1.0, 1e-3) << got << " against " << expect;
  EXPECT_NEAR(std::arg(got / expect) * 180.0 / kPi, 0.0, 0.1) << got << " against " << expect;
}

// The set-up's inverse (by rows, from RTCF(1)) against NumPy's.
void expect_inverse(const std::vector<double>& ref, int size) {
  ASSERT_EQ(static_cast<int>(ref.size()), size * size);
  double scale = 0.0;
  // The tolerance is relative to the largest element. Small elements come out of cancellation and
  // cannot be held to a relative error of their own.
  for (double v : ref) scale = std::fmax(scale, std::fabs(v));
  for (int k = 0; k < size * size; ++k) EXPECT_NEAR(RTCF(1 + k), ref[k], 1e-12 * scale) << k;
}

TEST(VoltageTransformers, CapacitiveSetUpMatrixIsTheInverseOfItsCircuit) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = kDelt});
  const CcvtData d = CcvtData{}.linear();
  b.setup = [&] { d.setup(); };
  b.setup_advance = kCcvtSetup;
  // The set-up is done once start returns; no step is needed to read the tables.
  b.start(0);
  expect_inverse(reference("ccvt_reference.txt").inverse, 12);
  // The constants after it, by hand.
  // Constant Rk stands in RTCF(1 + k): W, kc, 1/n, G13.
  EXPECT_DOUBLE_EQ(RTCF(158), 4.442882938158366 * 60.0 * 0.8 / 115.0);
  EXPECT_DOUBLE_EQ(RTCF(159), 5.0 / std::pow(115.0, 1.6));
  EXPECT_DOUBLE_EQ(RTCF(160), 1.0 / 57.252);
  // x13 is given on the primary side: the conductance is divided by the ratio squared, as only the
  // secondary-side value enters the circuit.
  EXPECT_DOUBLE_EQ(RTCF(146), 2.5 / (57.252 * 57.252));  // G13
  EXPECT_EQ(RTCI(1), 8);
  EXPECT_EQ(RTCI(2), 32);
}

TEST(VoltageTransformers, CapacitiveWithALinearCoreMatchesItsPhasorSolution) {
  const CcvtData d = CcvtData{}.linear();
  const std::vector<double> out =
      run_vt([&] { d.setup(); }, [](double v, double& o) { CCVT_RL_RUN(v, o); }, kCcvtSetup, kCcvtRun, 93.9, 60);
  expect_phasor(out, reference("ccvt_reference.txt").ratio, 93.9, d.n);
}

TEST(VoltageTransformers, InductiveSetUpAndLinearCoreMatchTheirReferences) {
  const Reference ref = reference("pt_reference.txt");
  const PtData d = PtData{}.linear();
  {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = kDelt});
    b.setup = [&] { d.setup(); };
    b.setup_advance = kPtSetup;
    b.start(0);
    expect_inverse(ref.inverse, 5);
  }
  const std::vector<double> out =
      run_vt([&] { d.setup(); }, [](double v, double& o) { PT1_RUN(v, o); }, kPtSetup, kPtRun, 9.39, 30);
  expect_phasor(out, ref.ratio, 9.39, d.n);
}

TEST(VoltageTransformers, DefaultsOfTheCoreConstants) {
  // x13 not positive: G13 = 1e-4 for the capacitive one, 0 for the
  // inductive one; Bm at most 0.001: W with 1.65, the initial flux still
  // x0 V / (4.442882938158366 f).
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = kDelt});
  CcvtData c;
  c.x13 = -1.0;
  // Below the limit of 0.001 here and exactly on it for the inductive transformer, so the two
  // together show that the limit itself still selects 1.65.
  c.Bm = 0.0;
  c.x0 = 0.5;
  PtData p;
  p.x13 = 0.0;
  p.Bm = 0.001;
  p.x0 = -0.25;
  b.setup = [&] {
    c.setup();
    p.setup();
  };
  b.setup_advance = kCcvtSetup + kPtSetup;
  b.start(0);
  EXPECT_EQ(RTCF(146), 1.0e-4);
  EXPECT_DOUBLE_EQ(RTCF(158), 4.442882938158366 * 60.0 * 1.65 / 115.0);
  EXPECT_DOUBLE_EQ(RTCF(145), 0.5 * 115.0 / (4.442882938158366 * 60.0));
  // The capacitive set-up fills RTCF(1) to RTCF(164), so the inductive one starts at 165 and its
  // constant Rk stands in RTCF(165 + k). Swapping the two set-up calls would move all of these.
  const int r = 165;
  EXPECT_EQ(RTCF(r + 27), 0.0);
  EXPECT_DOUBLE_EQ(RTCF(r + 31), 4.442882938158366 * 60.0 * 1.65 / 115.0);
  EXPECT_DOUBLE_EQ(RTCF(r + 26), -0.25 * 115.0 / (4.442882938158366 * 60.0));
}

TEST(VoltageTransformers, NoBusVoltageLeavesEverythingAtRest) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = kDelt});
  b.solve = false;
  const CcvtData c;
  const PtData p;
  b.setup = [&] {
    c.setup();
    p.setup();
  };
  b.output = [] {
    // The first STORF slot of this step, read before the run calls move the pointer past their 17
    // and 9 slots.
    const int j = NSTORF;
    // Started at 1, so the zeros checked below must have been written by the models. Both data
    // sets have x0 = 0; an initial flux would not leave the state at rest.
    double v1 = 1.0, v2 = 1.0;
    CCVT_RL_RUN(0.0, v1);
    PT1_RUN(0.0, v2);
    ASSERT_EQ(v1, 0.0);
    ASSERT_EQ(v2, 0.0);
    for (int k = j; k < j + 17 + 9; ++k) ASSERT_EQ(STORF(k), 0.0) << k - j;
  };
  b.setup_advance = kCcvtSetup + kPtSetup;
  b.output_advance = kCcvtRun + kPtRun;
  b.run(100);
}

TEST(VoltageTransformers, CoreLossIsRecordedAfterElevenSteps) {
  // Two transformers without and with core loss: their branch currents
  // (the output slot) agree while TIME <= 10 DELT and part afterwards.
  ModelBench b({.nodes = 1, .branches = 1, .storage = 512, .delt = kDelt});
  b.solve = false;
  CcvtData lossy, lossless;
  // P is the only difference between the two, so any difference in the currents comes from the
  // core loss.
  lossless.P = 0.0;
  std::vector<double> with, without;
  b.setup = [&] {
    lossy.setup();
    lossless.setup();
  };
  b.output = [&] {
    const int j = NSTORF;
    double v = 0.0;
    // The phase of 1 rad gives a voltage from step 0 on, so the currents compared are not merely
    // zeros.
    const double bus = 93.9 * std::sin(377.0 * TIME + 1.0);
    CCVT_RL_RUN(bus, v);
    CCVT_RL_RUN(bus, v);
    with.push_back(STORF(j + 16));
    // The second transformer's slots follow the first one's 17; 16 is the offset of the last slot
    // in each.
    without.push_back(STORF(j + 17 + 16));
  };
  b.setup_advance = kCcvtSetup + kCcvtSetup;
  b.output_advance = kCcvtRun + kCcvtRun;
  b.run(20);
  // Exact equality through step 10: the loss must not enter at all yet, not even as a rounding
  // difference. Step 11 is the first with TIME above 10 DELT.
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(with[k], without[k]) << k;
  for (int k = 11; k <= 20; ++k) EXPECT_NE(with[k], without[k]) << k;
}

// The set-up of the transformer spoilt by `spoil` stops under `name` after
// the message `text` of the component.
template <class Data>
void expect_setup_stop(const std::function<void(Data&)>& spoil, const char* name, const char* text) {
  // A fresh bench for each case, since a stop ends the run. Data is deduced from the std::function
  // type of spoil, so a bare lambda would need the type written out.
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = kDelt});
  SETCOMPID(2, 77);
  Data d;
  spoil(d);
  b.setup = [&] { d.setup(); };
  b.run(1);
  EXPECT_TRUE(stopped_with_message(b, name, text, 2, 77)) << text;
}

TEST(VoltageTransformers, BadDataStopsTheSetUp) {
  // Each row spoils one value of otherwise good data, so the message can only come from that
  // value. The ratio has two rows: 0, and 0.9e-6, which is positive but still refused.
  const struct {
    const char* text;
    std::function<void(CcvtData&)> spoil;
  } capacitive[] = {
      {"Unrealitic VT Ratio", [](CcvtData& d) { d.n = 0.0; }},
      {"Unrealitic VT Ratio", [](CcvtData& d) { d.n = 0.9e-6; }},
      {"Rated voltage of CCVT must be > 0", [](CcvtData& d) { d.V = 0.0; }},
      {"Frequency of CCVT must be > 0", [](CcvtData& d) { d.f = -60.0; }},
      {"Resistance R17 of CCVT must be > 0", [](CcvtData& d) { d.R17 = 0.0; }},
      {"Inductance L25 of CCVT must be > 0", [](CcvtData& d) { d.L25 = 0.0; }},
      {"Capacitance C29 of CCVT must not be negative", [](CcvtData& d) { d.C29 = -1.0e-12; }},
      // No divider capacitor: the bus node has no conductance.
      {"Singular circuit matrix of CCVT", [](CcvtData& d) { d.C26 = 0.0; }},
  };
  for (const auto& c : capacitive) expect_setup_stop(c.spoil, "CCVT_RL", c.text);
  const struct {
    const char* text;
    std::function<void(PtData&)> spoil;
  } inductive[] = {
      {"Unrealistic VT Ratio", [](PtData& d) { d.n = 0.0; }},
      {"Resistance R15 of VT must be > 0", [](PtData& d) { d.R15 = -150.0; }},
      {"Inductance L17 of VT must be > 0", [](PtData& d) { d.L17 = 0.0; }},
      {"Frequency of VT must be > 0", [](PtData& d) { d.f = 0.0; }},
  };
  for (const auto& c : inductive) expect_setup_stop(c.spoil, "PT1", c.text);
  // The singular matrix is also reported by the inversion.
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = kDelt});
  // The divider capacitor is left out once more, this time to look at the console rather than at
  // the stop.
  b.setup = [] {
    CcvtData d;
    d.C26 = 0.0;
    d.setup();
  };
  b.run(1);
  EXPECT_TRUE(b.printed(" DIAGONAL VALUE IS ZERO *****"));
}

TEST(VoltageTransformers, OneRoutineFormsReadTheirDataAndStepAlike) {
  // The same transformers with every value referred to the secondary side
  // and the bus voltage times the inverse ratio.
  const CcvtData c;
  const PtData p;
  // Impedances go to the secondary side by the ratio squared: L20 becomes 42 / 3277.8 = 0.0128 H,
  // and C26 becomes 3277.8 * 2920 pF = 9.57 uF. The file takes a resistance where x13 stands, n *
  // n / x13, which is the inverse of G13.
  const double n2c = c.n * c.n, n2p = p.n * p.n;
  std::ostringstream data;
  // 17 digits carry a double through text unchanged; the stream's default of 6 would break the
  // 1e-9 comparison below.
  data.precision(17);
  data << "C capacitive voltage transformer\n"
       << c.V << " " << c.Bm << " " << c.f << " " << c.x0 << " " << c.P << "\n"
       << c.R12 << " " << n2c / c.x13 << " " << c.R14 << " " << c.R15 << " " << c.R16 << " " << c.R17 << " " << c.R18
       << " " << c.R19 << "\n"
       << c.L20 / n2c << " " << c.L21 << " " << c.L22 << " " << c.L23 << " " << c.L24 << " " << c.L25 << "\n"
       << n2c * c.C26 * 1.0e-12 << " " << n2c * c.C27 * 1.0e-12 << " " << c.C28 << " " << c.C29 << " " << c.C30 << "\n"
       << "C inductive voltage transformer\n"
       << p.V << " " << p.Bm << " " << p.f << " " << p.x0 << " " << p.P << "\n"
       << p.R12 << " " << n2p / p.x13 << " " << p.R14 << " " << p.R15 << " " << p.R16 << "\n"
       << p.L17 << " " << p.L18 << " " << p.L19 << "\n";
  ScratchDir dir;
  ScratchDir::write("vt.dat", data.str());
  ModelBench b({.nodes = 1, .branches = 1, .storage = 512, .delt = kDelt});
  b.solve = false;
  std::vector<double> two_c, one_c, two_p, one_p;
  b.setup = [&] {
    c.setup();
    p.setup();
  };
  b.output = [&] {
    // Enough to saturate both cores.
    const double bus = 150.0 * std::sin(377.0 * TIME + 0.3);
    double v[4];
    CCVT_RL_RUN(bus, v[0]);
    // The capacitive data stand first in the file, and this call comes before PT_FILE in the same
    // way; both forms use the one open unit.
    CCVT_FILE(c.k1, c.k2, bus, 1.0 / c.n, c.a0, c.a1, c.a2, v[1]);
    PT1_RUN(bus / 10.0, v[2]);
    PT_FILE(p.k1, p.k2, bus / 10.0, 1.0 / p.n, p.a0, p.a1, p.a2, v[3]);
    two_c.push_back(v[0]);
    one_c.push_back(v[1]);
    two_p.push_back(v[2]);
    one_p.push_back(v[3]);
  };
  b.setup_advance = kCcvtSetup + kPtSetup;
  // The one-routine forms have no set-up call and declare no RTCF or RTCI slots, only STORF: 177
  // for the capacitive and 42 for the inductive one.
  b.output_advance = kCcvtRun + kPtRun + Advance{.storf = 177 + 42};
  IUNIT = 49;
  FILENAME = "vt.dat";
  // Opened before the run, because the forms that need the file are called from the output
  // section, from step 0 on.
  OPENFILE();
  b.run(2 * kPer);
  CLOSE_ALL_UNITS();
  IUNIT = 49;
  EXPECT_FALSE(b.stopped());
  double peak_c = 0.0, peak_p = 0.0;
  // The peaks give the scale for the tolerance. The outputs pass through zero, where a relative
  // comparison of single samples would fail on rounding alone.
  for (std::size_t k = 0; k < two_c.size(); ++k) {
    peak_c = std::fmax(peak_c, std::fabs(two_c[k]));
    peak_p = std::fmax(peak_p, std::fabs(two_p[k]));
  }
  for (std::size_t k = 0; k < two_c.size(); ++k) {
    ASSERT_NEAR(one_c[k], two_c[k], 1e-9 * peak_c) << k;
    ASSERT_NEAR(one_p[k], two_p[k], 1e-9 * peak_p) << k;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
