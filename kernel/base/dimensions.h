// Requested and allocated dimensions of the case, by dimension number.
#pragma once

#include "kernel/base/array.h"

// ND(k): requested (read from "DIMENSIONS:"); NDA(k): allocated. 70 each.
extern Array<int, 1> ND;
extern Array<int, 1> NDA;

// Subsystems in use and output channels, set from ND(2) and ND(13).
extern int NSUBSYS;
extern int NPGBS;

// Dimension numbers of the keyed dimensions. Numbers without a key (14, 18,
// 20, 39, 40, 51, 52, 59, 60, 69, 70) size nothing; 50 and 65 to 68 are the
// probe-table sizes sent by the front end.
namespace dim {
enum : int {
  NODES = 1,
  SUBSYS = 2,
  WINDINGS = 3,
  TRAFOS = 4,
  MAXMODES = 5,
  TLINES = 6,
  SUBSYSPAGE = 7,
  MAXPOLES = 8,
  UMEC = 9,
  STOR = 10,
  VARS = 11,
  CONS = 12,
  PGBS = 13,
  BRANCHES = 15,
  CX = 16,
  CXMAP = 17,
  SPARSITY = 19,
  NNODES = 21,
  NPAGES = 22,
  STOL = 23,
  STOI = 24,
  STOF = 25,
  STOC = 26,
  STORL = 27,
  STORI = 28,
  STORF = 29,
  STORC = 30,
  TRAVWAVES = 31,
  TRANSFORMS = 32,
  TRANSPOLES = 33,
  ATTPOLES = 34,
  SURGEPOLES = 35,
  NUMMODES = 36,
  TX = 37,
  TXRX = 38,
  TLINES_PH = 41,
  NUMMODES_PH = 42,
  MAXMODES_PH = 43,
  TRAVWAVES_PH = 44,
  PROP_PH = 45,
  HSERC_PH = 46,
  YCSERC_PH = 47,
  XHK_PH = 48,
  MAXPOLES_PH = 49,
  PROBE_NODE = 50,
  TLINES_MFDTD = 53,
  NUMMODES_MFDTD = 54,
  MAXMODES_MFDTD = 55,
  MAXPOLES_MFDTD = 56,
  MAXINC_MFDTD = 57,
  TLINES_TOTAL = 58,
  RTCL = 61,
  RTCI = 62,
  RTCF = 63,
  RTCC = 64,
  PROBE_BR = 65,
  PROBE_LIST1 = 66,
  PROBE_LIST2 = 67,
  PROBE_LIST3 = 68,
  COUNT = 70
};
}  // namespace dim
