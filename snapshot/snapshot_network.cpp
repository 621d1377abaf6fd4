// The network state of one subsystem in a snapshot file, written and
// read back in the same order.
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/switch_services.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot_format.h"
#include "snapshot/snapshot_state.h"

namespace {

// A row of the sparsity matrix goes on over further lines of this many digits.
constexpr int kDigitsPerLine = 255;
// Branch integers a line.
constexpr int kIntsPerLine = 30;

// The branch arrays in file order, each behind its label.
struct RealBranchArray {
  const char* label;
  Array<double, 2>* a;
};
const RealBranchArray kRealBranch[] = {
    {"!CBR", &CBR},           {"!CCBR", &CCBR},         {"!CCBRD", &CCBRD},       {"!EBR", &EBR},   {"!EBRD", &EBRD},
    {"!GEQ", &GEQ},           {"!GEQD", &GEQD},         {"!RLG", &RLG},           {"!RCG", &RCG},   {"!RCL", &RCL},
    {"!RSC", &RSC},           {"!RSL", &RSL},           {"!CCL", &CCL},           {"!CCLD", &CCLD}, {"!CCC", &CCC},
    {"!CCCD", &CCCD},         {"!G2L", &G2L},           {"!G2C", &G2C},           {"!V12L", &V12L}, {"!V20L", &V20L},
    {"!BRANCH_R", &BRANCH_R}, {"!BRANCH_L", &BRANCH_L}, {"!BRANCH_C", &BRANCH_C},
};
struct IntBranchArray {
  const char* label;
  Array<int, 2>* a;
};
const IntBranchArray kIntBranch[] = {{"!IEF", &IEF}, {"!IET", &IET}, {"!THISBR", &THISBR}, {"!IORV", &IORV}};
struct LogicalBranchArray {
  const char* label;
  Array<Logical, 2>* a;
};
const LogicalBranchArray kLogicalBranch[] = {
    {"!RESISTOR", &RESISTOR}, {"!INDUCTOR", &INDUCTOR}, {"!CAPACITR", &CAPACITR},
    {"!SOURCE", &SOURCE},     {"!SWITCH", &SWITCH},     {"!IDEALBR", &IDEALBR},
    {"!OPENBR", &OPENBR},     {"!DEFRDBR", &DEFRDBR},   {"!FLIPIDLBR", &FLIPIDLBR},
};

Array<double, 2>* const kNodeArrays[] = {&VNODE, &GDIAG0, &HISTNODE, &HISTNODED, &CCNODE, &CCNODED};

// Entries of an index list in use: the last position of its last row.
int used_entries(const Array<int, 2>& last, int n, int k) {
  if (n < 1) return 0;
  return last(n, k) > 0 ? last(n, k) : 0;
}

// Where the lines of each subsystem's block stand in the file being read.
std::vector<SnapSubsystemLines> g_lines;
// Reals a line of the branch arrays.
constexpr int kRealsPerLine = 8;
constexpr std::size_t kRealBranchArrays = std::size(kRealBranch);
// Per subsystem: the first line of each real branch array, in file order.
std::vector<std::array<UnitPosition, kRealBranchArrays>> g_branch_lines;

// One part of row r of the factor lists (from, last, col) is the columns
// c of `row` from lo to hi in increasing order, each entry after the `used`
// entries of the rows above and no further than `limit`; `used` moves on
// past the row's.
bool list_row_is(const Array<int, 2>& from, const Array<int, 2>& last, const Array<int, 2>& col, int r, int k,
                 const std::vector<char>& row, int lo, int hi, int limit, int& used) {
  if (from(r, k) != used + 1) return false;
  for (int c = lo; c <= hi; ++c) {
    if (!row[static_cast<std::size_t>(c)]) continue;
    if (++used > last(r, k) || used > limit || col(used, k) != c) return false;
  }
  return last(r, k) == used;
}

// The first row of subsystem k's conductance pattern that does not give
// the factor lists the file holds (0: every row gives them). A subsystem
// without ideal branches builds its lists once a run, at its first
// factorisation, from the pattern alone: each row's columns left and right
// of the diagonal, its own and those it gains from the rows above it that
// it reaches, in column order. A row that gains a column left of itself
// reaches that row too, later in the same scan.
int first_row_off_lists(int k, int n, const MatView<ByteLogical>& pat) {
  const int lu = used_entries(LLAST, n, k), uu = used_entries(ULAST, n, k);
  std::vector<char> row(static_cast<std::size_t>(n) + 1);
  int nl = 0, nu = 0;
  for (int r = 1; r <= n; ++r) {
    for (int c = 1; c <= n; ++c) row[static_cast<std::size_t>(c)] = c != r && pat(r, c);
    for (int q = 1; q < r; ++q) {
      if (!row[static_cast<std::size_t>(q)]) continue;
      // Row q's lists are the file's and checked already.
      for (int p = UFIRST(q, k); p <= ULAST(q, k); ++p) row[static_cast<std::size_t>(UCOL(p, k))] = 1;
    }
    if (!list_row_is(LFIRST, LLAST, LCOL, r, k, row, 1, r - 1, lu, nl) ||
        !list_row_is(UFIRST, ULAST, UCOL, r, k, row, r + 1, n, uu, nu))
      return r;
  }
  return 0;
}

}  // namespace

