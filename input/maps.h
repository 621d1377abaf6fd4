// The map file's node and subsystem maps: one "MAP:" section per page (the
// page node map and the subsystem of its nodes), the page subsystem table
// "SUBS:", the matrix size of each subsystem "SUBSYSDIM:" and the wireless
// links "RADIOLINKS:".
//
// Layout of one page in NODE, from its base index inode = NNODE + 2 on:
// NODE(inode - 1) the page's subsystem ("OLD" layout) or 0 ("NEW" layout),
// NODE(inode) 0 (ground), NODE(inode + k) the subsystem-local node of page
// node k. The compiled case finds its modules' pages with the same counters.
#pragma once

// Reads a page's node map (and, in the "NEW" layout, the subsystem of each
// node into NODESS); returns the page's bases in NODE and SUBS. Entered
// with the key "MAP:" and the page's name in FILENAME; leaves the file after
// the page's records with "MAP:" still the key.
void NODELKUP(int& inode, int& isubs);

// Each entered with its own key; each returns with the next section's key.
void SETSUBS();    // "SUBS:"
void READSSDIM();  // "SUBSYSDIM:", into SSDIM
void SET_RADIO();  // "RADIOLINKS:", into TXRX

// Called by the case reader before READSSDIM: with one matrix per
// subsystem (USE_SUBSYSDIM) the matrices must exist before any page's
// elements are read, so a "SUBSYSDIM:" section after the first "MAP:"
// section of the run stops here.
void CHKSSDIM();
