/*
 * Sizes, allocates, clears and releases the network, transformer, storage and line arrays of a
 * run. Each group function names its arrays once, with extents and an optional start value, and
 * hands them to take(), which acts on the operation held in the shared pointer pass. run() sets
 * that pointer around one group; the public functions use it for a single group or walk kGroups
 * for all of them. Extents come from NDA, so ALLOCDIMS has to fill it before a group is allocated.
 * Start values are a separate step, written by CLEARARRAYS.
 */
#include "input/alloc_arrays.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/storage_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"

namespace {

// Each group is listed once; the same listing allocates, gives run-start
// values and releases, so the three can never disagree.
enum class Op { Alloc, Clear, Release };

// State of one walk over a group, owned by run(). Once status is 1, the later take() calls of that
// walk return at once.
struct Pass {
  Op op;
  int status;  // first failed allocation
};

// Set only while run() is calling a group. take() follows it without a test, so a group function
// must not be called directly, and with one pointer for the whole file two walks must not nest or
// overlap.
Pass* pass = nullptr;
// Written by take() at a failed allocation and set back to zeros by ALLOC_ALL.
AllocFailure g_failure;

// The extents matter to Alloc alone and the start value to Clear alone. An array listed without a
// start value keeps its contents through CLEARARRAYS, so its readers must not count on a fresh
// value there.
template <class T, int R>
void take(Array<T, R>& a, std::initializer_list<int> ext, std::optional<T> cleared = std::nullopt) {
  switch (pass->op) {
    case Op::Alloc:
      // A failure stops the allocation at that array; an array that already
      // exists is kept as it is.
      if (pass->status != 0 || a.allocated()) return;
      if (!a.allocate(ext)) {
        pass->status = 1;
        // Held at the largest count, as a product of extents may pass it.
        constexpr long long kMost = std::numeric_limits<long long>::max();
        long long n = 1;
        // The bound is tested by division before multiplying, so the product cannot overflow: with
        // n = 2^62 and e = 4, kMost / 4 is 2^61 - 1, n is larger and the result is kMost. The e >
        // 0 test keeps a zero extent out of the division; a zero or negative extent makes the
        // count 0.
        for (int e : ext) n = e > 0 && n > kMost / e ? kMost : n * std::max(e, 0);
        const auto size = static_cast<long long>(sizeof(T));
        // The same test for the bytes: 2^61 values of 8 bytes would be 2^64, so kMost is reported.
        g_failure = {n, n > kMost / size ? kMost : n * size};
      }
      return;
    case Op::Clear:
      // The allocated() test lets a clear run while some groups are not allocated.
      if (cleared && a.allocated()) a.fill(*cleared);
      return;
    case Op::Release:
      a.release();
      return;
  }
}

// Dimension k as allocated.
int d(int k) { return NDA(k); }

// Twice an allocated dimension, held at the largest integer so that a huge
// request fails its allocation instead of wrapping round.
int twice(int n) { return n > std::numeric_limits<int>::max() / 2 ? std::numeric_limits<int>::max() : 2 * n; }

// take() deduces T from the start value as well as from the array, so a bare 0.0 would not
// compile; these constants carry the full optional type. The -1 and text start values below spell
// it out for the same reason.
const std::optional<double> R0 = 0.0;
const std::optional<int> I0 = 0;
const std::optional<Logical> LF = Logical(false);
const std::optional<Complex> C0 = Complex(0.0, 0.0);

// Node, transformer, storage, output channel and line arrays. A loop over addresses works only for
// arrays of one element type and rank, since the braced list must deduce a single pointer type.
void group01() {
  const int N = d(dim::NODES), S = d(dim::SUBSYS), W = d(dim::WINDINGS), T = d(dim::TRAFOS);
  for (auto* a : {&VNODE, &HISTNODE, &HISTNODED, &CCNODE, &GNORTON, &CNORTON, &VSTEPEND}) take(*a, {N, S}, R0);
  take(NORTONFLAG, {N, S}, LF);
  take(NHELD, {8, N, S}, R0);
  take(NNHELD, {S}, I0);
  // No step is -1: a run starts with no Norton injection held.
  take(NHELDSTEP, {S}, std::optional<int>(-1));
  take(CINJ, {N});
  // KAVEL_NODE only raises NBUS to a higher node number, so without the 0 a smaller case would
  // keep the count of the run before.
  take(NBUS, {S}, I0);
  // BRPARM and RDBRS set this flag and do not take it back, so it has to start false.
  take(IDEALSS, {S}, LF);
  take(MXINV, {S});
  take(MXLIN, {S}, I0);
  take(NUNSETTLED, {S}, I0);
  take(NRESOLVED, {S}, I0);
  take(NXFMR_SS, {S}, I0);

  for (auto* a : {&XFMR_IW, &XFMR_IWTOT, &XFMR_IHIST, &XFMR_IHIST_OLD}) take(*a, {W, T}, R0);
  // Every transformer table starts a run empty: a slice an earlier run
  // filled beyond the windings of this run's entry must not carry over.
  for (auto* a : {&XFMR_HMAT, &XFMR_GMAT, &XFMR_LMAT, &XFMR_RMAT}) take(*a, {W, W, T}, R0);
  take(XFMR_ROWBUF, {twice(W)}, R0);
  take(XFMR_NODE1, {W, T}, I0);
  take(XFMR_NODE2, {W, T}, I0);
  take(XFMR_NWDG, {T}, I0);
  take(XFMR_SS, {T}, I0);
  take(XFMR_SATFLAG, {T}, I0);

  take(STOR, {d(dim::STOR)}, R0);
  take(VAR, {d(dim::VARS)}, R0);
  take(CON, {d(dim::CONS)});
  // Already rounded up by ALLOCDIMS: 25 requested channels give 30 here.
  const int P = d(dim::PGBS);
  take(PGB, {P}, R0);
  take(PGBNAME, {P}, std::optional<Text200>(Text200("PGB")));
  take(MPGBS, {P});

  // Lines: every array and counter starts each run cleared, so that every
  // run reads the same lines from the same state.
  const int MM = d(dim::MAXMODES), NM = d(dim::NUMMODES), TL = d(dim::TLINES), TT = d(dim::TLINES_TOTAL);
  const int TW = d(dim::TRAVWAVES), TF = d(dim::TRANSFORMS), TP = d(dim::TRANSPOLES), MP = d(dim::MAXPOLES);
  const int MX = d(dim::MAXMODES_PH);
  take(TLINE_DIR, {TT, 3}, I0);
  take(TL_TMAT, {MM, MM, TT}, R0);
  take(TL_VEND, {MM, 2, TT}, R0);
  take(TL_NAME, {TL}, std::optional<Text200>(Text200()));
  for (auto* a : {&TL_SS1, &TL_SS2, &TL_NCOND, &TL_FDFLAG, &TL_INFLENGTH}) take(*a, {TL}, I0);
  take(TL_BERG1, {TL}, R0);
  take(TL_BERG2, {2, TL}, R0);
  for (auto* a : {&TL_NODE1, &TL_NODE2, &TL_NDELAY, &TL_NAPOLE, &TL_NSPOLE, &TL_BUFPOS}) take(*a, {NM}, I0);
  for (auto* a : {&TL_FDELAY, &TL_GEND, &TL_ACONST, &TL_HIST1, &TL_HIST2, &TL_FILT1, &TL_FILT2, &TL_VPH1, &TL_VPH2})
    take(*a, {NM}, R0);
  take(TL_MPAIR1, {NM, 2}, R0);
  take(TL_MPAIR2, {NM, 2}, R0);
  for (auto* a : {&TL_TRAV1, &TL_TRAV2, &TL_TRAV3, &TL_TRAV4}) take(*a, {TW}, R0);
  take(TL_TI, {TF}, R0);
  take(TL_NTPOLE, {TF}, I0);
  for (auto* a : {&TL_SPOLE1, &TL_SPOLE2, &TL_SPOLE3, &TL_SPOLE4}) take(*a, {d(dim::SURGEPOLES)}, C0);
  for (auto* a : {&TL_APOLE1, &TL_APOLE2, &TL_APOLE3, &TL_APOLE4, &TL_APOLE5}) take(*a, {d(dim::ATTPOLES)}, C0);
  for (auto* a : {&TL_TPOLE1, &TL_TPOLE2, &TL_TPOLE3, &TL_TPOLE4, &TL_TPOLE5, &TL_TPOLE6, &TL_TPOLE7})
    take(*a, {TP}, R0);
  // Long enough for the larger of two mode dimensions: MAXMODES 6 and MAXMODES_PH 12 give 12.
  take(TL_NODEW1, {MM > MX ? MM : MX}, I0);
  take(TL_NODEW2, {MM > MX ? MM : MX}, I0);
  take(TL_PWORK, {MM, MM}, R0);
  take(TL_GWORK, {MM, MM}, R0);
  for (auto* a : {&TL_WZERO, &TL_WPOLE, &TL_WRES}) take(*a, {MP}, R0);
  take(TL_WCPOLE, {MP}, C0);
  take(TL_WCRES, {MP}, C0);

  // Phase-domain lines.
  const int LP = d(dim::TLINES_PH), PP = d(dim::MAXPOLES_PH);
  take(TLPH_GNDELAY, {LP, MX}, I0);
  for (auto* a : {&TLPH_NG, &TLPH_BUFPOS, &TLPH_MAXDELAY}) take(*a, {LP}, I0);
  take(TLPH_GFDELAY, {LP, MX}, R0);
  for (auto* a : {&TLPH_HIST1, &TLPH_HIST2, &TLPH_INC1, &TLPH_INC2}) take(*a, {MX, LP}, R0);
  for (auto* a : {&TLPH_GYC, &TLPH_DPREV1, &TLPH_DPREV2}) take(*a, {MX, MX, LP}, R0);
  take(TLPH_TRAV1, {d(dim::TRAVWAVES_PH)}, R0);
  take(TLPH_TRAV2, {d(dim::TRAVWAVES_PH)}, R0);
  take(TLPH_PROP, {d(dim::PROP_PH)}, R0);
  take(TLPH_HSERC, {d(dim::HSERC_PH)}, C0);
  take(TLPH_YCSERC, {d(dim::YCSERC_PH)}, C0);
  take(TLPH_XHK1, {d(dim::XHK_PH)}, C0);
  take(TLPH_XHK2, {d(dim::XHK_PH)}, C0);
  for (auto* a : {&TLPH_YCALPHA, &TLPH_YS1, &TLPH_YS2, &TLPH_HALPHA}) take(*a, {PP, MX, LP}, C0);
  for (auto* a : {&TLPH_YCNP, &TLPH_GNP, &TLPH_RDPOS}) take(*a, {MX, LP}, I0);
  for (auto* a : {&TLPH_SS1, &TLPH_SS2, &TLPH_NCOND}) take(*a, {LP}, I0);
  take(TLPH_NODE1, {d(dim::NUMMODES_PH)}, I0);
  take(TLPH_NODE2, {d(dim::NUMMODES_PH)}, I0);
  take(TLPH_INFLENGTH, {LP}, I0);
  take(TLPH_NAME, {LP}, std::optional<Text200>(Text200()));
  for (auto* a : {&TLPH_WYCPOLE, &TLPH_WHPOLE, &TLPH_WMU, &TLPH_WRHO}) take(*a, {MX, PP}, C0);
  take(TLPH_WYCRES, {MX, MX, PP}, C0);
  take(TLPH_WD, {MX, MX}, R0);
  for (auto* a : {&TLPH_WTAU, &TLPH_R16, &TLPH_R17}) take(*a, {MX}, R0);
  take(TLPH_I8, {MX}, I0);
  take(TLPH_I9, {MX}, I0);
  take(TLPH_R14, {MX, MX, LP}, R0);
  take(TLPH_R15, {MX, MX, LP}, R0);
  take(TLPH_RDPOSOLD, {MX, LP}, I0);

  // MFDTD lines.
  const int LM = d(dim::TLINES_MFDTD), M = d(dim::MAXMODES_MFDTD), PM = d(dim::MAXPOLES_MFDTD);
  const int K = d(dim::MAXINC_MFDTD);
  for (auto* a : {&TLMF_SS1, &TLMF_SS2, &TLMF_NCOND, &TLMF_NSEG, &TLMF_NPOLE}) take(*a, {LM}, I0);
  take(TLMF_INFLENGTH, {LM}, I0);
  take(TLMF_NAME, {LM}, std::optional<Text200>(Text200()));
  take(TLMF_NODE1, {d(dim::NUMMODES_MFDTD)}, I0);
  take(TLMF_NODE2, {d(dim::NUMMODES_MFDTD)}, I0);
  take(Alpha, {PM, LM}, C0);
  // Grows with the square of M: M 12, PM 20 and LM 3 give 12 * 12 * 20 * 3 = 8640 values, and M 24
  // gives four times that.
  take(Ai, {M, M, PM, LM}, C0);
  take(Zeta2, {PM, LM}, R0);
  take(Xhi2, {PM, LM}, R0);
  for (auto* a : {&Zeta1, &Xhi1, &Zp_INV, &Zm, &Yp, &Yp_INV, &Ym, &Yh}) take(*a, {M, M, LM}, R0);
  take(TLMF_DX, {LM}, R0);
  for (auto* a : {&TLMF_WR, &TLMF_WL, &TLMF_WG, &TLMF_WC, &TLMF_WASUM}) take(*a, {M, M}, R0);
  for (auto* a : {&HISTORY_VOLTAGE_ARRAY, &HISTORY_CURRENT_1_ARRAY, &HISTORY_CURRENT_2_ARRAY, &HISTORY_CURRENT_3_ARRAY,
                  &CURRENT_ARRAY})
    take(*a, {M, K, LM}, R0);
  for (auto* a : {&TLMF_CVEC, &TLMF_A1, &TLMF_A2, &TLMF_RVEC, &TLMF_TVEC, &TLMF_R12, &TLMF_R13, &TLMF_R14, &TLMF_R15,
                  &TLMF_R16, &TLMF_R17})
    take(*a, {M}, R0);
  take(ISH, {M, LM}, R0);
  take(ILH, {M, LM}, R0);
  take(TLMF_PSI, {M, PM}, C0);
  take(TLMF_EPOLE, {PM}, C0);
  // Four dimensions multiply here: M 12, K 1000, PM 20 and LM 3 already give 720000 complex
  // values.
  take(HISTORY_PSI, {M, K, PM, LM}, C0);
  take(TLMF_VNEW, {M, K}, R0);
}

// No array here has a start value, so CLEARARRAYS leaves the whole group as it was.
void group02() {
  const int N = d(dim::NODES), S = d(dim::SUBSYS), SP = d(dim::SPARSITY);
  for (auto* a : {&LFIRST, &LLAST, &UFIRST, &ULAST}) take(*a, {N, S});
  take(LCOL, {SP, S});
  take(UCOL, {SP, S});
  // The factors in list order get room for the fill-in as the
  // factorisation finds it.
  take(LVAL, {1, S});
  take(UVAL, {1, S});
  take(PIVINV, {N, S});
}

void group03() {
  const int N = d(dim::NODES), S = d(dim::SUBSYS), B = d(dim::BRANCHES);
  take(IORV, {B, S});
  take(SWEVENT, {B, S});
  take(NORTONBUS, {N, S});
  take(SMALLDIAG, {N, S});
  // RDBRS numbers a new branch with ++NBRANCH(ss), so the count must be 0 before a run's branches
  // are read; otherwise they would be appended to those of the last run.
  take(NBRANCH, {S}, I0);
  take(NNORTON, {S}, I0);
  take(NTRIANG, {S});
  take(CHATLEVEL, {S}, std::optional<double>(0.001));
  // These four start true, unlike the flags cleared with LF.
  for (auto* a : {&INTERP, &EXTRAP, &REMCHAT, &DETCHAT}) take(*a, {S}, std::optional<Logical>(Logical(true)));
  take(SOLMETHOD, {S}, I0);
  for (auto* a : {&CCNODED, &GNORTOND, &CNORTOND}) take(*a, {N, S}, R0);
  take(NODECHG, {N}, LF);
}

void group04() {
  const int N = d(dim::NODES), S = d(dim::SUBSYS), B = d(dim::BRANCHES);
  // The chatter counts start every run from nothing: a run from a snapshot
  // that holds none goes on from none, not from those a run before it left.
  take(CHATCNT_BR, {B, S}, I0);
  // No start value: clear_branch() resets this flag for each branch as BRPARM reads it.
  take(CHATPRT_BR, {B, S});
  take(CHATCNT_ND, {N, S}, I0);
  take(CHATPRT_ND, {N, S});
}

void group05() {
  const int N = d(dim::NODES), S = d(dim::SUBSYS), B = d(dim::BRANCHES);
  take(GDIAG0, {N, S}, R0);
  // RDBRS takes a resistance of at most 1 / GSHORT as zero, so 1.0e8 puts that limit at 1.0e-8
  // until another value is stored.
  take(GSHORT, {S}, std::optional<double>(1.0e8));
  take(IDLLIST, {B, S});
  take(NIDL_SS, {S}, I0);
  take(NIDLTOT_SS, {S}, I0);
  take(IDLLOOP, {B});
  take(SCT_FLAG, {B});
  take(IDLPAIR, {B, 2});
  take(SCT_PAIRS, {B, 2});
}

void group06() {
  take(VSOL, {d(dim::NODES)});
  take(VHOLD, {d(dim::NODES)});
  // One value more than the node dimension: 101 for 100 nodes.
  take(VSOLG, {d(dim::NODES) + 1}, R0);
  take(CBRWORK, {d(dim::BRANCHES)});
  take(CBRSTART, {d(dim::BRANCHES)}, R0);
  take(NORTONSTART, {d(dim::NODES)}, R0);
  take(HOLDDH, {d(dim::BRANCHES)}, R0);
  take(HOLDJUMPBR, {d(dim::BRANCHES)}, R0);
}

// Every array here has a start value, so a clear resets the whole group. The tables led by
// kUmecBranches or kBhPoints do not take that extent from NDA; only their T extent follows the
// case.
void group07() {
  const int W = d(dim::WINDINGS), T = d(dim::TRAFOS);
  for (auto* a : {&XFMR_SATP1, &XFMR_SATP2, &XFMR_SATP3, &XFMR_SATP4, &XFMR_SATP5, &XFMR_SATP6, &XFMR_BH_SLOPE0,
                  &XFMR_SATP7, &XFMR_SATRAMP})
    take(*a, {T}, R0);
  for (auto* a : {&XFMR_WDAT1, &XFMR_WDAT2, &XFMR_SATW, &XFMR_SATW_OLD, &XFMR_ISAT, &XFMR_ISAT_OLD})
    take(*a, {W, T}, R0);
  take(XFMR_SATV, {kUmecBranches, T}, R0);
  take(XFMR_SATV_OLD, {kUmecBranches, T}, R0);
  take(XFMR_BH_FLUX, {kBhPoints, T}, R0);
  take(XFMR_BH_CURR, {kBhPoints, T}, R0);
  for (auto* a : {&XFMR_BH_ON, &XFMR_SATI1, &XFMR_SATI2, &XFMR_SATI3, &XFMR_SATRAMP_DONE}) take(*a, {T}, I0);
  take(XFMR_SEG, {kUmecBranches, T}, I0);
  take(XFMR_DUSMOOTH, {W, T}, R0);
  take(XFMR_ULIN, {W, T}, R0);
  for (auto* a : {&XFMR_NSMOOTH, &XFMR_ROUGH, &XFMR_STEPOF}) take(*a, {T}, I0);
  // No step is -1: a run starts with no kink.
  take(XFMR_KINKSTEP, {T}, std::optional<int>(-1));
}

// Arrays such as GEQ, EBR and BRANCH_R need no start value here, because clear_branch() and RDBRS
// write their entries for each branch read. Entries beyond the branch count keep what they held.
void group08() {
  const int S = d(dim::SUBSYS), B = d(dim::BRANCHES);
  take(IEF, {B, S});
  take(IET, {B, S});
  for (auto* a : {&GEQ, &GEQD, &CCBR, &CCBRD, &EBR, &EBRD, &CBR}) take(*a, {B, S});
  for (auto* a : {&HELDA, &HELDV, &HELDC}) take(*a, {B, S});
  // No step is -1: a run starts with no branch held.
  take(HELDSTEP, {B, S}, std::optional<int>(-1));
  take(PORTEXTRA, {B, S}, R0);
  for (auto* a : {&RESISTOR, &INDUCTOR, &CAPACITR, &SOURCE, &SWITCH, &IDEALBR, &DEFRDBR, &FLIPIDLBR, &OPENBR})
    take(*a, {B, S});
  take(THISBR, {B, S});
  for (auto* a : {&SWTHR, &GON, &GOFF, &EON, &EOFF}) take(*a, {B, S});
  take(SWLIST, {B, S});
  for (auto* a : {&BRANCH_R, &BRANCH_L, &BRANCH_C, &G2L, &G2C, &CCL, &CCLD, &CCC, &CCCD, &V12L, &V20L, &RLG, &RCG, &RCL,
                  &RSC, &RSL})
    take(*a, {B, S});
  // RDBRS uses ++NSWITCH(ss) as the index into SWLIST, so a count left over would put a run's
  // first switch behind stale entries.
  take(NSWITCH, {S}, I0);
  take(BRCHG, {B});
  take(PLAINRUN, {twice(B), 4, S});
  take(NPLAINRUN, {4, S}, I0);
  take(MODELRUN, {twice(B), S});
  take(NMODELRUN, {S}, I0);
  for (auto* a : {&OTHERBR, &HISTBR}) take(*a, {B, S});
  for (auto* a : {&NOTHERBR, &NHISTBR}) take(*a, {S}, I0);
  // No kind is -1: the first step of every run makes the lists.
  take(KINDBR, {B, S}, std::optional<int>(-1));
  // RDBRS stores the same -1 after each branch it adds, so lists made earlier are not taken for
  // those of the larger branch set.
  take(NLISTBR, {S}, std::optional<int>(-1));
  take(HISTNODEFIRST, {d(dim::NODES) + 1, S}, I0);
  take(HISTNODEBR, {twice(B), S});
}

void group09() {
  take(NBRCH, {d(dim::SUBSYS)});
  // NODENUM reads global node numbers from this table at inode + k. A cleared entry is 0, the
  // number the branch code treats as ground.
  take(NODE, {d(dim::NNODES)}, I0);
  // SSNUM looks up the subsystem of a page node here and tests its index against this extent. The
  // contents are not cleared between runs.
  take(NODESS, {d(dim::NNODES)});
  take(SUBS, {d(dim::SUBSYSPAGE)}, I0);
  take(TXFR, {d(dim::NPAGES), 4});
  take(STOL, {d(dim::STOL)}, LF);
  take(STOI, {d(dim::STOI)}, I0);
  take(STOF, {d(dim::STOF)}, R0);
  take(STOC, {d(dim::STOC)}, C0);
  take(CX, {d(dim::CX)}, R0);
  take(CXMAP, {d(dim::CXMAP)}, I0);
}

void group10() {
  take(STORL, {d(dim::STORL)}, LF);
  take(STORI, {d(dim::STORI)}, I0);
  take(STORF, {d(dim::STORF)}, R0);
  take(STORC, {d(dim::STORC)}, C0);
}

void group11() {
  const int N = d(dim::NODES), B = d(dim::BRANCHES), W = d(dim::WINDINGS);
  take(RHS, {N});
  take(SPMAT, {N});
  take(IDLNODEUSE, {N});
  take(SWPEND, {B});
  take(SWCOUNT, {B});
  take(IDLWORK, {B});
  // No subsystem has a cut pending before a run's file says so.
  take(RETRI, {d(dim::SUBSYS)}, LF);
  take(RENEWED, {d(dim::SUBSYS)}, LF);
  take(SWHELD, {d(dim::SUBSYS)}, LF);
  for (auto* a : {&XFMR_WORK, &XFMR_WORK2, &XFMR_WORK3, &XFMR_WORK4, &XFMR_WORK5}) take(*a, {W, W}, R0);
  take(XFMR_VNEW, {W}, R0);
  take(XFMR_VOLD, {W}, R0);
}

void group12() {
  take(TX, {d(dim::TX)}, R0);
  // Unlike TX, this array keeps its contents through a clear.
  take(TXRX, {d(dim::TXRX)});
}

void group13() {
  const int W = d(dim::WINDINGS);
  take(RTCL, {d(dim::RTCL)}, LF);
  take(RTCI, {d(dim::RTCI)}, I0);
  take(RTCF, {d(dim::RTCF)}, R0);
  take(RTCC, {d(dim::RTCC)}, C0);
  // The first extent is doubled: W = 5 gives 10 x 5.
  take(XFMR_PUMAT, {twice(W), W}, R0);
  take(XFMR_UMECDAT, {W, 2}, R0);
}

// The order decides what is left out after a failure: if group08 fails, groups 09 to 13 are not
// tried. A new group must be added here, or ALLOC_ALL, CLEARARRAYS and DEALLOCALL pass it by.
void (*const kGroups[])() = {group01, group02, group03, group04, group05, group06, group07,
                             group08, group09, group10, group11, group12, group13};

// Each call starts with status 0, so the result speaks for this group alone. The pointer goes back
// to null because p ends with the call.
int run(Op op, void (*group)()) {
  Pass p{op, 0};
  pass = &p;
  group();
  pass = nullptr;
  return p.status;
}

// A group that cannot be had ends the run, as ALLOC_ALL's caller does.
void alloc_group(void (*group)(), const char* name) {
  if (run(Op::Alloc, group) != 0) OUT_OF_MEMORY(name, "its arrays");
}
// Releases and clears cannot fail.
void release_group(void (*group)()) { (void)run(Op::Release, group); }

}  // namespace

