// The per-subsystem transformer step: history currents of the windings and
// the start of every node-history update. DSMDYN and XFMR_MISALIGNED, which
// the network solution calls, are declared with its other model calls.
#pragma once

#include "kernel/network/model_steps.h"

// Saturation state of saturable transformer t of subsystem ss: its limb
// fluxes at the last solved instant and predicted for held voltages; the
// compensation XFMR_ISAT(., t) that, with the windings' history, gives the
// circuit's currents at the predicted point; while the saturation acts,
// the companion in force XFMR_GMAT(., ., t) of the circuit's incremental
// permeances there (the linear one, XFMR_LMAT, otherwise), the subsystem's
// matrix moved with it. Called by DSMDYN before the windings' history,
// whose starting currents (XFMR_VOLD) it sets for a transformer whose curve
// is on.
void XFMR_STEP(int ss, int t);
