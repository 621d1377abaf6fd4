// The values of a snapshot file that it holds twice or that follow from
// its other values, checked once the whole file is read: a file whose
// parts disagree would run on from whichever part the step reads, to
// results the file itself contradicts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot_format.h"
#include "snapshot/snapshot_state.h"

namespace {

const SnapReadFail& kFail = kReadSnpFail;

// Reals per line of the branch arrays.
constexpr int kRealsPerLine = 8;

// A value written with 16 significant digits agrees with its derivation to
// this share of the conductances that make it; the stored matrix follows
// every change of a model's branch by adding the difference, so an entry
// carries the rounding of all the values its branches ever had.
constexpr double kRounding = 1.0e-7;

std::string number(double v) {
  std::string s = ffmt::G(v, 24, 16);
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? s : s.substr(a, b - a + 1);
}

// A subsystem's nodal conductances as the branches, transformers and lines
// the file holds give them, in the form the stored matrix holds: each
// node's total on the diagonal, minus the nodal entry off it. With each
// entry the sum of the magnitudes that made it, the scale of its rounding,
// and whether some element joins the two nodes.
class Derived {
 public:
  explicit Derived(int n) : n_(n), y_(static_cast<std::size_t>(n) * n), mag_(y_.size()), joined_(y_.size()) {}

  // Adds v to the nodal entry (r, c); ground (0) has none.
  void add(int r, int c, double v) {
    if (r < 1 || c < 1) return;
    y_[at(r, c)] += r == c ? v : -v;
    mag_[at(r, c)] += std::fabs(v);
  }
  void join(int r, int c) {
    if (r < 1 || c < 1 || r == c) return;
    joined_[at(r, c)] = joined_[at(c, r)] = 1;
  }
  double y(int r, int c) const { return y_[at(r, c)]; }
  double mag(int r, int c) const { return mag_[at(r, c)]; }
  bool joined(int r, int c) const { return joined_[at(r, c)] != 0; }

