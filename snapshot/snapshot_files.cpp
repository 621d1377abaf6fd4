#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/base/utilities.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_format.h"

namespace {

// Numbered snapshots go round ten files.
constexpr int kNumberedFiles = 10;

// The name being built: the base of the source name and its suffix,
// blank after them. A numbered suffix after a base of 28 characters ends
// in column 35, so the field holds one more than the source.
using SnapName = FixedText<35>;
SnapName g_name;

// The base of a snapshot name: up to its first "." or blank, at most 28
// characters.
constexpr std::size_t kBaseLength = 28;

// The snapshot being written goes to this scratch file beside its target,
// which it replaces only once it is complete (blank: none pending).
Text72 g_scratch;

// The last source name whose cut was said, so that a series of snapshots
// says it once.
Text34 g_cut_said;

// The file's name: the base and the suffix, nothing of the source after
// the cut.
void build_name(std::string_view base, std::string_view suffix) {
  std::string n(base);
  n += suffix;
  g_name = n;
}

// The name of the file of a numbered snapshot: "_NN.snp" after the base.
void number_name(std::string_view base, int nn) {
  std::string suffix = "_";
  ffmt::put_I(suffix, nn, 2, 2);
  suffix += ".snp";
  build_name(base, suffix);
}

// A source name that loses more than its ".snp" to the cut is said once,
// with the name the file takes.
void say_cut(const Text34& source, std::string_view base) {
  const std::string_view given = source.trimmed();
  const std::string_view rest = given.substr(base.size());
  if (rest.empty() || rest == ".snp" || source == g_cut_said) return;
  g_cut_said = source;
  ffmt::console("Warning: snapshot file name ", given, " is cut to ", g_name.trimmed());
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

bool SNAP_NAME_REFUSED(std::string_view name) {
  if (!NAMES_NO_FILE(FILE_BASE(name, kBaseLength))) return false;
  if (TRIMMED(name).empty())
    ffmt::console("The snapshot file name is empty: enter the name the snapshot file is to take");
  else
    ffmt::console("No snapshot file name: the file takes its name from the answer up to its first blank or \".\"");
  return true;
}

void SNAPFILE(int mode) {
  const Text34& source = mode == 1 ? CASEFILE : (SNAP_NOW ? RTSNAPFILE_NAME : SNAPFILE_NAME);
  if (mode == 0 && NSNAP == 0 && NSNAP_MAN == 0) return;
  const std::string_view base = FILE_BASE(source.view(), kBaseLength);
  // Nothing is read or written under a name that names no file of its own.
  if (mode != 0 && SNAP_NAME_REFUSED(source.view())) ERRSTOP("SNAPFILE", stopkind::GENERAL);

  if (mode == 1 || !SNAP_INCR) {
    build_name(base, ".snp");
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
      number_name(base, nn);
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
    number_name(base, count % kNumberedFiles + 1);
    count += 1;
  }
  say_cut(source, base);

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
  UNIT_NAME_AS(IUNIT, target.trimmed());
}

int SNAP_COMMIT() {
  const std::string scratch = g_scratch.str();
  g_scratch = "";
  if (std::rename(scratch.c_str(), FILENAME.str().c_str()) == 0) return 0;
  const int why = errno;
  (void)std::remove(scratch.c_str());
  return why;
}
