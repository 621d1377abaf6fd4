// Transmission-line tables, filled by the line readers and used by the
// per-step line history. Travelling-wave and frequency-dependent modal
// lines (TL_), phase-domain lines (TLPH_) and MFDTD lines (TLMF_ and the
// arrays that keep their snapshot labels as names).
#pragma once

#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

extern int NTLINE, NTLINE_PH, NTLINE_MFDTD;

// Travelling-wave and frequency-dependent modal lines.
extern Array<double, 3> TL_VEND;  // MAXMODES x 2 x TLINES-TOTAL
extern Array<double, 1> TL_FDELAY, TL_TAU, TL_GEND, TL_YC, TL_MPAR1, TL_MPAR2, TL_MPAR3, TL_MPAR4,
    TL_MPAR5;                                                    // NUMMODES
extern Array<double, 2> TL_MPAIR1, TL_MPAIR2;                    // NUMMODES x 2
extern Array<double, 1> TL_TRAV1, TL_TRAV2, TL_TRAV3, TL_TRAV4;  // TRAVWAVES
extern Array<double, 1> TL_TI;                                   // TRANSFORMS
extern Array<double, 1> TL_TPOLE1, TL_TPOLE2, TL_TPOLE3, TL_TPOLE4, TL_TPOLE5, TL_TPOLE6,
    TL_TPOLE7;                                                                           // TRANSPOLES
extern Array<double, 2> TL_WORK1, TL_WORK2;                                              // MAXMODES x MAXMODES
extern Array<double, 1> TL_PZ1, TL_PZ2, TL_PZ3;                                          // MAXPOLES
extern Array<Complex, 1> TL_APOLE1, TL_APOLE2, TL_APOLE3, TL_APOLE4, TL_APOLE5;          // ATTPOLES
extern Array<Complex, 1> TL_SPOLE1, TL_SPOLE2, TL_SPOLE3, TL_SPOLE4;                     // SURGEPOLES
extern Array<double, 1> TL_BERG1;                                                        // TLINES
extern Array<double, 2> TL_BERG2;                                                        // 2 x TLINES
extern Array<int, 1> TL_TIOFF;                                                           // TRANSFORMS
extern Array<int, 1> TL_NDELAY, TL_BUFPOS1, TL_BUFPOS2, TL_BUFPOS3, TL_NODE1, TL_NODE2;  // NUMMODES
extern Array<int, 1> TL_SS1, TL_SS2, TL_NCOND, TL_FDFLAG;                                // TLINES
extern Array<Logical, 1> TL_INFLENGTH;                                                   // TLINES
extern Array<Text200, 1> TL_NAME;                                                        // TLINES
extern Array<int, 2> TLINE_DIR;                                                          // TLINES-TOTAL x 3
extern Array<double, 3> TL_TMAT;            // MAXMODES x MAXMODES x TLINES-TOTAL
extern Array<Complex, 1> TL_PZC1, TL_PZC2;  // MAXPOLES

// Phase-domain lines.
extern Array<int, 2> TLPH_I1;                                    // TLINES-PH x MAXMODES-PH
extern Array<int, 1> TLPH_I2, TLPH_I5, TLPH_I7;                  // TLINES-PH
extern Array<double, 2> TLPH_R1;                                 // TLINES-PH x MAXMODES-PH
extern Array<double, 2> TLPH_R2, TLPH_R3, TLPH_R4, TLPH_R5;      // MAXMODES-PH x TLINES-PH
extern Array<double, 3> TLPH_R6, TLPH_R7, TLPH_R8;               // MAXMODES-PH^2 x TLINES-PH
extern Array<double, 1> TLPH_R9, TLPH_R10;                       // TRAVWAVES-PH
extern Array<double, 1> TLPH_R11;                                // PROP-PH
extern Array<Complex, 1> TLPH_C1;                                // HSERC-PH
extern Array<Complex, 1> TLPH_C2;                                // YCSERC-PH
extern Array<Complex, 1> TLPH_C3, TLPH_C4;                       // XHK-PH
extern Array<Complex, 3> TLPH_C5, TLPH_C6, TLPH_C7, TLPH_C8;     // MAXPOLES-PH x MAXMODES-PH x TLINES-PH
extern Array<int, 2> TLPH_I3, TLPH_I4, TLPH_I6;                  // MAXMODES-PH x TLINES-PH
extern Array<int, 1> TLPH_SS1, TLPH_SS2, TLPH_NCOND;             // TLINES-PH
extern Array<int, 1> TLPH_NODE1, TLPH_NODE2;                     // NUMMODES-PH
extern Array<Logical, 1> TLPH_L1;                                // TLINES-PH
extern Array<Text200, 1> TLPH_NAME;                              // TLINES-PH
extern Array<Complex, 2> TLPH_C9, TLPH_C11, TLPH_C12, TLPH_C13;  // MAXMODES-PH x MAXPOLES-PH
extern Array<Complex, 3> TLPH_C10;                               // MAXMODES-PH^2 x MAXPOLES-PH
extern Array<double, 2> TLPH_R12;                                // MAXMODES-PH x MAXMODES-PH
extern Array<double, 1> TLPH_R13, TLPH_R16, TLPH_R17;            // MAXMODES-PH
extern Array<int, 1> TLPH_I8, TLPH_I9;                           // MAXMODES-PH
extern Array<double, 3> TLPH_R14, TLPH_R15;                      // MAXMODES-PH^2 x TLINES-PH
extern Array<int, 2> TLPH_I10;                                   // MAXMODES-PH x TLINES-PH

// MFDTD lines. Mode space m = MAXMODES-MFDTD, poles p = MAXPOLES-MFDTD,
// increments k = MAXINC-MFDTD, lines l = TLINES-MFDTD.
extern Array<int, 1> TLMF_SS1, TLMF_SS2, TLMF_NCOND, TLMF_I1, TLMF_I2;  // l
extern Array<Logical, 1> TLMF_L1;                                       // l
extern Array<Text200, 1> TLMF_NAME;                                     // l
extern Array<int, 1> TLMF_NODE1, TLMF_NODE2;                            // NUMMODES-MFDTD
extern Array<Complex, 2> Alpha;                                         // p x l
extern Array<Complex, 4> Ai;                                            // m x m x p x l
extern Array<double, 2> Zeta2, Xhi2;                                    // p x l
// "Zp^-1" and "Yp^-1" in the snapshot labels.
extern Array<double, 3> Zeta1, Xhi1, Zp_INV, Zm, Yp, Yp_INV, Ym, Yh;  // m x m x l
extern Array<double, 1> TLMF_R1;                                      // l
extern Array<double, 2> TLMF_R2, TLMF_R3, TLMF_R4, TLMF_R5, TLMF_R6;  // m x m
// "History Voltage Array", "History Current 1/2/3 Array", "Current Array".
extern Array<double, 3> HISTORY_VOLTAGE_ARRAY, HISTORY_CURRENT_1_ARRAY, HISTORY_CURRENT_2_ARRAY,
    HISTORY_CURRENT_3_ARRAY, CURRENT_ARRAY;  // m x k x l
extern Array<double, 1> TLMF_R7, TLMF_R8, TLMF_R9, TLMF_R10, TLMF_R11, TLMF_R12, TLMF_R13, TLMF_R14, TLMF_R15, TLMF_R16,
    TLMF_R17;                          // m
extern Array<double, 2> ISH, ILH;      // m x l
extern Array<Complex, 2> TLMF_C2;      // m x p
extern Array<Complex, 4> HISTORY_PSI;  // m x k x p x l ("History Psi")
extern Array<double, 2> TLMF_R18;      // m x k