 private:
  std::size_t at(int r, int c) const { return static_cast<std::size_t>(r - 1) * n_ + (c - 1); }
  int n_;
  std::vector<double> y_, mag_;
  std::vector<char> joined_;
};

Derived derive(int k) {
  const int n = NBUS(k);
  Derived d(n);
  // Branches: switches and ideal branches enter the factorisations, not
  // the stored matrix.
  for (int j = 1; j <= NBRANCH(k); ++j) {
    const int p = IEF(j, k), q = IET(j, k);
    d.join(p, q);
    if (SWITCH(j, k) || IDEALBR(j, k)) continue;
    const double g = GEQ(j, k);
    d.add(p, p, g);
    d.add(q, q, g);
    d.add(p, q, -g);
    d.add(q, p, -g);
  }
  // Transformers: winding w's current is its row of GMAT times the
  // windings' voltages, each between its two nodes.
  for (int t = 1; t <= NXFMR; ++t) {
    if (std::abs(XFMR_SS(t)) != k) continue;
    const int nw = XFMR_NWDG(t);
    for (int w = 1; w <= nw; ++w) {
      const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
      for (int m = 1; m <= nw; ++m) {
        const int p = XFMR_NODE1(m, t), q = XFMR_NODE2(m, t);
        const double g = XFMR_GMAT(w, m, t);
        for (int x : {a, b})
          for (int z : {p, q}) d.join(x, z);
        d.add(a, p, g);
        d.add(a, q, -g);
        d.add(b, p, -g);
        d.add(b, q, g);
      }
    }
  }
  // Lines: each end's conductors take the end conductance matrix.
  // The directory's rows in use: one a line of every kind, as the reader
  // checked them.
  const int rows = NTLINE + NTLINE_PH + NTLINE_MFDTD;
  for (int r = 1; r <= rows; ++r) {
    const LineEnds e = TLINE_ENDS(r);
    for (int end = 1; end <= 2; ++end) {
      if ((end == 1 ? e.ss1 : e.ss2) != k) continue;
      const Array<int, 1>& node = end == 1 ? *e.node1 : *e.node2;
      for (int i = 1; i <= e.ncond; ++i)
        for (int j = 1; j <= e.ncond; ++j) {
          const int ni = node(e.first + i), nj = node(e.first + j);
          d.join(ni, nj);
          d.add(nj, ni, TL_TMAT(j, i, r));
        }
    }
  }
  return d;
}

// A switch that no model drives has the conductance of its state: its
// ON conductance closed, its OFF conductance open. A piecewise-linear
// branch takes its segment's from the run-time store, a branch a model
// drives (deferred) whatever the model gives it.
void check_switches(int k, const SnapSubsystemLines& at) {
  for (int j = 1; j <= NBRANCH(k); ++j) {
    if (!SWITCH(j, k) || DEFRDBR(j, k) || std::abs(IORV(j, k)) == swkind::PIECEWISE) continue;
    const bool open = OPENBR(j, k);
    const double want = open ? GOFF(j, k) : GON(j, k);
    if (std::fabs(GEQ(j, k) - want) <= kRounding * std::fabs(want)) continue;
    snap_refuse_at(kFail, snap_records_after(at.geq, (j - 1) / kRealsPerLine),
                   "GEQ " + number(GEQ(j, k)) + " of switch branch " + std::to_string(j) + " of subsystem " +
                       std::to_string(k) + " is not the " + (open ? "GOFF " : "GON ") + number(want) + " of its " +
                       (open ? "open" : "closed") + " state");
  }
}

void check_subsystem(int k) {
  const int n = NBUS(k);
  const SnapSubsystemLines& at = SNAP_SUBSYSTEM_LINES(k);
  check_switches(k, at);
  if (n < 1) return;
  const std::string which = " of subsystem " + std::to_string(k);
  const MatView<double> g = SSMAT_G(k);
  const MatView<ByteLogical> pat = SSMAT_GPAT(k);
  const Derived d = derive(k);
  // A model that puts its own conductances into the matrix (a source
  // behind its impedances, a machine, a filter arm) flags its nodes as
  // Norton buses: between two of them the matrix holds what the model's
  // storage gives, which only the model knows.
  std::vector<char> norton(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= NNORTON(k); ++i) norton[static_cast<std::size_t>(NORTONBUS(i, k))] = 1;
  const auto models_own = [&](int r, int c) {
    return norton[static_cast<std::size_t>(r)] != 0 && norton[static_cast<std::size_t>(c)] != 0;
  };

  // The pattern holds what joins the nodes, and only that: the file's
  // branches, transformers and lines, and the models' nodes.
  const auto refuse_row = [&](int r, const std::string& why) {
    snap_refuse_at(kFail, snap_records_after(at.rows, static_cast<long long>(r - 1) * at.lines_per_row),
                   "Row " + std::to_string(r) + " of the sparsity matrix" + which + why);
  };
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      if (r == c || models_own(r, c)) continue;
      if (pat(r, c) && !d.joined(r, c))
        refuse_row(r, " holds column " + std::to_string(c) + ", which no branch, transformer or line joins to it");
      if (!pat(r, c) && d.joined(r, c))
        refuse_row(r, " lacks column " + std::to_string(c) + ", which a branch, transformer or line joins to it");
    }

  // Each conductance is the one its elements give, to the rounding of
  // what the run added up; the models' own entries are at least the same
  // both ways.
  long long e = 0;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      if (!pat(r, c)) continue;
      const double v = g(r, c);
      const double scale = std::max({d.mag(r, r), d.mag(c, c), d.mag(r, c)});
      std::string why;
      if (!models_own(r, c)) {
        if (!(std::fabs(v - d.y(r, c)) <= kRounding * scale))
          why = " is not the " + number(d.y(r, c)) + " that its branches, transformers and lines give";
      } else if (r != c) {
        const double w = g(c, r);
        if (!(std::fabs(v - w) <= kRounding * std::max(scale, std::min(std::fabs(v), std::fabs(w)))))
          why = " is not GM(" + std::to_string(c) + "," + std::to_string(r) + ") " + number(w);
      }
      if (!why.empty())
        snap_refuse_at(kFail, snap_records_after(at.gm, e),
                       "GM(" + std::to_string(r) + "," + std::to_string(c) + ")" + which + " " + number(v) + why);
      ++e;
    }
}

}  // namespace

void SNAP_CHECK_DERIVED() {
  for (int k = 1; k <= NSUBSYS; ++k) check_subsystem(k);
}
