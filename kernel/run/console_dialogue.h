// The run parameters of a run without the front end, asked on the console,
// and the check of a start snapshot that both ways of starting use.
//
// Answers come from the console input unit (IUNIT_IN): a choice is an
// integer in the first six columns (a blank line is 0), a name the first
// 34 characters of the line, a time a free-format value.
#pragma once

// Asks every run parameter in turn and returns once all answers are valid.
// An invalid answer is asked again; the third of the run starts the
// dialogue again from its first question with every default, the fourth
// ends the run (fatal stop).
void DIALOG();

// True when the file CASEFILE names can be opened for reading. It is tried
// on unit IUNIT and closed at once, so the unit stack does not move.
bool START_FILE_EXISTS();

// A map-file name typed as the page data file ("case.dat", "case.dta") is
// turned into the map file ("case.map") in CASEFILE, with a warning.
void MAPNAME_FROM_DATA();

// Opens the start snapshot named by CASEFILE, checks that this engine's
// version wrote it and takes TIME and DELT from it. True when it is
// usable; anything else ends the run.
bool SNAP_OK();
// The checks of SNAP_OK on a snapshot already open on unit IUNIT; closes it.
bool SNAP_HEAD_OK();
