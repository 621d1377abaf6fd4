#include "kernel/network/triangularise.h"

#include <cmath>
#include <string>
#include <string_view>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/branch_lists.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"

namespace {

// A pivot below this magnitude is a singular matrix.
constexpr double kPivotMin = 1.0e-20;
// A diagonal that one reduction shrinks by more than this factor is flagged.
constexpr double kSmallDiagRatio = 1.0e-14;
// A matrix whose entries sum to no more than this has no path to ground.
constexpr double kGroundedMin = 1.0e-8;

// The hints that follow both the singularity report and the warning.
void print_hints() {
  ffmt::console("Look for:");
  ffmt::console(" - Isolated nodes or branches in the circuit.");
  ffmt::console(" - Nodes connected to nothing but open switches.");
  ffmt::console(" - A transformer sub-circuit which is ungrounded.");
  ffmt::console(" - Non-ideal transformers where the magnetizing currents");
  ffmt::console("   for each winding are different.");
  ffmt::console(" - Ideal (R=0) switches or ammeters near the terminals");
  ffmt::console("   of non-ideal transformers.");
  ffmt::console("Try:");
  ffmt::console(" - Grounding a transformer sub-circuit (either by a");
  ffmt::console("   direct ground connection or by elements to ground).");
  ffmt::console(" - Changing transformers to ideal type.");
  ffmt::console(" - Reading the code generation messages of the front end:");
  ffmt::console("   its warnings about suspicious isolated nodes can help");
  ffmt::console("   to find isolated branches.");
  ffmt::console(std::string(52, '*'));
}

// The factor matrix of a subsystem as the factorisation works on it: the
// matrix, its pattern, the pattern's hull and per row the value of the
// entries outside it. Only entries inside a row's hull are stored; one
// outside holds the row's value there (rest), as the full row would: -0.0
// in a row copied from the conductance matrix (0.0 there, negated), 0.0 in
// a row cleared for a constraint or never written, their sum in a row that
// received another. So every operation of the factorisation runs over the
// hull alone and leaves the same numbers as over the whole n x n matrix.
struct Factor {
  MatView<double> t;
  MatView<ByteLogical> tp;
  PatternHull h;
  double* rest;
};

Factor factor_of(int i) {
  const MatView<ByteLogical> tp = SSMAT_TRIPAT(i);
  return Factor{SSMAT_TRI(i), tp, tp.hull, SSMAT_TRIREST(i)};
}

bool inside(const Factor& x, int r, int c) { return c >= x.h.row_first(r) && c <= x.h.row_last(r); }

// Widens row r's hull to take in columns lo .. hi; each entry it gains is
// stored with the value the row had there.
void widen_row(const Factor& x, int r, int lo, int hi) {
  const PatternHull& h = x.h;
  const double rest = x.rest[r - 1];
  auto gain = [&](int c) {
    x.t(r, c) = rest;
    if (r < h.col_first(c)) h.col_first(c) = r;
    if (r > h.col_last(c)) h.col_last(c) = r;
  };
  int& first = h.row_first(r);
  int& last = h.row_last(r);
  if (first > last) {
    for (int c = lo; c <= hi; ++c) gain(c);
    first = lo;
    last = hi;
    return;
  }
  for (int c = lo; c < first; ++c) gain(c);
  for (int c = last + 1; c <= hi; ++c) gain(c);
  if (lo < first) first = lo;
  if (hi > last) last = hi;
}

// Entry (r, c) as the full matrix holds it.
double value(const Factor& x, int r, int c) { return inside(x, r, c) ? x.t(r, c) : x.rest[r - 1]; }

// Entry (r, c) to be written.
double& entry(const Factor& x, int r, int c) {
  if (!inside(x, r, c)) widen_row(x, r, c, c);
  return x.t(r, c);
}

// Row r as the rows of the conductance matrix and its pattern give it:
// negated entries, the pattern's flags. What the row held in its hull
// before is overwritten with them.
void copy_row(const Factor& x, int r, int n, const MatView<double>& g, const MatView<ByteLogical>& gp) {
  int lo = gp.hull.row_first(r);
  int hi = gp.hull.row_last(r);
  if (x.h.row_first(r) <= x.h.row_last(r)) {
    if (x.h.row_first(r) < lo) lo = x.h.row_first(r);
    if (x.h.row_last(r) > hi) hi = x.h.row_last(r);
  }
  if (lo < 1) lo = 1;
  if (hi > n) hi = n;
  if (lo <= hi) widen_row(x, r, lo, hi);
  for (int c = lo; c <= hi; ++c) {
    x.tp(r, c) = gp(r, c);
    x.t(r, c) = -g(r, c);
  }
  x.rest[r - 1] = -0.0;
}

// Clears row r: no entry, no flag.
void clear_row(const Factor& x, int r) {
  for (int c = x.h.row_first(r); c <= x.h.row_last(r); ++c) {
    x.tp(r, c) = false;
    x.t(r, c) = 0.0;
  }
  x.rest[r - 1] = 0.0;
}

// Adds row a into row b, entries and flags, and clears row a.
void add_row_into(const Factor& x, int a, int b) {
  if (x.h.row_first(a) <= x.h.row_last(a)) widen_row(x, b, x.h.row_first(a), x.h.row_last(a));
  for (int c = x.h.row_first(b); c <= x.h.row_last(b); ++c) {
    const bool in_a = inside(x, a, c);
    x.t(b, c) += in_a ? x.t(a, c) : x.rest[a - 1];
    if (in_a && x.tp(a, c)) x.tp(b, c) = true;
  }
  x.rest[b - 1] += x.rest[a - 1];
  clear_row(x, a);
}

// Sets flag (r, c) of a fill-in.
void fill_in(const Factor& x, int r, int c) {
  if (!inside(x, r, c)) widen_row(x, r, c, c);
  x.tp(r, c) = true;
}

// Lists the non-zero upper and lower columns of every row and completes the
// fill-in pattern, row by row: row f receives its fill-in from the rows above
// before it is listed itself. Entries beyond the allocated SPARSITY are
// counted, not stored, so the check afterwards sees the full need; the
// fill-in then reads an unstored row from its pattern, which at that point
// holds exactly the row's listed columns. A row has flags only inside its
// hull.
void build_lists(int i, int n, const Factor& x) {
  const int cap = NDA(dim::SPARSITY);
  const MatView<ByteLogical>& tp = x.tp;
  const PatternHull& h = x.h;
  int nu = 0;
  int nl = 0;
  for (int f = 2; f <= n + 1; ++f) {
    const int r = f - 1;
    const int rl = h.row_last(r) < n ? h.row_last(r) : n;
    bool first = true;
    for (int c = h.row_first(r) > f ? h.row_first(r) : f; c <= rl; ++c) {
      if (!tp(r, c)) continue;
      ++nu;
      if (nu <= cap) {
        UCOL(nu, i) = c;
        if (first) UFIRST(r, i) = nu;
        first = false;
      }
    }
    ULAST(r, i) = nu;
    if (first) UFIRST(r, i) = nu + 1;

    first = true;
    for (int c = h.row_first(r); c <= r - 1 && c <= rl; ++c) {
      if (!tp(r, c)) continue;
      ++nl;
      if (nl <= cap) {
        LCOL(nl, i) = c;
        if (first) LFIRST(r, i) = nl;
        first = false;
      }
    }
    LLAST(r, i) = nl;
    if (first) LFIRST(r, i) = nl + 1;

    if (f > n) continue;
    // Columns found here at c < f are visited later in the same scan.
    for (int k = h.row_first(f); k <= f - 1 && k <= h.row_last(f); ++k) {
      if (!tp(f, k)) continue;
      if (ULAST(k, i) <= cap) {
        for (int q = UFIRST(k, i); q <= ULAST(k, i); ++q) fill_in(x, f, UCOL(q, i));
      } else {
        const int kl = h.row_last(k) < n ? h.row_last(k) : n;
        for (int c = h.row_first(k) > k + 1 ? h.row_first(k) : k + 1; c <= kl; ++c)
          if (tp(k, c)) fill_in(x, f, c);
      }
    }
  }

  const int need = (nl > nu ? nl : nu) + 1;
  if (need > ND(dim::SPARSITY)) ND(dim::SPARSITY) = need;
  if (NDA(dim::SPARSITY) < ND(dim::SPARSITY)) {
    ffmt::console("Sparsity dimension ND19 =", NDA(dim::SPARSITY), " exceeded");
    ffmt::console("ND19 should be greater than ", ND(dim::SPARSITY));
    ERRSTOP("ITRIANG", stopkind::GENERAL);
  }
}

// The factors in list order get room for subsystem i's lists: exactly
// the first time, at least doubled when a switching adds fill-in beyond any
// before, the other subsystems' factors kept. Never beyond the allocated
// SPARSITY, which the lists cannot exceed.
void grow(Array<double, 2>& a, int room) {
  const int old = a.extent(1), ns = a.extent(2);
  Array<double, 2> keep;
  if (!keep.allocate({old, ns})) OUT_OF_MEMORY("ITRIANG", "the triangular factors");
  for (std::size_t k = 0; k < keep.size(); ++k) keep.data()[k] = a.data()[k];
  if (!a.allocate({room, ns})) OUT_OF_MEMORY("ITRIANG", "the triangular factors");
  for (int s = 1; s <= ns; ++s)
    for (int p = 1; p <= old; ++p) a(p, s) = keep(p, s);
}

void make_factor_room(int i, int n) {
  if (n < 1) return;
  const int need = LLAST(n, i) > ULAST(n, i) ? LLAST(n, i) : ULAST(n, i);
  const int have = LVAL.extent(1) < UVAL.extent(1) ? LVAL.extent(1) : UVAL.extent(1);
  if (need <= have) return;
  int room = have <= NDA(dim::SPARSITY) / 2 ? 2 * have : NDA(dim::SPARSITY);
  if (room < need) room = need;
  if (LVAL.extent(1) < room) grow(LVAL, room);
  if (UVAL.extent(1) < room) grow(UVAL, room);
}

// Subtracts from row r the multiples of the rows above it (increasing
// column order), flagging a diagonal that the reduction nearly cancels.
inline void reduce_row(int i, int r, const MatView<double>& t) {
  const int lf = LFIRST(r, i), ll = LLAST(r, i);
  for (int p = lf; p <= ll; ++p) {
    const int k = LCOL(p, i);
    const double f = t(r, k);
    const int uf = UFIRST(k, i), ul = ULAST(k, i);
    for (int q = uf; q <= ul; ++q) {
      const int c = UCOL(q, i);
      if (c == r) {
        const double before = t(r, r);
        const double after = before - f * t(k, r);
        t(r, r) = after;
        if (std::fabs(after) < kSmallDiagRatio * std::fabs(before)) SMALLDIAG(r, i) = true;
      } else {
        t(r, c) -= f * t(k, c);
      }
    }
  }
}

inline void invert_pivot(int i, int r, const MatView<double>& t) {
  // Written so that a pivot that is not a number counts as singular too.
  if (!(std::fabs(t(r, r)) >= kPivotMin)) {
    ITRIANG_MSG(r, i);
    ERRSTOP("ITRIANG", stopkind::GENERAL);
  }
  t(r, r) = 1.0 / t(r, r);
}

void factorise(int i, int n, int m, const MatView<double>& t) {
  // Reached without nodes only when a model wrote a non-positive MXINV.
  if (n < 1) return;
  if (m >= 2) reduce_row(i, m, t);
  for (int r = m; r <= n - 1; ++r) {
    invert_pivot(i, r, t);
    const double d = t(r, r);
    const int uf = UFIRST(r, i), ul = ULAST(r, i);
    for (int q = uf; q <= ul; ++q) t(r, UCOL(q, i)) *= d;
    reduce_row(i, r + 1, t);
  }
  invert_pivot(i, n, t);
}

// The factors of rows m .. n into the list-ordered stores the substitutions
// read.
void gather_factors(int i, int n, int m, const MatView<double>& t) {
  for (int r = m; r <= n; ++r) {
    PIVINV(r, i) = t(r, r);
    for (int p = LFIRST(r, i); p <= LLAST(r, i); ++p) LVAL(p, i) = t(r, LCOL(p, i));
    for (int q = UFIRST(r, i); q <= ULAST(r, i); ++q) UVAL(q, i) = t(r, UCOL(q, i));
  }
}

bool has_node(int k, int node) { return SCT_PAIRS(k, 1) == node || SCT_PAIRS(k, 2) == node; }

}  // namespace

