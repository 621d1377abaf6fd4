#include "kernel/base/fatal_stop.h"

#include <cstdio>
#include <string>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/subsystem_matrices.h"
#include "kernel/base/fixed_text.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"

namespace {

constexpr int kMaxClosers = 8;
FileCloser g_closers[kMaxClosers] = {};
int g_nclosers = 0;

// A closer or a release that stops again must not start the release anew.
bool g_releasing = false;

}  // namespace

bool REGISTER_FILE_CLOSER(FileCloser close_all) {
  for (int i = 0; i < g_nclosers; ++i)
    if (g_closers[i] == close_all) return true;
  if (g_nclosers == kMaxClosers || close_all == nullptr) return false;
  g_closers[g_nclosers++] = close_all;
  return true;
}

void CLOSE_ALL_FILES() {
  for (int i = 0; i < g_nclosers; ++i) g_closers[i]();
}

void RETURN_TO_ABORT_POINT(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!(LINKED && MESSAGE_LINK != nullptr) && !g_releasing) {
    g_releasing = true;
    CLOSE_ALL_FILES();
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
    g_releasing = false;
  }
  throw FatalStop{status};
}

void ERRSTOP(std::string_view name, int kind) {
  const std::string rule(57, '=');
  ffmt::console(rule);
  if (kind == stopkind::DATA_FILE || kind == stopkind::MAP_FILE) {
    ffmt::console("Following is the last read data line:");
    ffmt::console(LAST_LINE.view());
  }
  if (kind == stopkind::DATA_FILE || kind == stopkind::BOTH_FILES)
    ffmt::console("Data file name: ", Text34(FILENAME.view()), "...");
  if (kind == stopkind::MAP_FILE || kind == stopkind::BOTH_FILES) ffmt::console("Map/snap file name: ", MAPFILE_NAME);
  ffmt::console("ERROR: Abnormal termination of KAVEL by ", Text12(name));
  ffmt::console(rule);
  ffmt::console("");
  std::fflush(stdout);
  if (LINKED && MESSAGE_LINK != nullptr) {
    NONSTD_CLOSE();
    const MessageLink& link = *MESSAGE_LINK;
    link.PUTI(0, msgcode::RUN_ABORTED);
    link.SEND(0);
    link.PUTI(0, msgcode::RUN_END);
    link.SEND(0);
    // data_errs number 0 is fatal: it returns to the abort point with 2000.
    MSGOUT(2, 0, "RUN ABORTED");
  }
  RETURN_TO_ABORT_POINT(2000);
}
