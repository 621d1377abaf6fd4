// The three-phase source behind a positive- and a zero-sequence impedance
// (an equivalent system), as a Norton source on three phase branches from
// the neutral (IEF) to the terminals (IET), with three coupling branches
// a-b, b-c, c-a that carry the mutual term of a separate zero sequence.
//
// SOURCE3R turns the impedance data into element values, ESYS65_B_SETUP
// checks them at time zero, enters the branches' companion conductances and
// writes 15 run-time constants (RTCF) and one logical (RTCL), and
// ESYS65_B_RUN reads them back every step, forms the internal voltages and
// writes the phase branches' history currents (CCBR). Ohms, henries, hertz,
// kV (line to line, RMS unless stated), MVA, seconds.
//
// RTCF block of a source (slot k of the block, from 0):
//   0 G+, companion conductance of Rs + (Rp || L)
//   1 3 (G+ + 1/(1/G0 - 1/G+))        2 G0 = 1/R0 + DELT/(2 L0)
//   3 ym = (G0 - G+)/3, mutual term    4, 5 companion resistance and history
//   6 Rs                                 factor of Rp || L
//   7, 8 the same of R0 || L0          9 1 / source base kV
//  10 1 / regulated-bus base kV       11 1 / base MVA
//  12 source magnitude, 13 its angle (rad)   14 run frequency, Hz
#pragma once

// Impedance data to element values. form 1: magnitude (ohm) and angle
// (degrees), other: resistance and reactance (ohm); zseq 1: a zero-sequence
// pair is given and turned into its parallel R-L equivalent at f (Hz).
// Results: r1, l1 the positive sequence's series R and L; r0, l0 the zero
// sequence's parallel R and L (0 and 0 without one).
void SOURCE3R(int form, int zseq, double a1, double b1, double a0, double b0, double f, double& r1, double& l1,
              double& r0, double& l0);

// The conductances a source's phase branches and coupling branches take
// at the step DELT from its elements: Rs + (Rp || L) in the positive
// sequence, R0 || L0 in the zero sequence where it is represented (zs).
struct EsysBranchG {
  double phase, coupling;
};
EsysBranchG ESYS_BRANCH_G(double Rs, double Rp, double L, double R0, double L0, bool zs);
// The constants 0 to 8 of the source's block (the RTCF block below; the
// one-routine forms keep them in their storage, slot ESYS_CONSTANT_SLOT(j)
// of their block) for the same elements at the step DELT.
void ESYS_COMPANION(double Rs, double Rp, double L, double R0, double L0, bool zs, double (&c)[9]);
int ESYS_CONSTANT_SLOT(int j);

// Impedance arrangements of the positive sequence.
namespace esys {
enum : int { R = 1, L = 2, R_PAR_L = 3, RS_RP_L = 4 };
}

// Time-zero half, in the order of its 31 arguments: angle selector (2 fixes
// the angle at 90 degrees), impedance type, data form (1: magnitude and
// angle), zero-sequence switch, initialisation selector (1: the magnitude,
// angle, P and Q are terminal values), subsystem, phase branches a, b, c,
// coupling branches a-b, b-c, c-a, impedance frequency, run frequency, angle
// (degrees), magnitude (kV), P and Q (per unit), base MVA, source base kV,
// regulated-bus base kV, positive-sequence magnitude, angle and second
// harmonic order (form 1), Rs, Rp, L (form 0), zero-sequence magnitude and
// angle (form 1), R0, L0 (form 0).
void ESYS65_B_SETUP(int selector, int itype, int form, int zseq, int init, int ss, int bra, int brb, int brc, int brab,
                    int brbc, int brca, double fz, double frun, double ang, double mag, double p, double q, double mva,
                    double kv, double kvreg, double z1, double th1, double h2, double rs, double rp, double l,
                    double z0, double th0, double r0, double l0);

