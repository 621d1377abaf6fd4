// Network arrays of the solution: branches, nodes, per-subsystem values
// and the work arrays of the subsystem being solved. Branch and node
// numbers are local to their subsystem; node 0 is ground and has no entry.
#pragma once

#include "kernel/base/array.h"

// One contiguous column of a shared array (the entries of one subsystem, or
// a work vector) seen 1-based: the hot loops of the solution take one per
// array, so that each access is a load from a start kept in a register.
// Bounds are checked where the arrays' own are.
template <class T>
struct Column {
  T* p;
  int n;
  T& operator[](int k) const {
#ifdef KAVEL_CHECK_BOUNDS
    if (k < 1 || k > n) kavel_bounds_fail("column", k, n);
#endif
    return p[k - 1];
  }
};
template <class T>
Column<T> column(Array<T, 2>& a, int i) {
  return {&a(1, i), a.extent(1)};
}
template <class T>
Column<T> column(Array<T, 1>& a) {
  return {&a(1), a.extent(1)};
}

// Branches (BRANCHES x SUBSYS). The branch current CBR flows from IEF to
// IET and equals GEQ * (v(IEF) - v(IET) + EBR) + CCBR.
extern Array<int, 2> IEF, IET;
extern Array<double, 2> GEQ, GEQD, CCBR, CCBRD, EBR, EBRD, CBR;
extern Array<Logical, 2> RESISTOR, INDUCTOR, CAPACITR, SOURCE, SWITCH, IDEALBR, DEFRDBR, FLIPIDLBR, OPENBR;
extern Array<int, 2> THISBR;
// How a model's branch is held where the step's end is solved again with
// every state held (MODEL_BRANCH_HELD): its history current there is
// HELDA CBR + HELDV (v(IEF) - v(IET)) + HELDC, said for the step HELDSTEP.
extern Array<double, 2> HELDA, HELDV, HELDC;
extern Array<int, 2> HELDSTEP;
// The current (kA) a model's own response adds to its branch beside GEQ v
// + CCBR in the pass just solved (PORT_COMPENSATE); 0 for any other.
extern Array<double, 2> PORTEXTRA;
// IORV: what the network solution watches a switch branch for, with its
// threshold in SWTHR. Kinds written with a sign of their own are tested with
// it; the others by magnitude, either sign.
extern Array<int, 2> IORV;
namespace swkind {
enum : int {
  NONE = 0,              // nothing to watch
  CURRENT_CROSSES = 2,   // the branch current crosses SWTHR (kA)
  VOLTAGE_RISES = 3,     // the branch voltage rises above SWTHR (kV)
  VOLTAGE_FALLS = -3,    // ... falls below it
  VOLTAGE_EXCEEDS = 4,   // the branch voltage's magnitude exceeds |SWTHR|
  ARRESTER = 5,          // a surge arrester leaves its segment (SWTHR)
  OPERATED = 6,          // operated; nothing pending until its model writes another
  TIMED = 8,             // an event at the instant SWTHR (s)
  VOLTAGE_CROSSES = 10,  // the branch voltage crosses SWTHR (kV)
  CURRENT_RISES = 13,    // the branch current rises above SWTHR (kA)
  CURRENT_FALLS = -13,   // ... falls below it
  PIECEWISE = 15,        // a piecewise-linear branch leaves its segment
};
}
// SWEVENT: the branch's event as a fraction of the interval just solved;
// kNoEvent when it has none. The same value stands for "no event" wherever
// an event fraction is passed on.
extern Array<double, 2> SWEVENT;
constexpr double kNoEvent = 1.5;
extern Array<double, 2> SWTHR, GON, GOFF, EON, EOFF;
extern Array<int, 2> SWLIST;
extern Array<double, 2> BRANCH_R, BRANCH_L, BRANCH_C;
// Series R-L-C companion model: section conductances, history currents and
// their previous-step values, internal section voltages, and the five
// combination coefficients.
extern Array<double, 2> G2L, G2C, CCL, CCLD, CCC, CCCD, V12L, V20L;
extern Array<double, 2> RLG, RCG, RCL, RSC, RSL;
extern Array<int, 2> CHATCNT_BR;
extern Array<Logical, 2> CHATPRT_BR;
extern Array<int, 2> IDLLIST;

// Nodes (NODES x SUBSYS). The nodal injection is CCNODE - HISTNODE plus
// branch and Norton sources.
extern Array<double, 2> VNODE, HISTNODE, HISTNODED, CCNODE, CCNODED;
// The node voltages a subsystem's step ended with, where its end was then
// solved again with every state held (RENEWED): VNODE holds that
// solution's, from which the next step starts.
extern Array<double, 2> VSTEPEND;
extern Array<double, 2> GNORTON, CNORTON, GNORTOND, CNORTOND;
// How the models' Norton injections are held where a subsystem's step end
// is solved again with every state held (MODEL_NORTON_HELD): per subsystem
// NNHELD statements (at most NODES), each NHELD(1..7) = the nodes p and q,
// the coefficients a, gv and c, the injection h of the step and the
// model's conductance g, said for the step NHELDSTEP; NHELD(8) the extra
// current of a model's own response at p less q as the step ended.
extern Array<double, 3> NHELD;
extern Array<int, 1> NNHELD, NHELDSTEP;
extern Array<Logical, 2> NORTONFLAG;
extern Array<int, 2> NORTONBUS;
extern Array<double, 2> GDIAG0;
extern Array<Logical, 2> SMALLDIAG;
extern Array<int, 2> CHATCNT_ND;
extern Array<Logical, 2> CHATPRT_ND;
// Sparse factor index lists: per row the span of its forward-reduction
// (LCOL) and back-substitution (UCOL) column lists.
extern Array<int, 2> LFIRST, LLAST, UFIRST, ULAST;
extern Array<int, 2> LCOL, UCOL;  // SPARSITY x SUBSYS
// The factors of the last triangularisation in the order of those lists,
// so that the substitutions read them one after another: LVAL and UVAL
// beside LCOL and UCOL (as many entries as the longest lists of any
// subsystem so far x SUBSYS: the triangularisation makes room for its
// fill-in), PIVINV the reciprocal pivots (NODES x SUBSYS).
extern Array<double, 2> LVAL, UVAL, PIVINV;