UnitPosition SNAP_XFMR_COUNT_AT(int k) { return SNAP_SUBSYSTEM_LINES(k).xfmr_count; }

UnitPosition SNAP_NODE_LINE(int k, const Array<double, 2>& a, int j) {
  const SnapSubsystemLines& at = SNAP_SUBSYSTEM_LINES(k);
  const int n = NBUS(k);
  // Each vector's lines: one at least, an empty one for no nodes.
  const long long lines = n < 1 ? 1 : (n + kRealsPerLine - 1) / kRealsPerLine;
  for (std::size_t r = 0; r < std::size(kNodeArrays); ++r)
    if (kNodeArrays[r] == &a)
      return snap_records_after(at.nodes, static_cast<long long>(r) * lines + (j - 1) / kRealsPerLine);
  return {};
}

UnitPosition SNAP_BRANCH_LINE(int k, const Array<double, 2>& a, int j) {
  if (k < 1 || static_cast<std::size_t>(k) > g_branch_lines.size()) return {};
  for (std::size_t r = 0; r < kRealBranchArrays; ++r)
    if (kRealBranch[r].a == &a)
      return snap_records_after(g_branch_lines[static_cast<std::size_t>(k - 1)][r], (j - 1) / kRealsPerLine);
  return {};
}

const SnapSubsystemLines& SNAP_SUBSYSTEM_LINES(int k) {
  static const SnapSubsystemLines none;
  return k >= 1 && static_cast<std::size_t>(k) <= g_lines.size() ? g_lines[static_cast<std::size_t>(k - 1)] : none;
}

void SNAP_WRITE_SUBSYSTEM(SnapWriter& w, int k) {
  const MatView<double> g = SSMAT_G(k);
  const MatView<ByteLogical> pat = SSMAT_GPAT(k);
  const int n = NBUS(k), b = NBRANCH(k);

  w.line("");
  std::string title = "!*** SUBSYSTEM: ";
  ffmt::put_I(title, k, 3);
  w.line(title);
  w.free(NBUS(k), " / Busses");
  w.free(NNORTON(k), " / Norton buses");
  w.free(NBRANCH(k), " / Branches");
  w.free(NSWITCH(k), " / Switches");
  w.free(NXFMR_SS(k), " / Transformers");
  w.free(static_cast<bool>(IDEALSS(k)), " / Ideal Subsystem?");
  w.free(MXINV(k), " / Start Node for Triang.");

  if (NNORTON(k) > 0) {
    w.free("!*** Norton buses");
    for (int i = 1; i <= NNORTON(k); ++i) {
      const int m = NORTONBUS(i, k);
      w.free(m);
      w.reals(2, [&](int j) { return j == 1 ? CNORTOND(m, k) : GNORTOND(m, k); });
    }
  }

  w.free("!*** General node data");
  for (Array<double, 2>* a : kNodeArrays) w.reals(n, [&](int j) { return (*a)(j, k); });

  w.free("!*** Sparsity information");
  w.ints(
      2 * n, [&](int j) { return j <= n ? LFIRST(j, k) : LLAST(j - n, k); }, 30);
  w.ints(
      used_entries(LLAST, n, k), [&](int j) { return LCOL(j, k); }, 30);
  w.ints(
      2 * n, [&](int j) { return j <= n ? UFIRST(j, k) : ULAST(j - n, k); }, 30);
  w.ints(
      used_entries(ULAST, n, k), [&](int j) { return UCOL(j, k); }, 30);

  w.free("!*** Sparsity matrix");
  std::string row;
  for (int j = 1; j <= n; ++j) {
    row.clear();
    for (int i = 1; i <= n; ++i) {
      SPMAT(i) = pat(j, i) ? 1 : 0;
      row.push_back(SPMAT(i) == 1 ? '1' : '0');
      if (i % kDigitsPerLine == 0 || i == n) {
        w.line(row);
        row.clear();
      }
    }
  }

  w.free("!*** Node conductances [GM]");
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (pat(i, j)) w.reals(1, [&](int) { return g(i, j); });

  if (b >= 1) {
    w.free("!*** Branch data");
    for (const RealBranchArray& r : kRealBranch) {
      w.free(r.label);
      w.reals(b, [&](int j) { return (*r.a)(j, k); });
    }
    for (const IntBranchArray& r : kIntBranch) {
      w.free(r.label);
      w.ints(
          b, [&](int j) { return (*r.a)(j, k); }, kIntsPerLine);
    }
    for (const LogicalBranchArray& r : kLogicalBranch) {
      w.free(r.label);
      w.logicals(b, [&](int j) { return (*r.a)(j, k); });
    }
  }

  if (NSWITCH(k) > 0) {
    w.free("!*** SWITCHING BRANCH DATA");
    for (int i = 1; i <= NSWITCH(k); ++i) {
      const int s = SWLIST(i, k);
      w.free(s);
      const double v[6] = {SWEVENT(s, k), EON(s, k), EOFF(s, k), GON(s, k), GOFF(s, k), SWTHR(s, k)};
      w.reals(6, [&](int j) { return v[j - 1]; });
    }
  }
}

