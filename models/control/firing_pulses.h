// Firing pulses for valves: a retriggerable monostable, a pulse from each
// rising edge, a firing gate that fires on one of two conditions and is
// then blocked for a pulse width (with its threshold passed on every call,
// or stored once at time zero), and the firing logic of a six-valve
// bridge. Per-step routines: each advances its pointers by the same counts
// on every call and must be called on every step, time zero included.
//
//   routine          slots, in the order taken
//   MONO_PULSE       STOR 2: output, end time
//   EDGE_PULSE       one KAVEL_ZCD, then one MONO_PULSE: STOR 3
//   FIRE_GATE        STORI 1: busy flag; then one EDGE_PULSE
//   FIRE_GATE_SETUP  RTCI 1: the threshold
//   FIRE_GATE_RUN    STORI 1: busy flag; one EDGE_PULSE; RTCI 1
//   VALVE6_FIRE      STORI 6: pending flags; STORF 6: valve states 0.0 or
//                    1.0; six KAVEL_ZCD; then STOR 6 not used (STOR 12 in all)
#pragma once

// 1 from a call with TRIG above 0 until WIDTH seconds after the last such
// call; WIDTH not above 0 gives no pulse.
int MONO_PULSE(int TRIG, double WIDTH);

// A pulse of WIDTH seconds from each rise of X from 0 to 1.
int EDGE_PULSE(int X, double WIDTH);

// +1 when EN1 is set and SIG < REF, -1 when EN2 is set and SIG > 0 (-1
// wins), else 0; after a firing the gate gives 0 for WIDTH seconds.
int FIRE_GATE(int EN1, int EN2, int REF, int SIG, double WIDTH);
// The same with REF stored at time zero; DIR receives the firing (+1, -1
// or 0) and the result is the busy flag.
void FIRE_GATE_SETUP(int REF);
int FIRE_GATE_RUN(int EN1, int EN2, int SIG, int& DIR, double WIDTH);

// Valve i is armed when X(i) rises through XREF and fires one step later
// (or at once when it is armed already); a firing valve turns on and turns
// every other valve off. W(i) (s) becomes the width in degrees at F Hz:
// WON their sum over the valves that are on, WMEAN their mean, WMIN the
// smallest. X[0] is valve 1.
void VALVE6_FIRE(const double (&X)[6], const double (&W)[6], double XREF, double F, double& WON, double& WMEAN,
                 double& WMIN);
