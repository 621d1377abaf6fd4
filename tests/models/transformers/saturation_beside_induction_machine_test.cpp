// The magnetising saturation beside an induction machine: a single-cage
// machine (2 MVA, 6.6 kV, 50 Hz, Xm 3.0, Xls = Xlr 0.08, Rs 0.01, Rr 0.02
// pu) on its branches with its damping branches, at the imposed speed 0.98,
// behind 0.01 + j0.12 pu, and a bank (2/3 MVA a phase, knee 1.30 pu, 0.1 %,
// no flux decay) switched onto its terminals at 0.3 s or 0.3045 s from
// residual fluxes of 0.8, -0.4 and -0.4 of the rated flux, to 0.5 s:
// three-phase saturation on branches (air cores 0 and 0.3 pu) and the
// bank without zero sequence on the nodes. At 50 and 100 us against the
// same circuit at 5 us: its damping branches' capacitance, ten steps of
// the coarse run's, is the coarse run's. That run keeps to its 2.5 us run
// within 0.0013 % of the peak in its largest sample, 0.0079 % in the
// last-cycle currents and 0.0017 % of the rated flux.
//
// The machine joins the solution of a knee's step end with every state
// held: its stator branches held at the current the step ended with gone
// on by half the step's change, its next step taken with the mean of the
// voltages the step ended with and those of the solution again. Every
// solution takes its zero sequence at its own conductance, the stator
// leakage's, and its zero-sequence flux the change of the step's end.
// Measured (50 / 100 us, the bank without zero sequence after the slash
// pair): samples beyond the fine run's largest by 0.0 % / 2.2 % of the peak
// (0.0 % / 3.8 %), last-cycle source currents within 0.015 % / 0.061 %
// (0.030 % / 0.081 %), fluxes at 0.5 s within 0.022 % / 0.087 % of the
// rated flux (0.017 % / 0.068 %), and where the fine run is smooth no
// sample off it by more than 0.30 % / 2.3 % of the peak (0.32 % / 1.9 %).
// Those fluxes are from before the step after the switching in had its end
// solved again with every state held in place of its cut at half an
// interval: now 0.023 % / 0.092 % (0.016 % / 0.065 %), on its nodes
// 0.023 % / 0.093 %. Before the held re-solve of a knee's step end was
// taken back to the step's end, 3.2 % beyond the largest and 0.38 % / 1.9 % (0.25 % / 1.5 %)
// where smooth: its first-order move overshoots at a knee's exit.
// With the zero sequence taken at the branches' conductance, about twice
// its own, they were 0.0 % / 10.3 %, 0.16 % / 0.36 %, 0.030 % / 0.105 %
// and 1.3 % / 4.8 %: one sample at a knee's exit without an air core,
// where the voltage steps by most of the peak in one step. Alone the
// machine keeps to its fine run within 0.0016 % / 0.0080 % in the
// last-cycle currents. When the machine held its step's start voltage to
// the step's end it was 4.7 % / 15 % and 4.7 % / 12 %, 0.43 % / 0.88 % and
// 0.83 % / 1.8 %, 0.65 % / 1.4 % and 0.49 % / 1.1 %, 4.4 % / 8.8 % and
// 2.5 % / 12 %, the machine alone 0.22 % / 0.54 % off.
//
// The same machine on its nodes, its damping its own (the branch form's at
// 20 per unit and ten steps), against the same fine run: each phase's
// injection held as the branch form's interface, its damping branch as a
// capacitor held at its voltage, the port's extra current of its zero
// sequence in the current it holds. Measured as above: 0.0 % / 2.3 %
// (0.0 % / 3.2 %) beyond, 0.014 % / 0.059 % (0.028 % / 0.078 %), 0.022 %
// / 0.087 % (0.017 % / 0.067 %), 0.31 % / 1.95 % (0.25 % / 1.6 %); with
// an air core of 0.3 no sample beyond, none off by more than 0.73 % where
// smooth. Without that extra current in the current the last step ended
// with, 1.6 % / 4.1 % where smooth; without it in the current it holds,
// the step diverged at 100 us. Held at its companion and taking its state
// from the voltages of the solution again, as before it said how it is
// held: 1.9 % / 12.9 % (1.8 % / 4.4 %) beyond, last-cycle currents 9.5 %
// / 10.7 % off and fluxes 5.6 % / 4.3 % of the rated flux.
//
// A wound rotor (ratio 1, its slip rings closed through 0.02 pu each) on
// either form keeps the cage's bounds: no sample beyond the fine run's
// largest by more than 0.08 % of the peak, smooth samples within 0.35 % /
// 2.3 %, last-cycle currents 0.028 % / 0.095 %, fluxes 0.019 % / 0.077 %.
// Before its stator branches said how they are held and took the zero
// sequence at its own conductance, the branch form stood 6.9 % beyond and
// 14 % off where smooth at 100 us.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/machines/induction_machine.h"
#include "tests/models/machines/induction_machine_data.h"
#include "tests/models/machines/machine_data_file.h"
#include "tests/models/transformers/bank_beside_machine.h"
#include "tests/models/transformers/saturation_circuit.h"
#include "tests/models/transformers/saturation_forms.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using bank_beside_machine::Energised;
using induction_machine_data::ImData;
using saturation_forms::Model;

