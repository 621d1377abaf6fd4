// The first part of a snapshot file after its map-file sections: the
// separator line, the "SUBSYSDIM:" block, the storage block and the map
// block, with their readers.
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_format.h"

namespace {

// Reals 8 a line; logicals and integers free form; 16-byte slots one pair a line.
template <class T>
void write_values(SnapWriter& w, int n, Array<T, 1>& a) {
  if constexpr (std::is_same_v<T, double>) {
    w.reals(n, [&](int i) { return a(i); });
  } else if constexpr (std::is_same_v<T, Logical>) {
    w.logicals(n, [&](int i) { return a(i); });
  } else if constexpr (std::is_same_v<T, int>) {
    w.free_ints(n, [&](int i) { return a(i); });
  } else {
    for (int i = 1; i <= n; ++i) w.pair(a(i), true);
  }
}

// One section of the storage block: a label line with its count, then the
// dimensioned slots; none when the count is 0.
template <class T>
void write_store(SnapWriter& w, const char* label, int k, Array<T, 1>& a) {
  const int n = ND(k);
  if (n <= 0) return;
  w.free(label, n);
  write_values(w, n, a);
}

SnapMapLines g_map_lines;

const SnapReadFail kStorsFail{"Unexpected End_Of_File", "Error while reading data from line:", "READSTORS", false};
const SnapReadFail kMapFail{"Unexpected End_Of_File", "Error while reading map info from line:", "READMAP", false};

template <class T, int R>
void check_count(const SnapReadFail& f, int n, const Array<T, R>& a) {
  snap_check_count(f, n, static_cast<int>(a.size()));
}

// Where the real sections of the storage block begin in the file read.
std::vector<std::pair<const Array<double, 1>*, UnitPosition>> g_store_lines;

// A section of the storage block, when its dimension holds any slot; the
// running pointer, when given, is left after the last slot.
template <class T>
void read_store(int k, Array<T, 1>& a, int* next = nullptr) {
  const int n = ND(k);
  if (next != nullptr) *next = n + 1;
  if (n <= 0) return;
  check_count(kStorsFail, n, a);
  RDCMNT();
  if constexpr (std::is_same_v<T, double>) g_store_lines.emplace_back(&a, UNIT_TELL(IUNIT));
  if constexpr (std::is_same_v<T, Complex>)
    snap_read_text_slots(kStorsFail, column(a, n));
  else
    snap_read(kStorsFail, {column(a, n)});
}

}  // namespace

void WRITELINE(int unit) {
  SnapWriter w(unit, "Error occurred while writing to UNIT=" + ffmt::list(unit), "WRITELINE");
  w.line("!" + std::string(55, '='));
}

void WRITESSYSDIM(int unit) {
  SnapWriter w(unit, "Error occurred while writing subsystem parameters to file", "WRITESSYSDIM");
  const int n = NDA(dim::SUBSYS) > 1 ? NDA(dim::SUBSYS) : 1;
  w.line("");
  w.free("SUBSYSDIM:");
  w.free_ints(n + 1, [n](int i) { return i == 1 ? n : (i - 1 <= SSDIM.extent(1) ? SSDIM(i - 1) : 0); });
  w.line("");
}

void WRITESTORS() {
  NSTOL = ND(dim::STOL);
  NSTOI = ND(dim::STOI);
  NSTOF = ND(dim::STOF);
  NSTOC = ND(dim::STOC);
  NSTORL = ND(dim::STORL);
  NSTORI = ND(dim::STORI);
  NSTORF = ND(dim::STORF);
  NSTORC = ND(dim::STORC);
  NEXC = ND(dim::STOR);
  NRTCL = ND(dim::RTCL);
  NRTCI = ND(dim::RTCI);
  NRTCF = ND(dim::RTCF);
  NRTCC = ND(dim::RTCC);

  SnapWriter w(IUNIT, "Error occurred while writing STORs to file", "WRITESTORS");
  w.line("");
  write_store(w, "!STOL:", dim::STOL, STOL);
  write_store(w, "!STOI:", dim::STOI, STOI);
  write_store(w, "!STOF:", dim::STOF, STOF);
  write_store(w, "!STOC:", dim::STOC, STOC);
  write_store(w, "!STOR:", dim::STOR, STOR);
  write_store(w, "!STORL:", dim::STORL, STORL);
  write_store(w, "!STORI:", dim::STORI, STORI);
  write_store(w, "!STORF:", dim::STORF, STORF);
  write_store(w, "!STORC:", dim::STORC, STORC);
  write_store(w, "!RTCL:", dim::RTCL, RTCL);
  write_store(w, "!RTCI:", dim::RTCI, RTCI);
  write_store(w, "!RTCF:", dim::RTCF, RTCF);
  write_store(w, "!RTCC:", dim::RTCC, RTCC);
  write_store(w, "!PGB:", dim::PGBS, PGB);
  w.line("");
}

UnitPosition SNAP_STORE_LINE(const Array<double, 1>& a, int i) {
  // Eight reals a line.
  for (const auto& [store, at] : g_store_lines)
    if (store == &a) return snap_records_after(at, (i - 1) / 8);
  return {};
}

