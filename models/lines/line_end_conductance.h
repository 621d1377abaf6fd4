// The completion of every line's set-up: its constant phase-domain end
// conductance matrix, entered into the conductance matrices of both end
// subsystems, where it stays for the run. From then on the line couples
// the two ends only through the history currents of the per-step routine.
#pragma once

#include "models/lines/line_section.h"

// Kinds 0 and 1 form the matrix from the modal end conductances and the
// transformation (Gph = Ti diag(TL_GEND) Ti'); kinds 2 and 3 leave it in
// TL_GWORK. Closes the line constants file, adds the matrix at the
// sending-end nodes and at the receiving-end nodes and keeps it in TL_TMAT.
// An end outside the subsystems in use stops the run (messages 32, 33).
void TLINE_ENDG(LineBlock& b);
