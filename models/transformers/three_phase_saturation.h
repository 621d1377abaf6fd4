// Three-phase magnetising saturation: the non-linear magnetising branch of
// each winding of a three-phase bank whose linear part other transformer
// models carry. Every step each phase's winding voltage is integrated into
// a flux linkage (kV s), with a slow decay of the flux, and turned into a
// magnetising current (kA) by a hyperbolic flux-current characteristic
// through the origin: slope 1/La (the air-core inductance) far above the
// knee, the rated magnetising current at the rated flux.
//
// Common data: rating S (MVA) and rated winding voltage V (kV RMS) of one
// phase, air-core reactance Xair (per unit, at least 0.002 is used), knee
// voltage Vk (per unit, 1.25 when below 1.01), frequency f (Hz), flux-decay
// time T (s: the decay rate is 0.5/T from 0.01 to 5 s, 0.1/s above, none
// below), magnetising current. With all three phases present the voltages
// are advanced by the angle of one step before they are integrated.
#pragma once

#include <array>

// On three branches (0: the phase is absent) of subsystem ss: the set-up
// makes each branch the model's (its conductance, in the stored matrix too,
// and its history current) and keeps 15 run-time constants; Im is in
// percent, and for Tclip seconds the flux of a phase is held while its
// current would exceed 1.2 times the rated peak. The run half keeps 21
// slots of STOR (the slopes in force in slots 6 to 8); K scales the flux
// base of the characteristic (at least 0.001); a non-zero inject solves
// the branches as above, inject 0 takes them out (no conductance, no
// current).
void SAT3PH_SETUP(int ba, int bb, int bc, int ss, double S, double V, double Xair, double Vk, double f, double T,
                  double Im, double Tclip);
void SAT3PH_RUN(int ba, int bb, int bc, int ss, double K, int inject);

// The branch form's state: 21 STOR slots (from 1), of which slot 10 holds
// the scale its characteristic was worked out for; 15 run-time constants
// (RTCF). Each slot of the characteristic and the value the constants
// from RTCF(r) give it at the scale k.
struct Sat3phSlot {
  int slot;
  double value;
};
constexpr int kSat3phSlots = 21;
constexpr int kSat3phScaleSlot = 10;
constexpr int kSat3phConstants = 15;
std::array<Sat3phSlot, 5> SAT3PH_CURVE_SLOTS(int r, double k);

// One routine called every step, time zero included, with its constants
// and state in 21 slots of STOR. Phase x lies between nodes px and qx
// (TSAT21; 0 is ground, a phase of two ground nodes or a node beyond the
// subsystem is absent) or across branch bx (TSAT21B, which also makes each
// non-zero branch a high resistance of the model). Im is a fraction; a
// negative Vk holds the flux of a phase while its current would exceed 1.2
// times the rated peak, a Vk of magnitude below 1e-6 switches the model
// off. An Xair of at most 1e-6 removes the zero sequence from the voltages
// and currents of three present phases. With inject non-zero the bank's
// companion (each phase's slope in force, slots 6, 7 and 4, half a step times
// it between the phase's nodes; without zero sequence the projection that
// removes it on either side, which couples the phases) stands in the
// nodal matrix, and its history currents go into the node injections
// CNORTON; inject 0 or Vk of 0 takes it out. Either may switch
// it on at any step, and Xair may bring the removal in or out: the entries
// it may move (those of three present phases coupled) are in the matrix's
// pattern from a run's first step, at zero while it is off, and slot 1
// keeps the removal its companion was stamped with. TSAT21's no-load
// losses are not used (a warning when non-zero).
void TSAT21(int pa, int qa, int pb, int qb, int pc, int qc, int ss, double S, double V, double Xair, double Vk,
            double f, double T, double Im, double nll, int inject);
void TSAT21B(int ba, int bb, int bc, int ss, double S, double V, double Xair, double Vk, double f, double T, double Im,
             int inject);