// Branch lists of each subsystem, made by BRANCH_LISTS: the plain branches
// by their parts as runs of consecutive branch numbers, each run its first
// and last branch (2 BRANCHES x 4 x SUBSYS, numbers of runs 4 x SUBSYS, the
// parts numbered by brparts::), the model-driven branches as runs too
// (2 BRANCHES x SUBSYS, numbers of runs SUBSYS), the others and those with
// a history the solution forms (BRANCHES x SUBSYS, lengths SUBSYS).
extern Array<int, 3> PLAINRUN;
extern Array<int, 2> NPLAINRUN;
extern Array<int, 2> MODELRUN;
extern Array<int, 1> NMODELRUN;
extern Array<int, 2> OTHERBR, HISTBR;
extern Array<int, 1> NOTHERBR, NHISTBR;
// The kind of each branch (BRANCHES x SUBSYS) and the number of branches
// (SUBSYS) the lists were made for.
extern Array<int, 2> KINDBR;
extern Array<int, 1> NLISTBR;
// The branches of HISTBR by node, made with the lists, so that each node
// sums its history in a register: those with an end at node j of
// subsystem i stand in HISTNODEBR(HISTNODEFIRST(j, i) ..
// HISTNODEFIRST(j + 1, i) - 1, i) in branch order, positive where j is the
// branch's from node (its history adds), negative where it is its to node
// (it subtracts); (NODES + 1) x SUBSYS and 2 BRANCHES x SUBSYS. Whatever
// gives a branch its nodes sets NLISTBR of its subsystem to -1, so that
// the lists are made again.
extern Array<int, 2> HISTNODEFIRST, HISTNODEBR;
namespace brparts {
enum : int {
  L = 1,   // an inductive part, no capacitor (R-L or L)
  C = 2,   // a capacitor, no inductive part (R-C or C)
  LC = 3,  // both
  R = 4,   // neither
};
}

// Per subsystem (SUBSYS).
extern Array<int, 1> NBUS, NBRANCH, NSWITCH, NNORTON;
extern Array<Logical, 1> IDEALSS;
extern Array<int, 1> MXINV, NTRIANG;
// Lowest row whose conductance a model renewed in this step as the
// linearisation of a non-linear branch (0: none): factorised again like a
// change, but no switching of the network.
extern Array<int, 1> MXLIN;
// Steps of the run whose solution kept a saturable transformer's last pass
// although its solved point still lay on another segment of its curve.
extern Array<int, 1> NUNSETTLED;
// Solutions of the run repeated for a saturable transformer's settling.
extern Array<int, 1> NRESOLVED;
extern Array<Logical, 1> RETRI, RENEWED;
// Whether a switching inside a subsystem's last step held its states at
// the switching instant (its capacitors' voltages among them): one at the
// step's end leaves them held in the state the step ends with.
extern Array<Logical, 1> SWHELD;
extern Array<int, 1> NIDL_SS, NIDLTOT_SS;
extern Array<double, 1> GSHORT, CHATLEVEL;
extern Array<Logical, 1> INTERP, EXTRAP, REMCHAT, DETCHAT;
extern Array<int, 1> SOLMETHOD;

// Work arrays of the subsystem being solved and lists built in a step.
extern Array<double, 1> CINJ, RHS, VSOL;  // NODES
// VSOL with ground in front: VSOLG(1) is 0 and VSOLG(j + 1) is VSOL(j), so
// that a branch loop reads its end voltages without a test for ground
// (NODES + 1).
extern Array<double, 1> VSOLG;
// At a switching instant inside the step: the node voltages of the first
// solution there, and how far that solution moved the held currents (the
// sum of their moves).
extern Array<double, 1> VHOLD;  // NODES
// Per held branch at that instant: the change of its history current and
// how far the first solution moved its held current (BRANCHES).
extern Array<double, 1> HOLDDH, HOLDJUMPBR;
extern double HOLDJUMP;
extern Array<Logical, 1> NODECHG;         // NODES
extern Array<int, 1> SPMAT;               // NODES
extern Array<Logical, 1> IDLNODEUSE;      // NODES
extern Array<double, 1> CBRWORK;          // BRANCHES
// The subsystem being solved as its step started: each model branch's
// current and each Norton bus's current drawn, those the last step ended
// with (for the models that do not say how they are held).
extern Array<double, 1> CBRSTART;    // BRANCHES
extern Array<double, 1> NORTONSTART;  // NODES
extern Array<Logical, 1> BRCHG, SWPEND;   // BRANCHES
extern Array<int, 1> SWCOUNT;             // BRANCHES
extern Array<double, 1> IDLWORK;          // BRANCHES
extern Array<int, 1> IDLLOOP;             // BRANCHES
extern Array<Logical, 1> SCT_FLAG;        // BRANCHES
extern Array<int, 2> IDLPAIR, SCT_PAIRS;  // BRANCHES x 2
