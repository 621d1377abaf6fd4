#include "models/lines/line_history.h"

#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"

namespace {

void clear_end(int node, int ss) {
  if (node >= 1 && ss >= 1) CCNODE(node, ss) = 0.0;
}

// Clears CCNODE at both ends of every conductor of the lines of one family,
// whose conductors are numbered on from line to line.
void clear_family(int nlines, const Array<int, 1>& ncond, const Array<int, 1>& ss1, const Array<int, 1>& ss2,
                  const Array<int, 1>& node1, const Array<int, 1>& node2) {
  int o = 0;
  for (int k = 1; k <= nlines; ++k) {
    const int n = ncond(k);
    for (int c = 1; c <= n; ++c) {
      clear_end(node1(o + c), ss1(k));
      clear_end(node2(o + c), ss2(k));
    }
    o += n;
  }
}

}  // namespace

void TLINE_HIST() {
  // Several lines ending at one node add their injections to a cleared entry.
  clear_family(NTLINE, TL_NCOND, TL_SS1, TL_SS2, TL_NODE1, TL_NODE2);
  clear_family(NTLINE_PH, TLPH_NCOND, TLPH_SS1, TLPH_SS2, TLPH_NODE1, TLPH_NODE2);
  clear_family(NTLINE_MFDTD, TLMF_NCOND, TLMF_SS1, TLMF_SS2, TLMF_NODE1, TLMF_NODE2);

  // The line models add their history currents here, family by family.

  // The first step has no earlier injections to interpolate from.
  if (FIRSTSTEP)
    for (int s = 1; s <= NSUBSYS; ++s)
      for (int n = 1; n <= NBUS(s); ++n) CCNODED(n, s) = CCNODE(n, s);
}

void TLINE_INDEX() {
  // The line end currents are completed by the line models; a case without
  // lines has none to complete.
}
