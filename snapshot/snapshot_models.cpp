// The model part of a snapshot file: transformers, lines of every kind
// with the line directory and end conductances, and the harmonic registry,
// written and read back in the same order.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot_format.h"
#include "snapshot/snapshot_state.h"

namespace {

const SnapReadFail& kFail = kReadSnpFail;

// Reals a line of the G23.16 statements.
constexpr int kRealsPerLine = 8;

// Lines of a statement of n reals.
long long real_lines(int n) { return n < 1 ? 1 : (n + kRealsPerLine - 1) / kRealsPerLine; }

// Where the lines of the model part stand in the file being read, for the
// checks after the whole file to name the line they refuse: each
// transformer's first line of winding values and first matrix line, the
// end conductances, and each real
// array of the travelling-wave lines (by array and column) that is one
// statement.
struct ModelLines {
  std::vector<UnitPosition> xfmr_windings, xfmr_mats;
  UnitPosition tmat;
  struct Statement {
    const void* array;
    int column;
    UnitPosition at;
  };
  std::vector<Statement> modal;
};
ModelLines g_at;

// A position or length taken from the file that indexes an array: outside
// lo .. hi the file is refused before the steps use it.
void check_range(int v, int lo, int hi) {
  if (v < lo || v > hi) snap_read_error(kFail);
}

// A line's INFLENGTH flag is kept as -1 (set) or 0 and written as a
// logical; this reads the n logicals back into that form.
void read_inflength(Array<int, 1>& a, int n) {
  std::vector<Logical> inf(static_cast<std::size_t>(n));
  snap_read(kFail, {ListItem(inf.data(), n)});
  for (int i = 1; i <= n; ++i) a(i) = inf[static_cast<std::size_t>(i - 1)] ? -1 : 0;
}

// ---- Transformers ---------------------------------------------------------

// Where each transformer's block begins in the file being read.
std::vector<UnitPosition> g_xfmr_at;

Array<double, 2>* const kXfmrWinding[] = {&XFMR_IW,       &XFMR_IHIST, &XFMR_IHIST_OLD, &XFMR_ISAT,
                                          &XFMR_ISAT_OLD, &XFMR_SATW,  &XFMR_SATW_OLD};
Array<double, 1>* const kXfmrSat[] = {&XFMR_SATP1, &XFMR_SATP2, &XFMR_SATP3,     &XFMR_SATP4,
                                      &XFMR_SATP5, &XFMR_SATP6, &XFMR_BH_SLOPE0, &XFMR_SATP7};
Array<int, 1>* const kXfmrFlags[] = {&XFMR_BH_ON, &XFMR_SATI1, &XFMR_SATI2, &XFMR_SATI3, &XFMR_SATFLAG};
Array<double, 3>* const kXfmrMats[] = {&XFMR_HMAT, &XFMR_GMAT, &XFMR_LMAT, &XFMR_RMAT};
// The 23-slot saturation vectors in three statements, the 10-point B-H
// curves in two: (first slot, slots).
constexpr int kSatvParts[3][2] = {{1, 8}, {9, 8}, {17, 7}};
constexpr int kBhParts[2][2] = {{1, 5}, {6, 5}};

void write_transformer(SnapWriter& w, int t) {
  const int nw = XFMR_NWDG(t);
  w.ints(
      2, [&](int i) { return i == 1 ? XFMR_NWDG(t) : XFMR_SS(t); }, 30);
  w.ints(
      nw, [&](int i) { return XFMR_NODE1(i, t); }, 30);
  w.ints(
      nw, [&](int i) { return XFMR_NODE2(i, t); }, 30);
  for (Array<double, 2>* a : kXfmrWinding) w.reals(nw, [&](int i) { return (*a)(i, t); });
  w.reals(8, [&](int i) { return (*kXfmrSat[i - 1])(t); });
  w.reals(nw, [&](int i) { return XFMR_WDAT1(i, t); });
  w.reals(nw, [&](int i) { return XFMR_WDAT2(i, t); });
  for (Array<double, 2>* a : {&XFMR_SATV, &XFMR_SATV_OLD})
    for (const auto& p : kSatvParts) w.reals(p[1], [&](int i) { return (*a)(p[0] + i - 1, t); });
  for (Array<double, 2>* a : {&XFMR_BH_CURR, &XFMR_BH_FLUX})
    for (const auto& p : kBhParts) w.reals(p[1], [&](int i) { return (*a)(p[0] + i - 1, t); });
  w.ints(
      5, [&](int i) { return (*kXfmrFlags[i - 1])(t); }, 30);
  w.ints(
      kUmecBranches, [&](int i) { return XFMR_SEG(i, t); }, 30);
  for (int j = 1; j <= nw; ++j)
    for (Array<double, 3>* a : kXfmrMats) w.reals(nw, [&](int i) { return (*a)(i, j, t); });
}

void read_transformer(int t) {
  int nw = 0, ss = 0;
  g_xfmr_at.push_back(UNIT_TELL(IUNIT));
  snap_read(kFail, {nw, ss});
  snap_check_count(kFail, nw, XFMR_NODE1.extent(1));
  XFMR_NWDG(t) = nw;
  XFMR_SS(t) = ss;
  snap_read(kFail, {column(XFMR_NODE1, nw, t)});
  snap_read(kFail, {column(XFMR_NODE2, nw, t)});
  g_at.xfmr_windings.push_back(UNIT_TELL(IUNIT));
  for (Array<double, 2>* a : kXfmrWinding) snap_read(kFail, {column(*a, nw, t)});
  snap_read(kFail, {(*kXfmrSat[0])(t), (*kXfmrSat[1])(t), (*kXfmrSat[2])(t), (*kXfmrSat[3])(t), (*kXfmrSat[4])(t),
                    (*kXfmrSat[5])(t), (*kXfmrSat[6])(t), (*kXfmrSat[7])(t)});
  snap_read(kFail, {column(XFMR_WDAT1, nw, t)});
  snap_read(kFail, {column(XFMR_WDAT2, nw, t)});
  for (Array<double, 2>* a : {&XFMR_SATV, &XFMR_SATV_OLD})
    for (const auto& p : kSatvParts) snap_read(kFail, {slice(*a, p[1], 1, p[0], t)});
  for (Array<double, 2>* a : {&XFMR_BH_CURR, &XFMR_BH_FLUX})
    for (const auto& p : kBhParts) snap_read(kFail, {slice(*a, p[1], 1, p[0], t)});
  snap_read(kFail,
            {(*kXfmrFlags[0])(t), (*kXfmrFlags[1])(t), (*kXfmrFlags[2])(t), (*kXfmrFlags[3])(t), (*kXfmrFlags[4])(t)});
  snap_read(kFail, {column(XFMR_SEG, kUmecBranches, t)});
  g_at.xfmr_mats.push_back(UNIT_TELL(IUNIT));
  for (int j = 1; j <= nw; ++j)
    for (Array<double, 3>* a : kXfmrMats) snap_read(kFail, {column(*a, nw, j, t)});
  // The transformer's subsystem and winding nodes index the subsystem's
  // matrix and node vectors; its core's branch count the 23-slot vectors.
  const std::string which = "of transformer " + std::to_string(t);
  // The sign of the subsystem marks a saturable or repeated entry.
  const int sa = ss < 0 ? -ss : ss;
  if (sa < 1 || sa > NSUBSYS)
    snap_refuse(kFail, "Subsystem " + which + " " + std::to_string(ss) + " is not a subsystem 1 to " +
                           std::to_string(NSUBSYS) + ", with or without its sign");
  const int n = NBUS(sa);
  for (int w = 1; w <= nw; ++w) {
    snap_check_index(kFail, "Winding node " + which, XFMR_NODE1(w, t), 0, n);
    snap_check_index(kFail, "Winding node " + which, XFMR_NODE2(w, t), 0, n);
  }
  snap_check_index(kFail, "Core branches " + which, XFMR_SATI2(t), 0, kUmecBranches);
}

// A subsystem steps the transformers that name it, as many as it counts:
// one that names another subsystem would be stepped with that one's, or
// dropped. A transformer beyond its subsystem's count is refused on its
// own line, a count that more transformers should reach on its.
void check_transformer_counts() {
  std::vector<int> named(static_cast<std::size_t>(NSUBSYS) + 1, 0);
  for (int t = 1; t <= NXFMR; ++t) {
    const int ss = std::abs(XFMR_SS(t));
    if (++named[static_cast<std::size_t>(ss)] <= NXFMR_SS(ss)) continue;
    snap_refuse_at(kFail, g_xfmr_at[static_cast<std::size_t>(t - 1)],
                   "Transformer " + std::to_string(t) + " names subsystem " + std::to_string(ss) + ", which counts " +
                       std::to_string(NXFMR_SS(ss)) + " transformers");
  }
  for (int k = 1; k <= NSUBSYS; ++k) {
    const int n = named[static_cast<std::size_t>(k)];
    if (n == NXFMR_SS(k)) continue;
    snap_refuse_at(kFail, SNAP_XFMR_COUNT_AT(k),
                   "Subsystem " + std::to_string(k) + " counts " + std::to_string(NXFMR_SS(k)) + " transformers, " +
                       std::to_string(n) + " name it");
  }
}

// ---- Travelling-wave and FRE-DEP lines ------------------------------------

Array<int, 1>* const kTlLineInts[] = {&TL_SS1, &TL_SS2, &TL_NCOND, &TL_FDFLAG};
Array<int, 1>* const kTlModeInts[] = {&TL_NSPOLE, &TL_NAPOLE, &TL_NTPOLE, &TL_NODE2, &TL_NODE1, &TL_NDELAY, &TL_BUFPOS};
Array<double, 1>* const kTlModeReals[] = {&TL_VPH1,  &TL_VPH2,   &TL_HIST1, &TL_HIST2, &TL_FILT1,
                                          &TL_FILT2, &TL_ACONST, &TL_GEND,  &TL_FDELAY};
Array<double, 1>* const kTlTrav[] = {&TL_TRAV1, &TL_TRAV2, &TL_TRAV3, &TL_TRAV4};
Array<double, 1>* const kTlTpole[] = {&TL_TPOLE1, &TL_TPOLE2, &TL_TPOLE3, &TL_TPOLE4,
                                      &TL_TPOLE5, &TL_TPOLE6, &TL_TPOLE7};
Array<Complex, 1>* const kTlApole[] = {&TL_APOLE1, &TL_APOLE2, &TL_APOLE3, &TL_APOLE4, &TL_APOLE5};
Array<Complex, 1>* const kTlSpole[] = {&TL_SPOLE1, &TL_SPOLE2, &TL_SPOLE3, &TL_SPOLE4};

void write_modal_lines(SnapWriter& w) {
  w.free("!*** TRANSMISSION LINE DATA");
  w.free("!*** Dimensions:");
  const int counts[6] = {NTL_TRAV, NTL_TRANS, NTL_TRANSPOLES, NTL_SURGEPOLES, NTL_ATTPOLES, NTL_MODES};
  w.ints(
      6, [&](int i) { return counts[i - 1]; }, 30);
  w.free("!*** Basic info:");
  for (int i = 1; i <= NTLINE; ++i) w.name(TL_NAME(i));
  for (Array<int, 1>* a : kTlLineInts)
    w.ints(
        NTLINE, [&](int i) { return (*a)(i); }, 20);
  w.logicals(NTLINE, [](int i) { return (TL_INFLENGTH(i) & 1) != 0; });

  const int nm = NTL_MODES;
  if (nm > 0) {
    w.free("!*** Modes:");
    // TL_NTPOLE is dimensioned by the transformation terms, not the modes.
    for (Array<int, 1>* a : kTlModeInts)
      w.ints(
          nm, [&](int i) { return i <= a->extent(1) ? (*a)(i) : 0; }, 20);
    for (Array<double, 1>* a : kTlModeReals) w.reals(nm, [&](int i) { return (*a)(i); });
    for (Array<double, 2>* a : {&TL_MPAIR1, &TL_MPAIR2})
      for (int c : {1, 2}) w.reals(nm, [&](int i) { return (*a)(i, c); });
  }
  if (NTL_TRAV > 0) {
    w.free("!*** Travelling wave buffers:");
    for (Array<double, 1>* a : kTlTrav) w.reals(NTL_TRAV, [&](int i) { return (*a)(i); });
  }
  if (NTL_TRANS > 0) {
    w.free("!*** Constant transformation terms (TI):");
    w.reals(NTL_TRANS, [](int i) { return TL_TI(i); });
  }
  if (NTL_TRANSPOLES > 0) {
    w.free("!*** Recur. conv. data for transforms:");
    for (Array<double, 1>* a : kTlTpole) w.reals(NTL_TRANSPOLES, [&](int i) { return (*a)(i); });
  }
  if (NTL_ATTPOLES > 0) {
    w.free("!*** Recur. conv. data for prop. func.:");
    for (Array<Complex, 1>* a : kTlApole)
      for (int i = 1; i <= NTL_ATTPOLES; ++i) w.pair((*a)(i));
  }
  if (NTL_SURGEPOLES > 0) {
    w.free("!*** Fre-dep data for surge impedance:");
    for (Array<Complex, 1>* a : kTlSpole)
      for (int i = 1; i <= NTL_SURGEPOLES; ++i) w.pair((*a)(i));
  }
  w.free("!*** Additional bergeron data:");
  w.reals(NTLINE, [](int i) { return TL_BERG1(i); });
  for (int r : {1, 2}) w.reals(NTLINE, [&](int i) { return TL_BERG2(r, i); });
}

// The smallest length among arrays that one count bounds.
template <class A>
int shortest(std::initializer_list<A*> arrays) {
  int n = -1;
  for (A* a : arrays)
    if (n < 0 || a->extent(1) < n) n = a->extent(1);
  return n < 0 ? 0 : n;
}

// A list of names, after the label line ahead of them.
void read_names(Array<Text200, 1>& names, int n) {
  snap_pass_label(kFail, 0);
  for (int i = 1; i <= n; ++i) snap_read_name(kFail, names(i));
}

// Where the counts of the travelling-wave block stand in the file being
// read, and what its lines and modes add up to.
UnitPosition g_modal_counts_at;
std::array<int, 5> g_modal_sums{};

// The steps walk the lines' conductors, transformation terms and modes
// one after the other, each mode's buffer words and poles after those of
// the modes before: what the lines and modes hold must lie inside the
// block's counts.
void check_modal_walk() {
  int modes = 0, terms = 0;
  for (int k = 1; k <= NTLINE; ++k) {
    const int n = TL_NCOND(k);
    snap_check_count(kFail, n, NTL_MODES);
    // Each end's subsystem, and its conductors' nodes in it.
    const std::string which = "of line " + std::to_string(k);
    snap_check_index(kFail, "Sending end subsystem " + which, TL_SS1(k), 1, NSUBSYS);
    snap_check_index(kFail, "Receiving end subsystem " + which, TL_SS2(k), 1, NSUBSYS);
    for (int m = modes + 1; m <= modes + n && m <= NTL_MODES; ++m) {
      snap_check_index(kFail, "Sending end node " + which, TL_NODE1(m), 0, NBUS(TL_SS1(k)));
      snap_check_index(kFail, "Receiving end node " + which, TL_NODE2(m), 0, NBUS(TL_SS2(k)));
    }
    modes += n;
    snap_check_count(kFail, modes, NTL_MODES);
    snap_check_count(kFail, n, NTL_TRANS / std::max(n, 1));
    terms += n * n;
    snap_check_count(kFail, terms, NTL_TRANS);
  }
  int words = 0, ap = 0, sp = 0;
  for (int m = 1; m <= NTL_MODES; ++m) {
    const int L = TL_NDELAY(m);
    check_range(L, 1, NTL_TRAV);
    check_range(TL_BUFPOS(m), 1, L);
    snap_check_count(kFail, TL_NAPOLE(m), NTL_ATTPOLES);
    snap_check_count(kFail, TL_NSPOLE(m), NTL_SURGEPOLES);
    words += L;
    ap += TL_NAPOLE(m);
    sp += TL_NSPOLE(m);
  }
  snap_check_count(kFail, words, NTL_TRAV);
  snap_check_count(kFail, ap, NTL_ATTPOLES);
  snap_check_count(kFail, sp, NTL_SURGEPOLES);
  g_modal_sums = {modes, terms, words, ap, sp};
}

// The travelling-wave block's counts are what its lines and modes add up
// to, as the lines' readers counted them: a mode's delay or pole count that
// the counts contradict would move every mode after it onto the buffer
// words and poles of another.
void check_modal_counts() {
  const struct {
    int sum, total;
    const char* what;
  } counts[] = {{g_modal_sums[0], NTL_MODES, "modes"},
                {g_modal_sums[1], NTL_TRANS, "transformation terms"},
                {g_modal_sums[2], NTL_TRAV, "travelling-wave buffer words"},
                {g_modal_sums[3], NTL_ATTPOLES, "propagation function poles"},
                {g_modal_sums[4], NTL_SURGEPOLES, "surge impedance poles"}};
  for (const auto& c : counts)
    if (c.sum != c.total)
      snap_refuse_at(kFail, g_modal_counts_at,
                     "The lines' " + std::to_string(c.sum) + " " + c.what + " are not the " + std::to_string(c.total) +
                         " the line dimensions count");
}

void read_modal_lines() {
  RDCMNT();
  g_modal_counts_at = UNIT_TELL(IUNIT);
  int c[6] = {};
  snap_read(kFail, {c[0], c[1], c[2], c[3], c[4], c[5]});
  const int limits[6] = {
      TL_TRAV1.extent(1),  TL_TI.extent(1),
      TL_TPOLE1.extent(1), TL_SPOLE1.extent(1),
      TL_APOLE1.extent(1), TL_VPH1.extent(1) < TL_MPAIR1.extent(1) ? TL_VPH1.extent(1) : TL_MPAIR1.extent(1)};
  for (int i = 0; i < 6; ++i) snap_check_count(kFail, c[i], limits[i]);
  NTL_TRAV = c[0];
  NTL_TRANS = c[1];
  NTL_TRANSPOLES = c[2];
  NTL_SURGEPOLES = c[3];
  NTL_ATTPOLES = c[4];
  NTL_MODES = c[5];

  read_names(TL_NAME, NTLINE);
  for (Array<int, 1>* a : kTlLineInts) snap_read(kFail, {column(*a, NTLINE)});
  read_inflength(TL_INFLENGTH, NTLINE);

  const int nm = NTL_MODES;
  if (nm > 0) {
    RDCMNT();
    for (Array<int, 1>* a : kTlModeInts) {
      snap_check_count(kFail, nm, a == &TL_NTPOLE ? nm : a->extent(1));
      if (nm <= a->extent(1)) {
        snap_read(kFail, {column(*a, nm)});
      } else {
        // Modes beyond the transformation terms have no entry to keep.
        std::vector<int> v(static_cast<std::size_t>(nm));
        snap_read(kFail, {ListItem(v.data(), nm)});
        for (int i = 1; i <= a->extent(1); ++i) (*a)(i) = v[static_cast<std::size_t>(i - 1)];
      }
    }
    for (Array<double, 1>* a : kTlModeReals) {
      snap_check_count(kFail, nm, a->extent(1));
      g_at.modal.push_back({a, 1, UNIT_TELL(IUNIT)});
      snap_read(kFail, {column(*a, nm)});
    }
    for (Array<double, 2>* a : {&TL_MPAIR1, &TL_MPAIR2})
      for (int col : {1, 2}) {
        g_at.modal.push_back({a, col, UNIT_TELL(IUNIT)});
        snap_read(kFail, {column(*a, nm, col)});
      }
  }
  check_modal_walk();
  if (NTL_TRAV > 0) {
    RDCMNT();
    snap_check_count(kFail, NTL_TRAV, shortest({kTlTrav[0], kTlTrav[1], kTlTrav[2], kTlTrav[3]}));
    for (Array<double, 1>* a : kTlTrav) snap_read(kFail, {column(*a, NTL_TRAV)});
  }
  if (NTL_TRANS > 0) {
    RDCMNT();
    g_at.modal.push_back({&TL_TI, 1, UNIT_TELL(IUNIT)});
    snap_read(kFail, {column(TL_TI, NTL_TRANS)});
  }
  if (NTL_TRANSPOLES > 0) {
    RDCMNT();
    for (Array<double, 1>* a : kTlTpole) {
      snap_check_count(kFail, NTL_TRANSPOLES, a->extent(1));
      snap_read(kFail, {column(*a, NTL_TRANSPOLES)});
    }
  }
  if (NTL_ATTPOLES > 0) {
    RDCMNT();
    for (Array<Complex, 1>* a : kTlApole) {
      snap_check_count(kFail, NTL_ATTPOLES, a->extent(1));
      snap_read(kFail, {column(*a, NTL_ATTPOLES)});
    }
  }
  if (NTL_SURGEPOLES > 0) {
    RDCMNT();
    for (Array<Complex, 1>* a : kTlSpole) {
      snap_check_count(kFail, NTL_SURGEPOLES, a->extent(1));
      snap_read(kFail, {column(*a, NTL_SURGEPOLES)});
    }
  }
  RDCMNT();
  g_at.modal.push_back({&TL_BERG1, 1, UNIT_TELL(IUNIT)});
  snap_read(kFail, {column(TL_BERG1, NTLINE)});
  for (int r : {1, 2}) {
    g_at.modal.push_back({&TL_BERG2, r, UNIT_TELL(IUNIT)});
    snap_read(kFail, {slice(TL_BERG2, NTLINE, 2, r, 1)});
  }
}

// ---- Phase-domain and MFDTD heads ----------------------------------------

// The head of a phase-domain or MFDTD block: its two labels, the names of
// its n lines, the count of node entries and the per-line integers.
template <std::size_t K>
void write_kind_head(SnapWriter& w, int n, const char* title, const char* basic, Array<Text200, 1>& names, int modes,
                     Array<int, 1>* const (&ints)[K]) {
  w.free(title);
  w.free(basic);
  for (int i = 1; i <= n; ++i) w.name(names(i));
  w.ints(
      1, [&](int) { return modes; }, 30);
  for (Array<int, 1>* a : ints)
    w.ints(
        n, [&](int i) { return (*a)(i); }, 20);
}

// Reads that head back; returns the count of node entries, checked
// against its limit.
template <std::size_t K>
int read_kind_head(int n, Array<Text200, 1>& names, int modes_limit, Array<int, 1>* const (&ints)[K]) {
  snap_pass_label(kFail, 0);
  read_names(names, n);
  int modes = 0;
  snap_read(kFail, {modes});
  snap_check_count(kFail, modes, modes_limit);
  for (Array<int, 1>* a : ints) snap_read(kFail, {column(*a, n)});
  return modes;
}

// ---- Phase-domain lines ---------------------------------------------------

// The used lengths of the packed phase-domain stores, summed over the lines.
struct PackedCounts {
  int hs = 0, yc = 0, xk = 0, pr = 0, tw = 0;
};

Array<double, 2>* const kPhMode[] = {&TLPH_HIST1, &TLPH_HIST2, &TLPH_INC1, &TLPH_INC2};
Array<Complex, 3>* const kPhAdmittance[] = {&TLPH_YCALPHA, &TLPH_YS1, &TLPH_YS2};
Array<int, 1>* const kPhLineInts[] = {&TLPH_SS1, &TLPH_SS2, &TLPH_NCOND, &TLPH_BUFPOS, &TLPH_NG, &TLPH_MAXDELAY};
Array<int, 1>* const kMfLineInts[] = {&TLMF_SS1, &TLMF_SS2, &TLMF_NCOND};

void write_phase_line(SnapWriter& w, int l, PackedCounts& c) {
  const int nc = TLPH_NCOND(l), ng = TLPH_NG(l);
  w.free("!*** Data for Line: ", l);
  if (ng > 0) {
    w.free("!*** NG Parameters");
    w.ints(
        ng, [&](int g) { return TLPH_RDPOS(g, l); }, 20);
    w.ints(
        ng, [&](int g) { return TLPH_GNDELAY(l, g); }, 20);
    w.ints(
        ng, [&](int g) { return TLPH_GNP(g, l); }, 20);
    w.reals(ng, [&](int g) { return TLPH_GFDELAY(l, g); });
  }
  if (nc > 0) {
    w.free("!*** MODEPH Parameters");
    w.ints(
        nc, [&](int i) { return TLPH_YCNP(i, l); }, 20);
    for (Array<double, 2>* a : kPhMode) w.reals(nc, [&](int i) { return (*a)(i, l); });
    w.reals(nc * nc, [&](int e) { return TLPH_GYC((e - 1) % nc + 1, (e - 1) / nc + 1, l); });
  }
  for (int g = 1; g <= ng; ++g) {
    const int np = TLPH_GNP(g, l);
    for (int q = 1; q <= np; ++q) w.pair(TLPH_HALPHA(q, g, l));
    if (nc > 0)
      for (Array<double, 3>* a : {&TLPH_DPREV1, &TLPH_DPREV2}) w.reals(nc, [&](int i) { return (*a)(i, g, l); });
    c.hs += nc * nc * np;
    c.xk += nc * np;
  }
  for (int i = 1; i <= nc; ++i) {
    const int y = TLPH_YCNP(i, l);
    for (Array<Complex, 3>* a : kPhAdmittance)
      for (int q = 1; q <= y; ++q) w.pair((*a)(q, i, l));
    c.yc += nc * y;
  }
  c.pr += ng * nc * nc;
  c.tw += nc * (TLPH_MAXDELAY(l) + 1);
}

void write_phase_lines(SnapWriter& w) {
  w.ints(
      1, [](int) { return NTLINE_PH; }, 30);
  if (NTLINE_PH <= 0) return;
  write_kind_head(w, NTLINE_PH, "!*** PHASE DOMAIN TRANSMISSION LINE DATA", "!*** Basic Information:", TLPH_NAME,
                  NTLPH_MODES, kPhLineInts);
  w.logicals(NTLINE_PH, [](int i) { return (TLPH_INFLENGTH(i) & 1) != 0; });
  if (NTLPH_MODES > 0) {
    w.ints(
        NTLPH_MODES, [](int i) { return TLPH_NODE2(i); }, 20);
    w.ints(
        NTLPH_MODES, [](int i) { return TLPH_NODE1(i); }, 20);
  }
  PackedCounts c;
  for (int l = 1; l <= NTLINE_PH; ++l) write_phase_line(w, l, c);
  w.free("!*** Sparse Stored Parameters");
  const int counts[5] = {c.hs, c.yc, c.xk, c.pr, c.tw};
  w.ints(
      5, [&](int i) { return counts[i - 1]; }, 30);
  for (int i = 1; i <= c.hs; ++i) w.pair(TLPH_HSERC(i));
  for (int i = 1; i <= c.yc; ++i) w.pair(TLPH_YCSERC(i));
  for (Array<Complex, 1>* a : {&TLPH_XHK1, &TLPH_XHK2})
    for (int i = 1; i <= c.xk; ++i) w.pair((*a)(i));
  if (c.pr > 0) w.reals(c.pr, [](int i) { return TLPH_PROP(i); });
  if (c.tw > 0)
    for (Array<double, 1>* a : {&TLPH_TRAV1, &TLPH_TRAV2}) w.reals(c.tw, [&](int i) { return (*a)(i); });
}

void read_phase_line(int l, PackedCounts& c) {
  const int nc = TLPH_NCOND(l), ng = TLPH_NG(l);
  RDCMNT();
  if (ng > 0) {
    RDCMNT();
    const int stride = TLPH_GNDELAY.extent(1);
    snap_read(kFail, {column(TLPH_RDPOS, ng, l)});
    snap_read(kFail, {slice(TLPH_GNDELAY, ng, stride, l, 1)});
    snap_read(kFail, {column(TLPH_GNP, ng, l)});
    for (int g = 1; g <= ng; ++g) snap_check_count(kFail, TLPH_GNP(g, l), TLPH_HALPHA.extent(1));
    snap_read(kFail, {slice(TLPH_GFDELAY, ng, stride, l, 1)});
    // Each group reads its delay's words of the line's ring buffers.
    const int words = TLPH_MAXDELAY(l) + 1;
    for (int g = 1; g <= ng; ++g) {
      check_range(TLPH_GNDELAY(l, g), 1, words);
      check_range(TLPH_RDPOS(g, l), 1, words);
    }
  }
  if (nc > 0) {
    RDCMNT();
    snap_read(kFail, {column(TLPH_YCNP, nc, l)});
    for (int i = 1; i <= nc; ++i) snap_check_count(kFail, TLPH_YCNP(i, l), TLPH_YCALPHA.extent(1));
    for (Array<double, 2>* a : kPhMode) snap_read(kFail, {column(*a, nc, l)});
    std::vector<double> gyc(static_cast<std::size_t>(nc * nc));
    snap_read(kFail, {ListItem(gyc.data(), nc * nc)});
    for (int e = 1; e <= nc * nc; ++e)
      TLPH_GYC((e - 1) % nc + 1, (e - 1) / nc + 1, l) = gyc[static_cast<std::size_t>(e - 1)];
  }
  for (int g = 1; g <= ng; ++g) {
    const int np = TLPH_GNP(g, l);
    if (np > 0) snap_read(kFail, {column(TLPH_HALPHA, np, g, l)});
    if (nc > 0)
      for (Array<double, 3>* a : {&TLPH_DPREV1, &TLPH_DPREV2}) snap_read(kFail, {column(*a, nc, g, l)});
    c.hs += nc * nc * np;
    c.xk += nc * np;
  }
  for (int i = 1; i <= nc; ++i) {
    const int y = TLPH_YCNP(i, l);
    if (y > 0)
      for (Array<Complex, 3>* a : kPhAdmittance) snap_read(kFail, {column(*a, y, i, l)});
    c.yc += nc * y;
  }
  c.pr += ng * nc * nc;
  c.tw += nc * (TLPH_MAXDELAY(l) + 1);
}

void read_phase_lines() {
  int n = 0;
  snap_read(kFail, {n});
  snap_check_count(kFail, n, TLPH_NAME.extent(1));
  NTLINE_PH = n;
  if (n <= 0) return;
  const int modes = read_kind_head(n, TLPH_NAME, TLPH_NODE1.extent(1), kPhLineInts);
  NTLPH_MODES = modes;
  read_inflength(TLPH_INFLENGTH, n);
  if (modes > 0) {
    snap_read(kFail, {column(TLPH_NODE2, modes)});
    snap_read(kFail, {column(TLPH_NODE1, modes)});
  }
  for (int l = 1; l <= n; ++l) {
    snap_check_count(kFail, TLPH_NCOND(l), TLPH_HIST1.extent(1));
    snap_check_count(kFail, TLPH_NG(l), TLPH_GNDELAY.extent(2));
    snap_check_count(kFail, TLPH_MAXDELAY(l), TLPH_TRAV1.extent(1) - 1);
    snap_check_count(kFail, TLPH_BUFPOS(l), TLPH_MAXDELAY(l) + 1);
  }
  PackedCounts c;
  for (int l = 1; l <= n; ++l) read_phase_line(l, c);
  RDCMNT();
  int k[5] = {};
  snap_read(kFail, {k[0], k[1], k[2], k[3], k[4]});
  // The file's counts must be what its lines add up to, and fit.
  const int sums[5] = {c.hs, c.yc, c.xk, c.pr, c.tw};
  const int limits[5] = {TLPH_HSERC.extent(1), TLPH_YCSERC.extent(1), TLPH_XHK1.extent(1), TLPH_PROP.extent(1),
                         TLPH_TRAV1.extent(1)};
  for (int i = 0; i < 5; ++i) {
    snap_check_count(kFail, k[i], limits[i]);
    if (k[i] != sums[i]) snap_read_error(kFail);
  }
  if (k[0] > 0) snap_read(kFail, {column(TLPH_HSERC, k[0])});
  if (k[1] > 0) snap_read(kFail, {column(TLPH_YCSERC, k[1])});
  if (k[2] > 0)
    for (Array<Complex, 1>* a : {&TLPH_XHK1, &TLPH_XHK2}) snap_read(kFail, {column(*a, k[2])});
  if (k[3] > 0) snap_read(kFail, {column(TLPH_PROP, k[3])});
  if (k[4] > 0)
    for (Array<double, 1>* a : {&TLPH_TRAV1, &TLPH_TRAV2}) snap_read(kFail, {column(*a, k[4])});
}

// ---- MFDTD lines ----------------------------------------------------------

// The eight static matrices of an MFDTD line and the five arrays along it,
// each behind its label.
struct MfdtdArray {
  const char* label;
  Array<double, 3>* a;
};
const MfdtdArray kStatic[] = {{"!Zeta1:", &Zeta1}, {"!Xhi1:", &Xhi1},    {"!Zp^-1:", &Zp_INV}, {"!Zm:", &Zm},
                              {"!Yp:", &Yp},       {"!Yp^-1:", &Yp_INV}, {"!Ym:", &Ym},        {"!Yh:", &Yh}};
const MfdtdArray kAlong[] = {{"!History Voltage Array:", &HISTORY_VOLTAGE_ARRAY},
                             {"!History Current 1 Array:", &HISTORY_CURRENT_1_ARRAY},
                             {"!History Current 2 Array:", &HISTORY_CURRENT_2_ARRAY},
                             {"!History Current 3 Array:", &HISTORY_CURRENT_3_ARRAY},
                             {"!Current Array:", &CURRENT_ARRAY}};

// The sizes every MFDTD block is written with: the allocated ones.
struct MfdtdSizes {
  int m = NDA(dim::MAXMODES_MFDTD), p = NDA(dim::MAXPOLES_MFDTD), x = NDA(dim::MAXINC_MFDTD),
      n = NDA(dim::NUMMODES_MFDTD);
};

void write_mfdtd_line(SnapWriter& w, int q, const MfdtdSizes& s) {
  w.free("!*** Static Data for Line:", q);
  w.ints(
      1, [&](int) { return TLMF_NSEG(q); }, 30);
  w.ints(
      1, [&](int) { return TLMF_NPOLE(q); }, 30);
  w.reals_e(1, [&](int) { return TLMF_DX(q); });
  for (const MfdtdArray& a : kStatic) {
    w.free(a.label);
    for (int i = 1; i <= s.m; ++i) w.reals_e(s.m, [&](int j) { return (*a.a)(i, j, q); });
  }
  w.free("!Zeta2:");
  w.reals_e(s.p, [&](int j) { return Zeta2(j, q); });
  w.free("!Xhi2:");
  w.reals_e(s.p, [&](int j) { return Xhi2(j, q); });
  w.free("!Alpha:");
  for (int k = 1; k <= s.p; ++k) w.two_real(Alpha(k, q));
  w.free("!Ai:");
  for (int i = 1; i <= s.m; ++i)
    for (int j = 1; j <= s.m; ++j)
      for (int k = 1; k <= s.p; ++k) w.two_real(Ai(i, j, k, q));
  w.free("!*** Dynamic Data for Line:", q);
  w.free("!ISH:");
  w.reals_e(s.m, [&](int i) { return ISH(i, q); });
  w.free("!ILH:");
  w.reals_e(s.m, [&](int i) { return ILH(i, q); });
  for (const MfdtdArray& a : kAlong) {
    w.free(a.label);
    for (int i = 1; i <= s.x; ++i) w.reals_e(s.m, [&](int j) { return (*a.a)(j, i, q); });
  }
  w.free("!History Psi:");
  for (int i = 1; i <= s.x; ++i)
    for (int j = 1; j <= s.p; ++j)
      for (int m = 1; m <= s.m; ++m) w.two_real(HISTORY_PSI(m, i, j, q));
}

void write_mfdtd_lines(SnapWriter& w) {
  w.ints(
      1, [](int) { return NTLINE_MFDTD; }, 30);
  if (NTLINE_MFDTD < 1) return;
  const MfdtdSizes s;
  write_kind_head(w, NTLINE_MFDTD, "!*** MFDTD TRANSMISSION LINE DATA", "!*** Basic Data:", TLMF_NAME, NTLMF_MODES,
                  kMfLineInts);
  w.free("!Node Numbers (All MFDTD Lines):");
  for (int k = 1; k <= s.n; ++k) {
    std::string r;
    SnapWriter::put_int(r, TLMF_NODE1(k), 8, false);
    SnapWriter::put_int(r, TLMF_NODE2(k), 8, false);
    w.line(r);
  }
  w.logicals(NTLINE_MFDTD, [](int i) { return (TLMF_INFLENGTH(i) & 1) != 0; });
  for (int q = 1; q <= NTLINE_MFDTD; ++q) write_mfdtd_line(w, q, s);
}

void read_mfdtd_line(int q, const MfdtdSizes& s) {
  RDCMNT();
  snap_read(kFail, {TLMF_NSEG(q)});
  // The line's points and poles index its arrays along the line.
  check_range(TLMF_NSEG(q), 1, s.x - 1);
  snap_read(kFail, {TLMF_NPOLE(q)});
  snap_check_count(kFail, TLMF_NPOLE(q), s.p);
  snap_read(kFail, {TLMF_DX(q)});
  for (const MfdtdArray& a : kStatic) {
    RDCMNT();
    for (int i = 1; i <= s.m; ++i) snap_read(kFail, {slice(*a.a, s.m, a.a->extent(1), i, 1, q)});
  }
  RDCMNT();
  snap_read(kFail, {column(Zeta2, s.p, q)});
  RDCMNT();
  snap_read(kFail, {column(Xhi2, s.p, q)});
  RDCMNT();
  for (int k = 1; k <= s.p; ++k) snap_read_two_real(kFail, Alpha(k, q));
  RDCMNT();
  for (int i = 1; i <= s.m; ++i)
    for (int j = 1; j <= s.m; ++j)
      for (int k = 1; k <= s.p; ++k) snap_read_two_real(kFail, Ai(i, j, k, q));
  RDCMNT();
  snap_read(kFail, {column(ISH, s.m, q)});
  RDCMNT();
  snap_read(kFail, {column(ILH, s.m, q)});
  for (const MfdtdArray& a : kAlong) {
    RDCMNT();
    for (int i = 1; i <= s.x; ++i) snap_read(kFail, {column(*a.a, s.m, i, q)});
  }
  RDCMNT();
  for (int i = 1; i <= s.x; ++i)
    for (int j = 1; j <= s.p; ++j)
      for (int m = 1; m <= s.m; ++m) snap_read_two_real(kFail, HISTORY_PSI(m, i, j, q));
}

void read_mfdtd_lines() {
  int n = 0;
  snap_read(kFail, {n});
  snap_check_count(kFail, n, TLMF_NAME.extent(1));
  NTLINE_MFDTD = n;
  if (n < 1) return;
  const MfdtdSizes s;
  NTLMF_MODES = read_kind_head(n, TLMF_NAME, s.n, kMfLineInts);
  for (int q = 1; q <= n; ++q) snap_check_count(kFail, TLMF_NCOND(q), s.m);
  RDCMNT();
  for (int k = 1; k <= s.n; ++k) snap_read(kFail, {TLMF_NODE1(k), TLMF_NODE2(k)});
  read_inflength(TLMF_INFLENGTH, n);
  for (int q = 1; q <= n; ++q) read_mfdtd_line(q, s);
}

// ---- Line directory and end conductances ----------------------------------

void write_directory(SnapWriter& w) {
  const int t = NDA(dim::TLINES_TOTAL), d = NDA(dim::MAXMODES);
  for (int r = 1; r <= t; ++r)
    w.ints(
        3, [&](int c) { return TLINE_DIR(r, c); }, 30);
  for (int r = 1; r <= t; ++r)
    for (int j = 1; j <= d; ++j) w.reals(d, [&](int i) { return TL_TMAT(i, j, r); });
}

// The rows in use name the lines of each family (the travelling-wave and
// FRE-DEP lines share one) in reading order, each after the conductor
// entries of the lines before it, with end nodes in their subsystems: the
// steps walk the lines through them.
void check_directory(int used) {
  int next[3] = {1, 1, 1}, entries[3] = {0, 0, 0};
  const int lines[3] = {NTLINE, NTLINE_PH, NTLINE_MFDTD};
  for (int r = 1; r <= used; ++r) {
    const int kind = TLINE_DIR(r, 1);
    check_range(kind, 0, 3);
    const int f = kind == 0 ? 0 : kind - 1;
    if (next[f] > lines[f] || TLINE_DIR(r, 2) != next[f] || TLINE_DIR(r, 3) != entries[f]) snap_read_error(kFail);
    const LineEnds e = TLINE_ENDS(r);
    snap_check_count(kFail, e.ncond, NDA(dim::MAXMODES));
    snap_check_count(kFail, e.ncond, e.node1->extent(1) - e.first);
    if (e.ncond > 0) {
      check_range(e.ss1, 1, NSUBSYS);
      check_range(e.ss2, 1, NSUBSYS);
    }
    for (int i = 1; i <= e.ncond; ++i) {
      check_range((*e.node1)(e.first + i), 1, NBUS(e.ss1));
      check_range((*e.node2)(e.first + i), 1, NBUS(e.ss2));
    }
    ++next[f];
    entries[f] += e.ncond;
  }
}

void read_directory() {
  const int t = NDA(dim::TLINES_TOTAL), d = NDA(dim::MAXMODES);
  // Every line of every kind has one row.
  const int used = NTLINE + NTLINE_PH + NTLINE_MFDTD;
  snap_check_count(kFail, used, t);
  for (int r = 1; r <= t; ++r) snap_read(kFail, {slice(TLINE_DIR, 3, TLINE_DIR.extent(1), r, 1)});
  check_directory(used);
  NTLINE_TOTAL = used;
  g_at.tmat = UNIT_TELL(IUNIT);
  for (int r = 1; r <= t; ++r)
    for (int j = 1; j <= d; ++j) snap_read(kFail, {column(TL_TMAT, d, j, r)});
}

// Each family's lines have their rows of the line directory, and no other
// row names a line: a count of the "DIMENSIONS:" section that the
// directory contradicts would have the steps walk some lines and not
// others.
void check_line_count() {
  const int used = NTLINE + NTLINE_PH + NTLINE_MFDTD;
  for (int r = used + 1; r <= NDA(dim::TLINES_TOTAL) && r <= TLINE_DIR.extent(1); ++r) {
    if (TLINE_DIR(r, 2) == 0) continue;
    snap_refuse_at(kFail, snap_key_line("TLINES"),
                   "TLINES " + std::to_string(NTLINE) + " with " + std::to_string(NTLINE_PH) + " phase-domain and " +
                       std::to_string(NTLINE_MFDTD) + " MFDTD lines counts " + std::to_string(used) + " lines; row " +
                       std::to_string(r) + " of the line directory of TLINES-TOTAL " +
                       std::to_string(ND(dim::TLINES_TOTAL)) + " names a line");
  }
}

// ---- Harmonic registry ----------------------------------------------------

Array<int, 1>* const kHarmInts[] = {&HARM_KIND, &HARM_BR, &HARM_I2, &HARM_I3, &HARM_I4, &HARM_I5, &HARM_I6, &HARM_SS};
Array<double, 1>* const kHarmReals[] = {&HARM_R1, &HARM_R2, &HARM_R3, &HARM_R4, &HARM_R5};

void write_harmonics(SnapWriter& w) {
  w.ints(
      1, [](int) { return NHARM; }, 30);
  if (NHARM < 1) return;
  w.free("!*** HARMONIC SOLUTION DATA");
  for (Array<int, 1>* a : kHarmInts)
    w.ints(
        NHARM, [&](int i) { return (*a)(i); }, 30);
  for (Array<double, 1>* a : kHarmReals) w.reals(NHARM, [&](int i) { return (*a)(i); });
}

void read_harmonics() {
  int n = 0;
  snap_read(kFail, {n});
  snap_check_count(kFail, n, HARM_MAX);
  NHARM = n;
  if (n < 1) return;
  RDCMNT();
  for (Array<int, 1>* a : kHarmInts) snap_read(kFail, {column(*a, n)});
  for (Array<double, 1>* a : kHarmReals) snap_read(kFail, {column(*a, n)});
  // Every entry belongs to a subsystem of the network; what its other
  // numbers mean depends on the model that made it and is left to that.
  for (int e = 1; e <= n; ++e) snap_check_index(kFail, "Harmonic entry subsystem", HARM_SS(e), 1, NSUBSYS);
}

}  // namespace

