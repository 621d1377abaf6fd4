/*
 * Defines the model storage and its running pointers.
 */
#include "kernel/network/storage_arrays.h"

Array<double, 1> STOR;
Array<double, 1> STORF;
Array<int, 1> STORI;
Array<Logical, 1> STORL;
Array<Complex, 1> STORC;
Array<double, 1> RTCF;
Array<int, 1> RTCI;
Array<Logical, 1> RTCL;
Array<Complex, 1> RTCC;

// NEXC counts slots used; the others, set to 1 by RESET_STEP, give the next free slot.
int NEXC = 0, NSTORF = 0, NSTORI = 0, NSTORL = 0, NSTORC = 0;
int NRTCF = 0, NRTCI = 0, NRTCL = 0, NRTCC = 0;
int NSTORB = 0;
