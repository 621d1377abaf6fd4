// The operator controls read at the first step of a run: a control whose
// value has no meaning for what it sets is run as the code takes it (a
// location outside the table may be meant, to run without a fault), but
// never in silence: each gets a warning on the console and, linked, to the
// front end. What a control may be changed to during the run is not
// looked at again.
#pragma once

#include "case/case_frame.h"

// The main page's twenty controls, CX(CXMAP(ICX + n)).
void CHECK_MAIN_CONTROLS(const ModuleBases& b);
// The switching-sequence page's seventeen.
void CHECK_SWITCHING_CONTROLS(const ModuleBases& b);
