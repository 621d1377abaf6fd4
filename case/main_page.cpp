// The main page, whose routines are the case routines the run loop calls
// (case_routines.cpp hands them on). Each keeps the module frame and calls
// the sub-modules' routines of its kind from its body, between its own
// entry and exit.
#include <cmath>

#include "case/case_modules.h"
#include "case/control_checks.h"
#include "case/main_components.h"
#include "case/main_locals.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/interpolated_logic.h"

namespace {

// The comparator's output pair: rewritten every step, so it needs no slot.
double RVD2_1[2] = {};

// The start time of one recorder: the operator's when its station is
// chosen (its selector rounds to the stored constant), else the constant.
double station_choice(double selector, double chosen, double otherwise) {
  const double t = NINT(selector) == RTCI(NRTCI) ? chosen : otherwise;
  ++NRTCI;
  return t;
}

// The operator controls of the page and what the step derives from them,
// with the plot pages' dynamics routines at their places in the walk.
void operator_controls(MainLocals& L, const ModuleBases& b) {
  PLOTS_B1DYN();
  L.RT_40 = CASE_CONTROL(b, 1);
  L.RT_17 = CASE_CONTROL(b, 2);
  L.RT_16 = CASE_CONTROL(b, 3);
  PLOTS_B2DYN();
  L.RT_39 = CASE_CONTROL(b, 4);
  // The machine is enabled from 0.5 s on.
  L.RT_8 = TIME;
  COMPARE_SELECT(0, 0, 0.5, L.RT_8, 0.0, 0.0, 1.0, RVD2_1);
  L.RT_41 = RVD2_1[0];
  PLOTS_1DYN();
  L.ENAB = NINT(L.RT_41);
  L.RT_28 = CASE_CONTROL(b, 5);
  L.B6 = NINT(L.RT_28);
  L.RT_31 = CASE_CONTROL(b, 6);
  L.SWW1 = NINT(L.RT_31);
  L.RT_30 = CASE_CONTROL(b, 7);
  L.B8 = NINT(L.RT_30);
  L.RT_29 = CASE_CONTROL(b, 8);
  L.B7 = NINT(L.RT_29);
  L.RT_32 = CASE_CONTROL(b, 9);
  L.RT_33 = CASE_CONTROL(b, 10);
  // The selected stations' window start: one that is not a number is
  // taken as 0, so that they record from the start of the run, as the
  // control check says, instead of refusing a window with no start.
  L.RT_7 = CASE_CONTROL(b, 11);
  if (std::isnan(L.RT_7)) L.RT_7 = 0.0;
  L.RT_19 = CASE_CONTROL(b, 12);
  L.RT_18 = 10.0;
  L.RT_23 = CASE_CONTROL(b, 13);
  L.RT_6 = station_choice(L.RT_19, L.RT_7, L.RT_18);
  L.RT_22 = 10.0;
  L.RT_27 = CASE_CONTROL(b, 14);
  L.RT_2 = CASE_CONTROL(b, 15);
  L.RT_1 = station_choice(L.RT_23, L.RT_7, L.RT_22);
  L.RT_26 = 10.0;
  L.RT_3 = station_choice(L.RT_27, L.RT_7, L.RT_26);
  L.RT_21 = CASE_CONTROL(b, 16);
  L.RT_20 = 10.0;
  L.RT_25 = CASE_CONTROL(b, 17);
  L.RT_5 = station_choice(L.RT_21, L.RT_7, L.RT_20);
  L.RT_24 = 10.0;
  L.RON = CASE_CONTROL(b, 18);
  L.RT_4 = station_choice(L.RT_25, L.RT_7, L.RT_24);
  L.RT_15 = CASE_CONTROL(b, 19);
  L.RT_14 = CASE_CONTROL(b, 20);
  L.IT_5 = NINT(L.RT_15);
  if (FIRSTSTEP) CHECK_MAIN_CONTROLS(b);
}

}  // namespace

void MAIN_DSDYN() {
  // A run from a snapshot walks without the begin walks: check it too.
  if (FIRSTSTEP) CASE_CHECK_DIMENSIONS();
  ModuleBases b;
  CASE_DYN_ENTRY(MAIN_MODULE, b);
  MainLocals L;
  MAIN_RESTORE(L, b.ISTOF, b.ISTOI);
  const MainNodes n = MAIN_NODES(b);
  CASE_PAGE_OPEN(MAIN_MODULE, "DATADSD:");

  operator_controls(L, b);
  MAIN_SOURCE1(L, b, n);
  MAIN_MACHINE(L, b);
  L.FAULTTYPE = NINT(L.RT_14);
  CONTROLSDYN(L.BRKR, L.FAULT, L.FAULTTYPE);
  MAIN_ROUTE_FAULT_ON(L);
  MAIN_BREAKERS_1_TO_5(L, b);
  MAIN_DYN_CHANNELS(L, b);
  MAIN_RECORDERS(L, b);
  MAIN_LAST_STRETCH(L, b, n);

  MAIN_SAVE(L, b.ISTOF, b.ISTOI);
  CASE_PAGE_CLOSE();
}

void MAIN_DSOUT() {
  ModuleBases b;
  CASE_OUT_ENTRY(MAIN_MODULE, b);
  MainLocals L;
  MAIN_RESTORE(L, b.ISTOF, b.ISTOI);
  CASE_PAGE_OPEN(MAIN_MODULE, "DATADSO:");
  MAIN_OUTPUT_BODY(L, b);
  MAIN_SAVE(L, b.ISTOF, b.ISTOI);
  CASE_PAGE_CLOSE();
}
