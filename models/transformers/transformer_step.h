// The per-subsystem transformer step: history currents of the windings and
// the start of every node-history update. DSMDYN and XFMR_MISALIGNED, which
// the network solution calls, are declared with its other model calls.
#pragma once

#include "kernel/network/model_steps.h"

// Saturation state of saturable transformer t of subsystem ss: updates
// XFMR_ISAT(., t).
void XFMR_STEP(int ss, int t);
