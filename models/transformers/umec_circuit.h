// The magnetic circuit (UMEC) of a saturable transformer.
#pragma once

#include "kernel/base/array.h"

// The inverse-inductance matrix (1/H) of transformer k's unsaturated
// magnetic circuit into the leading XFMR_NWDG(k) block of d.
void XFMR_SETUP(int k, Array<double, 2>& d);
