#include "input/case_reader.h"

#include "input/alloc_arrays.h"
#include "input/branches.h"
#include "input/dimension_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/maps.h"
#include "input/parameters.h"
#include "input/storage_sections.h"
#include "input/voltages.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_section.h"
#include "models/transformers/transformer_section.h"

namespace {

// The stack below the map file: nothing is open there while a case is read.
constexpr int kBelowMap = 49;
constexpr int kMapUnit = 50;

void alloc_subsystem_matrices() {
  int status = 0;
  SSMAT_ALLOC(NDA(dim::SUBSYS), SSDIM, status);
  // The status also tells of matrices kept from an earlier run, which are
  // cleared and used again; what counts is that every subsystem has its
  // matrices, for without them no subsystem could take a branch.
  for (int s = 1; s <= NDA(dim::SUBSYS); ++s) {
    const int wanted = USE_SUBSYSDIM ? SSDIM(s) : NDA(dim::NODES);
    if (SSMAT_SIZE(s) >= wanted) continue;
    ffmt::console("ERROR: Cannot allocate the matrices of subsystem", s);
    ERRSTOP("READDATA", stopkind::MAP_FILE);
  }
}

}  // namespace

void READDATA() {
  TITLE = "**Untitled**";
  SECTION_KEY = "MAINPAGE:";
  MAP_LAYOUT = "";
  MAPFILE_NAME = CASEFILE;
  DELT = PRINT_STEP = FINTIM = -1.0;
  SCREEN_PMIN = -2.0;
  SCREEN_PMAX = 2.0;
  NVAR = NNODE = NSUBS = 0;
  INODE = ISUBS = 0;

  FILENAME = CASEFILE;
  OPENFILE();
  RDDIM();
  CLEARARRAYS();
  RDPARM();

  // The network solution takes every subsystem's matrices, also in a case
  // that gives no "SUBSYSDIM:" section: such a case gets them at its end.
  bool matrices = false;
  for (;;) {
    if (SECTION_KEY == "MAP:") {
      NODELKUP(INODE, ISUBS);
      OPENFILE();
      RDCMNT();
      // With "MAP:" still the key, a data line at the page's head would be
      // read as the next page map, and the same page opened again.
      if (SECTION_KEY == "MAP:" && DATALINE_NEXT()) {
        ffmt::console("ERROR: Data line before the first section of page file: ", FILENAME);
        ERRSTOP("READDATA", stopkind::DATA_FILE);
      }
    } else if (SECTION_KEY == "SUBSYSDIM:") {
      CHKSSDIM();
      READSSDIM();
      alloc_subsystem_matrices();
      matrices = true;
    } else if (SECTION_KEY == "SUBS:") {
      SETSUBS();
    } else if (SECTION_KEY == "RADIOLINKS:") {
      SET_RADIO();
    } else if (SECTION_KEY == "VOLTAGES:") {
      RDVOLTS(INODE);
    } else if (SECTION_KEY == "BRANCHES:") {
      RDBRS(INODE);
    } else if (SECTION_KEY == "TRANSFORMERS:") {
      DSMINT(INODE);
    } else if (SECTION_KEY == "TLINES:") {
      DSLINT(INODE, ISUBS);
    } else if (SECTION_KEY == "GLOBAL_TLINES:") {
      // Global lines name their nodes and subsystems as they stand: no page bases.
      DSLINT(0, 0);
    } else if (SECTION_KEY == "DATADSD:" || SECTION_KEY == "DATADSO:" || SECTION_KEY == "IGNORE:") {
      // The case's own modules read their data sections at time zero.
      NEXTKEY();
    } else if (SECTION_KEY == "STOL:" || SECTION_KEY == "STOI:" || SECTION_KEY == "STOF:" || SECTION_KEY == "STOC:") {
      RDSTOX();
    } else if (SECTION_KEY == "CX:" || SECTION_KEY == "CXMAP:") {
      RDCXMAPPING();
    } else if (SECTION_KEY == "MPGBS:") {
      RDMPGB();
    } else if (SECTION_KEY == "PGBList:") {
      RDPGBLIST();
    } else if (SECTION_KEY == "ENDPAGE:") {
      ENDPAGE();
    } else if (SECTION_KEY == "ENDCASE:") {
      ENDCASE();
      if (!matrices) alloc_subsystem_matrices();
      return;
    } else {
      ffmt::console("READDATA: Unknown data file section: ", SECTION_KEY);
      NEXTKEY();
    }
  }
}

void ENDPAGE() {
  RDCMNT();
  // An end line in the map file itself leaves the stack below the map file:
  // a page end there has no page.
  if (IUNIT == kBelowMap && !(SECTION_KEY == "ENDCASE:")) {
    RDCMNT();
    if (SECTION_KEY == "ENDPAGE:") {
      ffmt::console("Extra pages in map file: ", MAPFILE_NAME);
      ERRSTOP("ENDPAGE", stopkind::DATA_FILE);
    }
  }
  // The key stays when a data line follows a page's end: the line belongs
  // to no section, and the loop would meet it again and again.
  if (!(SECTION_KEY == "ENDPAGE:")) return;
  ffmt::console("ERROR: Data line after the end of a page in map file: ", MAPFILE_NAME);
  ERRSTOP("ENDPAGE", stopkind::MAP_FILE);
}

void ENDCASE() {
  if (IRUN != 1) {
    // Later runs read the same files, checked on the first.
    while (IUNIT > kBelowMap) CLOSEFILE();
    return;
  }
  if (ND(dim::NODES) > 0 && NSUBSYS == 0) {
    ffmt::console("If you have electrical nodes you must have");
    ffmt::console("at least one subsystem.");
    ERRSTOP("ENDCASE", stopkind::DATA_FILE);
  }
  if (IUNIT != kMapUnit) {
    ffmt::console("Missplaced ENDCASE: keyword in data file");
    ffmt::console("Probably this should have been an ENDPAGE:");
    ERRSTOP("ENDCASE", stopkind::DATA_FILE);
  }
  CLOSEFILE();
}