void ITRIANG(int i) {
  const int n = NBUS(i);

  // Without factors yet in this run (the first step from a snapshot) every
  // row is factorised; the matrix has changed only from MXINV on, also
  // where an ideal subsystem's first step rebuilds all its rows below.
  const bool unfactorised = NTRIANG(i) == 0;
  // A renewed linearisation is factorised with the changes, but only a
  // change of the network counts as one (RETRI).
  const bool changed = n >= MXINV(i);

  if (FIRSTSTEP) {
    if (IDEALSS(i)) MXINV(i) = 1;
    for (int j = 1; j <= n; ++j) SMALLDIAG(j, i) = false;
  }
  if (MXLIN(i) >= 1 && MXLIN(i) < MXINV(i)) MXINV(i) = MXLIN(i);
  MXLIN(i) = 0;
  if (n >= MXINV(i) || (unfactorised && n > 0)) {
    int m = MXINV(i);
    if (m < 1) {
      ENGINE_WARNING("Possible error in a user model, check Non-std messages");
      ffmt::console("WARNING: Zero or negative MXINV by a user model");
      ffmt::console("Model is used in subsystem:", i);
      ffmt::console("Correct this problem to increase simulation speed!");
      MXINV(i) = 1;
      m = 1;
    }
    if (IDEALSS(i)) {
      IDLMXINV(i);
      m = MXINV(i);
      if (NTRIANG(i) == 0 && FIRSTRUN) ffmt::console("Subsystem", i, " has ideal branches");
    }

    if (unfactorised) m = 1;

    // The matrices' views are made only here: most steps factorise nothing.
    const Factor x = factor_of(i);
    const MatView<double>& t = x.t;
    const MatView<double> g = SSMAT_G(i);
    const MatView<ByteLogical> gp = SSMAT_GPAT(i);

    // Rows m..n afresh from the stored matrix. Once the lists of an ordinary
    // subsystem exist, nothing reads a position they do not list, so only
    // those are rewritten; otherwise whole rows.
    const bool whole_rows = ISTEP == 0 || NTRIANG(i) == 0 || IDEALSS(i);
    if (whole_rows) {
      for (int r = m; r <= n; ++r) copy_row(x, r, n, g, gp);
    } else {
      for (int r = m; r <= n; ++r) {
        for (int p = LFIRST(r, i); p <= LLAST(r, i); ++p) t(r, LCOL(p, i)) = -g(r, LCOL(p, i));
        for (int q = UFIRST(r, i); q <= ULAST(r, i); ++q) t(r, UCOL(q, i)) = -g(r, UCOL(q, i));
      }
    }
    for (int r = m; r <= n; ++r) t(r, r) = g(r, r) + GNORTON(r, i);

    // Switch branches are not in the stored matrix: their present
    // conductance, ON or OFF, enters every factorisation.
    for (int s = 1; s <= NSWITCH(i); ++s) {
      const int b = SWLIST(s, i);
      int p = IEF(b, i);
      int q = IET(b, i);
      if (p < m && q < m) continue;
      if (p == 0) p = q;
      if (q == 0) q = p;
      const double geq = GEQ(b, i);
      if (p == q) {
        entry(x, p, p) += geq;
        continue;
      }
      if (q >= m) {
        entry(x, q, q) += geq;
        entry(x, q, p) -= geq;
      }
      if (p >= m) {
        entry(x, p, p) += geq;
        entry(x, p, q) -= geq;
      }
    }

    if (IDEALSS(i)) IDLSRC(i);

    // Without a path to ground the rows sum to nothing. Entries outside the
    // hull are zeros, which change no sum.
    if (ISTEP == 0) {
      double sum = 0.0;
      for (int c = 1; c <= n; ++c) {
        const int last = x.h.col_last(c) < n ? x.h.col_last(c) : n;
        for (int r = x.h.col_first(c); r <= last; ++r) sum += t(r, c);
      }
      if (std::fabs(sum) <= kGroundedMin) {
        ffmt::console("ERROR: Ungrounded subsystem: ", i);
        ffmt::console("Check for open switch in ground path");
        ERRSTOP("ITRIANG", stopkind::GENERAL);
      }
    }

    // The pattern of an ordinary subsystem does not change within a run;
    // constraint rows of ideal branches move with the switching.
    const bool lists_built = NTRIANG(i) == 0 || IDEALSS(i);
    if (lists_built) {
      build_lists(i, n, x);
      make_factor_room(i, n);
    }

    factorise(i, n, m, t);
    // New lists move every entry; otherwise only the rows rebuilt changed.
    gather_factors(i, n, lists_built ? 1 : m, t);
    // A switching may have made a branch ideal or given it a source; the
    // lists are remade only when a branch's kind did change.
    BRANCH_LISTS_CHECK(i);
    if (changed) RETRI(i) = true;
    NTRIANG(i) += 1;
    MXINV(i) = n + 1;
  }

  if (LASTSTEP) {
    for (int j = 1; j <= n; ++j)
      if (SMALLDIAG(j, i)) {
        ITRIANG_MSG(0, i);
        break;
      }
  }
}

