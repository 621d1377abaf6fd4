// The internal source of an AC or DC source behind an internal impedance,
// found at time zero from what is specified at its terminals: the terminal
// voltage and phase and the real and reactive power the source delivers.
// Writes 4 RTCF: the peak EMF (AC) or the DC value (kV), the angular
// frequency (rad/s, 0 for DC), the EMF's phase (rad, 0 for DC) and the
// caller's extra value unchanged.
#pragma once

// Impedance arrangements (r ohm, l H, x3 ohm or uF as each names).
namespace acsrc {
enum : int {
  R = 1,         // r
  R_RPAR_L = 2,  // r in series with x3 (ohm) parallel to l
  R_L_C = 3,     // series r, l and x3 (uF; none when 0)
  L = 4,         // l
  C = 5,         // x3 (uF)
};
}

// ac 1: AC source, other: DC. zflag non-zero: behind the impedance of type
// ztype. v kV (RMS for AC), f Hz, ph degrees, p MW and q MVAr delivered.
void ACSRC_SETUP(int ac, int zflag, int ztype, double v, double f, double ph, double r, double l, double x3, double p,
                 double q, double extra);
// Three-phase per-unit data for one phase of an AC source with impedance:
// vb the line-to-line base kV and vpu the per-unit magnitude, p and q
// three-phase per unit of sb MVA.
void ACSRC_SETUP_PU(int ztype, double vb, double f, double ph, double r, double l, double x3, double p, double q,
                    double vpu, double sb, double extra);
