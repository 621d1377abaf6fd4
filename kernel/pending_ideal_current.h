// TEMPORARY: stand-in for the ideal-branch current of the solution at the
// interpolated instant, which is not written yet. This header and
// pending_ideal_current.cpp go when that routine arrives.
#pragma once

void IDLCUR(int i, double G, int b, double& cur, bool chatter, bool resolution);
