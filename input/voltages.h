// The "VOLTAGES:" section of a page data file: starting voltages of the
// page's nodes.
#pragma once

// Reads the section of the page whose node map starts at inode into VNODE;
// nodes it does not name keep their cleared 0.0; a voltage that is no
// finite number stops the run. Entered with the key
// "VOLTAGES:"; returns with the next section's key.
void RDVOLTS(int inode);