void ITRIANG_MSG(int node, int i) {
  const std::string stars(52, '*');
  if (node < 1) {
    ENGINE_WARNING("Check Non-Standard Messages");
    ffmt::console(stars);
    ffmt::console("WARNING: A very small diagonal was encountered");
    ffmt::console("         during the triangularization of the circuit");
    ffmt::console("         conductance matrix!");
    ffmt::console("For subsystem ", i, ", this occurred at nodes:");
    for (int j = 1; j <= NBUS(i); ++j)
      if (SMALLDIAG(j, i)) ffmt::console(j);
    ffmt::console("The simulation results can be incorrect due to");
    ffmt::console("numerically ill-conditioned matrices!");
  } else {
    ffmt::console(stars);
    ffmt::console("ERROR: Singularity (a zero diagonal) encountered");
    ffmt::console("       during the triangularization of the circuit");
    ffmt::console("       conductance matrix!");
    ffmt::console("This occurred at node: ", node, " in subsystem: ", i, ".");
    ffmt::console("The simulation cannot be completed due to");
    ffmt::console("numerically ill-conditioned matrices!");
  }
  print_hints();
}

void IDLMXINV(int i) {
  int m = MXINV(i);
  if (m < 2 || !IDEALSS(i)) return;
  bool lowered = true;
  while (lowered) {
    lowered = false;
    for (int b = 1; b <= NBRANCH(i); ++b) {
      if (!IDEALBR(b, i)) continue;
      const int p = IEF(b, i), q = IET(b, i);
      if (p == 0 || q == 0) continue;
      const int lo = p < q ? p : q;
      const int hi = p < q ? q : p;
      if (hi >= m && lo < m) {
        m = lo;
        lowered = true;
        break;
      }
    }
  }
  MXINV(i) = m;
}

