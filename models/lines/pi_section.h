// Coupled pi sections: a short three-phase line as mutually coupled series
// R-L branches with shunt capacitances at both ends, its parameters from
// the line's positive- and zero-sequence data. Model routines for the case
// code; they keep no state and write only their out-arguments.
//
// Data formats of PI_SECTION (the numbers of PI_SECTION_ZSEQ in brackets),
// for one sequence's resistance r, reactance x and third value y, all per
// unit length:
//   0 [1]  per unit on kV and MVA, y the capacitive reactance;
//   1 [2]  ohms, y the capacitive reactance in megohms;
//   2 [3]  ohms, x the travel time (ms) over the whole length, y the surge
//          impedance;
//   3 [0]  per unit, y the susceptance.
// Range errors stop the run under the name PI_SECTION after a non-standard
// message of the component in force (COMPID).
#pragma once

// Whole-length series self resistance rs (ohm) and inductance ls (H), the
// mutual rm and lm, and each end's self and mutual shunt capacitance cs and
// cm (uF). coupled 0 gives rs and ls of the positive sequence alone;
// estimate non-zero takes r0, x0 and y0 as the ratios kR, kT and kZ of the
// zero sequence to the positive (resistance, travel time, surge impedance).
// Flags: coupling 1 when lm (else rm) is non-zero; inductive set to 0 when lm
// is zero and left as it was otherwise; has_cs and has_cm 1 when cs and cm
// are non-zero.
void PI_SECTION(int format, int coupled, int estimate, double kv, double mva, double freq, double len, double r1,
                double x1, double y1, double r0, double x0, double y0, double& rs, double& ls, double& cm, double& rm,
                double& lm, double& cs, int& coupling, int& inductive, int& has_cs, int& has_cm);

// One sequence's series resistance r, inductance l and shunt capacitance
// csh, a third of the whole length's (csh in uF, half the line's at each
// end). With estimate non-zero kv and mva stand for a resistance a and an
// inductance b, r_kr, x_kt and y_kz for the ratios kR, kT and kZ, and r =
// kR (a + 2c)/3, l = kZ kT (b + 2d)/3, csh = kT e/(3 kZ), with no length or
// unit factor. has_csh is 1 when csh is at least 1e-20.
void PI_SECTION_ZSEQ(int format, int estimate, double len, double kv, double mva, double freq, double r_kr, double x_kt,
                     double y_kz, double c, double d, double e, double& r, double& l, double& csh, int& has_csh);
