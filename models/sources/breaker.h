// Breaker poles and three-phase faults on switch branches.
//
// A pole closes on command at once and opens on command at the next
// crossing of its current through the chopping level (0.0: the current
// zero). The opening is left to the network solution, which places it at
// the crossing inside the step (switching codes -13 / 13 with the level in
// SWTHR), or made at the pole's next call once the current is inside the
// chopping band. A pole keeps no state of its own: OPENBR, IORV and SWTHR
// of its branch remember it from step to step.
//
// A fault is six switch branches of one subsystem, three from the phases to
// ground and three between the phases, each run as a pole; the fault type
// and the on signal decide which are commanded closed. Resistances in ohms,
// chopping levels in kA.
#pragma once

#include <string_view>

// One pole on branch |br| of subsystem ss. cmd 1 closes, 0 opens (at once
// when immed is non-zero), any other value holds. At time zero it sets the
// branch up as a switch (which stops the run when ron >= roff).
void BREAKER(int ss, int br, double ron, double roff, double chop, int immed, int cmd);

// The older pole with its chopping level as a run-time constant: BREAKER1
// at time zero stores |chop| (one RTCF slot), BREAKER1_RUN reads it back
// every step.
void BREAKER1(double ron, double roff, double chop);
void BREAKER1_RUN(int ss, int br, double ron, double roff, int immed, int cmd);

// A pole that always opens at the current zero: the network solution finds
// the zero inside the step (threshold 0.0); a current of exactly zero opens
// at once.
void BREAKER_SAFETY(int ss, int br, double ron, double roff, int immed, int cmd);

// Stops the run under `name` unless ron < rpre < roff.
void CHK_PREINSERT(double ron, double roff, double rpre, std::string_view name);

// Discontinued interface: stops the run.
[[noreturn]] void SWINT5(int, int, int, double, double, int, double);

// Fault types: which switches a fault-on signal of 1 closes.
namespace fault {
enum : int {
  AG = 1,
  BG = 2,
  CG = 3,  // one phase to ground
  ABG = 4,
  ACG = 5,
  BCG = 6,
  ABCG = 7,
  AB = 8,
  CA = 9,
  BC = 10,
  ABC = 11,  // between phases, no ground
};
}

// Time-zero half of FAULT3: the OFF resistance and the chopping level of
// the fault's switches as two run-time constants.
void FAULT3_SETUP(double roff, double chop);

// Per-step half: branches in the order A-B, B-C, C-A, A-G, B-G, C-G; fon 1
// applies the fault of type ftype, any other value clears it (each switch
// opens at its own current zero). The ON resistance used is the smaller of
// ron and 0.01 * the OFF resistance.
void FAULT3(int ss, int brab, int brbc, int brca, int brag, int brbg, int brcg, int immed, int fon, int ftype,
            double ron);

// With their data as arguments: FAULT3_CHOP runs BREAKER poles without the
// ON-resistance limit, FAULT3_SAFE runs BREAKER_SAFETY poles.
void FAULT3_CHOP(int ss, int brab, int brbc, int brca, int brag, int brbg, int brcg, int immed, int fon, int ftype,
                 double chop, double ron, double roff);
void FAULT3_SAFE(int ss, int brab, int brbc, int brca, int brag, int brbg, int brcg, double ron, double roff, int immed,
                 int fon, int ftype);
