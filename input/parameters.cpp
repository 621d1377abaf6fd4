#include "input/parameters.h"

bool PRINT_DIMENSIONS = false;
bool PRINT_PARAMETERS = false;
bool ECHO_DATA = false;
bool USE_SUBSYSDIM = false;
