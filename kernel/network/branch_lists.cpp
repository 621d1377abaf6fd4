#include "kernel/network/branch_lists.h"

#include "kernel/network/network_arrays.h"

void BRANCH_LISTS(int i) {
  const int nb = NBRANCH(i);
  // Every branch is written to the next free place of both lists and
  // counted in the one it belongs to, so the loop does not branch on kinds.
  const auto plain = column(PLAINBR, i), other = column(OTHERBR, i);
  const auto source = column(SOURCE, i), ideal = column(IDEALBR, i), model = column(DEFRDBR, i), sw = column(SWITCH, i);
  const auto iorv = column(IORV, i);
  int np = 0, no = 0;
  for (int b = 1; b <= nb; ++b) {
    const int special = ((model[b].v | source[b].v | ideal[b].v | sw[b].v) & 1) | (iorv[b] == swkind::ARRESTER);
    plain[np + 1] = b;
    other[no + 1] = b;
    np += special ^ 1;
    no += special;
  }
  NPLAINBR(i) = np;
  NOTHERBR(i) = no;
}
