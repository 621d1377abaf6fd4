// Power-electronic switches: the device labels the network solution
// writes in its messages about a switch.
#pragma once

#include "kernel/network/model_steps.h"

// Device kinds, stored in a switch record as 10 + kind.
namespace pesw {
enum : int { DIODE = 0, THYRISTOR = 1, GTO = 2, IGBT = 3, MOSFET = 4, TRANSISTOR = 5 };
}

// PESWITCH_LABEL(kind, label), the 12-character label of a device kind, is
// declared with the network solution's other model calls.
