// The branches of a subsystem sorted by what the solution passes do with
// them, so that each pass runs a tight loop over the branches it concerns
// instead of asking every branch what it is. The lists hold branch numbers
// in increasing order; they are remade at the start of every step of the
// subsystem (after the case's models have written their branch data) and
// at every factorisation (after a switching).
#pragma once

// Remakes the lists of subsystem i from the branch flags:
//   PLAINBR   a plain R-L-C branch: no source, not ideal, not a switch, its
//             history formed by the solution, no arrester energy to count;
//   OTHERBR   every other branch;
//   HISTBR    every branch whose history the solution forms from its
//             inductive or capacitive part (what BRHIST updates).
void BRANCH_LISTS(int i);