void SNAP_READ_SUBSYSTEM(int k) {
  const SnapReadFail& f = kReadSnpFail;
  RDCMNT();
  int n = 0, nn = 0, b = 0, ns = 0, nx = 0, mx = 0;
  Logical ideal = false;
  snap_read(f, {n});
  snap_check_count(f, n, SSMAT_SIZE(k) < VNODE.extent(1) ? SSMAT_SIZE(k) : VNODE.extent(1));
  const MatView<double> g = n > 0 ? SSMAT_G(k) : MatView<double>{};
  const MatView<ByteLogical> pat = n > 0 ? SSMAT_GPAT(k) : MatView<ByteLogical>{};
  snap_read(f, {nn});
  snap_check_count(f, nn, n < NORTONBUS.extent(1) ? n : NORTONBUS.extent(1));
  snap_read(f, {b});
  snap_check_count(f, b, CBR.extent(1));
  snap_read(f, {ns});
  snap_check_count(f, ns, b < SWLIST.extent(1) ? b : SWLIST.extent(1));
  if (k == 1) {
    g_lines.clear();
    g_branch_lines.clear();
  }
  g_lines.emplace_back();
  g_branch_lines.emplace_back();
  SnapSubsystemLines& at = g_lines.back();
  std::array<UnitPosition, kRealBranchArrays>& reals_at = g_branch_lines.back();
  at.xfmr_count = UNIT_TELL(IUNIT);
  snap_read(f, {nx});
  snap_read(f, {ideal});
  snap_read(f, {mx});
  NBUS(k) = n;
  NNORTON(k) = nn;
  NBRANCH(k) = b;
  NSWITCH(k) = ns;
  NXFMR_SS(k) = nx;
  IDEALSS(k) = ideal;
  MXINV(k) = mx;

  if (nn > 0) {
    RDCMNT();
    for (int i = 1; i <= nn; ++i) {
      int m = 0;
      double c = 0.0, gn = 0.0;
      snap_read(f, {m, c, gn});
      snap_check_index(f, "Norton bus of subsystem " + std::to_string(k), m, 1, n);
      for (int j = 1; j < i; ++j)
        if (NORTONBUS(j, k) == m)
          snap_refuse(f, "Norton bus " + std::to_string(m) + " listed twice in subsystem " + std::to_string(k));
      CNORTOND(m, k) = c;
      GNORTOND(m, k) = gn;
      NORTONBUS(i, k) = m;
    }
  }

  // A subsystem without nodes has empty lines for its vectors, which a
  // search for the next data line would pass over: its labels are passed
  // one by one.
  snap_pass_label(f, n);
  at.nodes = UNIT_TELL(IUNIT);
  for (Array<double, 2>* a : kNodeArrays) snap_read(f, {column(*a, n, k)});

  snap_pass_label(f, n);
  const auto read_pair_and_list = [&](Array<int, 2>& first, Array<int, 2>& last, Array<int, 2>& col) {
    snap_read(f, {column(first, n, k), column(last, n, k)});
    const int m = used_entries(last, n, k);
    snap_check_count(f, m, col.extent(1));
    snap_read(f, {column(col, m, k)});
  };
  read_pair_and_list(LFIRST, LLAST, LCOL);
  read_pair_and_list(UFIRST, ULAST, UCOL);

  // Rows of digits, 255 a line; a digit other than 1, or none where the
  // line is short, is no entry.
  snap_pass_label(f, n);
  const UnitPosition rows_at = UNIT_TELL(IUNIT);
  const int lines_per_row = (n + kDigitsPerLine - 1) / kDigitsPerLine;
  at.rows = rows_at;
  at.lines_per_row = lines_per_row;
  const std::string which = "of subsystem " + std::to_string(k);
  // The refusal of row j of the pattern, on its first line.
  const auto refuse_row = [&](int j, const std::string& why) {
    snap_refuse_at(f, snap_records_after(rows_at, static_cast<long long>(j - 1) * lines_per_row),
                   "Row " + std::to_string(j) + " of the sparsity matrix " + which + why);
  };
  for (int j = 1; j <= n; ++j) {
    std::string_view rec;
    for (int i = 1; i <= n; ++i) {
      const int c = (i - 1) % kDigitsPerLine;
      if (c == 0) rec = snap_record(f);
      SPMAT(i) = static_cast<std::size_t>(c) < rec.size() && rec[static_cast<std::size_t>(c)] == '1' ? 1 : 0;
      pat(j, i) = SPMAT(i) == 1;
    }
  }
  // The conductances are read where the pattern stands: it must be the
  // pattern the network was solved with. Every node has its diagonal;
  // without ideal branches, whose constraint rows move with the switching,
  // the pattern gives the factor lists the file holds.
  for (int j = 1; j <= n; ++j)
    if (!pat(j, j)) refuse_row(j, " has no entry on its diagonal");
  if (!ideal) {
    const int r = first_row_off_lists(k, n, pat);
    if (r > 0) refuse_row(r, " is not the one its factor lists give");
  }

  int entries = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) entries += pat(i, j) ? 1 : 0;
  snap_pass_label(f, entries);
  at.gm = UNIT_TELL(IUNIT);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      if (pat(i, j)) snap_read(f, {g(i, j)});

  if (b >= 1) {
    for (std::size_t r = 0; r < kRealBranchArrays; ++r) {
      RDCMNT();
      reals_at[r] = UNIT_TELL(IUNIT);
      snap_read(f, {column(*kRealBranch[r].a, b, k)});
    }
    for (const IntBranchArray& r : kIntBranch) {
      RDCMNT();
      if (r.a == &IET) at.iet = UNIT_TELL(IUNIT);
      snap_read(f, {column(*r.a, b, k)});
    }
    // A branch's end nodes index the subsystem's matrix and node vectors,
    // its record the integer store.
    for (int j = 1; j <= b; ++j) {
      snap_check_index(f, "!IEF of subsystem " + std::to_string(k), IEF(j, k), 0, n);
      snap_check_index(f, "!IET of subsystem " + std::to_string(k), IET(j, k), 0, n);
      snap_check_index(f, "!THISBR of subsystem " + std::to_string(k), THISBR(j, k), 0, STORI.extent(1));
    }
    // A branch joins two different nodes, or a node and ground: the page
    // reader refuses any other, and nothing moves a branch's ends.
    for (int j = 1; j <= b; ++j) {
      if (IEF(j, k) != IET(j, k)) continue;
      snap_refuse_at(f, snap_records_after(at.iet, (j - 1) / kIntsPerLine),
                     "Branch " + std::to_string(j) + " of subsystem " + std::to_string(k) + " runs from node " +
                         std::to_string(IEF(j, k)) + " to the same node");
    }
    // Every branch between two nodes is in the pattern, both ways.
    for (int j = 1; j <= b; ++j) {
      const int p = IEF(j, k), q = IET(j, k);
      if (p == 0 || q == 0 || p == q || (pat(p, q) && pat(q, p))) continue;
      refuse_row(pat(p, q) ? q : p, " does not join the nodes " + std::to_string(p) + " and " + std::to_string(q) +
                                        " of its branch " + std::to_string(j));
    }
    for (const LogicalBranchArray& r : kLogicalBranch) {
      RDCMNT();
      snap_read(f, {column(*r.a, b, k)});
    }
  }

  if (ns > 0) {
    RDCMNT();
    for (int i = 1; i <= ns; ++i) {
      int s = 0;
      const UnitPosition named = UNIT_TELL(IUNIT);
      snap_read(f, {s});
      snap_check_index(f, "Switching branch of subsystem " + std::to_string(k), s, 1, b);
      // The switching services take each switch once a step.
      for (int j = 1; j < i; ++j)
        if (SWLIST(j, k) == s)
          snap_refuse(f, "Switching branch " + std::to_string(s) + " listed twice in subsystem " + std::to_string(k));
      // And only a switch: they would operate any other branch as one, to
      // a conductance no element of it has.
      if (!SWITCH(s, k))
        snap_refuse_at(f, named,
                       "Switching branch " + std::to_string(s) + " of subsystem " + std::to_string(k) +
                           " is no switch branch (its SWITCH is F)");
      SWLIST(i, k) = s;
      const UnitPosition at = UNIT_TELL(IUNIT);
      snap_read(f, {SWEVENT(s, k), EON(s, k), EOFF(s, k), GON(s, k), GOFF(s, k), SWTHR(s, k)});
      // A surge arrester's segment count, table and segment are whole
      // numbers that keep its table inside STOR, or the switching would
      // read beyond it.
      ArresterRecord r{};
      std::string why;
      if (std::abs(IORV(s, k)) == swkind::ARRESTER && !ARRESTER_RECORD_OF(k, s, r, why))
        snap_refuse_at(f, at,
                       "Switching branch " + std::to_string(s) + " of subsystem " + std::to_string(k) + ": " + why);
    }
  }
}

