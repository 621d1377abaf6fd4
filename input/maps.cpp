#include "input/maps.h"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_peek.h"
#include "input/list_read.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/subsystem_matrices.h"

namespace {

[[noreturn]] void stop(std::string_view name, std::string_view text) {
  ffmt::console(text);
  ERRSTOP(name, stopkind::MAP_FILE);
}

// True when a record of the page's map stands next; false when RDCMNT met
// a key line, whose key is then in SECTION_KEY. A "MAP:" line after a
// "MAP:" line leaves the key as it was, so the key alone cannot tell.
bool map_record_next() {
  RDCMNT();
  return SECTION_KEY == "MAP:" && DATALINE_NEXT();
}

// Room for n values from element first (from 1) on of an array of
// extent elements: a pointer for the list item, or none when n is 0.
template <class T>
T* from(Array<T, 1>& a, int first, int n) {
  return n > 0 ? a.data() + (first - 1) : nullptr;
}

// "n, then n integers" tables: the entries from 1 to n, each in 0..n.
void read_table(std::string_view name, std::string_view key, Array<int, 1>& a, std::string_view error_text,
                std::string_view count_text, std::string_view entry_text, std::string_view closing_text,
                int entry_max_fixed) {
  if (!(SECTION_KEY == key)) stop(name, "Unexpected end of subsystem mapping");
  int n = 0;
  CHECK_READ(PEEK_LIST(IUNIT, {n}), name, stopkind::MAP_FILE, error_text);
  // Nothing is stored beyond the allocation.
  if (n < 0 || n > a.extent(1)) {
    ffmt::console(count_text, n);
    ERRSTOP(name, stopkind::MAP_FILE);
  }
  CHECK_READ(READ_LIST(IUNIT, {n, ListItem(from(a, 1, n), n)}), name, stopkind::MAP_FILE, error_text);
  const int vmax = entry_max_fixed >= 0 ? entry_max_fixed : n;
  bool bad = false;
  for (int k = 1; k <= n; ++k) {
    if (a(k) < 0 || a(k) > vmax) {
      ffmt::console(entry_text, a(k));
      bad = true;
    }
  }
  if (bad) stop(name, closing_text);
}

}  // namespace

void NODELKUP(int& inode, int& isubs) {
  const std::string_view name = "NODELKUP";
  const int nnodes = NODE.extent(1);
  inode = NNODE + 2;
  if (inode <= nnodes) NODE(inode) = 0;
  isubs = NSUBS;
  if (!map_record_next()) stop(name, "Unexpected end of node mapping");

  int s = 0, n = 0;
  CHECK_READ(PEEK_LIST(IUNIT, {s, n}), name, stopkind::MAP_FILE, "Error reading map file");
  // A map too long for NODE is read only as far as it fits and refused below.
  const int room = nnodes - inode > 0 ? nnodes - inode : 0;
  const int nread = n < 0 ? 0 : (n < room ? n : room);
  CHECK_READ(READ_LIST(IUNIT, {s, n, ListItem(from(NODE, inode + 1, nread), nread)}), name, stopkind::MAP_FILE,
             "Error reading map file");

  MAP_LAYOUT = s == 0 && n > 0 ? "NEW" : "OLD";
  if (s < 0 || s > NSUBSYS) {
    ffmt::console("Out of range subsystem #", s);
    ERRSTOP(name, stopkind::MAP_FILE);
  }
  if (n < 0) {
    ffmt::console("Negative number of nodes: ", n);
    ERRSTOP(name, stopkind::MAP_FILE);
  }
  if (n > nnodes - inode) {
    // The entries the page needs, counted wide when a count near the
    // integer limit would wrap round.
    const long long need = static_cast<long long>(inode) + n;
    if (need <= std::numeric_limits<int>::max())
      ffmt::console("Too many page nodes for NNODES:", static_cast<int>(need), ">", nnodes);
    else
      ffmt::console("Too many page nodes for NNODES:", need, ">", nnodes);
    ERRSTOP(name, stopkind::MAP_FILE);
  }
  bool bad = false;
  for (int k = 1; k <= n; ++k) {
    const int v = NODE(inode + k);
    if (v < 0 || v > NDA(dim::NODES)) {
      ffmt::console("Invalid node number: ", v);
      bad = true;
    }
  }
  if (bad) stop(name, "Errors occurred in PAGES section of map file");
  NODE(inode - 1) = s;
  NNODE = inode + n;

  if (MAP_LAYOUT == "NEW") {
    if (!map_record_next()) stop(name, "Unexpected end of subsystem mapping");
    int m = 0, kss = 0;
    // n fits: the page's node entries fitted in NODE, of the same extent.
    CHECK_READ(READ_LIST(IUNIT, {m, kss, ListItem(from(NODESS, 1, n), n)}), name, stopkind::MAP_FILE,
               "Error reading Subsystem information in map file");
    if (kss < 0 || kss > NSUBSYS) {
      ffmt::console("Out of range # of subsystems in map file", kss);
      ERRSTOP(name, stopkind::MAP_FILE);
    }
    std::vector<bool> seen(static_cast<std::size_t>(NSUBSYS) + 1, false);
    int distinct = 0;
    for (int k = 1; k <= n; ++k) {
      const int v = NODESS(k);
      if (v < 0 || v > NSUBSYS) {
        ffmt::console("Out of range subsystem # in map file", v);
        ERRSTOP(name, stopkind::MAP_FILE);
      }
      if (!seen[static_cast<std::size_t>(v)]) {
        seen[static_cast<std::size_t>(v)] = true;
        ++distinct;
      }
    }
    if (distinct != kss) {
      ffmt::console("Incorrect subsystem count in map file", kss);
      ERRSTOP(name, stopkind::MAP_FILE);
    }
    if (m == 0) m = kss;
    NSUBS = isubs + m;
  }
}

