/*
 * Ends a run that cannot go on: prints a report, notifies a linked front end, and throws FatalStop
 * to unwind to the abort point. Owners of files, arrays and report texts register callbacks or
 * pointers beforehand, so this layer needs no knowledge of them. ERRSTOP drives the sequence, and
 * RETURN_TO_ABORT_POINT does the cleanup when no front end is linked.
 */
#include "kernel/base/fatal_stop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/base/fortran_format.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"

namespace {

// The registries are plain arrays, set before any constructor runs, so
// that owners may register from their own static initialisation.
constexpr int kMaxCleanups = 8;
struct Cleanups {
  const char* what;
  StopCleanup routines[kMaxCleanups];
  int count;
};
Cleanups g_closers = {"file closers", {}, 0};
Cleanups g_releases = {"array releases", {}, 0};

// A closer or a release that stops again must not start the release anew.
bool g_releasing = false;

// Pointers rather than copies: the report shows what the texts hold when the stop happens, so
// their storage must outlive every possible stop.
const Text72* g_last_line = nullptr;
const Text72* g_data_file = nullptr;
const Text34* g_map_file = nullptr;
const Text72* g_read_line = nullptr;
const Text72* g_read_file = nullptr;
StopNote g_note = nullptr;

// Duplicates are looked for first, so registering a known routine again is harmless even when all
// 8 slots are taken.
void add(Cleanups& list, StopCleanup routine) {
  for (int i = 0; i < list.count; ++i)
    if (list.routines[i] == routine) return;
  if (routine == nullptr || list.count == kMaxCleanups) {
    std::fprintf(stderr, "Fatal stop: cannot register more than %d %s\n", kMaxCleanups, list.what);
    std::abort();
  }
  list.routines[list.count++] = routine;
}

void call_all(const Cleanups& list) {
  for (int i = 0; i < list.count; ++i) list.routines[i]();
}

// An unregistered text comes back as blanks, which spares the report any null checks.
template <std::size_t N>
FixedText<N> shown(const FixedText<N>* text) {
  return text != nullptr ? *text : FixedText<N>();
}

}  // namespace

void REGISTER_FILE_CLOSER(StopCleanup close_all) { add(g_closers, close_all); }
void REGISTER_ARRAY_RELEASE(StopCleanup release_all) { add(g_releases, release_all); }

void REGISTER_STOP_TEXTS(const Text72* last_line, const Text72* data_file, const Text34* map_file,
                         const Text72* read_line, const Text72* read_file) {
  g_last_line = last_line;
  g_data_file = data_file;
  g_map_file = map_file;
  g_read_line = read_line;
  g_read_file = read_file;
}

void REGISTER_STOP_NOTE(StopNote note) { g_note = note; }

// The list is not emptied, so a second call runs every closer again.
void CLOSE_ALL_FILES() { call_all(g_closers); }

void RETURN_TO_ABORT_POINT(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!(LINKED && MESSAGE_LINK != nullptr) && !g_releasing) {
    g_releasing = true;
    CLOSE_ALL_FILES();
    call_all(g_releases);
    g_releasing = false;
  }
  throw FatalStop{status};
}

void ERRSTOP(std::string_view name, stopkind::Kind kind) {
  const std::string rule(57, '=');
  ffmt::console(rule);
  if (kind == stopkind::DATA_FILE || kind == stopkind::MAP_FILE) {
    ffmt::console("Following is the last read data line:");
    ffmt::console(shown(g_last_line).view());
  }
  // Both start blank, so a kind that shows no file hands the note an empty name.
  Text72 data_file;
  Text34 map_file;
  if (kind == stopkind::DATA_FILE || kind == stopkind::BOTH_FILES) {
    const Text72 read_file = shown(g_read_file);
    // A blank reader file name counts as none, and the lines are compared by content.
    const bool read_last = read_file.len_trim() > 0 && shown(g_read_line) == shown(g_last_line);
    data_file = read_last ? read_file : shown(g_data_file);
    // Only the printed name is cut to 34 characters; the note below gets up to 72.
    ffmt::console("Data file name: ", Text34(data_file.view()), "...");
  }
  if (kind == stopkind::MAP_FILE || kind == stopkind::BOTH_FILES) {
    map_file = shown(g_map_file);
    ffmt::console("Map/snap file name: ", map_file);
  }
  // The views point into these local texts, so a note must not keep them after it returns.
  if (g_note != nullptr) g_note({data_file.trimmed(), map_file.trimmed()});
  ffmt::console("ERROR: Abnormal termination of KAVEL by ", Text12(name));
  ffmt::console(rule);
  ffmt::console("");
  TELL_RUN_ABORTED();
  // data_errs number 0 is fatal: it returns to the abort point with 2000.
  if (LINKED && MESSAGE_LINK != nullptr) MSGOUT(2, 0, "RUN ABORTED");
  RETURN_TO_ABORT_POINT(2000);
}

void TELL_RUN_ABORTED() {
  std::fflush(stdout);
  if (!(LINKED && MESSAGE_LINK != nullptr)) return;
  NONSTD_CLOSE();
  const MessageLink& link = *MESSAGE_LINK;
  // Each code is sent before the next is put in position 0.
  link.PUTI(0, msgcode::RUN_ABORTED);
  link.SEND(0);
  link.PUTI(0, msgcode::RUN_END);
  link.SEND(0);
}

void OUT_OF_MEMORY(std::string_view routine, std::string_view what) {
  ffmt::console("Out of memory: cannot allocate ", what);
  ERRSTOP(routine, stopkind::GENERAL);
}
