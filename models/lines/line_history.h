// The per-step calls of the transmission lines on the network solution,
// TLINE_HIST (the history current sources at the line ends) and TLINE_INDEX
// (the line end currents), declared with the network solution's other model
// calls.
#pragma once

#include "kernel/network/model_steps.h"
