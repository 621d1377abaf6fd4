// The snapshot reader: the state of a run restored from a snapshot file,
// and the map update that takes the output channels over from the case's
// map file as it stands now.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/dimension_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_peek.h"
#include "input/list_read.h"
#include "input/maps.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_format.h"
#include "snapshot/snapshot_state.h"

namespace {

// ---- Map update -------------------------------------------------------------

// Integers a line of the snapshot's maps.
constexpr int kMapIntsPerLine = 14;

const SnapReadFail kMapFileFail{"Unexpected End_Of_File", "Error while reading data from line:", "UPDATE_MAP", false};

// Dimensions that must be the same in the map file as in the snapshot.
struct ComparedKey {
  const char* word;
  int nd;
};
constexpr ComparedKey kCompared[] = {{"NODES", dim::NODES},   {"SUBSYS", dim::SUBSYS}, {"BRANCHES", dim::BRANCHES},
                                     {"NNODES", dim::NNODES}, {"STOL", dim::STOL},     {"STOI", dim::STOI},
                                     {"STOF", dim::STOF},     {"STOC", dim::STOC}};

// The next line of the map file, whole, as a data line of its section.
std::string_view map_line() { return snap_record(kMapFileFail); }

// Output channels for n channels of the map file: on the first run the
// values start from nothing, sized to hold the snapshot's channels too, so
// that a later run's channel values fit; descriptions and the channel list
// grow with the map file.
void resize_channels(int n) {
  const int held = n > NPGBS_SNAP ? n : NPGBS_SNAP;
  REALLOCPGB(10 * ((held > 1 ? held : 1) / 10) + 10);
  if (n > PGBNAME.extent(1)) {
    if (!PGBNAME.allocate({n}) || !MPGBS.allocate({n})) {
      ffmt::console("ERROR: Cannot allocate the output channels");
      ERRSTOP("UPDATE_MAP", stopkind::GENERAL);
    }
  }
  for (int j = 1; j <= n; ++j) {
    PGB(j) = 0.0;
    PGBNAME(j) = "PGB";
  }
}

// Step 5: the "DIMENSIONS:" section of the map file.
void compare_dimensions() {
  while (SECTION_KEY == "DIMENSIONS:") {
    if (!DATALINE_NEXT()) {
      RDCMNT();
      continue;
    }
    const std::string_view rec = map_line();
    const Text72 word = GET_KEYWORD(rec);
    const Text72 value = GET_VALUE(rec);
    int n = 0;
    const ReadStatus st = READ_LIST_FROM(value.view(), {n});
    if (st == ReadStatus::END_OF_FILE) snap_read_eof(kMapFileFail);
    if (st != ReadStatus::OK) snap_read_error(kMapFileFail);
    for (const ComparedKey& k : kCompared) {
      if (!(word == k.word) || n == ND(k.nd)) continue;
      ffmt::console("Snapshot file is incompatible.");
      ffmt::console("This may be due to modifications done to the project");
      ffmt::console("after the Snapshot file created.");
      ERRSTOP("UPDATE_MAP", stopkind::GENERAL);
    }
    if (word == "PGBS") {
      if (n < 0) snap_read_error(kMapFileFail);
      if (IRUN == 1 && n != ND(dim::PGBS)) {
        ND(dim::PGBS) = n;
        resize_channels(n);
      }
      // Later runs keep the first run's arrays, which were sized by this file.
      if (n > PGBNAME.extent(1)) snap_read_error(kMapFileFail);
      NPGBS = n;
    }
    RDCMNT();
  }
}

// Step 6: the output interval and the dimension table from "PARAMETERS:".
void take_parameters() {
  RDCMNT();
  while (SECTION_KEY == "PARAMETERS:") {
    if (DATALINE_NEXT()) {
      const std::string_view rec = map_line();
      const Text72 word = GET_KEYWORD(rec);
      const Text72 value = GET_VALUE(rec);
      if (word == "PRINT_STEP" && value.len_trim() > 0) {
        double v = 0.0;
        if (READ_LIST_FROM(value.view(), {v}) != ReadStatus::OK) snap_read_error(kMapFileFail);
        PRINT_STEP = v < DELT ? DELT : v;
      } else if (word == "PRINT_DIMENSIONS" && GET_KEYWORD(value.view()) == "YES") {
        PRINT_DIMENSIONS = true;
      }
    }
    RDCMNT();
  }
}

// Step 7: the channel list of earlier runs and the channel descriptions.
void take_channels() {
  for (;;) {
    if (SECTION_KEY == "MPGBS:") {
      RDCMNT();
      int n = 0;
      snap_peek(kMapFileFail, {n});
      snap_check_count(kMapFileFail, n, MPGBS.extent(1));
      snap_read(kMapFileFail, {n, column(MPGBS, n)});
      NMPGB = n;
      RDCMNT();
    } else if (SECTION_KEY == "PGBList:") {
      // Whole lines: a description may look like a comment or a key.
      for (int j = 1; j <= NPGBS; ++j) PGBNAME(j).assign(snap_record(kMapFileFail));
      return;
    } else {
      NEXTKEY();
    }
  }
}

// The maps of the map file as the case reader builds them from its
// "MAP:", "SUBS:" and "CXMAP:" sections: the node map with each page's
// subsystem and ground ahead of its nodes, the subsystem map, the control
// map. A snapshot holds them as its run read them, and its case reads the
// network through them.
struct FileMaps {
  std::vector<int> node, subs, cxmap;
  // Read to the file's end, every section as the case reader reads it.
  bool whole = false;
};

// What the walk of the map file meets next.
enum class MapLine { DATA, KEY, END, UNREAD };

// The next data line of the unit, comment lines passed over as the line
// reader passes them, the unit left before it; or a key line (its key in
// key), the case's or the file's end, or what this walk does not read (an
// included file, a line that cannot be read).
MapLine next_map_line(int unit, Text72& key) {
  for (;;) {
    std::string_view rec;
    const ReadStatus st = UNIT_READ_RECORD(unit, rec);
    if (st == ReadStatus::END_OF_FILE) return MapLine::END;
    if (st != ReadStatus::OK) return MapLine::UNREAD;
    const Text72 tok = GET_KEYWORD(rec);
    if (tok == "ENDCASE" || tok == "ENDCASE:") return MapLine::END;
    if (tok == "INCLUDE") return MapLine::UNREAD;
    if (ISKEYLINE(tok.view())) {
      key = tok;
      return MapLine::KEY;
    }
    const char c = tok.view().empty() ? ' ' : tok.view()[0];
    if ((!rec.empty() && (rec[0] == 'C' || rec[0] == 'c')) || c == '!' || c == '/' || c == ' ') continue;
    return UNIT_BACKSPACE(unit) ? MapLine::DATA : MapLine::UNREAD;
  }
}

// The integers of `head`, a count n and n integers into v, from the unit;
// false when they cannot be read or n lies outside 0 .. limit.
bool read_counted(int unit, int limit, std::vector<int>& head, std::vector<int>& v) {
  int n = 0;
  std::vector<ListItem> items;
  for (int& x : head) items.emplace_back(x);
  items.emplace_back(n);
  if (PEEK_LIST(unit, items) != ReadStatus::OK || n < 0 || n > limit) return false;
  v.assign(static_cast<std::size_t>(n), 0);
  items.emplace_back(v.data(), n);
  return READ_LIST(unit, items) == ReadStatus::OK;
}

FileMaps read_file_maps(int unit) {
  FileMaps m;
  if (!UNIT_REWIND(unit)) return m;
  // No map of a case that fits the snapshot's arrays is longer than they.
  const int limit = std::max({NODE.extent(1), SUBS.extent(1), CXMAP.extent(1)});
  Text72 key;
  bool in_cx = false;
  for (;;) {
    const MapLine at = next_map_line(unit, key);
    if (at == MapLine::END) break;
    if (at == MapLine::UNREAD) return {};
    if (at == MapLine::KEY) {
      // The control map is filled afresh by each run of its sections.
      const bool cx = key == "CX:" || key == "CXMAP:";
      if (cx && !in_cx) m.cxmap.clear();
      in_cx = cx;
      continue;
    }
    std::vector<int> v;
    std::vector<int> head;
    if (key == "MAP:") {
      // The page's subsystem (0 in the layout that maps each node's
      // subsystem on the next data line) and its node count, then its
      // nodes.
      head.push_back(0);
      if (!read_counted(unit, limit, head, v)) return {};
      m.node.push_back(head[0]);
      m.node.push_back(0);
      m.node.insert(m.node.end(), v.begin(), v.end());
      if (head[0] == 0 && !v.empty()) {
        std::vector<int> sub(v.size());
        int count = 0, distinct = 0;
        if (next_map_line(unit, key) != MapLine::DATA ||
            READ_LIST(unit, {count, distinct, ListItem(sub.data(), static_cast<int>(sub.size()))}) != ReadStatus::OK)
          return {};
      }
    } else if (key == "SUBS:") {
      if (!read_counted(unit, limit, head, v)) return {};
      m.subs = v;
    } else if (key == "CXMAP:") {
      if (!read_counted(unit, limit, head, v)) return {};
      m.cxmap.insert(m.cxmap.end(), v.begin(), v.end());
    } else {
      std::string_view rec;
      if (UNIT_READ_RECORD(unit, rec) != ReadStatus::OK) return {};
    }
  }
  m.whole = true;
  return m;
}

// The maps of the map file, read by UPDATE_MAP.
FileMaps g_file_maps;

// Each map the snapshot holds is the one its map file gives: entry i of
// the snapshot's map (14 a line from `at`) is entry i of the file's, and
// every entry past the file's is 0.
void compare_map(const char* what, const Array<int, 1>& held, int n, const std::vector<int>& file,
                 const UnitPosition& at) {
  if (static_cast<int>(file.size()) > n)
    snap_refuse_at(kReadSnpFail, at,
                   std::string(what) + " of " + std::to_string(n) + " entries is shorter than the " +
                       std::to_string(file.size()) + " of map file " + std::string(MAPUPD_NAME.trimmed()));
  for (int i = 1; i <= n; ++i) {
    const int want = i <= static_cast<int>(file.size()) ? file[static_cast<std::size_t>(i - 1)] : 0;
    if (held(i) == want) continue;
    snap_refuse_at(kReadSnpFail, snap_records_after(at, (i - 1) / kMapIntsPerLine),
                   std::string(what) + " entry " + std::to_string(i) + " " + std::to_string(held(i)) + " is not the " +
                       std::to_string(want) + " of map file " + std::string(MAPUPD_NAME.trimmed()));
  }
}

void compare_maps() {
  if (!g_file_maps.whole) return;
  const SnapMapLines& at = SNAP_MAP_LINES();
  compare_map("Node map", NODE, ND(dim::NNODES), g_file_maps.node, at.node);
  compare_map("Subsystem map", SUBS, ND(dim::SUBSYSPAGE), g_file_maps.subs, at.subs);
  compare_map("Control map", CXMAP, ND(dim::CXMAP), g_file_maps.cxmap, at.cxmap);
}

// ---- Reader -----------------------------------------------------------------

// A real of a message, without the blanks of its field.
std::string number(double v) {
  std::string s = ffmt::G(v, 24, 16);
  const std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? s : s.substr(a, b - a + 1);
}

// Every real of the "PARAMETERS:" section, read above, is a finite number:
// the time, the time step, the short-circuit level and the rest go into
// every step. The section is read again as far as the reader went.
void check_parameters_finite() {
  const UnitPosition after = UNIT_TELL(IUNIT);
  if (!UNIT_REWIND(IUNIT)) return;
  bool inside = false;
  for (;;) {
    const UnitPosition at = UNIT_TELL(IUNIT);
    std::string_view rec;
    if (at.offset >= after.offset || UNIT_READ_RECORD(IUNIT, rec) != ReadStatus::OK) break;
    const Text72 key = GET_KEYWORD(rec);
    inside = inside || key == "PARAMETERS:";
    double v = 0.0;
    bool given = false;
    if (inside && READ_VALUE_FROM(GET_VALUE(rec).view(), v, given) == ReadStatus::OK && given && !std::isfinite(v))
      snap_refuse_at(kReadSnpFail, at, std::string(key.trimmed()) + " " + number(v) + " is not a finite number");
  }
  if (!UNIT_SEEK(IUNIT, after)) snap_read_error(kReadSnpFail);
}

// The run goes on with the step after SNAP_IIISNP at that step's time: the
// step must be the one that the snapshot's time and time step give, to
// the rounding of the time's 16 digits.
void check_snapshot_step() {
  constexpr double kRounding = 1.0e-9;
  const double steps = TIME / DELT;
  if (std::fabs(steps - SNAP_IIISNP) <= kRounding * std::max(1.0, static_cast<double>(SNAP_IIISNP))) return;
  snap_refuse_at(kReadSnpFail, snap_key_line("SNAP_IIISNP"),
                 "SNAP_IIISNP " + std::to_string(SNAP_IIISNP) + " is not the step of SNAP_TIME " + number(TIME) +
                     " at TIME_STEP " + number(DELT));
}

// The head line repeats the time and the time step of the state the file
// holds, which the run takes from the "PARAMETERS:" section: a head that
// gives others belongs to another state. A head of fewer values says
// nothing of the ones it lacks. Its fourth value is the layout of the
// file's end, which is returned (0: a head of three values, written before
// the layout was marked); one this program does not write is refused.
int check_head_line(const UnitPosition& head) {
  const UnitPosition after = UNIT_TELL(IUNIT);
  std::string line;
  std::string_view rec;
  if (UNIT_SEEK(IUNIT, head) && UNIT_READ_RECORD(IUNIT, rec) == ReadStatus::OK) line = rec;
  if (!UNIT_SEEK(IUNIT, after)) snap_read_error(kReadSnpFail);
  double version = 0.0, time = TIME, step = DELT;
  const ReadStatus st = READ_LIST_FROM(line, {version, time, step});
  if (st == ReadStatus::READ_ERROR) return 0;
  // Both are written from the same values with the same digits.
  constexpr double kSame = 1.0e-12;
  if (!(std::fabs(time - TIME) <= kSame * std::fabs(TIME) && std::fabs(step - DELT) <= kSame * DELT))
    snap_refuse_at(kReadSnpFail, head,
                   "The time " + number(time) + " and time step " + number(step) +
                       " of the head line are not the SNAP_TIME " + number(TIME) + " and TIME_STEP " + number(DELT) +
                       " of the state the file holds");
  if (st != ReadStatus::OK) return 0;
  int layout = 0;
  const ReadStatus sl = READ_LIST_FROM(line, {version, time, step, layout});
  if (sl == ReadStatus::END_OF_FILE) return 0;
  if (sl == ReadStatus::OK && layout >= kSnapLayoutApart && layout <= kSnapLayout) return layout;
  // The fourth word of the line, as it stands.
  std::size_t a = 0, b = 0;
  for (int k = 0; k < 4; ++k) {
    a = line.find_first_not_of(" ,", b);
    b = a == std::string::npos ? a : line.find_first_of(" ,", a);
  }
  const std::string w = a == std::string::npos ? std::string() : line.substr(a, b - a);
  snap_refuse_at(kReadSnpFail, head,
                 "The layout " + w + " of the head line is not the " + std::to_string(kSnapLayout) +
                     " of the snapshots this program writes nor the " + std::to_string(kSnapLayoutRenewed) + " or " +
                     std::to_string(kSnapLayoutApart) + " of those it wrote before");
}

// The counts of the state part that the "DIMENSIONS:" section carries.
void counts_from_dimensions() {
  NXFMR = ND(dim::TRAFOS);
  snap_check_count(kReadSnpFail, NXFMR, XFMR_NWDG.extent(1));
  NTLINE = ND(dim::TLINES);
  snap_check_count(kReadSnpFail, NTLINE,
                   TL_NAME.extent(1) < TL_BERG1.extent(1) ? TL_NAME.extent(1) : TL_BERG1.extent(1));
  snap_check_count(kReadSnpFail, NSUBSYS, NDA(dim::SUBSYS));
}

}  // namespace