// Per-step half, every step from time zero; 65 STOR slots. Modes: 0 none,
// 1 both regulators, 2 voltage only, 3 power only. Frequency in Hz,
// magnitude kV line to line RMS, angle in radians; outputs P and Q per unit
// of the base power, the magnitude in use per unit and the angle in use in
// degrees. A regulator running at time zero with an integral time constant
// below 1e-8 s stops the run there; one not running then gets no gain, and
// enabled later holds what it takes over. The voltage regulator's magnitude
// is held in 0 .. 3 times its set point: it measures an unsigned envelope,
// so below zero its loop would feed itself.
void ESYS65_B_RUN(int ss, int bra, int brb, int brc, int brab, int brbc, int brca, int ssm, int na, int nb, int nc,
                  int mode, double f, double mag, double tmag, double ka, double kb, double kc, double ang, double vref,
                  double tv, double tiv, double pref, double tp, double tip, double& pout, double& qout, double& mout,
                  double& angout);

// Helpers that keep their state in STOR from NEXC + 1 and advance NEXC.
// First-order lag of g x with time constant t (2 slots).
double ESYS_LAG(double x, double t, double g);
// Trapezoidal integral of u / t from y0, held in lo .. hi (3 slots).
double ESYS_INTEG(double y0, double lo, double hi, double t, double u);
// History current of Rs + (Rp || L) behind the internal voltage e, with the
// parallel part's companion resistance zp and history factor k and the
// branch's companion conductance g, from the last solved terminal voltage v;
// i receives the branch current there, or the current the network accepted
// for the branch where `accepted` gives it, or the current at the terminal
// voltage `vstate` where that gives it (where the step's end was solved
// again, the voltage it ended with) (3 slots).
double ESYS_ZHIST(double zp, double k, double rs, double g, double v, double e, double& i,
                  const double* accepted = nullptr, const double* vstate = nullptr);

// One-routine forms: set-up at time zero, then every step (time zero
// included) the step of ESYS65_B_RUN, their constants in slots 7 to 20 of
// their own 65 STOR slots (no RTCF). The impedance data z1..z5: with z1 > 0
// |Z+| (ohm), its angle (degrees, 0 .. 89.99), the harmonic order RN
// (>= 2) at which the angle is held, |Z0| and its angle; with z1 <= 0 the
// elements -Rp, Rs, L, R0, L0. Only zseq 1 represents the zero sequence.
// Bad impedance data stop the run with catalogue messages 408 to 410 or
// with console lines.
//
// On the six branches of the split form: subsystem, phase and coupling
// branches, regulated-bus subsystem and nodes, impedance data, impedance
// and run frequency, then as ESYS65_B_RUN from the mode on, with the
// source base kV, base MVA, the voltage regulator's set point, the
// regulated-bus base kV and the regulators' time constants in this order.
void ESYS65_B(int ss, int bra, int brb, int brc, int brab, int brbc, int brca, int ssm, int na, int nb, int nc,
              double z1, double z2, double z3, double z4, double z5, double fz, double frun, int mode, double mag,
              double tmag, double ka, double kb, double kc, double ang, double kv, double mva, double vref,
              double kvreg, double tv, double tiv, double pref, double tp, double tip, int zseq, double& pout,
              double& qout, double& mout, double& angout);
// On nodes: phase nodes na, nb, nc and neutral nn (0: ground) of subsystem
// ss, its admittance in the stored conductance matrix and its history
// currents injected at the nodes (Norton buses); the phase currents into
// the terminals (kA) in ia, ib, ic. With no phase nodes a neutral node alone
// takes phase a against ground with the source reversed, the outputs
// reversed with it.
void ESYS65(int ss, int na, int nb, int nc, int nn, int ssm, int ma, int mb, int mc, double z1, double z2, double z3,
            double z4, double z5, double fz, double frun, int mode, double mag, double tmag, double ka, double kb,
            double kc, double ang, double kv, double mva, double vref, double kvreg, double tv, double tiv, double pref,
            double tp, double tip, int zseq, double& pout, double& qout, double& mout, double& angout, double& ia,
            double& ib, double& ic);
