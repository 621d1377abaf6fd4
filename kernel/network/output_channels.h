// Output channels of the present sample and their descriptions.
#pragma once

#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

extern Array<double, 1> PGB;       // PGBS10 values; length can change at a snapshot start
extern Array<Text200, 1> PGBNAME;  // PGBS10 channel descriptions ("PGBList:")
extern Array<int, 1> MPGBS;        // channels of runs before the last of a multiple run
extern int NMPGB;                  // entries of MPGBS
