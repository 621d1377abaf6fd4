// Line-size pre-scan: before anything is allocated, the dimension reader
// hands it every "TLINES:" and "GLOBAL_TLINES:" section of the case.
#pragma once

// Entered with SECTION_KEY "TLINES:" or "GLOBAL_TLINES:" and the unit
// standing after that key line. Reads the section's records and returns
// at the first other key, with the unit backed up over that key's line so
// that the caller's next RDCMNT reads it again (a data line that RDCMNT
// already backed over, after a page's end, is not backed over twice).
//
// For now it only passes the records over and sets no line dimension: the
// cases read so far have no lines.
void DSLINTDIM();