void UPDATE_MAP() {
  RDCMNT();
  if (!(SECTION_KEY == "MAP_UPDATE:")) {
    ffmt::console("Unexpected End_Of_File");
    ERRSTOP("UPDATE_MAP", stopkind::DATA_FILE);
  }
  snap_read(kMapFileFail, {MAPUPD_NAME});

  const int unit = IUNIT + 1;
  g_file_maps = {};
  if (!UNIT_OPEN(unit, MAPUPD_NAME.view(), openmode::READ)) {
    ffmt::console("Specified Mapfile not found: ", MAPUPD_NAME.trimmed());
    ffmt::console("Continuing with original parameters.");
    return;
  }
  const Text72 snapshot_name = FILENAME;
  IUNIT = unit;
  FILENAME = MAPUPD_NAME.view();
  SECTION_KEY = "DIMENSIONS:";
  GOTOSECTION();
  RDCMNT();
  compare_dimensions();
  take_parameters();
  if (NPGBS > 0) take_channels();
  g_file_maps = read_file_maps(unit);
  CLOSEFILE();
  FILENAME = snapshot_name;
}

void READSNP() {
  const SnapReadFail& f = kReadSnpFail;
  if (FIRSTRUN) ffmt::console("Reading data for snap file: ", CASEFILE.view());
  // The snapshot stands where a data start's map file stands: the
  // dimension and subsystem readers and the case's checks name it.
  MAPFILE_NAME = CASEFILE;
  SNAPFILE(1);

  RDCMNT();
  const UnitPosition head = UNIT_TELL(IUNIT);
  double version = 0.0;
  snap_read(f, {version});

  RDDIM();
  CLEARARRAYS();
  RDPARM();
  check_parameters_finite();
  check_snapshot_step();
  // A file of a layout marked holds the whole end that layout has.
  const int layout = check_head_line(head);
  const bool whole_end = layout >= kSnapLayoutApart;
  counts_from_dimensions();

  READSSDIM();
  int status = 0;
  SSMAT_ALLOC(NDA(dim::SUBSYS), SSDIM, status);
  // Each subsystem's node count is checked against its matrices when its
  // block is read.
  READSTORS();
  READMAP();
  NPGBS_SNAP = NPGBS;
  UPDATE_MAP();
  compare_maps();

  if (NSUBSYS > 0) {
    for (int k = 1; k <= NSUBSYS; ++k) SNAP_READ_SUBSYSTEM(k);
    SNAP_READ_MODELS();
    SNAP_READ_CARRIED(whole_end);
    SNAP_READ_APART(whole_end);
    SNAP_READ_RENEWED(layout >= kSnapLayoutRenewed);
    SNAP_READ_HELD(layout >= kSnapLayout);
    SNAP_CHECK_DERIVED();
  }
  CLOSEFILE();
}
