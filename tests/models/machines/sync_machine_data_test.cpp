/*
 * Checks how a synchronous machine's input data are tested against their limits, converted and
 * stored as run-time constants. The fixture puts the real and integer constant pointers at 18 and
 * 6; a completed set-up leaves them past its own data, so a second set-up in the same test needs
 * them put back. MachineCheck exercises the limits and the armature resistance, MachineSetup the
 * whole set of constants, and SM_STORE_DATA the copy from there into the machine's storage block.
 * Data that cannot be used must end the run with a particular message, while a low inertia is only
 * reported.
 */
#include "models/machines/sync_machine_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/models/machines/machine_case_data.h"
#include "tests/models/machines/machine_messages.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;

class MachineData : public ::testing::Test {
 protected:
  // The case's pointers before its machine: RTCF 18 .. 115, RTCI 6 .. 15.
  void SetUp() override {
    net_setup({.storage = 400});
    SETCOMPID(1, kMachineId);
    NRTCF = 18;
    NRTCI = 6;
  }
  void TearDown() override { net_release(); }
  // Offsets count from the start values 18 and 6, not from NRTCF and NRTCI, because a set-up moves
  // those two on by 98 and 10.
  static double c(int k) { return RTCF(18 + k); }
  static int n(int k) { return RTCI(6 + k); }
};

TEST_F(MachineData, CompiledCaseDataPassTheChecksAndFillTheConstants) {
  MachineCheck chk;
  EXPECT_EQ(run_output([&] { chk.run(); }), "");
  EXPECT_EQ(chk.ra, 0.00287);
  EXPECT_EQ(chk.xl, 0.13);
  EXPECT_EQ(chk.r17, 1.0e6);

  const MachineSetup m;
  EXPECT_EQ(run_output([&] { m.run(); }), "");
  // The advance must cover all that is stored: the last real checked below is c(97), at RTCF 115,
  // which leaves 116 as the next free place.
  EXPECT_EQ(NRTCF, 18 + 98);
  EXPECT_EQ(NRTCI, 6 + 10);
  const int ints[10] = {1, 1, 1, 2, 1, 1, 1, 1, 1, 1};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(n(k), ints[k]) << k;
  const double head[10] = {35.283, 10.392, 376.992, 1.0e5, 0.0, 2.445, 0.0, 0.00287, 0.13, 300.0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(c(k), head[k]) << k;
  // The winding data are converted from here on: Xd less Xl gives 1.89 - 0.13 = 1.76, and the q
  // axis gives 1.8 - 0.13 = 1.67.
  EXPECT_DOUBLE_EQ(c(10), 1.89 - 0.13);
  EXPECT_EQ(c(15), 0.0) << "no mutual leakage";
  EXPECT_DOUBLE_EQ(c(16), 1.8 - 0.13);
  // With one q damper, the second damper's two slots hold 1.0e6 as a mark for data not in use,
  // while the q-axis mutual leakage is a real zero.
  EXPECT_EQ(c(19), 1.0e6);
  EXPECT_EQ(c(20), 1.0e6);
  EXPECT_EQ(c(21), 0.0);
  // The standard data are also kept as given, in c(22) to c(33), beside the converted circuit in
  // c(10) to c(21).
  for (int k = 0; k < 12; ++k) EXPECT_EQ(c(22 + k), m.data[k]) << k;

  // No power at rated voltage: no current, rated flux on the air-gap line.
  EXPECT_DOUBLE_EQ(c(34), -0.095993 + kPi);
  EXPECT_EQ(c(35), 0.0);
  EXPECT_EQ(c(36), 0.0);
  // Peak rated flux sqrt(2) over the magnetizing reactance: 1.41421 / 1.76 = 0.80353.
  EXPECT_NEAR(c(37), kSqrt2 / (1.89 - 0.13), 1e-15);
  EXPECT_EQ(c(38), 376.992);
  const double lf[4] = {1.0, -0.095993, 0.0, 0.0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c(39 + k), lf[k]);
  EXPECT_EQ(c(43), 0.1);
  EXPECT_EQ(c(44), 100.0);
  EXPECT_EQ(c(45), 0.2);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(c(46 + k), m.satX[k]);
    EXPECT_EQ(c(56 + k), m.satY[k]);
  }
  // Three runs of ten follow the raw curve: scaled currents from c(66), scaled voltages from
  // c(76), slopes from c(86). The second point is at voltage 1.41421 * 0.80353 = 1.13636 and
  // current 1.13636 / 1.76 = 0.64566, so the first slope is 1.76 again.
  EXPECT_DOUBLE_EQ(c(67), kSqrt2 * 0.8035304331665313 / (1.89 - 0.13));
  EXPECT_DOUBLE_EQ(c(77), kSqrt2 * 0.8035304331665313);
  EXPECT_DOUBLE_EQ(c(86), 1.89 - 0.13);
  EXPECT_EQ(c(68), 0.0) << "scaled points beyond the curve stay clear";
  // Without current there is no drop across the source impedance, so the source has the terminal's
  // voltage, 1.0 * 10.392, and its angle.
  EXPECT_DOUBLE_EQ(c(96), 10.392);
  EXPECT_EQ(c(97), -0.095993);
}

