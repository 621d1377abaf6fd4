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

// Global mode: one array of NODES x NODES x SUBSYS each.
Array<double, 3> SSTRI, SSG;
Array<ByteLogical, 3> SSGPAT, SSTRIPAT;

// Per-subsystem mode: entry s holds the four matrices of subsystem s.
struct SsMatEntry {
  Array<double, 2> tri, g;
  Array<ByteLogical, 2> gpat, tripat;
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

template <class T>
MatView<T> view_of(Array<T, 3>& a, int s) {
  const int n = a.extent(1);
  return MatView<T>{a.data() + static_cast<std::ptrdiff_t>(s - 1) * n * n, n, n, 1, n};
}

template <class T>
MatView<T> view_of(Array<T, 2>& a) {
  return MatView<T>{a.data(), a.extent(1), a.extent(2), 1, a.extent(1)};
}

void set_start_values(SsMatEntry& e, int n) {
  e.tri.fill(0.0);
  e.g.fill(0.0);
  e.gpat.fill(false);
  e.tripat.fill(false);
  for (int k = 1; k <= n && k <= e.gpat.extent(1); ++k) e.gpat(k, k) = true;
}

int free_global() {
  int st = 0;
  // The first release that fails ends the release.
  if ((st = release(SSTRI)) != 0) return st;
  if ((st = release(SSG)) != 0) return st;
  if ((st = release(SSGPAT)) != 0) return st;
  return release(SSTRIPAT);
}

int free_table() {
  if (!SSMATTAB) return 0;
  int st = 0;
  for (int s = 0; s < nssmattab; ++s) {
    st = release(SSMATTAB[s].tri);
    st = release(SSMATTAB[s].g);
    st = release(SSMATTAB[s].gpat);
    st = release(SSMATTAB[s].tripat);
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
    SSTRI.fill(0.0);
    SSG.fill(0.0);
    SSGPAT.fill(false);
    SSTRIPAT.fill(false);
    for (int s = 1; s <= ns; ++s)
      for (int k = 1; k <= n; ++k) SSGPAT(k, k, s) = true;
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
        (status = alloc_new(e.gpat, {n, n})) != 0 || (status = alloc_new(e.tripat, {n, n})) != 0)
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
MatView<ByteLogical> SSMAT_GPAT(int s) { return USE_SUBSYSDIM ? view_of(SSMATTAB[s - 1].gpat) : view_of(SSGPAT, s); }
MatView<ByteLogical> SSMAT_TRIPAT(int s) {
  return USE_SUBSYSDIM ? view_of(SSMATTAB[s - 1].tripat) : view_of(SSTRIPAT, s);
}

int SSMAT_SIZE(int s) {
  if (!USE_SUBSYSDIM) return SSG.allocated() && s >= 1 && s <= SSG.extent(3) ? SSG.extent(1) : 0;
  return SSMATTAB && s >= 1 && s <= nssmattab ? SSMATTAB[s - 1].g.extent(1) : 0;
}
