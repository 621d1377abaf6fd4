// The magnetising saturation beside a synchronous machine: the compiled
// case's machine (1100 MVA, 10.392 kV a phase, 60 Hz) released at time zero
// at its rated speed and field, alone on a resistive load of its rating or
// on a network behind 0.005 + j0.1 pu at its own voltage and angle, and a
// bank (a third of its rating a phase, knee 1.20 pu, 0.1 %, no flux decay)
// switched onto its terminals at 0.1 s or 0.1045 s from residual fluxes of
// 0.8, -0.4 and -0.4 of the rated flux, to 0.35 s: three-phase saturation
// on branches (air cores 0 and 0.3 pu) and the bank without zero sequence
// on the nodes. Alone, the machine is driven by the bank up to 2.2 times
// its peak. At 50 and 100 us against the same circuit at 5 us: its damping
// branches given the coarse run's capacitance (the machine's is DELT / 2
// Zbase). That run keeps to its 2.5 us run within 0.13 % of the peak in its
// largest sample, 0.015 % in the last-cycle currents, 0.006 % of the rated
// flux and 0.13 % of the peak where it is smooth (alone within 0.01 %,
// 0.001 %, 0.001 % and 0.12 %).
//
// The machine joins the solution of a knee's step end with every state
// held: its phase branches held at the current the step ended with gone on
// by half the step's change; its next step starts from the voltages of that
// solution, after its windings are taken to the voltages the step ended
// with. Every solution takes the machine's own response at its terminals
// (its q axis and its zero sequence answer otherwise than the conductance
// per phase the matrix holds). Measured at 50 / 100 us, the bank without
// zero sequence after the slash pair, the machine answering at that
// conductance alone in brackets:
// - alone: samples beyond the fine run's largest by 0.20 % / 0.19 % of the
//   peak (0 % / 0 %; 0.29 % / 0.35 %), last-cycle currents within 0.19 % /
//   0.73 % (0.31 % / 0.72 %; 0.14 % / 0.59 %), fluxes at 0.25 s after the
//   switching within 0.16 % / 0.49 % of the rated flux (0.099 % / 0.24 %;
//   0.13 % / 0.39 %), and where the fine run is smooth no sample off it by
//   more than 2.8 % / 2.4 % of the peak (1.4 % / 2.8 %; 4.3 % / 3.9 %).
//   The three-phase bank's fluxes moved in zero sequence (0.13 % -> 0.20 %
//   of the rated flux at 100 us, Xair 0.3): the machine's windings no
//   longer hold the terminals' zero sequence, which the load alone holds.
// - on the network: 0.72 % / 1.5 % (0.22 % / 0.10 %; 6.0 % / 9.9 %),
//   0.46 % / 0.83 % (0.16 % / 0.28 %; 0.57 % / 1.13 %), 0.084 % / 0.16 %
//   (0.052 % / 0.100 %; 0.10 % / 0.21 %), 1.1 % / 1.5 % (0.57 % / 1.4 %;
//   5.6 % / 7.7 %). Those are with the machine's rotor at its load flow's
//   angle in the time-zero solution too; where it stood a step ahead there
//   (and at its angle from the next step on) they were 0.09 %, 0.82 % and
//   0.099 % where they differ: the coarse run no longer carries the
//   disturbance of that first step.
//
// Those figures stand from before the held solution of a knee's step end
// was taken back to the step's end (see the kernel's re-solve): from the
// end of a backward Euler half step its voltages had taken each state's
// drift through the resistances over that half step, and every knee took
// that share out of the states' next integrals, which drained the bank's
// inrush offset. Alone, with it (50 / 100 us, the worse of the two
// switching instants): the bank without zero sequence 0.015 % / 0.076 %
// of the rated flux (was 0.099 % / 0.24 %), last-cycle currents 0.065 % /
// 0.36 %, smooth samples within 1.25 % / 2.8 %; the three-phase bank
// (air cores 0 and 0.3) 0.035 % / 0.13 %, 0.031 % / 0.31 %, 0.87 % /
// 1.6 %; no sample beyond the fine run's largest. On the network they
// stand as above.
//
// The machine on its nodes, from its data file, against its own fine run
// (the load's or the network's last-cycle currents in place of its
// phases'), is held as the branch form is: each phase's injection the
// current the step ended with gone on by half the step's change, with its
// port's extra current as that end was first solved. It keeps the branch
// form's bounds: alone no sample beyond, last-cycle currents within
// 0.14 % / 0.61 %, fluxes 0.035 % / 0.132 %, smooth samples 1.25 % /
// 2.8 %; on the network 0.72 % / 1.5 % beyond (grounded 0.37 % / 4.7 %),
// 0.18 % / 0.40 %, 0.084 % / 0.162 %, 1.05 % / 1.5 %. Held at its
// companion, with its state from the voltages of the solution again, as
// before it said how it is held: on the network 16 % / 15 % of the peak
// beyond, last-cycle currents 8.1 % / 23 % off, fluxes 6.0 % / 17 %.
//
// The step after the bank's switching in, which its new factorisation
// would have cut at half an interval, has its end solved again with every
// state held instead (both forms alike). The fluxes at the end, 50 / 100
// us: alone 0.024 % / 0.061 % of the rated flux for the three-phase bank
// and 0.012 % / 0.038 % without zero sequence (cut: 0.035 % / 0.132 % and
// 0.015 % / 0.076 %); on the network 0.069 % / 0.135 % and 0.040 % /
// 0.079 % (0.084 % / 0.162 % and 0.052 % / 0.100 %), grounded 0.039 % /
// 0.075 % (0.050 % / 0.098 %). The trapezoidal rule itself, the chatter
// removal off, leaves the three-phase bank on the network 0.134 % off at
// 100 us: that figure is the step's, not the removal's.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/machines/sync_machine_step.h"
#include "tests/models/machines/machine_case_data.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using saturation_forms::Model;

