// TEMPORARY stand-in (see pending_ideal_current.h): the single-branch
// query for a lone ideal branch with no switch branch at its free end,
// which is all the switching-instant search and its tests ask of it.
#include "kernel/pending_ideal_current.h"

#include "input/subsystem_matrices.h"
#include "kernel/network_arrays.h"

void IDLCUR(int i, double, int b, double& cur, bool, bool) {
  if (b < 1) return;
  const int p = IEF(b, i), q = IET(b, i);
  const int x = p != 0 ? p : q;
  const auto g = SSMAT_G(i);
  // Current balance at the free end: what the rest of the network draws.
  double c = CINJ(x) - VSOL(x) * (g(x, x) + GNORTON(x, i));
  for (int y = 1; y <= NBUS(i); ++y)
    if (y != x) c += VSOL(y) * g(x, y);
  cur = p != 0 ? c : -c;
}
