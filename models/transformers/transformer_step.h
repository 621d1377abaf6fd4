// The per-subsystem transformer step: history currents of the windings and
// the start of every node-history update.
#pragma once

#include <string_view>

// Moves HISTNODE of subsystem ss into HISTNODED and clears it, then adds the
// history and saturation currents of every transformer of the subsystem at
// its winding nodes.
void DSMDYN(int ss);

// At a switching instant inside the step: the history of every winding of
// the transformers of subsystem ss becomes the one under which the winding
// keeps its accepted current XFMR_IW at the winding voltages of VSOL; the
// change goes into HISTNODE.
void XFMR_HOLD(int ss);

// More transformers name a subsystem than it counts: the two console lines
// and the fatal stop under the routine name of whichever step found it.
[[noreturn]] void XFMR_MISALIGNED(std::string_view name);

// Saturation state of saturable transformer t of subsystem ss: updates
// XFMR_ISAT(., t).
void XFMR_STEP(int ss, int t);
