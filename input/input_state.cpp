#include "input/input_state.h"

int IUNIT = 49;
Text72 FILENAME;
Text72 SECTION_KEY;
Text72 LAST_LINE;
Text34 MAPFILE_NAME;
Text34 CASEFILE;
Text34 MAPUPD_NAME;