constexpr double kEnd = 0.5, kFine = 5e-6;
constexpr bank_beside_machine::Bases kBases{6.6, 2.0, 50.0};
const double kPeak = kBases.peak(), kRatedFlux = kBases.rated_flux(), kWb = kBases.wb();

// The machine at its bases, at the imposed speed 0.98, its damping
// branches at 20 per unit with the capacitance of ten steps of `damped`: a
// cage, or a wound rotor (ratio 1) whose slip rings are closed through
// `ring` per unit.
bank_beside_machine::Machine on_branches(double damped, double ring) {
  return {.setup =
              [damped](double dt) {
                ImData d;
                d.td = 10.0 * damped / dt;
                d.setup();
              },
          .run =
              [](const bank_beside_machine::Branches& b) {
                INDUCMC_RUN(1, b.ph[0], b.ph[1], b.ph[2], b.aux[0], b.aux[1], b.aux[2], b.rt[0], b.rt[1], b.rt[2],
                            b.rtd[0], b.rtd[1], b.rtd[2], 0.98, 2, 0.0);
              },
          .setup_advance = Advance{.rtcf = 67, .rtci = 1},
          .run_advance = Advance{.stor = 77, .rtcf = 67, .rtci = 1},
          .storage = 400,
          .ring = ring};
}

// The same machine on its nodes, from its data file: its damping is its
// own, 20 per unit with the capacitance of ten steps.
bank_beside_machine::Machine on_nodes(double ring) {
  const int r = ring > 0.0 ? 7 : 0;
  return {.setup = [](double) { open_machine_data("im.dat", ImData{}.lines()); },
          .run =
              [r](const bank_beside_machine::Branches&) {
                INDUCMC(1, 1, 2, 3, 0, r, r == 0 ? 0 : r + 1, r == 0 ? 0 : r + 2, 0.98, 2, 0.0, 0);
              },
          .setup_advance = Advance{},
          .run_advance = Advance{.stor = 140, .storf = 14},
          .storage = 400,
          .nodes = true,
          .own_damping = true,
          .ring = ring};
}

TEST(SaturationBesideAnInductionMachine, TheBankAndTheMachineKeepToTheirFineStepRun) {
  // At 50 and 100 us: a smooth sample off the fine run (of the peak) and
  // a last-cycle current off it (of itself); for each bank a sample beyond
  // the fine run's largest (of the peak) and a flux at 0.5 s off it (of
  // the rated flux). A wound rotor and the machine on its nodes keep the
  // bounds of the cage on its branches.
  constexpr double kSmooth[2] = {0.01, 0.025}, kLast[2] = {0.01, 0.03};
  const struct {
    Model m;
    std::vector<double> xairs;
    double vmax[2], flux[2];
  } banks[] = {{Model::Sat3ph, {0.0, 0.3}, {0.005, 0.03}, {0.0005, 0.001}},
               {Model::Tsat21, {0.0}, {0.005, 0.04}, {0.0005, 0.001}}};
  for (const double ring : {0.0, 0.02})
    for (const auto& bank : banks)
      for (double xair : bank.xairs)
        for (double close : {0.3, 0.3045})
          for (int c = 0; c < 2; ++c) {
            const double dt = c == 0 ? 50e-6 : 100e-6;
            SCOPED_TRACE(std::string(ring > 0.0 ? "wound rotor, " : "cage, ") + saturation_forms::name(bank.m) +
                         ", Xair " + std::to_string(xair) + ", switched on at " + std::to_string(close) + " s, step " +
                         std::to_string(dt * 1e6) + " us");
            const saturation_circuit::KeepTo keep{bank.vmax[c], kLast[c], bank.flux[c], kSmooth[c]};
            auto energise = [&](const bank_beside_machine::Machine& mach, double step) {
              return bank_beside_machine::energise(kBases, mach, bank.m, xair, close, step, kEnd, 0.1);
            };
            const Energised fine = energise(on_branches(dt, ring), kFine);
            ASSERT_FALSE(fine.stopped);
            const Energised r = energise(on_branches(dt, ring), dt);
            ASSERT_FALSE(r.stopped);
            saturation_circuit::expect_keeps_to(fine, r, kFine, dt, keep, kPeak, kRatedFlux, kWb);
            SCOPED_TRACE("on its nodes");
            ScratchDir dir;
            const Energised n = energise(on_nodes(ring), dt);
            close_machine_data();
            ASSERT_FALSE(n.stopped);
            saturation_circuit::expect_keeps_to(fine, n, kFine, dt, keep, kPeak, kRatedFlux, kWb);
          }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
