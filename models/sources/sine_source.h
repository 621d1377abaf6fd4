// Sinusoidal branch voltage sources: the value of a source record, which
// the network solution also asks for at interpolated instants.
//
// Record (k = THISBR of the branch, the record's first STORI slot):
//   STORI k      101 for an AC source, 0 for a DC one
//         k+1    h, its STORL slot (AC flag)
//         k+2    g, its STORF block
//         k+4    subsystem, k+5 branch
//   STORF g+1    ramp time, s        g+2  1/ramp time, or 0.0
//         g+3    magnitude (peak)    g+4  angular frequency, rad/s
//         g+5    phase offset, rad   g+6  time of the last AC evaluation, s
//         g+7    integrated phase angle, rad, kept in 0 to 2 pi
//
// PVSRC_VALUE evaluates a record; the network solution calls it, so it is
// declared with the solution's other model calls.
#pragma once

#include "kernel/network/model_steps.h"

// A sine (AC true) or constant series source in the EBR of branch br of
// subsystem ss, its magnitude rising linearly from zero over tr seconds.
// The record is made at time zero; mag, w (rad/s) and phi (rad) are taken
// again on every call. Per call: 6 STORI, 1 STORL, 8 STORF.
void PVSRC1(int ss, int br, double tr, bool ac, double mag, double w, double phi);
// Three such sources, the second 120 degrees behind the first and the
// third 120 degrees ahead of it.
void PVSRC3(int ss, int bra, int brb, int brc, double tr, bool ac, double mag, double w, double phi);
