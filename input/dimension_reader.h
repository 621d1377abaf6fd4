// The "DIMENSIONS:" section: reading it into ND (with the pre-scan of the
// whole case and the allocation of every array on the first run), checking
// the requested sizes against the allocated ones, and writing it back.
#pragma once

// Reads the "DIMENSIONS:" section of the file on unit IUNIT (the map file
// or a snapshot). On the first run of a case started from data it first
// walks the whole case for the line sizes and the time step, then reopens
// the map file; on the first run it allocates every array. Every run ends
// with NDCHECK and sets NSUBSYS and NPGBS. Returns with the key of the next
// section in SECTION_KEY.
void RDDIM();

// Reports every dimension whose requested size exceeds the allocated one,
// then stops the run; returns when everything fits.
void NDCHECK();

// Writes the section, requested and allocated size side by side, to a unit
// the caller has open. RDDIM reads the requested sizes back.
void WRDIM(int unit);
