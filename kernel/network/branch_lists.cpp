#include "kernel/network/branch_lists.h"

#include "kernel/base/vector_loops.h"

namespace {

// What a branch is to the passes, as bits: 1 neither plain nor
// model-driven, 2 an inductive part, 4 a capacitor, 8 a history the
// solution forms from them, 16 model-driven. Whether a branch is a switch
// makes no difference to them: its conductance is read like any other.
enum : int { kOther = 1, kHasL = 2, kHasC = 4, kFormed = 8, kModel = 16 };

// The branch flags of one subsystem, read as the bits they hold.
struct Flags {
  const int *source, *ideal, *model, *ind, *cap, *iorv;
  explicit Flags(int i)
      : source(&SOURCE(1, i).v),
        ideal(&IDEALBR(1, i).v),
        model(&DEFRDBR(1, i).v),
        ind(&INDUCTOR(1, i).v),
        cap(&CAPACITR(1, i).v),
        iorv(&IORV(1, i)) {}
  // The kind of the branch at offset k (0-based), without a branch on any
  // flag, so that a loop over the branches runs several at once.
  int kind(int k) const {
    const int l = ind[k] & 1, c = cap[k] & 1, m = model[k] & 1;
    const int arrester = iorv[k] == swkind::ARRESTER ? 1 : 0;
    const int other = ((source[k] | ideal[k]) & 1) | arrester;
    return other | (l << 1) | (c << 2) | (((m ^ 1) & (l | c)) << 3) | ((m & (other ^ 1)) << 4);
  }
};

// Adds branch b to the runs run(0 .. 2 nr - 1): next to the last run's end
// it extends that run.
void add_to_runs(int* run, int& nr, int b) {
  if (nr > 0 && run[2 * nr - 1] == b - 1) {
    run[2 * nr - 1] = b;
    return;
  }
  run[2 * nr] = b;
  run[2 * nr + 1] = b;
  ++nr;
}

// The node lists of the history from HISTBR(1 .. nh): each node's branches
// in branch order, so that a node sums its terms in the order in which a
// pass over the branches adds them.
void node_lists(int i, int nh) {
  const int n = NBUS(i);
  const auto hist = column(HISTBR, i), ief = column(IEF, i), iet = column(IET, i);
  const auto first = column(HISTNODEFIRST, i), entry = column(HISTNODEBR, i);
  // Counted at j + 1 and summed into where each node's entries begin.
  for (int j = 1; j <= n + 1; ++j) first[j] = 0;
  for (int k = 1; k <= nh; ++k) {
    const int b = hist[k];
    if (ief[b] != 0) ++first[ief[b] + 1];
    if (iet[b] != 0) ++first[iet[b] + 1];
  }
  first[1] = 1;
  for (int j = 2; j <= n + 1; ++j) first[j] += first[j - 1];
  // Filled in branch order, each node's start moving up as it fills, then
  // moved back by one node.
  for (int k = 1; k <= nh; ++k) {
    const int b = hist[k];
    if (ief[b] != 0) entry[first[ief[b]]++] = b;
    if (iet[b] != 0) entry[first[iet[b]]++] = -b;
  }
  for (int j = n + 1; j >= 2; --j) first[j] = first[j - 1];
  first[1] = 1;
}

}  // namespace

void BRANCH_LISTS(int i) {
  const Flags flags(i);
  const auto kind = column(KINDBR, i), other = column(OTHERBR, i), hist = column(HISTBR, i);
  int no = 0, nh = 0, nm = 0, nr[5] = {};
  for (int b = 1; b <= NBRANCH(i); ++b) {
    const int k = flags.kind(b - 1);
    kind[b] = k;
    if (k & kFormed) hist[++nh] = b;
    if (k & kOther) {
      other[++no] = b;
    } else if (k & kModel) {
      add_to_runs(&MODELRUN(1, i), nm, b);
    } else {
      const bool l = k & kHasL, c = k & kHasC;
      const int parts = l ? (c ? brparts::LC : brparts::L) : (c ? brparts::C : brparts::R);
      add_to_runs(&PLAINRUN(1, parts, i), nr[parts], b);
    }
  }
  NOTHERBR(i) = no;
  NHISTBR(i) = nh;
  NMODELRUN(i) = nm;
  node_lists(i, nh);
  for (int parts : {brparts::L, brparts::C, brparts::LC, brparts::R}) NPLAINRUN(parts, i) = nr[parts];
  NLISTBR(i) = NBRANCH(i);
}

KAVEL_VECTOR_CLONES void BRANCH_LISTS_CHECK(int i) {
  const int nb = NBRANCH(i);
  if (NLISTBR(i) != nb) {
    BRANCH_LISTS(i);
    return;
  }
  // The differences are gathered in a local, which nothing else can
  // write, so that the compiler runs the loop on several branches at once.
  const Flags flags(i);
  const int* kind = &KINDBR(1, i);
  int changed = 0;
  for (int k = 0; k < nb; ++k) changed |= flags.kind(k) ^ kind[k];
  if (changed != 0) BRANCH_LISTS(i);
}