TEST_F(MachineData, ArmatureResistanceFromItsTimeConstant) {
  MachineCheck chk;
  chk.raForm = 0;
  chk.rnForm = 1;
  // With rnForm 1 the stored r17 is the reciprocal, 1 / 4.0 = 0.25.
  chk.rn = 4.0;
  for (double ta : {0.25, 0.0, -1.0}) {
    chk.raOrTa = ta;
    chk.run();
    // Zero and negative time constants are raised to 1.0e-20, which avoids a division by zero and
    // gives a huge resistance. For 0.25 the result is 0.10295 / (0.4675 * 376.992 * 0.25), about
    // 0.002337.
    const double t = ta > 1.0e-20 ? ta : 1.0e-20;
    EXPECT_DOUBLE_EQ(chk.ra, 2.0 * 0.1775 * 0.29 / ((0.1775 + 0.29) * 376.992 * t)) << ta;
    EXPECT_EQ(chk.r17, 0.25);
  }
}

TEST_F(MachineData, ReactanceChecksStopAtTheFirstFailureInTheirOrder) {
  // Ordered comparisons with NaN are false, so a check that stops when a value reaches its bound
  // lets NaN through. The last case fixes that behaviour.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::function<void(MachineCheck&)> change;
    const char* message;  // nullptr: passes
    const char* later;    // a message that must not follow
  };
  // The limits are strict: Xd1 = 0.1775 equals Xd11 and stops. Xq1 is compared only when qForm is
  // 2, so 1.9 passes without it. An agfc of 1.5 raises 0.13 to 0.195, above the 0.1775 of Xd11.
  const Case cases[] = {
      {[](MachineCheck& m) { m.qForm = 2, m.xq1 = 1.8; }, "Xq1 must be less than Xq", nullptr},
      {[](MachineCheck& m) { m.xq1 = 1.9; }, nullptr, nullptr},
      {[](MachineCheck& m) { m.xd2 = 0.13; }, "Xp*AGFC must be less than Xd", nullptr},
      {[](MachineCheck& m) { m.agfc = 1.5; }, "Xp*AGFC must be less than Xd", nullptr},
      {[](MachineCheck& m) {
         // Breaks two limits at once, since 0.1 is below 0.13 and 0.05 is below 0.1. Only the
         // first may be reported.
         m.xd2 = 0.1;
         m.xd1 = 0.05;
       },
       "Xp*AGFC must be less than Xd", "Xd11 must be less than Xd1"},
      {[](MachineCheck& m) { m.xd1 = 0.1775; }, "Xd11 must be less than Xd1", nullptr},
      {[](MachineCheck& m) {
         // Again two broken limits: 0.1 is below the Xd11 of 0.1775 and above the new Xd of 0.05.
         m.xd1 = 0.1;
         m.xd = 0.05;
       },
       "Xd11 must be less than Xd1", "Xd1 must be less than Xd"},
      {[](MachineCheck& m) { m.xd = 0.23; }, "Xd1 must be less than Xd", nullptr},
      {[nan](MachineCheck& m) { m.xd2 = nan; }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "passes");
    MachineCheck chk;
    c.change(chk);
    if (c.message == nullptr) {
      EXPECT_EQ(run_output([&] { chk.run(); }), "");
      continue;
    }
    const std::string out = stop_output([&] { chk.run(); });
    expect_machine_stop(out, c.message);
    if (c.later) {
      EXPECT_EQ(out.find(c.later), std::string::npos) << out;
    }
    // Sets the network and both pointers up again after a stop, so that no case depends on the one
    // before it.
    SetUp();
  }
}

