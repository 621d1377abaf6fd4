// Line-size pre-scan: before anything is allocated, on the first run of a
// case started from data, the dimension reader walks the whole case and
// hands every "TLINES:" and "GLOBAL_TLINES:" section to DSLINTDIM, which
// reads each line as the section reader will (line constants files
// included), stores nothing of it and counts what the line arrays need.
#pragma once

// Starts the scan of a case: every count and maximum from zero.
void DSLINTDIM_START();

// Entered with SECTION_KEY "TLINES:" or "GLOBAL_TLINES:" and the unit
// standing after that key line. Scans the section's lines and, when it
// held any, writes the totals over all sections so far into the line
// dimensions of ND (TLINES, MAXMODES, MAXPOLES, TRAVWAVES, TRANSFORMS,
// TRANSPOLES, ATTPOLES, SURGEPOLES, NUMMODES, the FRE-PHASE keys,
// TLINES-MFDTD, MAXMODES-MFDTD, TLINES-TOTAL); NUMMODES-PH and
// NUMMODES-MFDTD grow by each line's conductors and MAXPOLES-MFDTD and
// MAXINC-MFDTD by its needs, over what "DIMENSIONS:" gave. Needs DELT.
// Returns at the first other key, with the unit backed up over that key's
// line so that the caller's next RDCMNT reads it again (a data line that
// RDCMNT already backed over, after a page's end, is not backed over
// twice). An MFDTD line whose largest velocity is 0 or less, which has no
// segments to count, stops the run with the set-up's report.
void DSLINTDIM();