// What the solution carries from one step to the next beyond the network's
// state: the chatter detector's counts and a cut at half an interval still
// pending in each subsystem, and each saturable transformer's run of smooth
// steps with the curvature of its limb fluxes. A run resumed from the
// snapshot finds and damps an alternation, and carries its fluxes through
// a cut, at the step the uninterrupted run does.
void SNAP_WRITE_CARRIED(SnapWriter& w) {
  w.free("! Carried from step to step: chatter counts, pending cuts, smooth steps");
  w.free("CARRIED:");
  for (int k = 1; k <= NSUBSYS; ++k) {
    w.logicals(1, [&](int) { return static_cast<bool>(RETRI(k)); });
    w.free_ints(NBUS(k), [&](int j) { return CHATCNT_ND(j, k); });
    w.free_ints(NBRANCH(k), [&](int b) { return CHATCNT_BR(b, k); });
  }
  for (int t = 1; t <= NXFMR; ++t) {
    w.free_ints(2, [&](int i) { return i == 1 ? XFMR_ROUGH(t) : XFMR_NSMOOTH(t); });
    w.reals(XFMR_NWDG(t), [&](int i) { return XFMR_DUSMOOTH(i, t); });
  }
}

namespace {

// The current GEQ (V(IEF) - V(IET)) + CCBR of branch j of subsystem k and
// the magnitudes that make it, at the node voltages or (`step_end`) at
// those the step ended with.
struct CurrentRelation {
  double want, scale;
};
CurrentRelation current_relation(int k, int j, bool step_end = false) {
  const int f = IEF(j, k), t = IET(j, k);
  const auto v = [&](int n) { return n <= 0 ? 0.0 : step_end ? STEP_END_VOLTAGE(k, n) : VNODE(n, k); };
  const double vf = v(f), vt = v(t);
  const double g = GEQ(j, k), h = CCBR(j, k);
  return {g * (vf - vt) + h, std::fabs(CBR(j, k)) + std::fabs(g) * (std::fabs(vf) + std::fabs(vt)) + std::fabs(h)};
}

// The sections of the file's end, each after the one before: the line of
// its key is passed to, over blank and comment lines; true there, false
// at the end of the file. Any other line is refused on its own, saying what
// was looked for.
bool find_section(const SnapReadFail& f, std::string_view key, std::string_view what) {
  for (;;) {
    const UnitPosition at = UNIT_TELL(IUNIT);
    std::string_view rec;
    const ReadStatus st = UNIT_READ_RECORD(IUNIT, rec);
    if (st == ReadStatus::END_OF_FILE) return false;
    if (st != ReadStatus::OK) snap_read_error(f);
    const std::size_t k = rec.find_first_not_of(' ');
    if (k == std::string_view::npos || rec[k] == '!') continue;
    if (rec.substr(k, key.size()) == key) return true;
    snap_refuse_at(f, at, "Neither " + std::string(what) + " (" + std::string(key) + ") nor the end of the file");
  }
}

// A file of the layout that holds the section, ended before it: the file
// was cut.
[[noreturn]] void refuse_cut(const SnapReadFail& f, std::string_view key) {
  snap_refuse(f, "Snapshot " + std::string(FILENAME.trimmed()) + " ends before its section " + std::string(key) +
                     ", which every snapshot of its layout holds: the file is cut");
}

// Value e (from 1) of a read that began at `at`, `per` values a line: a
// whole number from lo to hi, or the line that holds it is refused,
// naming it and whose it is.
void check_value_at(const SnapReadFail& f, const UnitPosition& at, int per, int e, const std::string& name, int v,
                    const std::string& of, int lo, int hi) {
  if (v >= lo && v <= hi) return;
  snap_refuse_at(
      f, snap_records_after(at, (e - 1) / per),
      name + " " + std::to_string(v) + of + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
}

// A branch the solution steps by its own parts, with a capacitor and no
// inductor: a switching inside the step, or a step's end solved again with
// the states held, holds its capacitor's voltage where the node voltages
// move on.
bool plain_capacitor(int k, int j) {
  return !SWITCH(j, k) && !DEFRDBR(j, k) && !IDEALBR(j, k) && !SOURCE(j, k) && CAPACITR(j, k) && !INDUCTOR(j, k);
}

// End nodes in the subsystem, for a relation to read their voltages.
bool ends_inside(int k, int j) {
  const int f = IEF(j, k), t = IET(j, k);
  return f >= 0 && f <= NBUS(k) && t >= 0 && t <= NBUS(k);
}

double share(double miss, double scale) {
  if (!std::isfinite(miss) || !std::isfinite(scale)) return HUGE_VAL;
  return scale > 0.0 ? miss / scale : 0.0;
}

// The section of a plain branch with an inductor or a capacitor that the
// relation of its sections names: the inductor's when it has one.
struct SectionRelation {
  Array<double, 2>* section;
  double want, scale;
};
SectionRelation section_relation(int k, int j) {
  const int f = IEF(j, k), t = IET(j, k);
  const double v = (f > 0 ? VNODE(f, k) : 0.0) - (t > 0 ? VNODE(t, k) : 0.0);
  const double ri = RESISTOR(j, k) ? BRANCH_R(j, k) * CBR(j, k) : 0.0;
  const bool l = INDUCTOR(j, k), c = CAPACITR(j, k);
  const double vl = l ? V12L(j, k) : 0.0, vc = c ? V20L(j, k) : 0.0;
  const double scale = std::fabs(v) + std::fabs(ri) + std::fabs(vl) + std::fabs(vc);
  if (l) return {&V12L, v - ri - vc, scale};
  return {&V20L, v - ri, scale};
}

}  // namespace

// At a step's end a branch that the solution steps as a conductance and a
// history current of its own (a switch with no inductor or capacitor, a
// branch a model drives, a branch with a capacitor and no inductor; no
// source, not ideal) carries the current its last solution gave it, GEQ
// (V(IEF) - V(IET)) + CCBR. A model that gives its branch the companion of
// the next step before the step is over (a saturable bank re-linearised
// after a cut inside the step) leaves the two apart, and so does a step's
// end solved again with the states held: the writer names those branches,
// and the reader holds every other to the relation.
double SNAP_CURRENT_MISS(int k, int j, double floor) {
  if (IDEALBR(j, k) || SOURCE(j, k) || !ends_inside(k, j)) return -1.0;
  const bool plain_switch = SWITCH(j, k) && !DEFRDBR(j, k) && !INDUCTOR(j, k) && !CAPACITR(j, k);
  if (!DEFRDBR(j, k) && !plain_switch && !plain_capacitor(k, j)) return -1.0;
  const auto [want, scale] = current_relation(k, j);
  return share(std::fabs(CBR(j, k) - want), scale + floor);
}

double SNAP_CURRENT_WANT(int k, int j) { return current_relation(k, j).want; }

// A plain branch with an inductor carries at a step's end the current of
// the step's solution, GEQ (V(IEF) - V(IET)) + CCBR at the voltages the
// step ended with, unless a switching inside the step held it: the
// inductor then keeps its current where the network's moved on. A step's
// end solved again with every state held keeps it too, and the voltages
// the step ended with beside the renewed ones.
bool SNAP_PLAIN_INDUCTOR(int k, int j) {
  return INDUCTOR(j, k) && !SWITCH(j, k) && !DEFRDBR(j, k) && !IDEALBR(j, k) && !SOURCE(j, k) && ends_inside(k, j);
}

double SNAP_INDUCTOR_MISS(int k, int j, double floor) {
  if (!SNAP_PLAIN_INDUCTOR(k, j)) return -1.0;
  const auto [want, scale] = current_relation(k, j, true);
  return share(std::fabs(CBR(j, k) - want), scale + floor);
}

double SNAP_INDUCTOR_WANT(int k, int j) { return current_relation(k, j, true).want; }

// A branch with an inductor or a capacitor that the solution steps by its
// parts has at a step's end the voltage between its nodes across its
// sections: its resistance times its current and the voltages V12L of its
// inductor and V20L of its capacitor. An inductor's section voltage is
// worked out from its current where a switching holds that, so the relation
// holds for it at every step's end; a capacitor's voltage held where its
// nodes' move on leaves it apart.
double SNAP_SECTION_MISS(int k, int j) {
  if (SWITCH(j, k) || DEFRDBR(j, k) || IDEALBR(j, k) || SOURCE(j, k) || !ends_inside(k, j)) return -1.0;
  if (!INDUCTOR(j, k) && !CAPACITR(j, k)) return -1.0;
  const SectionRelation r = section_relation(k, j);
  return share(std::fabs((*r.section)(j, k) - r.want), r.scale);
}

Array<double, 2>& SNAP_SECTION_NAMED(int k, int j) { return *section_relation(k, j).section; }
double SNAP_SECTION_WANT(int k, int j) { return section_relation(k, j).want; }

// Only a model changes a branch's companion after the step's last
// solution, and only a capacitor's voltage is held apart from its nodes':
// the switching services operate the switches inside the solution, which
// gives every other branch its current and sections afterwards.
bool SNAP_MAY_BE_APART(int k, int j) {
  return (DEFRDBR(j, k) && !IDEALBR(j, k) && !SOURCE(j, k)) || plain_capacitor(k, j);
}

namespace {

// A miss beyond this share of the branch's magnitudes is written as apart;
// the 16 digits of the file move it by far less than the share that the
// reader holds a branch to.
constexpr double kApartShare = 1.0e-12;

// The branches the file read last names apart, by subsystem, and the line
// each subsystem's flags begin on; none read (an older snapshot): nothing
// is known.
std::vector<std::vector<Logical>> g_apart;
std::vector<UnitPosition> g_apart_at;
bool g_apart_known = false;
// The file read last says which subsystems a switching held and which
// step ends were solved again (it holds their sections), and where each
// subsystem's flag stands.
bool g_held_known = false, g_renewed_known = false;
UnitPosition g_held_at;
std::vector<UnitPosition> g_renewed_at;
// The file's writer named the capacitors held apart too (its layout is
// marked).
bool g_capacitors_known = false;

}  // namespace

void SNAP_WRITE_APART(SnapWriter& w) {
  w.free("! Branches whose state their companion and nodes do not give: changed after the last solution, or held");
  w.free("APART:");
  for (int k = 1; k <= NSUBSYS; ++k)
    w.logicals(NBRANCH(k), [&](int j) {
      return SNAP_MAY_BE_APART(k, j) &&
             (SNAP_CURRENT_MISS(k, j, 0.0) > kApartShare || SNAP_SECTION_MISS(k, j) > kApartShare);
    });
}

void SNAP_READ_APART(bool held) {
  const SnapReadFail& f = kReadSnpFail;
  g_apart.clear();
  g_apart_at.clear();
  g_apart_known = g_capacitors_known = false;
  if (!find_section(f, "APART:", "the branches apart from their companions")) {
    if (held) refuse_cut(f, "APART:");
    return;
  }
  g_apart.resize(static_cast<std::size_t>(NSUBSYS));
  for (int k = 1; k <= NSUBSYS; ++k) {
    auto& a = g_apart[static_cast<std::size_t>(k - 1)];
    a.assign(static_cast<std::size_t>(NBRANCH(k)), Logical(false));
    const UnitPosition at = UNIT_TELL(IUNIT);
    g_apart_at.push_back(at);
    if (!a.empty()) snap_read(f, {ListItem(a.data(), NBRANCH(k))});
    for (int j = 1; j <= NBRANCH(k); ++j) {
      if (!a[static_cast<std::size_t>(j - 1)] || SNAP_MAY_BE_APART(k, j)) continue;
      snap_refuse_at(f, snap_records_after(at, (j - 1) / SnapWriter::kLogicalsPerLine),
                     "Branch " + std::to_string(j) + " of subsystem " + std::to_string(k) +
                         " is named apart from its companion and nodes, which only a branch a model drives or "
                         "a capacitor's can be");
    }
  }
  g_apart_known = true;
  g_capacitors_known = held;
}

bool SNAP_APART_KNOWN() { return g_apart_known; }
bool SNAP_HELD_KNOWN() { return g_held_known; }
bool SNAP_PLAIN_CAPACITOR(int k, int j) { return plain_capacitor(k, j); }

UnitPosition SNAP_APART_LINE(int k, int j) {
  return snap_records_after(g_apart_at.at(static_cast<std::size_t>(k - 1)), (j - 1) / SnapWriter::kLogicalsPerLine);
}
bool SNAP_CAPACITORS_KNOWN() { return g_capacitors_known; }

bool SNAP_BRANCH_APART(int k, int j) {
  if (!g_apart_known || k < 1 || static_cast<std::size_t>(k) > g_apart.size()) return false;
  const auto& a = g_apart[static_cast<std::size_t>(k - 1)];
  return j >= 1 && static_cast<std::size_t>(j) <= a.size() && static_cast<bool>(a[static_cast<std::size_t>(j - 1)]);
}

void SNAP_READ_CARRIED(bool held) {
  const SnapReadFail& f = kReadSnpFail;
  if (!find_section(f, "CARRIED:", "the carried state")) {
    if (held) refuse_cut(f, "CARRIED:");
    // Written before these were kept: every transformer's run of smooth
    // steps starts again.
    for (int t = 1; t <= NXFMR; ++t) XFMR_ROUGH(t) = 1;
    return;
  }
  // A count beyond any the detector holds (it marks the subsystem at 6)
  // is no count.
  constexpr int kCountLimit = 1000000;
  constexpr int kPer = SnapWriter::kIntsPerLine;
  for (int k = 1; k <= NSUBSYS; ++k) {
    Logical cut = false;
    snap_read(f, {cut});
    RETRI(k) = cut;
    const std::string of = " of subsystem " + std::to_string(k);
    const UnitPosition nodes = UNIT_TELL(IUNIT);
    snap_read(f, {column(CHATCNT_ND, NBUS(k), k)});
    for (int j = 1; j <= NBUS(k); ++j)
      check_value_at(f, nodes, kPer, j, "Chatter count", CHATCNT_ND(j, k), " of node " + std::to_string(j) + of,
                     -kCountLimit, kCountLimit);
    const UnitPosition branches = UNIT_TELL(IUNIT);
    snap_read(f, {column(CHATCNT_BR, NBRANCH(k), k)});
    for (int b = 1; b <= NBRANCH(k); ++b)
      check_value_at(f, branches, kPer, b, "Chatter count", CHATCNT_BR(b, k), " of branch " + std::to_string(b) + of,
                     -kCountLimit, kCountLimit);
  }
  for (int t = 1; t <= NXFMR; ++t) {
    const UnitPosition at = UNIT_TELL(IUNIT);
    snap_read(f, {XFMR_ROUGH(t), XFMR_NSMOOTH(t)});
    check_value_at(f, at, kPer, 2, "Smooth steps", XFMR_NSMOOTH(t), " of transformer " + std::to_string(t), 0, 2);
    snap_read(f, {column(XFMR_DUSMOOTH, XFMR_NWDG(t), t)});
  }
}

void SNAP_WRITE_RENEWED(SnapWriter& w) {
  w.free("! The voltages each subsystem's last step ended with, where its end was solved again");
  w.free("RENEWED:");
  for (int k = 1; k <= NSUBSYS; ++k) {
    w.logicals(1, [&](int) { return static_cast<bool>(RENEWED(k)); });
    if (RENEWED(k)) w.reals(NBUS(k), [&](int j) { return VSTEPEND(j, k); });
  }
}

void SNAP_WRITE_HELD(SnapWriter& w) {
  w.free("! Whether a switching inside each subsystem's last step held its states (its capacitors' voltages)");
  w.free("HELD:");
  w.logicals(NSUBSYS, [](int k) { return static_cast<bool>(SWHELD(k)); });
}

void SNAP_READ_HELD(bool held) {
  const SnapReadFail& f = kReadSnpFail;
  for (int k = 1; k <= NSUBSYS; ++k) SWHELD(k) = false;
  g_held_known = false;
  if (!find_section(f, "HELD:", "the subsystems a switching held")) {
    if (held) refuse_cut(f, "HELD:");
    return;
  }
  g_held_at = UNIT_TELL(IUNIT);
  snap_read(f, {ListItem(&SWHELD(1), NSUBSYS)});
  g_held_known = true;
}

bool SNAP_RENEWED_KNOWN() { return g_renewed_known; }

UnitPosition SNAP_HELD_LINE(int k) {
  return g_held_known ? snap_records_after(g_held_at, (k - 1) / SnapWriter::kLogicalsPerLine) : UnitPosition{};
}

UnitPosition SNAP_RENEWED_LINE(int k) {
  return k >= 1 && static_cast<std::size_t>(k) <= g_renewed_at.size() ? g_renewed_at[static_cast<std::size_t>(k - 1)]
                                                                      : UnitPosition{};
}

void SNAP_READ_RENEWED(bool held) {
  const SnapReadFail& f = kReadSnpFail;
  for (int k = 1; k <= NSUBSYS; ++k) RENEWED(k) = false;
  g_renewed_known = false;
  g_renewed_at.clear();
  if (!find_section(f, "RENEWED:", "the voltages of the renewed step ends")) {
    if (held) refuse_cut(f, "RENEWED:");
    return;
  }
  g_renewed_known = true;
  for (int k = 1; k <= NSUBSYS; ++k) {
    Logical renewed = false;
    g_renewed_at.push_back(UNIT_TELL(IUNIT));
    snap_read(f, {renewed});
    RENEWED(k) = renewed;
    if (renewed && NBUS(k) > 0) snap_read(f, {column(VSTEPEND, NBUS(k), k)});
  }
}