void SNAP_WRITE_MODELS(SnapWriter& w) {
  if (NXFMR > 0) {
    w.free("!*** TRANSFORMER DATA");
    for (int t = 1; t <= NXFMR; ++t) write_transformer(w, t);
  }
  if (NTLINE > 0) write_modal_lines(w);
  write_phase_lines(w);
  write_mfdtd_lines(w);
  if (NTLINE + NTLINE_PH + NTLINE_MFDTD > 0) write_directory(w);
  write_harmonics(w);
}

UnitPosition SNAP_XFMR_LINE(int t, const Array<double, 3>& a, int i, int j) {
  if (t < 1 || static_cast<std::size_t>(t) > g_at.xfmr_mats.size()) return {};
  long long m = 0;
  while (m < 4 && kXfmrMats[m] != &a) ++m;
  const int nw = XFMR_NWDG(t);
  return snap_records_after(g_at.xfmr_mats[static_cast<std::size_t>(t - 1)],
                            ((j - 1) * 4LL + m) * real_lines(nw) + (i - 1) / kRealsPerLine);
}

UnitPosition SNAP_XFMR_WINDING_LINE(int t, const Array<double, 2>& a, int w) {
  if (t < 1 || static_cast<std::size_t>(t) > g_at.xfmr_windings.size()) return {};
  long long m = 0;
  while (m < static_cast<long long>(std::size(kXfmrWinding)) && kXfmrWinding[m] != &a) ++m;
  return snap_records_after(g_at.xfmr_windings[static_cast<std::size_t>(t - 1)],
                            m * real_lines(XFMR_NWDG(t)) + (w - 1) / kRealsPerLine);
}

UnitPosition SNAP_MODAL_LINE(const void* array, int column, int e) {
  for (const ModelLines::Statement& m : g_at.modal)
    if (m.array == array && m.column == column) return snap_records_after(m.at, (e - 1) / kRealsPerLine);
  return {};
}

UnitPosition SNAP_TMAT_LINE(int r, int i, int j) {
  const int d = NDA(dim::MAXMODES);
  return snap_records_after(g_at.tmat, ((r - 1LL) * d + (j - 1)) * real_lines(d) + (i - 1) / kRealsPerLine);
}

void SNAP_READ_MODELS() {
  g_xfmr_at.clear();
  g_at = {};
  if (NXFMR > 0) {
    RDCMNT();
    for (int t = 1; t <= NXFMR; ++t) read_transformer(t);
  }
  check_transformer_counts();
  if (NTLINE > 0) read_modal_lines();
  read_phase_lines();
  read_mfdtd_lines();
  if (NTLINE + NTLINE_PH + NTLINE_MFDTD > 0) read_directory();
  check_line_count();
  if (NTLINE > 0) check_modal_counts();
  read_harmonics();
}
