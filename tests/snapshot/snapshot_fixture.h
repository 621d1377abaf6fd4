// TEST SUPPORT ONLY. The small network the snapshot tests write and read.
#pragma once

#include "input/alloc_arrays.h"
#include "input/dimensions.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "tests/support/network_fixture.h"

namespace snapshot_fixture {

// Three nodes: a source behind a resistor, an R-L load, a switch to a
// capacitor, a Norton bus, a two-winding transformer; one Bergeron line
// and two registry entries. Room for `tlines` Bergeron lines.
inline void small_network(int tlines = 1) {
  net_setup({.nodes = 3, .branches = 4, .subsys = 1, .storage = 3, .windings = 2, .trafos = 1});
  if (tlines > 1) {
    DEALLOCALL();
    ND(dim::TLINES) = ND(dim::TLINES_TOTAL) = tlines;
    int st = 0;
    ALLOC_ALL(st);
    CLEARARRAYS();
    net_time_zero_state();
  }
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0, 5.0);
  net_add_rlc(1, 1, 2, 2.0, 0.01, 0.0);
  net_add_switch(1, 2, 3, 1.0e6, 1.0e-9, true);
  net_add_rlc(1, 3, 0, 0.0, 0.0, 20.0);
  net_add_norton(1, 2, 0.5, 0.25);
  net_add_transformer(1, {{2, 0}, {3, 0}}, {{1.0, 0.0}, {0.0, 1.0}}, {{0.2, 0.19}, {0.19, 0.2}});
  NSWITCH(1) = 1;
  SWLIST(1, 1) = 3;
  NTLINE = 1;
  TL_NAME(1) = "line one";
  TL_SS1(1) = TL_SS2(1) = 1;
  TL_NCOND(1) = 1;
  TL_BERG1(1) = 400.0;
  TLINE_DIR(1, 1) = 1;
  TLINE_DIR(1, 2) = 1;
  for (int k = 1; k <= 2; ++k) {
    const int h = HARM_APPEND("TEST");
    HARM_KIND(h) = k;
    HARM_R1(h) = 0.5 * k;
  }
}

}  // namespace snapshot_fixture
