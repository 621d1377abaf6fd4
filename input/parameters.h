// Options of the "PARAMETERS:" section that reach beyond the reader.
#pragma once

#include "kernel/fixed_text.h"

extern bool PRINT_DIMENSIONS;  // print the dimension table at the first step
extern bool PRINT_PARAMETERS;
extern bool ECHO_DATA;      // echo every line read
extern bool USE_SUBSYSDIM;  // one matrix per subsystem, sized by "SUBSYSDIM:"

extern Text72 TITLE;                     // case title, first line of every output file
extern double SCREEN_PMIN, SCREEN_PMAX;  // value range of the console plot
