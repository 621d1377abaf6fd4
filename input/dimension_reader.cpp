#include "input/dimension_reader.h"

#include <limits>
#include <string>
#include <string_view>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/array.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_prescan.h"

namespace {

// One keyed dimension: its number, what a case started from data adds to
// the value read (room to grow), and the NDCHECK message (none: not
// checked; a second line for the one message that needs two).
struct DimKey {
  const char* name;
  int nd;
  int added;
  const char* check;
  const char* check2;
};

// In ascending dimension number, the order NDCHECK reports in.
constexpr DimKey kKeys[] = {
    {"NODES", dim::NODES, 0, "ERROR: Insufficient # of nodes (ND1):", nullptr},
    {"SUBSYS", dim::SUBSYS, 0, "ERROR: Insufficient # of subsystems (ND2):", nullptr},
    {"WINDINGS", dim::WINDINGS, 0, "ERROR: Insufficient # of transformer windings (ND3):", nullptr},
    {"TRAFOS", dim::TRAFOS, 0, "ERROR: Insufficient # of transformers (ND4):", nullptr},
    {"MAXMODES", dim::MAXMODES, 0, "ERROR: Insufficient # of tline modes (ND5):", nullptr},
    {"TLINES", dim::TLINES, 0, "ERROR: Insufficient # of tlines (ND6):", nullptr},
    {"SUBSYSPAGE", dim::SUBSYSPAGE, 0, "ERROR: Insufficient # of Page Subsystems (ND7):", nullptr},
    {"MAXPOLES", dim::MAXPOLES, 0, "ERROR: Insufficient # of tline poles (ND8):", nullptr},
    {"UMEC", dim::UMEC, 0, nullptr, nullptr},
    {"STOR", dim::STOR, 10000, "ERROR: Insufficient STOR array size (ND10):", nullptr},
    {"VARS", dim::VARS, 0, "ERROR: Insufficient VAR array size (ND11):", nullptr},
    {"CONS", dim::CONS, 0, "ERROR: Insufficient CON array size (ND12):", nullptr},
    {"PGBS", dim::PGBS, 0, "ERROR: Insufficient PGB array size (ND13):", nullptr},
    {"BRANCHES", dim::BRANCHES, 0, "ERROR: Insufficient # of branches (ND15):", nullptr},
    {"CX", dim::CX, 0, "ERROR: Insufficient CX array size (ND16):", nullptr},
    {"CXMAP", dim::CXMAP, 0, "ERROR: Insufficient CXMAP array size (ND17):", nullptr},
    {"SPARSITY", dim::SPARSITY, 0, nullptr, nullptr},
    {"NNODES", dim::NNODES, 0, "ERROR: Insufficient # of NNODES (ND21):", nullptr},
    {"NPAGES", dim::NPAGES, 0, "ERROR: Insufficient # of NPAGES (ND22):", nullptr},
    {"STOL", dim::STOL, 0, "ERROR: Insufficient STOL array size (ND23):", nullptr},
    {"STOI", dim::STOI, 0, "ERROR: Insufficient STOI array size (ND24):", nullptr},
    {"STOF", dim::STOF, 0, "ERROR: Insufficient STOF array size (ND25):", nullptr},
    {"STOC", dim::STOC, 0, "ERROR: Insufficient STOC array size (ND26):", nullptr},
    {"STORL", dim::STORL, 1000, "ERROR: Insufficient STORL array size (ND27):", nullptr},
    {"STORI", dim::STORI, 1000, "ERROR: Insufficient STORI array size (ND28):", nullptr},
    {"STORF", dim::STORF, 1000, "ERROR: Insufficient STORF array size (ND29):", nullptr},
    {"STORC", dim::STORC, 1000, "ERROR: Insufficient STORC array size (ND30):", nullptr},
    {"TRAVWAVES", dim::TRAVWAVES, 0, "ERROR: Insufficient travelling wave buffers(ND31):", nullptr},
    {"TRANSFORMS", dim::TRANSFORMS, 0, "ERROR: Insufficient tline transform terms (ND32):", nullptr},
    {"TRANSPOLES", dim::TRANSPOLES, 0, "ERROR: Insufficient tline transform poles (ND33):", nullptr},
    {"ATTPOLES", dim::ATTPOLES, 0, "ERROR: Insufficient tline attenuation poles(ND34):", nullptr},
    {"SURGEPOLES", dim::SURGEPOLES, 0, "ERROR: Insufficient tline surge imp. poles(ND35):", nullptr},
    {"NUMMODES", dim::NUMMODES, 0, "ERROR: Insufficient tline modal mode space(ND36):", nullptr},
    {"TX", dim::TX, 0, "ERROR: Insufficient wireless transmitters(ND37):", nullptr},
    {"TXRX", dim::TXRX, 0, "ERROR: Insufficient wireless", "       transmitters and receivers (ND38):"},
    {"TLINES-PH", dim::TLINES_PH, 0, "ERROR: Insufficient # of phase tlines (ND41):", nullptr},
    {"NUMMODES-PH", dim::NUMMODES_PH, 0, "ERROR: Insufficient tline phase mode space(ND42):", nullptr},
    {"MAXMODES-PH", dim::MAXMODES_PH, 0, "ERROR: Insufficient tline phase mode space(ND43):", nullptr},
    {"TRAVWAVES-PH", dim::TRAVWAVES_PH, 0, "ERROR: Insufficient travelling wave buffers(ND44):", nullptr},
    {"PROP-PH", dim::PROP_PH, 0, "ERROR: Insufficient propagation terms (ND45):", nullptr},
    {"HSERC-PH", dim::HSERC_PH, 0, "ERROR: Insufficient HSERC terms (ND46):", nullptr},
    {"YCSERC-PH", dim::YCSERC_PH, 0, "ERROR: Insufficient YCSERC terms (ND47):", nullptr},
    {"XHK-PH", dim::XHK_PH, 0, "ERROR: Insufficient XHK terms (ND48):", nullptr},
    {"MAXPOLES-PH", dim::MAXPOLES_PH, 0, "ERROR: Insufficient # OF POLE/ZEROES (ND49):", nullptr},
    {"TLINES-MFDTD", dim::TLINES_MFDTD, 0, "ERROR: Insufficient # of MFDTD tlines (ND53):", nullptr},
    {"NUMMODES-MFDTD", dim::NUMMODES_MFDTD, 0, "ERROR: Insufficient tline MFDTD mode space(ND54):", nullptr},
    {"MAXMODES-MFDTD", dim::MAXMODES_MFDTD, 0, "ERROR: Insufficient tline MFDTD mode space(ND55):", nullptr},
    {"MAXPOLES-MFDTD", dim::MAXPOLES_MFDTD, 0, "ERROR: Insufficient # OF POLE/ZEROES (ND56):", nullptr},
    {"MAXINC-MFDTD", dim::MAXINC_MFDTD, 0, "ERROR: Insufficient MFDTD increment space (ND57):", nullptr},
    {"TLINES-TOTAL", dim::TLINES_TOTAL, 0, nullptr, nullptr},
    {"RTCL", dim::RTCL, 1000, "ERROR: Insufficient RTCL array size (ND61):", nullptr},
    {"RTCI", dim::RTCI, 1000, "ERROR: Insufficient RTCI array size (ND62):", nullptr},
    {"RTCF", dim::RTCF, 1000, "ERROR: Insufficient RTCF array size (ND63):", nullptr},
    {"RTCC", dim::RTCC, 1000, "ERROR: Insufficient RTCC array size (ND64):", nullptr},
};

// The groups of the written section, each under its comment line.
struct DimGroup {
  const char* comment;
  std::initializer_list<const char*> keys;
};
const DimGroup kGroups[] = {
    {" ! ELECTRICAL SYSTEM DIMENSIONS",
     {"NODES", "SUBSYS", "WINDINGS", "TRAFOS", "SUBSYSPAGE", "UMEC", "BRANCHES", "SPARSITY"}},
    {" ! CONTROL/SIGNALS DIMENSIONS",
     {"STOR", "VARS",  "CONS",  "PGBS",  "CX",    "CXMAP", "NNODES", "NPAGES", "STOL", "STOI", "STOF",
      "STOC", "STORL", "STORI", "STORF", "STORC", "TX",    "TXRX",   "RTCL",   "RTCI", "RTCF", "RTCC"}},
    {" ! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS",
     {"MAXMODES", "TLINES", "MAXPOLES", "TRAVWAVES", "TRANSFORMS", "TRANSPOLES", "ATTPOLES", "SURGEPOLES", "NUMMODES"}},
    {" ! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS",
     {"TLINES-PH", "NUMMODES-PH", "MAXMODES-PH", "TRAVWAVES-PH", "PROP-PH", "HSERC-PH", "YCSERC-PH", "XHK-PH",
      "MAXPOLES-PH"}},
    {" ! MFDTD TLINE DIMENSIONS",
     {"TLINES-MFDTD", "NUMMODES-MFDTD", "MAXMODES-MFDTD", "MAXPOLES-MFDTD", "MAXINC-MFDTD", "TLINES-TOTAL"}},
};

const DimKey* find_key(std::string_view name) {
  for (const DimKey& k : kKeys)
    if (padded_equal(name, k.name)) return &k;
  return nullptr;
}

constexpr long long kMaxDim = std::numeric_limits<int>::max();

[[noreturn]] void map_read_error() {
  ffmt::console("Error while reading map file");
  ffmt::console(MAPFILE_NAME);
  ERRSTOP("RDDIM", stopkind::MAP_FILE);
}

// The next record of the map file, at a data line RDCMNT has backed over.
Text72 read_map_line() {
  Text72 rec;
  const ReadStatus st = UNIT_READ_TEXT(IUNIT, rec);
  if (st == ReadStatus::END_OF_FILE) {
    ffmt::console("End_Of_File reached while reading map file");
    ERRSTOP("RDDIM", stopkind::MAP_FILE);
  }
  if (st != ReadStatus::OK) map_read_error();
  return rec;
}

// A free-format value: false when the text gives none.
template <class T>
bool read_value(std::string_view text, T& v) {
  bool given = false;
  if (READ_VALUE_FROM(text, v, given) != ReadStatus::OK) map_read_error();
  return given;
}

// A size as the engine holds it: 32-bit, and every count derived from it
// too, so an overflow never wraps into a small or negative dimension.
int fit_dimension(long long v, std::string_view name, int read) {
  if (v <= kMaxDim) return static_cast<int>(v);
  ffmt::console("ERROR: Dimension too large for " + std::string(name) + ":", read);
  ERRSTOP("RDDIM", stopkind::MAP_FILE);
}

// One "NAME = value" entry of the section.
void read_entry() {
  const Text72 rec = read_map_line();
  const Text72 name = GET_KEYWORD(rec.view());
  const Text72 value = GET_VALUE(rec.view());
  int n = 0;
  if (value.len_trim() == 0 || !read_value(value.view(), n)) {
    ffmt::console("Empty dimension for ", name);
    ERRSTOP("RDDIM", stopkind::MAP_FILE);
  }
  if (n < 0) {
    ffmt::console("Negative dimesion ", n, " for ", name);
    ERRSTOP("RDDIM", stopkind::MAP_FILE);
  }
  if (name == "HARM_N") return;
  // A snapshot gives what its run used and what it had: more used than
  // there was is no snapshot of a run, refused before anything is sized
  // by it.
  if (!(START_MODE == "DATA")) {
    int used = 0, available = -1;
    (void)READ_LIST_FROM(value.view(), {used, available});
    if (available >= 0 && n > available) {
      ffmt::console("Snapshot file is incompatible.");
      ffmt::console("Dimension ", name.trimmed(), " uses", n, " of", available, " available");
      ERRSTOP("RDDIM", stopkind::DATA_FILE);
    }
  }
  const DimKey* k = find_key(name.view());
  if (k == nullptr) {
    NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "Unknown Dimension in map/snap file");
    ffmt::console("WARNING: Unknown dimension: ", name);
    ffmt::console("or in-line data in map file: ", MAPFILE_NAME);
    ffmt::console("Continuing reading map file");
    return;
  }
  if (k->nd == dim::NODES) {
    // Entries of a full triangle: whichever of NODES and SPARSITY comes
    // last decides the sparsity size.
    const long long nn = static_cast<long long>(n);
    ND(dim::NODES) = n;
    ND(dim::SPARSITY) = fit_dimension((nn * nn - nn) / 2 + 1, "NODES", n);
    return;
  }
  const bool grow = START_MODE == "DATA" && k->added > 0;
  ND(k->nd) = grow ? fit_dimension(static_cast<long long>(n) + k->added, k->name, n) : n;
}

