/*
 * Holds the program's shared dimension tables and the counts derived from them.
 */
#include "kernel/base/dimensions.h"

Array<int, 1> ND{dim::COUNT};
Array<int, 1> NDA{dim::COUNT};
int NSUBSYS = 0;
int NPGBS = 0;
