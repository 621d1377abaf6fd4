/*
 * Defines the global output channel storage, with no MPGBS entries counted initially.
 */
#include "kernel/network/output_channels.h"

Array<double, 1> PGB;
Array<Text200, 1> PGBNAME;
Array<int, 1> MPGBS;
int NMPGB = 0;