// The time step of the parameters section, which the line-size pre-scan
// needs before the section is read for real.
void prescan_time_step(const Text72& rec) {
  if (!(GET_KEYWORD(rec.view()) == "TIME_STEP")) return;
  const Text72 value = GET_VALUE(rec.view());
  if (value.len_trim() > 0) read_value(value.view(), DELT);
  if (!(DELT > 0.0)) {
    ffmt::console("ERROR: Undefined, Zero or Negative time-step");
    ERRSTOP("RDDIM", stopkind::DATA_FILE);
  }
}

// Walks the whole case, pages and included files too, for what must be
// known before anything is allocated: the line sizes and the time step.
// Only data lines are passed over; every key, page end and include that
// follows is acted on. At the end the map file is opened afresh and stands
// after its "DIMENSIONS:" section, where reading without a pre-scan would
// stand.
void prescan(int map_unit) {
  DSLINTDIM_START();
  for (;;) {
    RDCMNT();
    if (DATALINE_NEXT()) {
      const Text72 rec = read_map_line();
      if (SECTION_KEY == "PARAMETERS:") prescan_time_step(rec);
      continue;
    }
    if (SECTION_KEY == "MAP:") {
      OPENFILE();
    } else if (SECTION_KEY == "TLINES:" || SECTION_KEY == "GLOBAL_TLINES:") {
      DSLINTDIM();
    } else if (SECTION_KEY == "ENDFILE:") {
      // The end of an included or page file; in the map file itself it is
      // a key like any other, as the case reader takes it.
      if (IUNIT > map_unit) CLOSEFILE();
      SECTION_KEY = "";
    } else if (SECTION_KEY == "ENDCASE:") {
      break;
    }
  }
  // An ENDCASE met in a page leaves the page open above the map file.
  while (IUNIT >= map_unit) CLOSEFILE();
  FILENAME = CASEFILE;
  OPENFILE();
  for (;;) {
    RDCMNT();
    if (DATALINE_NEXT()) {
      read_map_line();
    } else if (!(SECTION_KEY == "DIMENSIONS:")) {
      return;
    }
  }
}

