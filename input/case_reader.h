// The case reader's main loop: the map file and the page data files it
// names, section by section, for a run that starts from the case data.
#pragma once

// Opens the map file named by CASEFILE, has its dimensions and parameters
// read, clears every shared array and dispatches each following section to
// its reader, pages included, up to "ENDCASE:". Returns with the map file
// closed and IUNIT back at 49.
void READDATA();

// A page end that the loop meets as a key: a page or include end followed
// by a data line, or an end line that closed the map file itself. Both end
// the run.
void ENDPAGE();

// The end of the case: on the first run checks that electrical nodes come
// with a subsystem and that "ENDCASE:" stands in the map file itself; closes
// the map file.
void ENDCASE();
