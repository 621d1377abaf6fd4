#include "kernel/network/subsystem_matrices.h"

#include <memory>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"

bool USE_SUBSYSDIM = false;
Array<int, 1> SSDIM;

namespace {

// Status values of the matrix allocation and release.
constexpr int kAlreadyAllocated = 1;
constexpr int kNoMemory = 2;
constexpr int kNotAllocated = 3;

// Global mode: one array of NODES x NODES x SUBSYS each. Beside them, per
// subsystem, the hulls of the two patterns (NODES x 4 x SUBSYS, see
// PatternHull) and the value of each factor row outside its hull.
Array<double, 3> SSTRI, SSG;
Array<ByteLogical, 3> SSGPAT, SSTRIPAT;
Array<int, 3> SSGHULL, SSTRIHULL;
Array<double, 2> SSTRIREST;

// Per-subsystem mode: entry s holds the four matrices of subsystem s and
// what goes with them.
struct SsMatEntry {
  Array<double, 2> tri, g;
  Array<ByteLogical, 2> gpat, tripat;
  Array<int, 2> ghull, trihull;
  Array<double, 1> trirest;
};
std::unique_ptr<SsMatEntry[]> SSMATTAB;
int nssmattab = 0;

template <class T, int R>
int alloc_new(Array<T, R>& a, std::initializer_list<int> ext) {
  if (a.allocated()) return kAlreadyAllocated;
  return a.allocate(ext) ? 0 : kNoMemory;
}

template <class T, int R>
int release(Array<T, R>& a) {
  if (!a.allocated()) return kNotAllocated;
  a.release();
  return 0;
}

MatView<double> view_of(Array<double, 3>& a, int s) {
  const int n = a.extent(1);
  return MatView<double>{a.data() + static_cast<std::ptrdiff_t>(s - 1) * n * n, n, n, 1, n};
}

MatView<double> view_of(Array<double, 2>& a) {
  return MatView<double>{a.data(), a.extent(1), a.extent(2), 1, a.extent(1)};
}

MatView<ByteLogical> view_of(Array<ByteLogical, 3>& a, Array<int, 3>& hull, int s) {
  const int n = a.extent(1);
  const PatternHull h{hull.allocated() ? &hull(1, 1, s) : nullptr, n};
  return MatView<ByteLogical>{a.data() + static_cast<std::ptrdiff_t>(s - 1) * n * n, n, n, 1, n, h};
}

MatView<ByteLogical> view_of(Array<ByteLogical, 2>& a, Array<int, 2>& hull) {
  const int n = a.extent(1);
  const PatternHull h{hull.allocated() && n > 0 ? &hull(1, 1) : nullptr, n};
  return MatView<ByteLogical>{a.data(), n, a.extent(2), 1, n, h};
}

// The hull of a pattern true on its diagonal, or of an empty one.
void start_hull(const PatternHull& h, bool diagonal) {
  if (h.at == nullptr) return;
  for (int k = 1; k <= h.n; ++k) {
    h.row_first(k) = h.col_first(k) = diagonal ? k : h.n + 1;
    h.row_last(k) = h.col_last(k) = diagonal ? k : 0;
  }
}

// Zero fills of the large matrices give their pages back: only the
// diagonal of the conductance pattern is written, so the start values cost
// a page a column, not the whole matrix.
void set_start_values(SsMatEntry& e, int n) {
  e.tri.fill(0.0);
  e.g.fill(0.0);
  e.gpat.fill(false);
  e.tripat.fill(false);
  e.trirest.fill(0.0);
  for (int k = 1; k <= n && k <= e.gpat.extent(1); ++k) e.gpat(k, k) = true;
  start_hull(view_of(e.gpat, e.ghull).hull, true);
  start_hull(view_of(e.tripat, e.trihull).hull, false);
}

int free_global() {
  int st = 0;
  // The first release that fails ends the release.
  if ((st = release(SSTRI)) != 0) return st;
  if ((st = release(SSG)) != 0) return st;
  if ((st = release(SSGPAT)) != 0) return st;
  if ((st = release(SSTRIPAT)) != 0) return st;
  SSGHULL.release();
  SSTRIHULL.release();
  SSTRIREST.release();
  return 0;
}

int free_table() {
  if (!SSMATTAB) return 0;
  int st = 0;
  for (int s = 0; s < nssmattab; ++s) {
    st = release(SSMATTAB[s].tri);
    st = release(SSMATTAB[s].g);
    st = release(SSMATTAB[s].gpat);
    st = release(SSMATTAB[s].tripat);
    SSMATTAB[s].ghull.release();
    SSMATTAB[s].trihull.release();
    SSMATTAB[s].trirest.release();
  }
  SSMATTAB.reset();
  nssmattab = 0;
  return st;
}

}  // namespace

void SSINDEX_ALLOC(int count, int& status) {
  status = SSDIM.allocate({count}) ? 0 : kNoMemory;
  if (status == 0) SSDIM.fill(0);
}