// Turns the requested dimensions ND into the allocated ones, NDA, with a floor of 1 so that a
// dimension of 0 still gives arrays a positive extent. The UMEC and PGBS rules must stay after the
// loop, which would otherwise overwrite them.
void ALLOCDIMS() {
  for (int k = 1; k <= dim::COUNT; ++k) {
    // The probe dimensions are left as they stand in NDA.
    if (k == dim::PROBE_NODE || (k >= dim::PROBE_BR && k <= dim::PROBE_LIST3)) continue;
    NDA(k) = ND(k) > 1 ? ND(k) : 1;
  }
  // A request for 4 gives 10; a request for 12 stays 12.
  NDA(dim::UMEC) = ND(dim::UMEC) > 10 ? ND(dim::UMEC) : 10;
  // One spare output channel at least: the next multiple of ten above,
  // held at the largest integer (as twice() is) when there is none.
  const int m = ND(dim::PGBS) > 1 ? ND(dim::PGBS) : 1;
  // Integer division turns 1 to 9 into 10, but 10 into 20, so an exact multiple gets spare
  // channels too. The long long matters near the limit: 2147483647 gives 2147483650, which does
  // not fit an int and is held below.
  const long long p = 10LL * (m / 10) + 10;
  NDA(dim::PGBS) = p < std::numeric_limits<int>::max() ? static_cast<int>(p) : std::numeric_limits<int>::max();
}

