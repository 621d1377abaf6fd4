// The modules of the case, one per page of its drawing, visited in this
// order in every walk: Main, Plots_B1, Plots_B2, Plots_1, Controls. Main's
// routines are the case routines the run loop calls; each calls the
// sub-modules' routines of the same kind from its body.
#pragma once

#include "case/case_frame.h"

inline constexpr CaseModule MAIN_MODULE{"Main.dta", 94, 135, 69, 20, 48, 3, 5, {0, 15, 18, 30, 27, 15}};
inline constexpr CaseModule PLOTS_B1_MODULE{"Plots_B1.dta"};
inline constexpr CaseModule PLOTS_B2_MODULE{"Plots_B2.dta"};
inline constexpr CaseModule PLOTS_1_MODULE{"Plots_1.dta"};
inline constexpr CaseModule CONTROLS_MODULE{"Controls.dta", 23, 17, 1, 17};

// Run-time constants the two begin walks write and every step's walks read
// back (reals, integers, logicals).
inline constexpr int CASE_RTCF = 362;
inline constexpr int CASE_RTCI = 19;
inline constexpr int CASE_RTCL = 2;

// The plot pages hold no components: their routines keep only the frame.
void PLOTS_B1DYN();
void PLOTS_B1OUT();
void PLOTS_B1DYN_BEGIN();
void PLOTS_B1OUT_BEGIN();
void PLOTS_B2DYN();
void PLOTS_B2OUT();
void PLOTS_B2DYN_BEGIN();
void PLOTS_B2OUT_BEGIN();
void PLOTS_1DYN();
void PLOTS_1OUT();
void PLOTS_1DYN_BEGIN();
void PLOTS_1OUT_BEGIN();

// The switching sequence: from its seventeen operator controls, the open
// commands of breakers 1 to 5 (BRKR[k - 1] = 1 opens breaker k) and the
// fault-on signal.
// FAULTTYPE, the fault type chosen on the main page, enables the timed
// breaker operations when non-zero.
void CONTROLSDYN(int (&BRKR)[5], int& FAULT, int FAULTTYPE);
void CONTROLSOUT();
void CONTROLSDYN_BEGIN();
void CONTROLSOUT_BEGIN();

// The main page's four routines: the case routines of the program.
void MAIN_DSDYN_BEGIN();
void MAIN_DSOUT_BEGIN();
void MAIN_DSDYN();
void MAIN_DSOUT();
