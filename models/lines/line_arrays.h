// Transmission-line tables, filled by the line readers and used by the
// per-step line history. Travelling-wave and frequency-dependent modal
// lines (TL_), phase-domain lines (TLPH_) and MFDTD lines (TLMF_ and the
// arrays that keep their snapshot labels as names).
#pragma once

#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

// Line counters, all 0 after the clearing at the start of every run. They
// count on over every line section of every page of a case.
extern int NTLINE_TOTAL;    // lines of all kinds = rows of TLINE_DIR in use
extern int NTLINE;          // travelling-wave (Bergeron) and FRE-DEP lines
extern int NTLINE_PH;       // FRE-PHASE lines
extern int NTLINE_MFDTD;    // MFDTD lines
extern int NTL_MODES;       // conductor (mode) entries of the Bergeron/FRE-DEP family
extern int NTL_TRAV;        // travelling-wave buffer words: the sum of TL_NDELAY
extern int NTL_TRANS;       // transformation terms: N x N per line
extern int NTL_TRANSPOLES;  // transformation poles: no line kind adds any
extern int NTL_SURGEPOLES;  // surge-impedance poles (FRE-DEP)
extern int NTL_ATTPOLES;    // propagation-function poles (FRE-DEP)
extern int NTLPH_MODES;     // conductor entries of the FRE-PHASE node lists
extern int NTLMF_MODES;     // conductor entries of the MFDTD node lists
extern int NTLPH_YCSERC;    // admittance history coefficients of the FRE-PHASE lines
extern int NTLPH_HSERC;     // propagation history coefficients of the FRE-PHASE lines
extern int NTLPH_PROP;      // propagation constants of the FRE-PHASE lines

// Sets every counter above to 0.
void TLINE_CLEAR_COUNTERS();

// Line directory, one row per line of any kind in reading order: kind (0
// Bergeron, 1 FRE-DEP, 2 FRE-PHASE, 3 MFDTD), index of the line in its
// kind's per-line arrays, and the kind's conductor entries used before the
// line (its conductor i lies at entry column 3 + i).
extern Array<int, 2> TLINE_DIR;  // TLINES-TOTAL x 3

// Per line of any kind, by directory row: the phase-domain end conductance
// matrix entered at both ends, and the current entering the line at each
// conductor and end at the solved instant (kA).
extern Array<double, 3> TL_TMAT;  // MAXMODES x MAXMODES x TLINES-TOTAL
extern Array<double, 3> TL_VEND;  // MAXMODES x 2 x TLINES-TOTAL

// Travelling-wave (Bergeron) and frequency-dependent mode-domain (FRE-DEP)
// lines share the arrays below and one numbering. Per line k:
extern Array<Text200, 1> TL_NAME;                          // TLINES
extern Array<int, 1> TL_SS1, TL_SS2, TL_NCOND, TL_FDFLAG;  // TLINES
extern Array<int, 1> TL_INFLENGTH;                         // TLINES: -1 with INFLENGTH (bit 0)
extern Array<double, 1> TL_BERG1;                          // TLINES: loss-filter factor
extern Array<double, 2> TL_BERG2;                          // 2 x TLINES: relaxation weights

// Per conductor and mode: the conductors of all lines of the family follow
// one another in reading order; conductor i and mode i of a line share an
// entry.
extern Array<int, 1> TL_NODE1, TL_NODE2, TL_NDELAY, TL_NAPOLE, TL_NSPOLE;          // NUMMODES
extern Array<double, 1> TL_FDELAY, TL_GEND, TL_ACONST;                             // NUMMODES
extern Array<double, 2> TL_MPAIR1, TL_MPAIR2;                                      // NUMMODES x 2
extern Array<int, 1> TL_BUFPOS;                                                    // NUMMODES: state
extern Array<double, 1> TL_HIST1, TL_HIST2, TL_FILT1, TL_FILT2, TL_VPH1, TL_VPH2;  // NUMMODES: states

// Travelling-wave buffers: mode m owns TL_NDELAY(m) words after those of
// the modes before it.
extern Array<double, 1> TL_TRAV1, TL_TRAV2, TL_TRAV3, TL_TRAV4;  // TRAVWAVES

// Transformation terms: each line owns N x N entries after those of the
// lines before it; Ti(conductor k, mode i) at t0 + (k-1) N + i.
extern Array<double, 1> TL_TI;   // TRANSFORMS
extern Array<int, 1> TL_NTPOLE;  // TRANSFORMS