constexpr double kVb = 10.392, kIb = 35.283, kF = 60.0, kFine = 5e-6, kEnd = 0.35;
const double kPi = std::acos(-1.0), kZb = kVb / kIb, kWb = 2.0 * kPi * kF, kPeak = std::sqrt(2.0) * kVb,
             kRatedFlux = kPeak / kWb;

struct Energised {
  bool stopped = false;
  double last[3] = {}, vmax[3] = {}, flux[3] = {};  // kA, kV, kV s
  std::vector<double> v[3];                         // kV, at the steps over 0.1 s from the switching on
};

// The bank in the form m switched onto the machine at `close`, at the step
// dt, the machine's damping branches those of the step `damped`; the
// machine alone on its load, or on a network behind j`grid` pu; its
// neutral through rn pu (1e5: open). The machine on its phase branches,
// or on its nodes (`file`) from its data file: its last-cycle currents
// are then those of the load or the network. Released at time zero, or
// (release 0) left to its start-up source.
Energised energise(Model m, double xair, double close, double dt, double damped, double grid, double rn,
                   bool file = false, int release = 1) {
  constexpr double kResidual[3] = {0.8, -0.4, -0.4};
  std::optional<ScratchDir> dir;
  if (file) {
    dir.emplace();
    MachineRecords rec;
    rec.r[1] = "35.283 10.392 376.992 " + std::to_string(rn) + " 0.0";
    open_machine_data("sm.dat", rec.text());
  }
  ModelBench b({.nodes = 6, .branches = 12, .storage = 800, .delt = dt});
  int ph[3], sw[3], sat[3];
  for (int k = 0; k < 3; ++k) {
    ph[k] = file ? net_add_rlc(1, k + 1, 0, 1.0e12, 0.0, 0.0) : net_add_switch(1, k + 1, 0, 1.0, 1.0, true);
    DEFRDBR(ph[k], 1) = !file;
  }
  int src[3] = {};
  for (int k = 0; k < 3; ++k)
    src[k] = grid > 0.0 ? net_add_rlc(1, 0, k + 1, 0.005 * kZb, grid * kZb / kWb, 0.0, 1.0)
                        : net_add_rlc(1, k + 1, 0, kZb, 0.0, 0.0);
  for (int k = 0; k < 3; ++k) sw[k] = net_add_switch(1, k + 1, k + 4, 1.0e6, 1.0e-15, false);
  for (int k = 0; k < 3; ++k) sat[k] = m == Model::Tsat21 ? 0 : net_add_rlc(1, k + 4, 0, 1.0e9, 0.0, 0.0);
  INTERP(1) = true;
  const saturation_forms::Unit unit{kVb * kIb, kVb, 1.20, kF, 0.005, 0.001};
  const int term[3] = {4, 5, 6};
  int base = 0;
  Energised r;
  MachineCheck check;
  MachineSetup setup;
  b.setup = [&] {
    SETCOMPID(1, 1651809296);
    if (!file) {
      check.run();
      setup.ra = check.ra;
      setup.rn = rn;
      setup.xl = check.xl;
      setup.run();
    }
    saturation_forms::setup(m, sat, unit, xair);
  };
  const int bank_rtcf = m == Model::Sat3ph ? 15 : 0, mach_rtcf = file ? 0 : 98, mach_rtci = file ? 0 : 10;
  b.setup_advance = Advance{.rtcf = mach_rtcf + bank_rtcf, .rtci = mach_rtci};
  b.dynamics_advance = Advance{.stor = 375 + 21, .rtcf = mach_rtcf + bank_rtcf, .rtci = mach_rtci};
  b.dynamics = [&] {
    double ifd, vn, in, la, th, sp, te, p, q, th2, tl, m1, m2, m3, m4, m5, m6;
    int mm, fm;
    if (file)
      SYNC_MACHINE_FILE(1, 1, 2, 3, 0.0, kVb, 0.0, 0, release, 1.0, 0, 0, kWb, 0.0, 0, 0, 1.0, 0.0, kWb, 1.0, 0, 1.0,
                        ifd, vn, in, la, th, sp, te, p, q, th2, tl, mm, fm, 1, m1, 1, m2, 1, m3, 1, m4, 1, m5, 1, m6,
                        0);
    else
      SYNC_MACHINE(1, ph[0], ph[1], ph[2], 0.0, 0, release, 1.0, 0, 0, kWb, 0.0, 0, 0, 1.0, 0.0, kWb, 1.0, 0, 1.0, ifd,
                   vn, in, la, th, sp, te, p, q, th2, tl, mm, fm, m1, m2, m3, m4, m5, m6);
    if (TIMEZERO) {
      // The machine's block is the first: its damping branches' constants
      // (368 to 370, the conductance brought in again through slot 174), 20
      // Zbase in series with the capacitance of DELT / 2C = Zbase at the
      // step `damped`.
      const double rho = DELT / damped;
      STOR(368) = 1.0 / (kZb * (20.0 + rho));
      STOR(369) = 2.0 * STOR(368) * rho / (20.0 + rho);
      STOR(370) = (20.0 - rho) / (20.0 + rho);
      if (release == 1) STOR(174) = 1.0e7;
    }
    // The network at the machine's load-flow voltage and angle.
    if (grid > 0.0)
      for (int k = 0; k < 3; ++k) EBR(src[k], 1) = kPeak * std::sin(kWb * TIME - 0.095993 - k * 2.0 * kPi / 3.0);
    if (TIME - DELT < close && close <= TIME + 0.5 * DELT)
      for (int x : sw) IORV(x, 1) = swkind::TIMED, SWTHR(x, 1) = close;
    base = NEXC + 1;
    // The residual fluxes are the state's from the switching on.
    if (std::fabs(TIME - close - DELT) < 0.5 * DELT)
      for (int x = 0; x < 3; ++x) {
        STOR(base + 10 + 2 * x) = kResidual[x] * kRatedFlux;
        STOR(base + 11 + 2 * x) = -VNODE(term[x], 1);
      }
    saturation_forms::step(m, sat, term, unit, xair);
  };
  b.output = [&] {
    // The step past the end holds the fluxes of the end.
    if (TIME > kEnd + 1e-12) {
      for (int x = 0; x < 3; ++x) r.flux[x] = STOR(base + 10 + 2 * x);
      return;
    }
    if (TIME >= close - 1e-9 && TIME <= close + 0.1 + 1e-9)
      for (int x = 0; x < 3; ++x) r.v[x].push_back(VNODE(x + 1, 1));
    for (int x = 0; x < 3; ++x) {
      if (TIME >= close + 0.002 - 1e-12) r.vmax[x] = std::fmax(r.vmax[x], std::fabs(VNODE(x + 1, 1)));
      if (TIME >= kEnd - 1.0 / kF - 1e-12) r.last[x] = std::fmax(r.last[x], std::fabs(CBR(file ? src[x] : ph[x], 1)));
    }
  };
  b.run(static_cast<int>(std::lround(kEnd / dt)) + 1);
  r.stopped = b.stopped();
  if (file) close_machine_data();
  return r;
}