void SETSUBS() {
  RDCMNT();
  read_table("SETSUBS", "SUBS:", SUBS, "Error reading Subsystem information in map file",
             "Invalid # of local subsystems: ", "Invalid local subsystem number: ",
             "Errors occurred in SUBS section of map file", -1);
  RDCMNT();
}

void READSSDIM() {
  RDCMNT();
  read_table("READSSDIM", "SUBSYSDIM:", SSDIM, "Error reading SUBSYSDIM information in map file",
             "Invalid number of subsystems specified: ", "Subsystem dimension size is out of range: ",
             "Errors occurred in SUBSYSDIM section of map file", NDA(dim::NODES));
  RDCMNT();
}

void SET_RADIO() {
  const std::string_view name = "SET_RADIO";
  const std::string_view error_text = "Error reading radio link information in map file";
  RDCMNT();
  if (!(SECTION_KEY == "RADIOLINKS:")) stop(name, "Unexpected end of radio link mapping");
  // Records of one section follow one another in TXRX.
  int used = 0;
  do {
    int n = 0;
    CHECK_READ(PEEK_LIST(IUNIT, {n}), name, stopkind::MAP_FILE, error_text);
    if (n < 0 || n > TXRX.extent(1) - used) {
      ffmt::console("Invalid # of wireless radio links: ", n);
      ERRSTOP(name, stopkind::MAP_FILE);
    }
    CHECK_READ(READ_LIST(IUNIT, {n, ListItem(from(TXRX, used + 1, n), n)}), name, stopkind::MAP_FILE, error_text);
    bool bad = false;
    for (int k = used + 1; k <= used + n; ++k) {
      if (TXRX(k) < 1 || TXRX(k) > NDA(dim::TX)) {
        ffmt::console("Invalid wireless radio link index: ", TXRX(k));
        bad = true;
      }
    }
    if (bad) stop(name, "Errors occurred in RADIOLINKS section of mapfile");
    used += n;
    RDCMNT();
  } while (SECTION_KEY == "RADIOLINKS:");
}

void CHKSSDIM() {
  if (!USE_SUBSYSDIM || NNODE == 0) return;
  ffmt::console("SUBSYSDIM: section after the first MAP: section");
  ffmt::console("With USE_SUBSYSDIM the subsystem sizes must come before the pages");
  ERRSTOP("READSSDIM", stopkind::MAP_FILE);
}