// Poles of the FRE-DEP fits.
extern Array<Complex, 1> TL_SPOLE1, TL_SPOLE2, TL_SPOLE3, TL_SPOLE4;             // SURGEPOLES
extern Array<Complex, 1> TL_APOLE1, TL_APOLE2, TL_APOLE3, TL_APOLE4, TL_APOLE5;  // ATTPOLES
extern Array<double, 1> TL_TPOLE1, TL_TPOLE2, TL_TPOLE3, TL_TPOLE4, TL_TPOLE5, TL_TPOLE6,
    TL_TPOLE7;  // TRANSPOLES

// Work arrays of the line being read. The node lists hold the larger of
// MAXMODES and MAXMODES-PH, for both bound the conductors of a line read
// from a line constants file.
extern Array<int, 1> TL_NODEW1, TL_NODEW2;            // max(MAXMODES, MAXMODES-PH)
extern Array<double, 2> TL_PWORK, TL_GWORK;           // MAXMODES x MAXMODES
extern Array<double, 1> TL_WZERO, TL_WPOLE, TL_WRES;  // MAXPOLES
extern Array<Complex, 1> TL_WCPOLE, TL_WCRES;         // MAXPOLES

// Phase-domain (FRE-PHASE) lines, per line l (bound TLINES-PH). Groups g
// of the propagation function share the conductors' bound MAXMODES-PH.
extern Array<int, 1> TLPH_SS1, TLPH_SS2, TLPH_NCOND;                   // TLINES-PH
extern Array<int, 1> TLPH_INFLENGTH;                                   // TLINES-PH: -1 with INFLENGTH (bit 0)
extern Array<int, 1> TLPH_NG, TLPH_MAXDELAY, TLPH_BUFPOS;              // TLINES-PH: groups, D, write position
extern Array<Text200, 1> TLPH_NAME;                                    // TLINES-PH
extern Array<int, 1> TLPH_NODE1, TLPH_NODE2;                           // NUMMODES-PH
extern Array<int, 2> TLPH_GNDELAY;                                     // TLINES-PH x MAXMODES-PH: (l, g)
extern Array<double, 2> TLPH_GFDELAY;                                  // TLINES-PH x MAXMODES-PH: (l, g)
extern Array<int, 2> TLPH_RDPOS, TLPH_RDPOSOLD, TLPH_GNP;              // MAXMODES-PH x TLINES-PH: (g, l)
extern Array<int, 2> TLPH_YCNP;                                        // MAXMODES-PH x TLINES-PH: (column, l)
extern Array<double, 2> TLPH_HIST1, TLPH_HIST2, TLPH_INC1, TLPH_INC2;  // MAXMODES-PH x TLINES-PH
extern Array<double, 3> TLPH_GYC;                                      // MAXMODES-PH^2 x TLINES-PH: (i, j, l)
extern Array<double, 3> TLPH_DPREV1, TLPH_DPREV2;                      // MAXMODES-PH^2 x TLINES-PH: (i, g, l)
// Poles of the admittance columns and of the delay groups, and the
// admittance states driven by each end's voltages: (pole, column or group, l).
extern Array<Complex, 3> TLPH_YCALPHA, TLPH_YS1, TLPH_YS2, TLPH_HALPHA;  // MAXPOLES-PH x MAXMODES-PH x TLINES-PH
// Packed stores of all phase-domain lines, each read in the order it was
// written: conductor i of line l owns D + 1 buffer words.
extern Array<double, 1> TLPH_TRAV1, TLPH_TRAV2;  // TRAVWAVES-PH: waves sent from end 1, end 2
extern Array<double, 1> TLPH_PROP;               // PROP-PH: per group and element
extern Array<Complex, 1> TLPH_HSERC;             // HSERC-PH: per group, element and pole
extern Array<Complex, 1> TLPH_YCSERC;            // YCSERC-PH: per column, row and pole
extern Array<Complex, 1> TLPH_XHK1, TLPH_XHK2;   // XHK-PH: per group, conductor and pole
// Work arrays of the line being read (poles stored negated).
extern Array<Complex, 2> TLPH_WYCPOLE, TLPH_WHPOLE, TLPH_WMU, TLPH_WRHO;  // MAXMODES-PH x MAXPOLES-PH
extern Array<Complex, 3> TLPH_WYCRES;                                     // MAXMODES-PH^2 x MAXPOLES-PH
extern Array<double, 2> TLPH_WD;                                          // MAXMODES-PH x MAXMODES-PH
extern Array<double, 1> TLPH_WTAU;                                        // MAXMODES-PH
// Allocated with the family; no routine of this build uses them.
extern Array<double, 1> TLPH_R16, TLPH_R17;  // MAXMODES-PH
extern Array<int, 1> TLPH_I8, TLPH_I9;       // MAXMODES-PH
extern Array<double, 3> TLPH_R14, TLPH_R15;  // MAXMODES-PH^2 x TLINES-PH

