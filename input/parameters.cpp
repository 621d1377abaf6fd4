#include "input/parameters.h"

bool PRINT_DIMENSIONS = false;
bool PRINT_PARAMETERS = false;
bool ECHO_DATA = false;
bool USE_SUBSYSDIM = false;

Text72 TITLE("**Untitled**");
double SCREEN_PMIN = -2.0;
double SCREEN_PMAX = 2.0;
