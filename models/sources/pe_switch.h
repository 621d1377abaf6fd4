// Power-electronic switches: a switch branch that behaves as a diode,
// thyristor, GTO, IGBT, MOSFET or transistor. Each keeps its data and
// state in a record anchored by THISBR of its branch:
//   STORI k     10 + device kind        k+1 h (STORL)   k+2 g (STORF)
//         k+4   subsystem   k+5 branch  k+6 gate state (1 on, -1 off)
//         k+7   n, base of the STOR block n+1 .. n+25
//   STORL h     has conducted           h+1 a forward break-over is survived
//   STORF g     time made   g+1 holding current IH   g+2 forward voltage VF
//         g+3   |forward break-over|    g+4 recovery time, us
//         g+5   gate timing input       g+6 -|reverse break-down|
//   STOR  n+1   late turn-off warnings given      n+4 last gate-on edge
//         n+6   IH   n+7 VF   n+10 last turn-on   n+11 last turn-off
//         n+14  1.0 while conducting    n+15 last gate-off edge
//         n+20  a gate state other than off seen
//         n+21  last rise of the voltage through VF   n+22 last voltage
//         n+23  turn-off to that rise   n+24 broken down for good
//         n+25  that rise to the following turn-on
// The network solution reads the record when it switches the device inside
// a step.
#pragma once

#include "kernel/base/fixed_text.h"
#include "kernel/network/model_steps.h"

// Device kinds, stored in a switch record as 10 + kind.
namespace pesw {
enum : int { DIODE = 0, THYRISTOR = 1, GTO = 2, IGBT = 3, MOSFET = 4, TRANSISTOR = 5 };
}

// The 12-character label of a power-electronic device kind ("PESwitch:   "
// for any other), for the device's own messages.
void PESWITCH_LABEL(int kind, Text12& label);

// The device logic on the record at STORI(NSTORB); tfire is a gate edge
// inside the present step (s), valid when bit 0 of flag is set. Moves the
// storage pointers past the record.
void PESWITCH_LOGIC(double tfire, int flag);

// The late turn-off warning, given twice at most per switch (counter is
// the record's count).
void PESWITCH_SAFETY_MSG(double& counter, int kind, int br, int ss);

// A switch with all its data (resistances in ohms, voltages in kV, the
// recovery time in microseconds); gate 1 on, 2 off; tg the time since the
// gate edge when 0 < tg <= DELT. A diode given gate 2 is gated as a GTO
// from then on: kind becomes 2. Per call 8 STORI, 2 STORL, 7 STORF, 25 STOR.
void PESWITCH(int ss, int br, double ron, double roff, int gate, double tg, int& kind, int survive, double vfb,
              double vrb, double vf, double trec);
// The same with one break-over and break-down voltage vb; a forward
// break-over is always permanent.
void PESWITCH2(int ss, int br, double ron, double roff, int gate, double tg, int& kind, double vb, double vf,
               double trec);
// Time zero: the device data of a PESWITCH3 as run-time constants
// (1 RTCL, 1 RTCI, 6 RTCF).
void PESWITCH_STORE(int kind, int survive, double ron, double roff, double vfb, double vrb, double vf, double trec);
// Every step: the switch of those constants; gate 2 is off for any kind.
void PESWITCH3(int ss, int br, int gate, double tg);
// Discontinued: stops the run.
[[noreturn]] void THYR25(int, int, int, double, double, int, double, double, double, double, double, double);
