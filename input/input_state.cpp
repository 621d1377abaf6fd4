#include "input/input_state.h"

int IUNIT = 49;
Text72 FILENAME;
Text72 SECTION_KEY;
Text72 LAST_LINE;
Text34 MAPFILE_NAME;
Text34 CASEFILE;
int INODE = 0;
int ISUBS = 0;
FixedText<3> MAP_LAYOUT;