// The dimensions the line-size pre-scan of the first run of a data start
// set, by key (0 where it left the map file's value). A later run reads the
// same case again, and the line arrays keep the sizes the pre-scan gave.
int g_prescanned[dim::COUNT + 1] = {};

void prescan_recording_changes(int map_unit) {
  int before[dim::COUNT + 1];
  for (int k = 1; k <= dim::COUNT; ++k) before[k] = ND(k);
  prescan(map_unit);
  for (int k = 1; k <= dim::COUNT; ++k) g_prescanned[k] = ND(k) != before[k] ? ND(k) : 0;
}

// What an allocation that failed asked for: the array's storage and the
// largest dimension, with the time step when the lines' travel times in
// steps set it (a tiny step makes their buffers huge).
void report_allocation(const AllocFailure& f) {
  if (f.values > 0) {
    std::string s = "Storage too large: an array of ";
    s.append(ffmt::I(f.values, 0)).append(" values, ").append(ffmt::I(f.bytes, 0)).append(" bytes");
    if (f.bytes > static_cast<long long>(kMaxArrayBytes))
      s.append(", beyond the ")
          .append(ffmt::I(static_cast<long long>(kMaxArrayBytes), 0))
          .append(" bytes one array may take");
    ffmt::console(s);
  }
  const DimKey* most = nullptr;
  for (const DimKey& k : kKeys)
    if (most == nullptr || NDA(k.nd) > NDA(most->nd)) most = &k;
  std::string s = "The largest dimension: ";
  s.append(most->name).append(" = ").append(ffmt::I(NDA(most->nd), 0));
  ffmt::console(s);
  if (g_prescanned[most->nd] != 0) {
    std::string t = "set from the lines' travel times in time steps of TIME_STEP = ";
    ffmt::put_printf(t, "%.6g", DELT);
    t.append(" s");
    ffmt::console(t);
  }
}