void SSMAT_ALLOC(int count, const Array<int, 1>& sizes, int& status) {
  status = 0;
  if (!USE_SUBSYSDIM) {
    // A change of mode between runs leaves nothing of the other mode behind.
    (void)free_table();
    const int n = NDA(dim::NODES), ns = NDA(dim::SUBSYS);
    if ((status = alloc_new(SSTRI, {n, n, ns})) == 0 && (status = alloc_new(SSG, {n, n, ns})) == 0 &&
        (status = alloc_new(SSGPAT, {n, n, ns})) == 0)
      status = alloc_new(SSTRIPAT, {n, n, ns});
    if (!SSTRIPAT.allocated()) return;
    const int st = status;
    if ((status = alloc_new(SSGHULL, {n, 4, ns})) <= kAlreadyAllocated &&
        (status = alloc_new(SSTRIHULL, {n, 4, ns})) <= kAlreadyAllocated)
      status = alloc_new(SSTRIREST, {n, ns});
    if (status == kNoMemory) return;
    status = st;
    SSTRI.fill(0.0);
    SSG.fill(0.0);
    SSGPAT.fill(false);
    SSTRIPAT.fill(false);
    SSTRIREST.fill(0.0);
    for (int s = 1; s <= ns; ++s) {
      for (int k = 1; k <= n; ++k) SSGPAT(k, k, s) = true;
      start_hull(view_of(SSGPAT, SSGHULL, s).hull, true);
      start_hull(view_of(SSTRIPAT, SSTRIHULL, s).hull, false);
    }
    return;
  }

  (void)free_global();
  // New matrices of the present sizes replace any of an earlier run, so
  // no old, smaller matrix is written through.
  (void)free_table();
  const int nent = count > 0 ? count : 0;
  SSMATTAB.reset(new (std::nothrow) SsMatEntry[nent > 0 ? nent : 1]);
  if (!SSMATTAB) {
    status = kNoMemory;
    return;
  }
  nssmattab = nent;
  for (int s = 1; s <= nent; ++s) {
    const int n = sizes(s);
    SsMatEntry& e = SSMATTAB[s - 1];
    if ((status = alloc_new(e.tri, {n, n})) != 0 || (status = alloc_new(e.g, {n, n})) != 0 ||
        (status = alloc_new(e.gpat, {n, n})) != 0 || (status = alloc_new(e.tripat, {n, n})) != 0 ||
        (status = alloc_new(e.ghull, {n, 4})) != 0 || (status = alloc_new(e.trihull, {n, 4})) != 0 ||
        (status = alloc_new(e.trirest, {n})) != 0)
      return;
  }
  for (int s = 1; s <= nent; ++s) set_start_values(SSMATTAB[s - 1], sizes(s));
}

void SSMAT_FREE(int& status) {
  // Storage of the other mode is released too (the mode may have changed
  // since the matrices were allocated); the status is that of the present mode.
  if (!USE_SUBSYSDIM) {
    (void)free_table();
    status = free_global();
  } else {
    if (SSTRI.allocated() || SSG.allocated() || SSGPAT.allocated() || SSTRIPAT.allocated()) (void)free_global();
    status = free_table();
  }
}

void SSMAT_FREEALL(int& status) {
  SSDIM.release();
  SSMAT_FREE(status);
}

// A fatal stop of a run without the front end releases the matrices with
// the other arrays; matrices that do not exist are no fault there.
static const AtProgramStart kReleasedAtFatalStop([] {
  REGISTER_ARRAY_RELEASE([] {
    int status = 0;
    SSMAT_FREEALL(status);
  });
});

MatView<double> SSMAT_TRI(int s) { return USE_SUBSYSDIM ? view_of(SSMATTAB[s - 1].tri) : view_of(SSTRI, s); }
MatView<double> SSMAT_G(int s) { return USE_SUBSYSDIM ? view_of(SSMATTAB[s - 1].g) : view_of(SSG, s); }
MatView<ByteLogical> SSMAT_GPAT(int s) {
  return USE_SUBSYSDIM ? view_of(SSMATTAB[s - 1].gpat, SSMATTAB[s - 1].ghull) : view_of(SSGPAT, SSGHULL, s);
}
MatView<ByteLogical> SSMAT_TRIPAT(int s) {
  return USE_SUBSYSDIM ? view_of(SSMATTAB[s - 1].tripat, SSMATTAB[s - 1].trihull) : view_of(SSTRIPAT, SSTRIHULL, s);
}
double* SSMAT_TRIREST(int s) {
  return USE_SUBSYSDIM ? SSMATTAB[s - 1].trirest.data()
                       : SSTRIREST.data() + static_cast<std::ptrdiff_t>(s - 1) * SSTRIREST.extent(1);
}

int SSMAT_SIZE(int s) {
  if (!USE_SUBSYSDIM) return SSG.allocated() && s >= 1 && s <= SSG.extent(3) ? SSG.extent(1) : 0;
  return SSMATTAB && s >= 1 && s <= nssmattab ? SSMATTAB[s - 1].g.extent(1) : 0;
}