TEST(SaturationBesideASynchronousMachine, TheBankAndTheMachineKeepToTheirFineStepRun) {
  // At 50 and 100 us a last-cycle current off the fine run (of itself);
  // for each circuit and bank a sample beyond the fine run's largest and a
  // smooth sample off it (of the peak), and a flux at the end off it (of
  // the rated flux). The three-phase bank alone keeps its fluxes within
  // 0.024 % and 0.061 % of the rated flux (phase C, Xair 0.3, switched on
  // at 0.1 s), held to 0.05 % and 0.07 %: a knee's held change taken
  // without the machine's own response to it takes that flux to 0.076 %.
  // Where the step after the switching in was cut at half an interval in
  // place of its end solved again with every state held, 0.035 % and
  // 0.132 %; the other rows' fluxes stood up to 0.10 % / 0.16 % off.
  constexpr double kLast[2] = {0.01, 0.03};
  const struct {
    double grid, rn;
    Model m;
    std::vector<double> xairs;
    double vmax[2], smooth[2], flux[2];
  } banks[] = {{0.0, 1.0e5, Model::Sat3ph, {0.0, 0.3}, {0.005, 0.005}, {0.035, 0.03}, {0.0005, 0.0007}},
               {0.0, 1.0e5, Model::Tsat21, {0.0}, {0.005, 0.005}, {0.02, 0.035}, {0.0005, 0.0005}},
               {0.1, 1.0e5, Model::Sat3ph, {0.0, 0.3}, {0.01, 0.02}, {0.015, 0.02}, {0.001, 0.0015}},
               {0.1, 1.0e5, Model::Tsat21, {0.0}, {0.005, 0.005}, {0.01, 0.02}, {0.0005, 0.001}},
               {0.1, 1.0e-6, Model::Sat3ph, {0.0}, {0.01, 0.05}, {0.015, 0.02}, {0.0005, 0.001}}};
  for (const bool file : {false, true})
    for (const auto& bank : banks)
      for (double xair : bank.xairs)
        for (double close : {0.1, 0.1045})
          for (int c = 0; c < 2; ++c) {
            const double dt = c == 0 ? 50e-6 : 100e-6;
            SCOPED_TRACE(std::string(file ? "on its nodes, " : "") + saturation_forms::name(bank.m) +
                         (bank.grid > 0.0 ? " on the network" : " alone") + (bank.rn < 1.0 ? ", grounded" : "") +
                         ", Xair " + std::to_string(xair) + ", switched on at " + std::to_string(close) + " s, step " +
                         std::to_string(dt * 1e6) + " us");
            const Energised fine = energise(bank.m, xair, close, kFine, dt, bank.grid, bank.rn, file);
            ASSERT_FALSE(fine.stopped);
            const Energised r = energise(bank.m, xair, close, dt, dt, bank.grid, bank.rn, file);
            ASSERT_FALSE(r.stopped);
            saturation_circuit::expect_keeps_to(
                fine, r, kFine, dt, {bank.vmax[c], kLast[c], bank.flux[c], bank.smooth[c]}, kPeak, kRatedFlux, kWb);
          }
}

