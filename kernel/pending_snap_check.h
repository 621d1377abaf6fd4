// TEMPORARY: stand-in for the start-snapshot check of the console dialogue,
// which is not written yet. This header and pending_snap_check.cpp go when
// that routine arrives.
#pragma once

// True when the start snapshot named by CASEFILE can be used; every other
// outcome is a fatal stop.
bool SNAP_OK();
