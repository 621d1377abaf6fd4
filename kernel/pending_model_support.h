// TEMPORARY: stand-ins for the model-support argument checks and branch
// accessors and for the power-electronic device label, which are being
// written elsewhere. This header and pending_model_support.cpp go when
// those routines arrive; the switch and variable-branch services then
// include the real headers instead.
#pragma once

#include <string_view>

#include "kernel/fixed_text.h"

void CHKBRANCH(std::string_view name, int b, int i);
void CHKSWITCH(std::string_view name, int b, int i);
double BRANCH_VOLTAGE(int i, int b);
double BRANCH_CURRENT(int i, int b, double E, bool stepstart, bool resolution);
void PESWITCH_LABEL(int KIND, Text12& LABEL);
