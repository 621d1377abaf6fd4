#include "input/input_state.h"

#include "kernel/base/fatal_stop.h"

int IUNIT = 49;
Text72 FILENAME;
Text72 SECTION_KEY;
Text72 LAST_LINE;
Text34 MAPFILE_NAME;
Text34 CASEFILE;
Text34 MAPUPD_NAME;
Text72 READ_LINE;
Text72 READ_LINE_FILE;
int INODE = 0;
int ISUBS = 0;
FixedText<3> MAP_LAYOUT;

// The fatal stop's report shows the line read last and the files' names.
static const AtProgramStart kShownAtFatalStop([] {
  REGISTER_STOP_TEXTS(&LAST_LINE, &FILENAME, &MAPFILE_NAME, &READ_LINE, &READ_LINE_FILE);
});

Text72 GET_LASTLINE() { return LAST_LINE; }
