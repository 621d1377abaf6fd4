// The "TRANSFORMERS:" section of a page data file.
#pragma once

// Entered with the key "TRANSFORMERS:"; returns with the next section's
// key. inode is the base of the page's node map (0: node numbers as they
// stand). Appends one transformer per entry to the transformer tables, with
// its windings, companion matrices and stamps in its subsystem's
// conductance matrix; a page may hold several sections, and a repeat entry
// (888) copies the entry numbered last, also across sections.
//
// An entry is a head line "N F /" and one line per winding "p1 p2 values /":
//   N > 0, F not 1   R and L pairs up to the diagonal (ohm, H)
//   N < 0, F = -1    R and inverse-inductance pairs up to the diagonal (1/H)
//   N < 0, F = 0     inverse inductances up to the diagonal
//   F = 1            saturable, |N| windings: turns and leakage permeance,
//                    then four lines of magnetic-circuit data
//   N = 888          repeat of the entry before on new nodes: "p1 p2" lines
// Every fault in the data stops the run with its message and the line.
void DSMINT(int inode);
