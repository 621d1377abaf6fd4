// The switching-sequence page: breakers 1 to 5 open while their manual
// switch is on or, with a fault type chosen, from their trip time on
// (breaker 5 only until its reclose time); the fault is on from its start
// time for its duration. Nothing carried from the last step is used: the
// slots only show the step's values to snapshots and the front end.
#include "case/case_modules.h"
#include "case/control_checks.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/output_channels.h"

namespace {

// A timed command is on from its time on, never at time zero; a time that
// is not a number never comes.
int from(double t) { return !TIMEZERO && TIME >= t ? 1 : 0; }

int either(int a, int b) { return a != 0 || b != 0 ? 1 : 0; }
int both(int a, int b) { return a != 0 && b != 0 ? 1 : 0; }

}  // namespace

void CONTROLSDYN(int (&BRKR)[5], int& FAULT, int FAULTTYPE) {
  ModuleBases b;
  CASE_DYN_ENTRY(CONTROLS_MODULE, b);
  CASE_PAGE_OPEN(CONTROLS_MODULE, "DATADSD:");
  if (FIRSTSTEP) CHECK_SWITCHING_CONTROLS(b);

  const double B1T1 = CASE_CONTROL(b, 1), RT_1 = CASE_CONTROL(b, 2), B1T2 = CASE_CONTROL(b, 3);
  const double B2T1 = CASE_CONTROL(b, 4), B2T2 = CASE_CONTROL(b, 5), RT_2 = CASE_CONTROL(b, 6);
  const int IT_2 = from(B2T1);
  const double TFS = CASE_CONTROL(b, 7), RT_3 = CASE_CONTROL(b, 8), TFD = CASE_CONTROL(b, 9);
  const double B3T1 = CASE_CONTROL(b, 10), B3T2 = CASE_CONTROL(b, 11), B4T1 = CASE_CONTROL(b, 12);
  const double B4T2 = CASE_CONTROL(b, 13), RT_4 = CASE_CONTROL(b, 14);
  const int IT_4 = from(B4T1);
  const double RT_5 = CASE_CONTROL(b, 15), B5T1 = CASE_CONTROL(b, 16), B5T2 = CASE_CONTROL(b, 17);
  const int IT_5 = !TIMEZERO && TIME >= B5T1 && !(TIME >= B5T2) ? 1 : 0;
  PGB(b.IPGB + 1) = FAULTTYPE;
  const int IT_1 = from(B1T1);
  const int IT_9 = both(IT_1, FAULTTYPE);
  const int IT_6 = both(IT_2, FAULTTYPE);
  const int B2 = either(NINT(RT_2), IT_6);
  // The fault window is tested at time zero too.
  const int fault = TIME >= TFS && !(TIME >= TFS + TFD) ? 1 : 0;
  const int IT_3 = from(B3T1);
  const int IT_7 = both(IT_3, FAULTTYPE);
  const int IT_8 = both(IT_4, FAULTTYPE);
  const int B4 = either(NINT(RT_4), IT_8);
  const int IT_10 = both(FAULTTYPE, IT_5);
  const int B1 = either(NINT(RT_1), IT_9);
  const int B3 = either(NINT(RT_3), IT_7);
  const int B5 = either(NINT(RT_5), IT_10);
  BRKR[0] = B1;
  BRKR[1] = B2;
  BRKR[2] = B3;
  BRKR[3] = B4;
  BRKR[4] = B5;

  const int I = b.ISTOI, F = b.ISTOF;
  STOI(I + 7) = FAULTTYPE;
  const double reals[] = {TFS,  TFD,  B1T2, B2T1, B2T2, B3T1, B3T2, B4T1, B4T2,
                          B1T1, B5T1, B5T2, RT_1, RT_2, RT_3, RT_4, RT_5};
  for (int k = 1; k <= 17; ++k) STOF(F + k) = reals[k - 1];
  const int ints[] = {IT_1, IT_2, IT_3, IT_4, IT_5, fault, B5, B1, B2, B3, B4, IT_6, IT_7, IT_8, IT_9, IT_10};
  for (int k = 8; k <= 23; ++k) STOI(I + k) = ints[k - 8];
  for (int k = 1; k <= 5; ++k) STOI(I + k) = BRKR[k - 1];
  FAULT = fault;
  CASE_PAGE_CLOSE();
}

void CONTROLSOUT() {
  ModuleBases b;
  CASE_OUT_ENTRY(CONTROLS_MODULE, b);
  // The commands of this step stay in their slots: read back, saved again.
  int BRKR[5];
  for (int k = 1; k <= 5; ++k) BRKR[k - 1] = STOI(b.ISTOI + k);
  CASE_PAGE_OPEN(CONTROLS_MODULE, "DATADSO:");
  for (int k = 1; k <= 5; ++k) STOI(b.ISTOI + k) = BRKR[k - 1];
  CASE_PAGE_CLOSE();
}

void CONTROLSDYN_BEGIN() {
  ModuleBases b;
  CASE_BEGIN_ENTRY(CONTROLS_MODULE, b);
}

void CONTROLSOUT_BEGIN() {
  ModuleBases b;
  CASE_BEGIN_ENTRY(CONTROLS_MODULE, b);
}
