#include "models/lines/line_end_conductance.h"

#include "input/branches.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fortran_format.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"

namespace {

// Adds Gph at the end nodes of one end in the kernel's form of the
// conductance matrix: a pair's conductance stands positive off the
// diagonal and the diagonal holds what goes to ground, so a node gets its
// conductor's column sum on the diagonal and minus the coupling to every
// other node. Conductors that share a node couple into its diagonal alone.
// An end of no conductors enters nothing and takes no view of the matrices,
// which need not exist yet; every node is checked against the matrices as
// they were allocated before anything is written.
void stamp(int ss, const Array<int, 1>& nodes, int first, int n) {
  if (n < 1) return;
  for (int i = 1; i <= n; ++i) CHECK_MATRIX_NODE("DSLINT", nodes(first + i), ss);
  const MatView<double> g = SSMAT_G(ss);
  const MatView<ByteLogical> pat = SSMAT_GPAT(ss);
  for (int i = 1; i <= n; ++i) {
    const int ni = nodes(first + i);
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      const int nj = nodes(first + j);
      sum += TL_GWORK(j, i);
      if (nj != ni) {
        g(nj, ni) -= TL_GWORK(j, i);
        pat(nj, ni) = true;
        pat(ni, nj) = true;
      }
    }
    g(ni, ni) += sum;
  }
}

// Each end lies in a subsystem in use. The Bergeron and FRE-DEP set-ups
// and the file-form block check the ends as they read them; a FRE-PHASE or
// MFDTD line in section form is given no ends at all (they come only with
// a line constants block), and its subsystems stand at 0.
void check_end(const LineBlock& b, int ss, int message) {
  if (ss >= 1 && ss <= NSUBSYS) return;
  TLINE_NAME_LINE(b, "Line/Cable Name: ");
  if (!b.file_form && (b.kind == 2 || b.kind == 3)) {
    ffmt::console("ERROR: DSLINT: A FRE-PHASE or MFDTD line takes its end subsystems and nodes");
    ffmt::console("from a \"MIRVO Line Constants\" block, which line #", b.index, "lacks");
  }
  TLINE_FATAL(message, b.index);
}

}  // namespace

void TLINE_ENDG(LineBlock& b) {
  const int n = b.ncond;
  if (b.kind == 0 || b.kind == 1) {
    const int t0 = b.first_term;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) TL_GWORK(i, j) = i == j ? TL_GEND(b.first + i) : 0.0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double p = 0.0;
        for (int q = 1; q <= n; ++q) p += TL_TI(t0 + (i - 1) * n + q) * TL_GWORK(q, j);
        TL_PWORK(i, j) = p;
      }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double g = 0.0;
        for (int q = 1; q <= n; ++q) g += TL_PWORK(i, q) * TL_TI(t0 + (j - 1) * n + q);
        TL_GWORK(i, j) = g;
      }
  }

  // Only a file that was opened is closed: without a "TLINE-OUTPUT-DATA"
  // record the line's data came from the page data file itself.
  if (b.constants_open) {
    // The page's key cannot stand in the line constants file.
    if (b.key_read) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
    CLOSEFILE();
    FILENAME = b.page_file;
    b.constants_open = false;
  }

  if (b.kind == 2) NTLPH_MODES += n;
  if (b.kind == 3) NTLMF_MODES += n;
  const LineEnds e = TLINE_ENDS(b.row);
  check_end(b, e.ss1, 32);
  check_end(b, e.ss2, 33);
  stamp(e.ss1, *e.node1, e.first, n);
  stamp(e.ss2, *e.node2, e.first, n);

  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) TL_TMAT(i, j, b.row) = TL_GWORK(i, j);
}
