// Model state and run-time constants, each addressed through a running
// pointer that is reset at the start of every step and must advance by
// the same count at every step.
#pragma once

#include "kernel/base/array.h"

extern Array<double, 1> STOR;    // older model state; pointer NEXC
extern Array<double, 1> STORF;   // pointer NSTORF
extern Array<int, 1> STORI;      // integers and component records; NSTORI
extern Array<Logical, 1> STORL;  // pointer NSTORL
extern Array<Complex, 1> STORC;  // pointer NSTORC
extern Array<double, 1> RTCF;    // run-time constants; pointer NRTCF
extern Array<int, 1> RTCI;       // pointer NRTCI
extern Array<Logical, 1> RTCL;   // pointer NRTCL
extern Array<Complex, 1> RTCC;   // pointer NRTCC

extern int NEXC, NSTORF, NSTORI, NSTORL, NSTORC;
extern int NRTCF, NRTCI, NRTCL, NRTCC;
// Record start of the branch being evaluated (a component record in STORI).
extern int NSTORB;