TEST_F(MachineData, SetUpLimitsAndInitialStateForms) {
  MachineSetup m;
  m.h = 0.0;
  m.rsh = 50.0;
  m.tsm = -1.0;
  m.tc = 0.01;
  // A low inertia is reported and the set-up goes on.
  EXPECT_EQ(run_output([&] { m.run(); }), machine_message("Inertia too low"));
  EXPECT_EQ(NRTCF, 116);
  // Low settings are raised without a message: 50.0 becomes 66.7, -1.0 becomes 0.0 and 0.01
  // becomes 0.05.
  EXPECT_EQ(c(9), 66.7);
  EXPECT_EQ(c(43), 0.0);
  EXPECT_EQ(c(45), 0.05);

  // A state given directly, with its start-up source.
  m = MachineSetup{};
  m.initMode = 2;
  m.state = {0.3, -0.2, 0.4, 1.1, 0.98};
  m.e42 = 1.05;
  m.a43 = 0.25;
  // The first run left the pointers at the end of its data. Without this reset the next set-up
  // would write behind them and c() would still read the old values.
  NRTCF = 18;
  NRTCI = 6;
  m.run();
  EXPECT_EQ(n(2), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(c(34 + k), m.state[k]);
  // The fifth state value is a per-unit speed, stored in rad/s: 0.98 * 376.992 = 369.452. The four
  // load-flow slots after it have no data in this mode and hold 1.0e6.
  EXPECT_DOUBLE_EQ(c(38), 0.98 * 376.992);
  for (int k = 39; k <= 42; ++k) EXPECT_EQ(c(k), 1.0e6);
  EXPECT_DOUBLE_EQ(c(96), 1.05 * 10.392);
  EXPECT_EQ(c(97), 0.25);

  // From a load flow with the source behind the step-fitted impedance: the
  // source voltage is the terminal voltage plus that impedance times the
  // current the machine delivers.
  m = MachineSetup{};
  m.initMode = 1;
  m.state = {1.02, 0.1, 0.8, 0.3, 0.0};
  NRTCF = 18;
  NRTCI = 6;
  m.run();
  EXPECT_EQ(n(2), 1);
  using Cx = std::complex<double>;
  // The impedance depends on the time step, so the expected source is worked out from DELT and not
  // written as fixed numbers.
  const Cx z(0.001015 - 0.08485 * DELT, 5.103 * DELT - 0.000398152);
  const Cx vt = std::polar(1.02, 0.1);
  // The complex power 0.8 + j0.3 over the terminal voltage, conjugated, is the delivered current,
  // of magnitude 0.8544 / 1.02 = 0.8377.
  const Cx e = vt + z * std::conj(Cx(0.8, 0.3) / vt);
  EXPECT_NEAR(c(96), std::abs(e) * 10.392, 1e-12);
  EXPECT_NEAR(c(97), std::arg(e), 1e-12);
}

TEST_F(MachineData, CircuitDataAreTakenAsGivenAndCopiedIntoTheBlock) {
  MachineSetup m;
  m.form = 0;
  m.nq = 2;
  m.data = {1.7, 0.001, 0.12, 0.02, 0.08, 0.01, 1.6, 0.015, 0.3, 0.03, 0.05, 0.005};
  m.out = {1, 2, 3, 161, 294, 375};
  m.run();
  // Form 0 reverses the roles seen with standard data: the twelve values go unconverted into c(10)
  // to c(21), and the standard-data slots get the 1.0e6 mark.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(c(10 + k), m.data[k]) << k;
  for (int k = 22; k <= 33; ++k) EXPECT_EQ(c(k), 1.0e6) << k;

  // A base other than zero shows that the copy addresses the machine's own block and not the start
  // of storage.
  sm::block_base = 7;
  // Both slots are filled beforehand: 42.0 must survive the copy, and the 0.0 must be overwritten.
  sm::B(103) = 42.0;
  sm::B(37) = 0.0;
  // Takes the start positions, integers first, because NRTCI and NRTCF already point past the
  // data.
  SM_STORE_DATA(6, 18);
  EXPECT_EQ(sm::B(11), 0.0);
  EXPECT_EQ(sm::B(12), 1.0) << "two q dampers";
  EXPECT_EQ(sm::B(13), 1.0);
  EXPECT_EQ(sm::B(91), 2.0);
  EXPECT_EQ(sm::B(37), 1.0e6) << "circuit data";
  EXPECT_EQ(sm::B(16), 35.283);
  EXPECT_EQ(sm::B(28), 300.0);
  EXPECT_EQ(sm::B(36), 0.01);
  EXPECT_EQ(sm::B(46), 0.005);
  // The constants hold ten currents and then ten voltages; the block interleaves them, so B(73)
  // and B(74) are the second point and B(75) is the current that ends the curve.
  EXPECT_EQ(sm::B(74), 0.8035304331665313) << "curve pairs";
  EXPECT_EQ(sm::B(75), -1.0);
  EXPECT_EQ(sm::B(102), c(67));
  EXPECT_EQ(sm::B(103), 42.0) << "only the curve's n points";
  EXPECT_EQ(sm::B(165), 376.992);
  EXPECT_EQ(sm::B(170), 100.0);
  EXPECT_EQ(sm::B(171), 0.2);
  // The order changes in the copy: c(44) and c(45) go to B(170) and B(171), and c(43) comes after
  // them.
  EXPECT_EQ(sm::B(172), 0.1);

  // One q damper: its second damper and mutual leakage are not data.
  m.nq = 1;
  NRTCF = 18;
  NRTCI = 6;
  m.run();
  // The data still hold 0.03, 0.05 and 0.005 here, so the marks show that the set-up goes by nq
  // and not by the values. In the standard form the last of these slots is 0.0 instead.
  EXPECT_EQ(c(19), 1.0e6);
  EXPECT_EQ(c(20), 1.0e6);
  EXPECT_EQ(c(21), 1.0e6);
}

// Data the conversion, the per-unit system or the step cannot divide by,
// and monitored outputs outside the machine's block.
TEST_F(MachineData, SetUpRejectsDataItCannotUse) {
  struct Case {
    std::function<void(MachineSetup&)> change;
    const char* message;
  };
  // Bounds are excluded here too: 0.13 equals Xl and 1.8 equals Xq. In the singular cases Xl and
  // the rotor leakages are zero, so every entry of the axis matrix is the same magnetizing
  // reactance, 1.7 or 1.6.
  const Case cases[] = {
      {[](MachineSetup& m) { m.ib = 0.0; }, "Rated current, voltage and frequency must be positive"},
      {[](MachineSetup& m) { m.wb = -376.992; }, "Rated current, voltage and frequency must be positive"},
      {[](MachineSetup& m) { m.rn = m.xn = m.ra = m.xl = 0.0; }, "Zero-sequence impedance must not be zero"},
      {[](MachineSetup& m) { m.data[1] = 0.13; }, "Xp*AGFC must be less than Xd"},
      {[](MachineSetup& m) { m.data[2] = 0.0; }, "Td01 and Td011 must be positive"},
      {[](MachineSetup& m) { m.data[8] = 0.1; }, "Xp*AGFC must be less than Xq11"},
      {[](MachineSetup& m) { m.data[8] = 1.8; }, "Xq11 must be less than Xq"},
      {[](MachineSetup& m) { m.data[9] = 0.0; }, "Tq011 must be positive"},
      {[](MachineSetup& m) { m.nq = 2, m.data[10] = 0.2, m.data[11] = 1.0; }, "Xq11 must be less than Xq1"},
      {[](MachineSetup& m) { m.nq = 2, m.data[10] = 1.9, m.data[11] = 1.0; }, "Xq1 must be less than Xq"},
      {[](MachineSetup& m) { m.nq = 2, m.data[10] = 0.5, m.data[11] = 0.0; }, "Tq01 and Tq011 must be positive"},
      {[](MachineSetup& m) { m.form = 0, m.data = {0.0, 1, 1, 1, 1, 0, 1, 1, 1}; }, "Xmd must be positive"},
      {[](MachineSetup& m) { m.form = 0, m.xl = 0.0, m.data = {1.7, 0.001, 0.0, 0.02, 0.0, 0.0, 1.6, 0.01, 0.3}; },
       "Singular d-axis winding matrix"},
      {[](MachineSetup& m) { m.form = 0, m.xl = 0.0, m.data = {1.7, 0.001, 0.1, 0.02, 0.1, 0.0, 1.6, 0.01, 0.0}; },
       "Singular q-axis winding matrix"},
      {[](MachineSetup& m) { m.out[2] = 0; }, "Monitored output slot must be from 1 to 375"},
      {[](MachineSetup& m) { m.out[5] = 376; }, "Monitored output slot must be from 1 to 375"},
      {[](MachineSetup& m) { m.initMode = 1, m.state[0] = 0.0; }, "Terminal voltage of the load flow must be positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new machine for each case keeps one case's change from causing the next one's message.
    MachineSetup m;
    c.change(m);
    expect_machine_stop(stop_output([&] { m.run(); }), c.message);
    SetUp();
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
