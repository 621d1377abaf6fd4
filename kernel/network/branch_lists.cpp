#include "kernel/network/branch_lists.h"

namespace {

// What a branch is to the passes, as bits: 1 not plain, 2 an inductive
// part, 4 a capacitor, 8 a history the solution forms from them.
enum : int { kOther = 1, kHasL = 2, kHasC = 4, kFormed = 8 };

// The kind of every branch of subsystem i goes to f(b, kind).
template <class F>
void kinds(int i, F f) {
  const auto source = column(SOURCE, i), ideal = column(IDEALBR, i), model = column(DEFRDBR, i),
             sw = column(SWITCH, i), ind = column(INDUCTOR, i), cap = column(CAPACITR, i);
  const auto iorv = column(IORV, i);
  const int nb = NBRANCH(i);
  for (int b = 1; b <= nb; ++b) {
    const int l = ind[b].v & 1, c = cap[b].v & 1, m = model[b].v & 1;
    const int other = ((m | source[b].v | ideal[b].v | sw[b].v) & 1) | (iorv[b] == swkind::ARRESTER);
    f(b, other | l << 1 | c << 2 | ((m ^ 1) & (l | c)) << 3);
  }
}

}  // namespace

void BRANCH_LISTS(int i) {
  const auto kind = column(KINDBR, i);
  kinds(i, [kind](int b, int k) { kind[b] = k; });
  const auto other = column(OTHERBR, i), hist = column(HISTBR, i);
  int no = 0, nh = 0, np[5] = {};
  for (int b = 1; b <= NBRANCH(i); ++b) {
    const int k = kind[b];
    if (k & kFormed) hist[++nh] = b;
    if (k & kOther) {
      other[++no] = b;
      continue;
    }
    const bool l = k & kHasL, c = k & kHasC;
    const int parts = l ? (c ? brparts::LC : brparts::L) : (c ? brparts::C : brparts::R);
    plain_list(parts, i)[++np[parts]] = b;
  }
  NOTHERBR(i) = no;
  NHISTBR(i) = nh;
  for (int parts : {brparts::L, brparts::C, brparts::LC, brparts::R}) NPLAINBR(parts, i) = np[parts];
  NLISTBR(i) = NBRANCH(i);
}

void BRANCH_LISTS_CHECK(int i) {
  // Every branch is looked at, without a branch on the result, so that
  // the loop runs several branches at once.
  const auto kind = column(KINDBR, i);
  int changed = NLISTBR(i) != NBRANCH(i);
  kinds(i, [kind, &changed](int b, int k) { changed |= k != kind[b]; });
  if (changed) BRANCH_LISTS(i);
}
