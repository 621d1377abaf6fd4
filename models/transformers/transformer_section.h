// The "TRANSFORMERS:" section of a page data file.
#pragma once

// Entered with the key "TRANSFORMERS:"; returns with the next section's
// key. inode is the base of the page's node map.
//
// For now it reads only sections without transformers: the transformer
// models are not built yet, and a case that has some ends here rather than
// running without them.
void DSMINT(int inode);