// Before its release the machine is its start-up source, a conductance of
// 100 / Zbase behind its voltage with a feedback of its own currents,
// which says nothing of how it is held: held as its interface, as any
// such branch, with a bank's knee beside it, no sample stands beyond the
// fine run's largest (at most 0.21 % of the peak below it at 50 and
// 100 us; at its companion, none beyond either). Held at its companion,
// the fluxes at the end and the smooth samples stood 3.3 % to 10.6 % of
// the rated flux and 9.7 % to 26 % of the peak off the fine run, and the
// same (3.3 % to 11.4 %, 9.7 % to 25 %) with the chatter removal off: they
// are the start-up source's own at those steps, not the held solution's.
TEST(SaturationBesideASynchronousMachine, BeforeItsReleaseNoSampleStandsBeyondTheFineRun) {
  for (const double grid : {0.0, 0.1})
    for (const Model m : {Model::Sat3ph, Model::Tsat21})
      for (const double dt : {50e-6, 100e-6}) {
        SCOPED_TRACE(std::string(saturation_forms::name(m)) + (grid > 0.0 ? " on the network" : " alone") + ", step " +
                     std::to_string(dt * 1e6) + " us");
        const Energised fine = energise(m, 0.0, 0.2, kFine, dt, grid, 1.0e5, false, 0);
        const Energised r = energise(m, 0.0, 0.2, dt, dt, grid, 1.0e5, false, 0);
        ASSERT_FALSE(fine.stopped || r.stopped);
        for (int x = 0; x < 3; ++x) {
          // The bank is driven past its knee.
          EXPECT_GT(fine.vmax[x], 1.05 * kPeak) << "phase " << x;
          EXPECT_LE(r.vmax[x], fine.vmax[x] + 0.005 * kPeak) << "phase " << x;
        }
      }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
