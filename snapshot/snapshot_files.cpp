#include <cstdio>
#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_format.h"

namespace {

// Numbered snapshots go round ten files.
constexpr int kNumberedFiles = 10;

// The name being built: a 34-character source name with its suffix written
// over it from the cut on. A numbered suffix after a base of 28 characters
// ends in column 35, so the field holds one more than the source.
using SnapName = FixedText<35>;
SnapName g_name;

// The snapshot being written goes to this scratch file beside its target,
// which it replaces only once it is complete (blank: none pending).
Text72 g_scratch;

// Column (from 1) at which the suffix goes: after the base, which ends
// before the first "." or the first blank after column 1, and holds at
// most 28 characters; a name that begins with a blank has no base.
int cut_position(const SnapName& n) {
  if (n[0] == ' ') return 1;
  for (int i = 1; i <= 28; ++i) {
    const char c = n[static_cast<std::size_t>(i - 1)];
    if (c == '.' || (i >= 2 && c == ' ')) return i;
  }
  return 29;
}

void put_at(SnapName& n, int p, std::string_view s) {
  for (std::size_t k = 0; k < s.size(); ++k) n[static_cast<std::size_t>(p - 1) + k] = s[k];
}

// The name of the file of a numbered snapshot: "_NN.snp" at the cut.
void number_name(SnapName& n, int p, int nn) {
  std::string suffix = "_";
  ffmt::put_I(suffix, nn, 2, 2);
  suffix += ".snp";
  put_at(n, p, suffix);
}

void message_line(const std::string& rec) { (void)UNIT_WRITE_RECORD(IUNIT_MSG, rec); }

// One listed snapshot: an empty line, then the first 20 characters of its name.
void list_name(std::string_view head, std::string_view name) {
  message_line("");
  message_line(std::string(head) + std::string(name.substr(0, 20)));
}

// The stop of a run whose snapshot was not finished leaves no scratch file.
void remove_scratch() {
  if (g_scratch.len_trim() == 0) return;
  (void)std::remove(g_scratch.str().c_str());
  g_scratch = "";
}
const AtProgramStart kScratchGoesOnFatalStop([] { REGISTER_FILE_CLOSER(remove_scratch); });

}  // namespace

void SNAPFILE(int mode) {
  const Text34& source = mode == 1 ? CASEFILE : (SNAP_NOW ? RTSNAPFILE_NAME : SNAPFILE_NAME);
  if (mode == 0 && NSNAP == 0 && NSNAP_MAN == 0) return;
  g_name = source.view();
  const int p = cut_position(g_name);

  if (mode == 1 || !SNAP_INCR) {
    put_at(g_name, p, ".snp");
    if (mode == 0) {
      if (NSNAP > 0) list_name("           Snapshot: ", g_name.view());
      if (NSNAP_MAN >= 1) list_name("    Manual snapshot: ", RTSNAPFILE_NAME.view());
      return;
    }
    if (mode == 3) (SNAP_NOW ? NSNAP_MAN : NSNAP) += 1;
  } else if (mode == 0) {
    // Oldest first: after more than ten the oldest kept is the one after
    // the last written.
    int nn = NSNAP > kNumberedFiles ? NSNAP % kNumberedFiles + 1 : 1;
    for (int k = 1; k <= kNumberedFiles && k <= NSNAP; ++k) {
      number_name(g_name, p, nn);
      list_name("           Snapshot: ", g_name.view());
      nn = nn % kNumberedFiles + 1;
    }
    if (NSNAP_MAN >= 1) {
      message_line("");
      message_line(" Manual snapshot(s): Taken");
    }
    return;
  } else {
    if (NSNAP >= 1 && NSNAP % kNumberedFiles == 0) {
      ffmt::console("Maximum # of incremental snapshot files reached.");
      ffmt::console("Snapshot file names will be recycled.");
    }
    int& count = SNAP_NOW ? NSNAP_MAN : NSNAP;
    number_name(g_name, p, count % kNumberedFiles + 1);
    count += 1;
  }

  FILENAME = g_name.view();
  if (mode == 1) {
    OPENFILE1(openmode::READ);
    return;
  }
  // Written under a scratch name and renamed when complete, so that a
  // failed write leaves the earlier snapshot of that name as it was.
  g_scratch = FILENAME.str() + ".tmp";
  const Text72 target = FILENAME;
  FILENAME = g_scratch;
  OPENFILE1(mode);
  FILENAME = target;
}

bool SNAP_COMMIT() {
  const std::string scratch = g_scratch.str();
  g_scratch = "";
  if (std::rename(scratch.c_str(), FILENAME.str().c_str()) == 0) return true;
  (void)std::remove(scratch.c_str());
  return false;
}
