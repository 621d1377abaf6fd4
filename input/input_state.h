// State of the case readers: the file-unit stack and the line buffers
// that messages and the fatal stop show.
#pragma once

#include "kernel/base/fixed_text.h"

extern int IUNIT;             // top of the file-unit stack (49: none open)
constexpr int IUNIT_IN = 5;   // console input
constexpr int IUNIT_MSG = 6;  // console output
extern Text72 FILENAME;       // name the next open uses; the data file in messages
extern Text72 SECTION_KEY;    // the current section key
extern Text72 LAST_LINE;      // the line read last
extern Text34 MAPFILE_NAME;   // the map file as the case reader recorded it
extern Text34 CASEFILE;       // map file or start snapshot of the run
extern Text34 MAPUPD_NAME;    // the checked map file of a data start, recorded in snapshots

// The line the file reader read last, as read, and the file it came from
// (blank: none since the run began); LAST_LINE holds it until a reader
// puts back an earlier line to show.
extern Text72 READ_LINE;
extern Text72 READ_LINE_FILE;

// A copy of the line read last (LAST_LINE), for the offending line of a
// catalogue message.
Text72 GET_LASTLINE();

// The page whose sections are being read: its base index in the page node
// map NODE and in the page subsystem table SUBS (both 0 before the first
// "MAP:" section of a run; the pages' sections and the map sections that
// follow a page use them), and the layout of the node map read last: "OLD"
// (one subsystem for the page), "NEW" (one per node, in NODESS) or blank
// before the first map.
extern int INODE;
extern int ISUBS;
extern FixedText<3> MAP_LAYOUT;
