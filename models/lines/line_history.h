// The per-step calls of the transmission lines on the network solution:
// the history current sources with which the lines couple the networks at
// their ends, taken before any subsystem is solved, and the completion of
// the line end currents after all are solved.
#pragma once

// Sets the line injections CCNODE at every line end node of every
// subsystem for the step being solved (other nodes keep theirs); on the
// first step of a run also copies CCNODE into CCNODED for every node.
// Called only when a line exists.
void TLINE_HIST();

// Completes the line end currents from the solved end voltages. Called once
// per step after all subsystems are solved, also when no line exists.
void TLINE_INDEX();
