// The "TLINES:" and "GLOBAL_TLINES:" sections of a page data file.
#pragma once

// Entered with one of the two keys; returns with the next other key. inode
// and isubs are the page's bases in the node map and the subsystem table
// (both 0 for "GLOBAL_TLINES:").
//
// For now it reads only sections without lines: the line models are not
// built yet, and a case that has some ends here rather than running
// without them.
void DSLINT(int inode, int isubs);
