// Tables of the meters the front end asks for, sized by the probe sizes it
// sends once per process.
#pragma once

#include "kernel/base/array.h"

extern Array<double, 1> PROBE_VAL;    // NDA(50)
extern Array<int, 2> PROBE_KIND;      // NDA(50) x 2
extern Array<int, 2> PROBE_NODES;     // NDA(50) x 3
extern Array<int, 1> PROBE_SSLIST;    // NDA(65)
extern Array<int, 3> PROBE_LIST1;     // NDA(65) x 3 x NDA(66)
extern Array<int, 4> PROBE_LIST2;     // NDA(65) x 3 x NDA(67) x 2
extern Array<int, 4> PROBE_LIST3;     // NDA(65) x 3 x NDA(68) x 2
extern Array<double, 2> PROBE_BRVAL;  // NDA(65) x 3

extern int NPROBE_NODE, NPROBE_BR, NPROBE_LIST1, NPROBE_LIST2, NPROBE_LIST3;

// Sizes the tables as the front end asks (once per process: a second set
// is ignored, so that tables in use keep their extents) and records the
// sizes as dimensions 50 and 65 to 68.
void ALLOCGRP18(int nprobe_node, int nprobe_br, int nlist1, int nlist2, int nlist3);