void allocate_all() {
  int st = 0;
  ALLOC_ALL(st);
  int st_index = 0;
  if (st == 0) SSINDEX_ALLOC(NDA(dim::SUBSYS), st_index);
  if (st != 0 || st_index != 0) {
    ffmt::console("Problems in dynamic allocation from data file");
    report_allocation(ALLOC_FAILURE());
    ERRSTOP("RDDIM", stopkind::DATA_FILE);
  }
}

}  // namespace

void RDDIM() {
  ND.fill(0);
  ND(dim::UMEC) = 5;
  NSUBSYS = 0;
  const int map_unit = IUNIT;

  RDCMNT();
  if (DATALINE_NEXT() || !(SECTION_KEY == "DIMENSIONS:")) {
    ffmt::console("First section in map/snap file must be DIMENSIONS:");
    ERRSTOP("RDDIM", stopkind::MAP_FILE);
  }
  RDCMNT();
  while (SECTION_KEY == "DIMENSIONS:") {
    if (DATALINE_NEXT()) read_entry();
    RDCMNT();
  }

  if (ND(dim::TRAFOS) > 0 && ND(dim::WINDINGS) < 2) {
    NONSTD_MESSAGE(0, 0, nonstd::ERROR, "WARNING: Detected inconsistency between the number of transformers");
    NONSTD_MESSAGE(0, 0, nonstd::ADD, "and the maximum number of windings per transformer.");
    NONSTD_MESSAGE(0, 0, nonstd::ADD, "The likely cause is an incorrect usage of the script directives");
    NONSTD_MESSAGE(0, 0, nonstd::CLOSE, "#TRANSFORMERS and #WINDINGS in custom models.");
  }

  const bool data = START_MODE == "DATA";
  if (IRUN == 1) {
    for (int& n : g_prescanned) n = 0;
    if (data) {
      // Back to the key that ended the section, for the walk to see it.
      if (!UNIT_BACKSPACE(IUNIT)) map_read_error();
      prescan_recording_changes(map_unit);
    }
    allocate_all();
  } else if (data) {
    // The lines need again what the first run's pre-scan found; a map file
    // that gives more room than that must not stop a later run.
    for (int k = 1; k <= dim::COUNT; ++k)
      if (g_prescanned[k] != 0) ND(k) = g_prescanned[k];
  }
  NDCHECK();
  NSUBSYS = ND(dim::SUBSYS);
  NPGBS = ND(dim::PGBS);
}