// MFDTD lines. Mode space m = MAXMODES-MFDTD, poles p = MAXPOLES-MFDTD,
// spatial points k = MAXINC-MFDTD, lines l = TLINES-MFDTD.
extern Array<int, 1> TLMF_SS1, TLMF_SS2, TLMF_NCOND;  // l
extern Array<int, 1> TLMF_NSEG, TLMF_NPOLE;           // l: spatial segments, poles
extern Array<int, 1> TLMF_INFLENGTH;                  // l: -1 with INFLENGTH (nothing depends on it)
extern Array<double, 1> TLMF_DX;                      // l: segment length (m)
extern Array<Text200, 1> TLMF_NAME;                   // l
extern Array<int, 1> TLMF_NODE1, TLMF_NODE2;          // NUMMODES-MFDTD
extern Array<Complex, 2> Alpha;                       // p x l: pole j as read
extern Array<Complex, 4> Ai;                          // m x m x p x l: residue matrix of pole j
extern Array<double, 2> Zeta2, Xhi2;                  // p x l
// "Zp^-1" and "Yp^-1" in the snapshot labels.
extern Array<double, 3> Zeta1, Xhi1, Zp_INV, Zm, Yp, Yp_INV, Ym, Yh;  // m x m x l
// Work matrices of the line being read: R, L, G, C per metre and the sum
// of the residue matrices over their poles.
extern Array<double, 2> TLMF_WR, TLMF_WL, TLMF_WG, TLMF_WC, TLMF_WASUM;  // m x m
// "History Voltage Array", "History Current 1/2/3 Array", "Current Array".
extern Array<double, 3> HISTORY_VOLTAGE_ARRAY, HISTORY_CURRENT_1_ARRAY, HISTORY_CURRENT_2_ARRAY,
    HISTORY_CURRENT_3_ARRAY, CURRENT_ARRAY;  // m x k x l
extern Array<double, 2> ISH, ILH;            // m x l: history currents of end 2 and end 1
extern Array<Complex, 4> HISTORY_PSI;        // m x k x p x l ("History Psi")
// Work of the per-step solution: the pole states of the segment being
// advanced and their pole term, each pole's step factor e^(Alpha dt) for
// the line being advanced, each end's Norton sum, a segment's and a
// point's right-hand side, and the new inner voltages.
extern Array<Complex, 2> TLMF_PSI;                                          // m x p
extern Array<Complex, 1> TLMF_EPOLE;                                        // p
extern Array<double, 1> TLMF_CVEC, TLMF_A1, TLMF_A2, TLMF_RVEC, TLMF_TVEC;  // m
extern Array<double, 2> TLMF_VNEW;                                          // m x k
// Allocated with the family; no routine of this build uses them.
extern Array<double, 1> TLMF_R12, TLMF_R13, TLMF_R14, TLMF_R15, TLMF_R16, TLMF_R17;  // m

// The ends of the line in directory row `row`, from its kind's arrays: the
// end subsystems and conductor count, and the end-node lists, in which the
// line's conductor i stands at entry first + i. Inline: the end currents
// ask for every line's ends at every step.
struct LineEnds {
  int ncond, ss1, ss2, first;
  const Array<int, 1>* node1;
  const Array<int, 1>* node2;
};
inline LineEnds TLINE_ENDS(int row) {
  const int k = TLINE_DIR(row, 2), first = TLINE_DIR(row, 3);
  switch (TLINE_DIR(row, 1)) {
    case 2:
      return {TLPH_NCOND(k), TLPH_SS1(k), TLPH_SS2(k), first, &TLPH_NODE1, &TLPH_NODE2};
    case 3:
      return {TLMF_NCOND(k), TLMF_SS1(k), TLMF_SS2(k), first, &TLMF_NODE1, &TLMF_NODE2};
    default:
      return {TL_NCOND(k), TL_SS1(k), TL_SS2(k), first, &TL_NODE1, &TL_NODE2};
  }
}
