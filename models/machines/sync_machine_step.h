// Synchronous machine, per step: the six winding currents (armature d and
// q, field, d damper, one or two q dampers) advanced in the rotor's d-q
// frame by a two-stage explicit method, the rotor by its swing equation or
// an imposed speed, and the three phase branches' conductance and history
// current for the network solution that follows.
//
// The network sees each phase (a branch from its terminal node to ground)
// as the companion conductance of the subtransient inductance, a shunt
// resistance and a damping branch, fed by the machine current computed
// for the end of the step; until its release the machine is a start-up
// voltage source behind a conductance instead. A winding time constant
// below half the step, beyond the explicit method's reach, is warned about
// at time zero.
#pragma once

#include <vector>

// Arguments, in this order:
//   ss, ba, bb, bc   subsystem and the branches of phases A, B, C
//   pref             power reference, MW (both power controls)
//   pctl             1 enables the start-up source's power control
//   release          1 releases the machine from its start-up source
//   kmul             multiplier of currents and conductances (below 0: 0)
//   zeroStart        1 or more: start a given state with no currents
//   freeRotor        1: speed from the swing equation, else wImposed
//   wImposed         imposed speed, rad/s
//   tm               mechanical torque, pu
//   addOffset        1: the imposed speed gets the power control's offset
//   regulate         1: speed-regulating torque of tReg, kReg and wRef
//   efd              field voltage, pu
//   useA, aRotor     useA 1: aRotor multiplies the rotor equations
// Outputs: field current x Xmd / sqrt 2 (pu of the air-gap line); neutral
// voltage (kV) and current (kA); load angle, rotor angle (rad); speed
// (rad/s); electrical torque (pu); active and reactive power delivered
// (MW, Mvar); the torque that holds the speed and the torque through a
// 0.04 s lag (pu); 1 in machine mode; 1 in machine mode with a free rotor;
// the six monitored block slots.
void SYNC_MACHINE(int ss, int ba, int bb, int bc, double pref, int pctl, int release, double kmul, int zeroStart,
                  int freeRotor, double wImposed, double tm, int addOffset, int regulate, double tReg, double kReg,
                  double wRef, double efd, int useA, double aRotor, double& ifdOut, double& vn, double& in,
                  double& loadAngle, double& theta, double& speed, double& te, double& pOut, double& qOut,
                  double& tHold, double& teLag, int& machineMode, int& freeMode, double& mon1, double& mon2,
                  double& mon3, double& mon4, double& mon5, double& mon6);

// New winding currents (id, ifd, ikd, iq, ikq1, ikq2) after a step dt from
// i, with the phase-branch voltages va, vb, vc (kV), field voltage ef (pu),
// rotor multiplier a, speed w (rad/s) and rotor angles th0, th1 at the
// start and the end of the step; vd1, vq1 the axis voltages at its end
// (times wb); c1, s1 the cosine and sine of th1, which the step turns the
// currents back to the phases with.
void SM_ELECTRICAL_STEP(double va, double vb, double vc, double ef, double a, double dt, double w, double th0,
                        double th1, const double* i, double* inew, double& vd1, double& vq1, double& c1, double& s1);

// Increments of the six winding currents over dt from the axis voltage
// (valpha, vbeta) at the rotor angle whose cosine and sine are c and s,
// with the field voltage efs (scaled) and rotor multiplier a; vd, vq the
// axis voltages.
void SM_DERIVATIVES(const double* i, double valpha, double vbeta, double efs, double a, double c, double s, double w,
                    double dt, double* di, double& vd, double& vq);

// Two-axis voltage (times wb) of the phase voltages now, and rotated on by
// wb dt as the voltage at the end of the step.
void SM_PROJECT_NOW(double va, double vb, double vc, double& valpha, double& vbeta);
void SM_PROJECT_NEXT(double va, double vb, double vc, double& valpha, double& vbeta);

// The data-file form: the same machine, whose time-zero step reads its data
// records from the current unit (SM_READ_DATA) and which is coupled to the
// network through Norton conductances and injections at its terminal nodes
// na, nb, nc (1 .. NBUS of subsystem ss) instead of three branches. The
// start-up source is given as srcKv (kV RMS line-to-neutral) at srcPhase
// (rad); the other inputs and the outputs are SYNC_MACHINE's, with the
// monitored block slots given as slot1 .. slot6 beside their outputs.
// fieldUnits 1: efd is given in the model's internal field-voltage units
// and the field-current output is the field current itself.
void SYNC_MACHINE_FILE(int ss, int na, int nb, int nc, double pref, double srcKv, double srcPhase, int pctl,
                       int release, double kmul, int zeroStart, int freeRotor, double wImposed, double tm,
                       int addOffset, int regulate, double tReg, double kReg, double wRef, double efd, int useA,
                       double aRotor, double& ifdOut, double& vn, double& in, double& loadAngle, double& theta,
                       double& speed, double& te, double& pOut, double& qOut, double& tHold, double& teLag,
                       int& machineMode, int& freeMode, int slot1, double& mon1, int slot2, double& mon2, int slot3,
                       double& mon3, int slot4, double& mon4, int slot5, double& mon5, int slot6, double& mon6,
                       int fieldUnits);

// A slot of a machine's block and the value its other slots give it.
struct SmDerivedSlot {
  int slot;
  double value;
};

// The slots of the machine's block whose first slot is STOR(base + 1)
// that its steps work out from its other slots alone: the constants of
// its data, its winding matrices and, when the block holds them for the
// step dt, the constants of the step; and the speed, which its speed
// register holds again. Each with the value the block's other slots give
// it. The block is left as it was.
std::vector<SmDerivedSlot> SM_DERIVED_SLOTS(int base, double dt);

// The slots of a released machine's block that its last step worked out
// from its winding currents at the step's end (slots 301 to 306): the
// magnetising currents of its axes and their fluxes (slots 3 to 6). None
// for a machine not released, or whose curve's point count is no count.
std::vector<SmDerivedSlot> SM_STATE_SLOTS(int base);