void NDCHECK() {
  bool short_of_room = false;
  for (const DimKey& k : kKeys) {
    if (k.check == nullptr || ND(k.nd) <= NDA(k.nd)) continue;
    short_of_room = true;
    ffmt::console(k.check);
    if (k.check2 != nullptr) ffmt::console(k.check2);
    std::string r = " Required:";
    ffmt::put_I(r, ND(k.nd), 5);
    r += ";   Available:";
    ffmt::put_I(r, NDA(k.nd), 5);
    ffmt::put_console_line(r);
  }
  if (!short_of_room) return;
  ffmt::console(std::string(33, '^'));
  ffmt::console("NDCHECK: Report this problem. ");
  ERRSTOP("NDCHECK", stopkind::MAP_FILE);
}

void WRDIM(int unit) {
  bool ok = UNIT_WRITE_RECORD(unit, "");
  ok = ok && UNIT_WRITE_RECORD(unit, " DIMENSIONS:                Used       Available");
  for (const DimGroup& g : kGroups) {
    ok = ok && UNIT_WRITE_RECORD(unit, g.comment);
    for (const char* name : g.keys) {
      const DimKey* k = find_key(name);
      std::string r = " ";
      ffmt::put_A(r, Text72(name).view(), 22);
      r += '=';
      ffmt::put_I(r, ND(k->nd), 8);
      ffmt::put_X(r, 8);
      ffmt::put_I(r, NDA(k->nd), 8);
      ok = ok && UNIT_WRITE_RECORD(unit, r);
    }
  }
  ok = ok && UNIT_WRITE_RECORD(unit, " ");
  if (ok) return;
  ffmt::console("Error occurred while writing dimensions to file");
  SAY_WHY_NOT_WRITTEN(unit);
  ERRSTOP("WRDIM", stopkind::GENERAL);
}