void READSTORS() {
  g_store_lines.clear();
  NSTOL = ND(dim::STOL);
  NSTOI = ND(dim::STOI);
  NSTOF = ND(dim::STOF);
  NSTOC = ND(dim::STOC);
  NEXC = ND(dim::STOR);
  NTXFR = ND(dim::NPAGES);
  read_store(dim::STOL, STOL);
  read_store(dim::STOI, STOI);
  read_store(dim::STOF, STOF);
  read_store(dim::STOC, STOC);
  read_store(dim::STOR, STOR);
  // The per-step pointers stand where the step that wrote the snapshot
  // left them: after every slot in use.
  read_store(dim::STORL, STORL, &NSTORL);
  read_store(dim::STORI, STORI, &NSTORI);
  read_store(dim::STORF, STORF, &NSTORF);
  read_store(dim::STORC, STORC, &NSTORC);
  read_store(dim::RTCL, RTCL, &NRTCL);
  read_store(dim::RTCI, RTCI, &NRTCI);
  read_store(dim::RTCF, RTCF, &NRTCF);
  read_store(dim::RTCC, RTCC, &NRTCC);
  read_store(dim::PGBS, PGB);
}

void WRITEMAP() {
  NNODE = ND(dim::NNODES);
  NSUBS = ND(dim::SUBSYSPAGE);
  NCX = ND(dim::CX);

  SnapWriter w(IUNIT, "Error occurred while writing Node Map to file", "WRITEMAP");
  w.free("! MAP ");
  w.ints5(ND(dim::NNODES), [](int i) { return NODE(i); });
  w.ints5(ND(dim::SUBSYSPAGE), [](int i) { return SUBS(i); });
  w.reals(ND(dim::TX), [](int i) { return TX(i); });
  w.ints5(ND(dim::TXRX), [](int i) { return TXRX(i); });
  w.reals(ND(dim::CX), [](int i) { return CX(i); });
  w.ints5(ND(dim::CXMAP), [](int i) { return CXMAP(i); });
  w.free("! MPGBS: ", NMPGB);
  w.ints5(NMPGB + 1, [](int i) { return i == 1 ? NMPGB : MPGBS(i - 1); });
  w.free("! PGBNAME: ", NPGBS);
  // The front end can raise the channel count past the descriptions read
  // from the map file: those channels are written without one.
  for (int j = 1; j <= NPGBS; ++j)
    w.line(j <= PGBNAME.extent(1) ? PGBNAME(j).trimmed() : decltype(PGBNAME(1).trimmed()){});
  w.line("");
}

const SnapMapLines& SNAP_MAP_LINES() { return g_map_lines; }

void READMAP() {
  const SnapReadFail& f = kMapFail;
  g_map_lines = {};
  snap_pass_label(f, ND(dim::NNODES));
  NNODE = ND(dim::NNODES);
  NSUBS = ND(dim::SUBSYSPAGE);
  NCX = ND(dim::CX);
  // Each array is one read, also when it is empty: its empty line is read.
  const auto read_all = [&](int k, auto& a) {
    check_count(f, ND(k), a);
    snap_read(f, {column(a, ND(k))});
  };
  g_map_lines.node = UNIT_TELL(IUNIT);
  read_all(dim::NNODES, NODE);
  g_map_lines.subs = UNIT_TELL(IUNIT);
  read_all(dim::SUBSYSPAGE, SUBS);
  read_all(dim::TX, TX);
  read_all(dim::TXRX, TXRX);
  read_all(dim::CX, CX);
  g_map_lines.cxmap = UNIT_TELL(IUNIT);
  read_all(dim::CXMAP, CXMAP);
  // The maps' entries index what the case reads through them: the node
  // map's are page heads (a subsystem) or nodes of a subsystem, the
  // subsystem map's subsystems, the others positions in their tables.
  const int nodes = std::max(NDA(dim::NODES), NSUBSYS);
  for (int i = 1; i <= ND(dim::NNODES); ++i) snap_check_index(f, "Node map entry", NODE(i), 0, nodes);
  for (int i = 1; i <= ND(dim::SUBSYSPAGE); ++i) snap_check_index(f, "Subsystem map entry", SUBS(i), 0, NSUBSYS);
  for (int i = 1; i <= ND(dim::TXRX); ++i) snap_check_index(f, "Radio link entry", TXRX(i), 0, NDA(dim::TX));
  for (int i = 1; i <= ND(dim::CXMAP); ++i) snap_check_index(f, "Control map entry", CXMAP(i), 0, CX.extent(1));

  RDCMNT();
  int n = 0;
  snap_peek(f, {n});
  check_count(f, n, MPGBS);
  snap_read(f, {n, column(MPGBS, n)});
  for (int i = 1; i <= n; ++i) snap_check_index(f, "Multiple-run channel", MPGBS(i), 1, PGB.extent(1));
  NMPGB = n;

  if (NPGBS < 1) return;
  check_count(f, NPGBS, PGBNAME);
  // The descriptions are read whole, one line each: a description may be
  // empty, begin with "C", "!" or "/" or hold a colon, and is no comment.
  snap_pass_label(f, 0);
  for (int j = 1; j <= NPGBS; ++j) PGBNAME(j).assign(snap_record(f));
}
