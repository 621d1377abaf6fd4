/*
 * Holds the meter tables and sizes them in one call, recording the requested counts before
 * allocating from extents raised to at least 1.
 */
#include "kernel/link/probe_tables.h"

#include "input/alloc_arrays.h"
#include "kernel/base/dimensions.h"

Array<double, 1> PROBE_VAL;
Array<int, 2> PROBE_KIND;
Array<int, 2> PROBE_NODES;
Array<int, 1> PROBE_SSLIST;
Array<int, 3> PROBE_LIST1;
Array<int, 4> PROBE_LIST2;
Array<int, 4> PROBE_LIST3;
Array<double, 2> PROBE_BRVAL;

int NPROBE_NODE = 0, NPROBE_BR = 0, NPROBE_LIST1 = 0, NPROBE_LIST2 = 0, NPROBE_LIST3 = 0;

void ALLOCGRP18(int nprobe_node, int nprobe_br, int nlist1, int nlist2, int nlist3) {
  // PROBE_VAL is allocated first and stands for the whole group; testing it before any write keeps
  // the recorded sizes matching the tables.
  if (PROBE_VAL.allocated()) return;
  const int req[5] = {nprobe_node, nprobe_br, nlist1, nlist2, nlist3};
  const int num[5] = {dim::PROBE_NODE, dim::PROBE_BR, dim::PROBE_LIST1, dim::PROBE_LIST2, dim::PROBE_LIST3};
  for (int i = 0; i < 5; ++i) {
    ND(num[i]) = req[i];
    // A request of 0 leaves ND at 0 but NDA at 1.
    NDA(num[i]) = req[i] > 1 ? req[i] : 1;
  }
  // These stay as requested, so SEND_VALUE_LISTS sends nothing for a count of 0.
  NPROBE_NODE = nprobe_node;
  NPROBE_BR = nprobe_br;
  NPROBE_LIST1 = nlist1;
  NPROBE_LIST2 = nlist2;
  NPROBE_LIST3 = nlist3;
  const int pn = NDA(dim::PROBE_NODE), pb = NDA(dim::PROBE_BR);
  // The chain stops at the first failure, leaving later tables unallocated.
  bool ok = PROBE_VAL.allocate({pn}) && PROBE_KIND.allocate({pn, 2}) && PROBE_NODES.allocate({pn, 3}) &&
            PROBE_SSLIST.allocate({pb}) && PROBE_LIST1.allocate({pb, 3, NDA(dim::PROBE_LIST1)}) &&
            PROBE_LIST2.allocate({pb, 3, NDA(dim::PROBE_LIST2), 2}) &&
            PROBE_LIST3.allocate({pb, 3, NDA(dim::PROBE_LIST3), 2}) && PROBE_BRVAL.allocate({pb, 3});
  if (!ok) OUT_OF_MEMORY("ALLOCGRP18", "the meter tables");
}