AllocFailure ALLOC_FAILURE() { return g_failure; }

// Arrays that already exist keep their old extents even if ND has changed, so DEALLOCALL has to
// come first when a case has other dimensions. On failure the arrays obtained so far stay
// allocated, and the caller decides how to end.
void ALLOC_ALL(int& status) {
  status = 0;
  g_failure = {};
  PORT_COMPENSATION_RESET();
  // The groups read their extents from NDA, so this must come before the loop.
  ALLOCDIMS();
  for (auto* g : kGroups) {
    status = run(Op::Alloc, g);
    if (status != 0) return;
  }
}

// The single-group functions use NDA as it stands and do not call ALLOCDIMS. A failure is reported
// under the name passed here.
void ALLOCGRP01() { alloc_group(group01, "ALLOCGRP01"); }
void ALLOCGRP02() { alloc_group(group02, "ALLOCGRP02"); }
void ALLOCGRP03() { alloc_group(group03, "ALLOCGRP03"); }
void ALLOCGRP04() { alloc_group(group04, "ALLOCGRP04"); }
void ALLOCGRP05() { alloc_group(group05, "ALLOCGRP05"); }
void ALLOCGRP06() { alloc_group(group06, "ALLOCGRP06"); }
void ALLOCGRP07() { alloc_group(group07, "ALLOCGRP07"); }
void ALLOCGRP08() { alloc_group(group08, "ALLOCGRP08"); }
void ALLOCGRP09() { alloc_group(group09, "ALLOCGRP09"); }
void ALLOCGRP10() { alloc_group(group10, "ALLOCGRP10"); }
void ALLOCGRP11() { alloc_group(group11, "ALLOCGRP11"); }
void ALLOCGRP12() { alloc_group(group12, "ALLOCGRP12"); }
void ALLOCGRP13() { alloc_group(group13, "ALLOCGRP13"); }

