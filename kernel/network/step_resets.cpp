#include "kernel/network/step_resets.h"

#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"

void RESET_STEP() {
  // A run's magnetising branches register again at its first step (none
  // of an earlier run's may be settled with this one's network), and what
  // its models say once they say again.
  if (FIRSTSTEP) {
    SAT_RUN_START();
    FIRST_IN_RUN_START();
  }
  NSTOL = NSTOI = NSTOF = NSTOC = 0;
  NVAR = 0;
  NPGB = NNODE = NSUBS = NTXFR = NTRAFO = 0;
  NCX = 0;
  NPAGE = 1;
  NEXC = 0;
  NSTORL = NSTORI = NSTORF = NSTORC = 1;
  NSTORB = 1;
  NRTCL = NRTCI = NRTCF = NRTCC = 1;
  for (int k = 1; k <= NSUBSYS; ++k) {
    NBRCH(k) = 0;
    // The models add their Norton terms afresh every step.
    for (int j = 1; j <= NNORTON(k); ++j) {
      const int n = NORTONBUS(j, k);
      GNORTON(n, k) = 0.0;
      CNORTON(n, k) = 0.0;
    }
  }
}

void RESET_POINTERS() {
  NPAGE = 1;
  NPGB = NNODE = NSUBS = NTXFR = NTRAFO = 0;
  for (int k = 1; k <= NSUBSYS; ++k) NBRCH(k) = 0;
}

bool SSG_SUMMED = false;

void INIT_DIAG_SUMS() {
  SSG_SUMMED = true;
  for (int k = 1; k <= NSUBSYS; ++k) {
    const int n = NBUS(k);
    if (n <= 0) continue;
    const auto g = SSMAT_G(k);
    const PatternHull h = SSMAT_GPAT(k).hull;
    // The reader stored each pair's conductance positive at both ends, so
    // a column sum is the node's total conductance. Outside the pattern's
    // hull the column holds zeros, which change no sum.
    for (int j = 1; j <= n; ++j) {
      GDIAG0(j, k) = g(j, j);
      double sum = 0.0;
      const int last = h.col_last(j) < n ? h.col_last(j) : n;
      for (int i = h.col_first(j); i <= last; ++i) sum += g(i, j);
      g(j, j) = sum;
    }
  }
}
