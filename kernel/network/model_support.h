// What model routines and the case code call on the kernel: checks of the
// subsystem, node and branch numbers they were given, node and branch
// voltages and currents, logical conversions, polar helpers, and the
// identification of the component about to run.
//
// A failed check prints its lines and stops the run under the caller's
// 12-character routine name. Node 0 is ground and reads as 0.0.
#pragma once

#include <cstdint>
#include <string_view>

#include "kernel/base/array.h"
#include "kernel/network/network_arrays.h"

// The component about to run: COMPID(1) module instance, COMPID(2) the
// 32-bit component id. Messages about a component carry the pair.
extern Array<int, 1> COMPID;

void CHKSS(std::string_view name, int i);
void CHKNODE(std::string_view name, int n, int i);
void CHKBRANCH(std::string_view name, int b, int i);
void CHKSWITCH(std::string_view name, int b, int i);
[[noreturn]] void DISCONTINUED(std::string_view name);

// Node voltages of the subsystem being solved (VSOL) and of any subsystem
// at the last accepted solution (VNODE).
// The solution's voltage at node n of the subsystem being solved.
// Inline: models read them many times a step.
inline double NODEV(int n) { return n == 0 ? 0.0 : VSOL(n); }
inline double NODEV_DIFF(int n1, int n2) { return NODEV(n1) - NODEV(n2); }
inline double SSNODEV(int i, int n) { return n == 0 ? 0.0 : VNODE(n, i); }
inline double SSNODEV_DIFF(int i, int n1, int n2) { return SSNODEV(i, n1) - SSNODEV(i, n2); }
// VNODE(IEF) - VNODE(IET) of branch b.
inline double BRANCH_VOLTAGE(int i, int b) { return SSNODEV(i, IEF(b, i)) - SSNODEV(i, IET(b, i)); }
// The voltage of node n of subsystem i, and of branch b, that the last step
// ended with: where its end was solved again with every state held
// (RENEWED), the voltages before that solution. A model whose state took
// the step's end voltage into its last step (a trapezoidal one) finishes
// that step with it and starts the next from VNODE; one that read only the
// voltages of its step's start starts from VNODE alone, or, where it holds
// them over its step, from the mean of the two (the network's trapezoidal
// step from VNODE moves its integrals by half a step of the difference).
inline double STEP_END_VOLTAGE(int i, int n) {
  return n == 0 ? 0.0 : RENEWED(i) ? VSTEPEND(n, i) : VNODE(n, i);
}
inline double BRANCH_STEP_END_VOLTAGE(int i, int b) {
  return STEP_END_VOLTAGE(i, IEF(b, i)) - STEP_END_VOLTAGE(i, IET(b, i));
}
// The voltage of branch b that a model holding its step's start voltage
// over its step starts from: the mean of the two where the last step's end
// was solved again (with the renewed voltages alone an induction machine's
// fluxes moved twice as far, and beside a magnetising bank the source
// currents drifted 1.4 % off over 0.2 s at 50 us).
inline double BRANCH_HELD_VOLTAGE(int i, int b) {
  const double v = BRANCH_VOLTAGE(i, b);
  return RENEWED(i) ? 0.5 * (v + BRANCH_STEP_END_VOLTAGE(i, b)) : v;
}
// The same of node n, for a model on its nodes.
inline double NODE_HELD_VOLTAGE(int i, int n) {
  const double v = SSNODEV(i, n);
  return RENEWED(i) ? 0.5 * (v + STEP_END_VOLTAGE(i, n)) : v;
}
// CBR of branch b: from IEF to IET at the last solved instant.
inline double BRANCH_CBR(int i, int b) { return CBR(b, i); }
// Current of branch b at the instant of the present solution pass.
double BRANCH_CURRENT(int i, int b, double E, bool stepstart, bool resolution);
// Obsolete: the current from node n2 to node n1 (n1 = n2: from n2 to ground).
double CDC(int n1, int n2, int i);

// The case code converts its logicals at every step: these stay inline.
inline int LOG2INT(Logical l) { return l ? 1 : 0; }
inline Logical INT2LOG(int v) { return Logical(v != 0); }
inline double LOG2REAL(Logical l) { return l ? 1.0 : 0.0; }
Logical REAL2LOG(double x);
int I2_LOW15(int16_t v, Logical flag);
void SETCOMPID(int module, int id);

double POLAR_RE(double magnitude, double degrees);
double POLAR_IM(double magnitude, double degrees);
double CMAG(double a, double b);
// Degrees; 0.0 for a vanishing value.
double CANG(double re, double im);