void IDLSRC(int i) {
  const int n = NBUS(i);
  const int m = MXINV(i);
  const Factor x = factor_of(i);

  // Every node starts unmarked: the entries of the rows kept from the last
  // factorisation are replayed below, without touching those rows, so that
  // their drops and reversals stand again in the list the right-hand side
  // reads.
  for (int j = 1; j <= n; ++j) IDLNODEUSE(j) = false;

  // Entries between two nodes. An entry of rows kept from the last
  // factorisation keeps its orientation.
  int n2 = 0;
  for (int b = 1; b <= NBRANCH(i); ++b) {
    if (!IDEALBR(b, i)) continue;
    const int p = IEF(b, i), q = IET(b, i);
    if (p == 0 || q == 0) continue;
    ++n2;
    if (p >= m || q >= m) {
      FLIPIDLBR(b, i) = (value(x, p, q) + value(x, q, q) == 0.0) || q < p;
      if (p < m || q < m) {
        ffmt::console("ERROR! Internal Problem in IDLSRC!");
        ffmt::console("BRANCH", b, " AT NODES ", p, " AND", q);
        ERRSTOP("IDLSRC", stopkind::GENERAL);
      }
    }
    if (FLIPIDLBR(b, i)) {
      IDLPAIR(n2, 1) = q;
      IDLPAIR(n2, 2) = p;
      IDLLIST(n2, i) = -b;
    } else {
      IDLPAIR(n2, 1) = p;
      IDLPAIR(n2, 2) = q;
      IDLLIST(n2, i) = b;
    }
  }
  NIDL_SS(i) = n2;

  // Entries to ground follow.
  int ntot = n2;
  for (int b = 1; b <= NBRANCH(i); ++b) {
    if (!IDEALBR(b, i)) continue;
    const int p = IEF(b, i), q = IET(b, i);
    if (p != 0 && q != 0) continue;
    ++ntot;
    IDLPAIR(ntot, 1) = p;
    IDLPAIR(ntot, 2) = q;
    IDLLIST(ntot, i) = p == 0 ? -b : b;
    FLIPIDLBR(b, i) = p == 0;
  }
  NIDLTOT_SS(i) = ntot;

  for (int k = 1; k <= n2; ++k) {
    int a = IDLPAIR(k, 1);
    int b = IDLPAIR(k, 2);
    const bool rebuilt = a >= m && b >= m;
    const bool ma = IDLNODEUSE(a), mb = IDLNODEUSE(b);
    // Both ends already joined: the entry closes a loop of ideal branches.
    if (a == b || (ma && mb)) {
      IDLLIST(k, i) = 0;
      if (rebuilt) SCTEST(i);
      continue;
    }
    if (!ma && !mb) {
      // Node a's current balance moves to b; its row becomes the constraint.
      if (rebuilt) add_row_into(x, a, b);
    } else {
      if (ma) {
        IDLPAIR(k, 1) = b;
        IDLPAIR(k, 2) = a;
        IDLLIST(k, i) = -IDLLIST(k, i);
        const int s = a;
        a = b;
        b = s;
      }
      if (rebuilt) clear_row(x, a);
    }
    if (rebuilt) {
      entry(x, a, b) = -1.0;
      entry(x, a, a) = 1.0;
      x.tp(a, b) = true;
      x.tp(a, a) = true;
    }
    IDLNODEUSE(a) = true;
    for (int k2 = k + 1; k2 <= ntot; ++k2) {
      if (IDLPAIR(k2, 1) == a) IDLPAIR(k2, 1) = b;
      if (IDLPAIR(k2, 2) == a) IDLPAIR(k2, 2) = b;
    }
  }

  for (int k = n2 + 1; k <= ntot; ++k) {
    const int p = IDLPAIR(k, 1) + IDLPAIR(k, 2);
    const bool rebuilt = p >= m;
    if (!IDLNODEUSE(p)) {
      // The node's voltage is fixed; its current goes to ground.
      if (rebuilt) {
        clear_row(x, p);
        entry(x, p, p) = 1.0;
        x.tp(p, p) = true;
      }
      IDLNODEUSE(p) = true;
    } else {
      IDLLIST(k, i) = 0;
      if (rebuilt) SCTEST(i);
    }
  }
}

