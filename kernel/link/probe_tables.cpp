#include "kernel/link/probe_tables.h"

Array<double, 1> PROBE_VAL;
Array<int, 2> PROBE_KIND;
Array<int, 2> PROBE_NODES;
Array<int, 1> PROBE_SSLIST;
Array<int, 3> PROBE_LIST1;
Array<int, 4> PROBE_LIST2;
Array<int, 4> PROBE_LIST3;
Array<double, 2> PROBE_BRVAL;

int NPROBE_NODE = 0, NPROBE_BR = 0, NPROBE_LIST1 = 0, NPROBE_LIST2 = 0, NPROBE_LIST3 = 0;
