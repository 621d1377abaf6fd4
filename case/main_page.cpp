// The main page, whose routines are the case routines the run loop calls
// (case_routines.cpp hands them on). Each keeps the module frame and calls
// the sub-modules' routines of its kind from its body, between its own
// entry and exit.
#include "case/case_modules.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"

void MAIN_DSDYN_BEGIN() {
  CASE_CHECK_DIMENSIONS();
  ModuleBases b;
  CASE_BEGIN_ENTRY(MAIN_MODULE, b);
  PLOTS_B1DYN_BEGIN();
  PLOTS_B2DYN_BEGIN();
  PLOTS_1DYN_BEGIN();
  CONTROLSDYN_BEGIN();
}

void MAIN_DSOUT_BEGIN() {
  ModuleBases b;
  CASE_BEGIN_ENTRY(MAIN_MODULE, b);
  PLOTS_B1OUT_BEGIN();
  PLOTS_B2OUT_BEGIN();
  PLOTS_1OUT_BEGIN();
  CONTROLSOUT_BEGIN();
}

void MAIN_DSDYN() {
  // A run from a snapshot walks without the begin walks: check it too.
  if (FIRSTSTEP) CASE_CHECK_DIMENSIONS();
  ModuleBases b;
  CASE_DYN_ENTRY(MAIN_MODULE, b);
  CASE_PAGE_OPEN(MAIN_MODULE, "DATADSD:");
  const int FAULTTYPE = NINT(CASE_CONTROL(b, 20));
  int BRKR[6] = {};
  int FAULT = 0;
  PLOTS_B1DYN();
  PLOTS_B2DYN();
  PLOTS_1DYN();
  CONTROLSDYN(BRKR, FAULT, FAULTTYPE);
  CASE_PAGE_CLOSE();
}

void MAIN_DSOUT() {
  ModuleBases b;
  CASE_OUT_ENTRY(MAIN_MODULE, b);
  CASE_PAGE_OPEN(MAIN_MODULE, "DATADSO:");
  PLOTS_B1OUT();
  PLOTS_B2OUT();
  PLOTS_1OUT();
  CONTROLSOUT();
  CASE_PAGE_CLOSE();
}