void SCTEST(int i) {
  int len = 0;
  for (int b = 1; b <= NBRANCH(i); ++b) {
    if (!IDEALBR(b, i)) continue;
    ++len;
    if (len > NDA(dim::BRANCHES)) {
      ffmt::console("Temporary dimension exceeded");
      ERRSTOP("SCTEST", stopkind::GENERAL);
    }
    SCT_PAIRS(len, 1) = IEF(b, i);
    SCT_PAIRS(len, 2) = IET(b, i);
    SCT_FLAG(len) = SOURCE(b, i);
  }

  // Drop branches with a free end (ground counts as a node) until every
  // remaining one has both ends elsewhere in the list.
  int moves = 0;
  while (len > 0 && moves < len) {
    const int p = SCT_PAIRS(len, 1), q = SCT_PAIRS(len, 2);
    bool p_elsewhere = false;
    bool q_elsewhere = false;
    for (int k = 1; k < len; ++k) {
      if (has_node(k, p)) p_elsewhere = true;
      if (has_node(k, q)) q_elsewhere = true;
    }
    if (!p_elsewhere || !q_elsewhere) {
      --len;
      moves = 0;
      continue;
    }
    const Logical flag = SCT_FLAG(len);
    for (int k = len; k >= 2; --k) {
      SCT_PAIRS(k, 1) = SCT_PAIRS(k - 1, 1);
      SCT_PAIRS(k, 2) = SCT_PAIRS(k - 1, 2);
      SCT_FLAG(k) = SCT_FLAG(k - 1);
    }
    SCT_PAIRS(1, 1) = p;
    SCT_PAIRS(1, 2) = q;
    SCT_FLAG(1) = flag;
    ++moves;
  }

  for (int k = 1; k <= len; ++k) {
    if (!SCT_FLAG(k)) continue;
    const int p = SCT_PAIRS(k, 1), q = SCT_PAIRS(k, 2);
    ffmt::console("Short circuited voltage source");
    ffmt::console("between nodes: ", p == q ? 0 : p, " &", q, " in ss ", i);
    ERRSTOP("SCTEST", stopkind::GENERAL);
  }
}