// A release ignores the extents, so it does not matter whether NDA has changed since the
// allocation.
void DEALLOCGRP01() { release_group(group01); }
void DEALLOCGRP02() { release_group(group02); }
void DEALLOCGRP03() { release_group(group03); }
void DEALLOCGRP04() { release_group(group04); }
void DEALLOCGRP05() { release_group(group05); }
void DEALLOCGRP06() { release_group(group06); }
void DEALLOCGRP07() { release_group(group07); }
void DEALLOCGRP08() { release_group(group08); }
void DEALLOCGRP09() { release_group(group09); }
void DEALLOCGRP10() { release_group(group10); }
void DEALLOCGRP11() { release_group(group11); }
void DEALLOCGRP12() { release_group(group12); }
void DEALLOCGRP13() { release_group(group13); }

// Also registered below for a fatal stop, which can come in the middle of an allocation, so
// release() is called whether or not an array was allocated.
void DEALLOCALL() {
  for (auto* g : kGroups) release_group(g);
  PORT_COMPENSATION_RESET();
}

// Puts counters, print flags and arrays back to their run-start state without changing an
// allocation.
void CLEARARRAYS() {
  NMPGB = 0;
  PRINT_DIMENSIONS = false;
  PRINT_PARAMETERS = false;
  ECHO_DATA = false;
  TLINE_CLEAR_COUNTERS();
  // A clear leaves the status at 0, so it is dropped.
  for (auto* g : kGroups) (void)run(Op::Clear, g);
  // Listed in none of the groups, so it is filled directly, and DEALLOCALL does not release it.
  XFMR_UMECREC.fill(0.0);
}

// A fatal stop of a run without the front end releases every array.
static const AtProgramStart kReleasedAtFatalStop([] { REGISTER_ARRAY_RELEASE(DEALLOCALL); });

// Sizes PGB alone: PGBNAME, MPGBS and NDA(dim::PGBS) stay as they are. Unlike take(), it calls
// allocate() even when the array exists.
void REALLOCPGB(int length) {
  if (!PGB.allocate({length})) OUT_OF_MEMORY("REALLOCPGB", "the output channels");
}
