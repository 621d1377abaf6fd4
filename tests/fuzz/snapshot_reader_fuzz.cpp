#include <fstream>
#include <string>

#include "case/case_modules.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/network/storage_checks.h"
#include "kernel/run/engine_main.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/standin_case.h"

namespace {

// The console's answers: a start from the snapshot "snap.snp", no
// snapshots, no relabelled time, one run, no output files, no plot, three
// steps of 50 us from the snapshot on.
constexpr const char* kAnswers = "1\n0\n0\n1\n0\n0\nsnap.snp\n0.00015\n";

void write(const char* name, std::string_view bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int FUZZ_SNAPSHOT_READER(const uint8_t* data, std::size_t size) {
  write("snap.snp", bytes_of(data, size));
  write("answers.txt", kAnswers);
  reset_reading();
  RESET_POINTER_CHECKS();
  reset_standin_case();
  standin_case().dsdyn_begin = MAIN_DSDYN_BEGIN;
  standin_case().dsout_begin = MAIN_DSOUT_BEGIN;
  standin_case().dsdyn = MAIN_DSDYN;
  standin_case().dsout = MAIN_DSOUT;
  if (UNIT_OPEN(IUNIT_IN, "answers.txt", openmode::READ)) {
    bool protocol = false, link = false;
    try {
      ENGINE_MAIN(protocol, link, "", 0);
    } catch (const FatalStop&) {
    }
    UNIT_CLOSE(IUNIT_IN);
  }
  reset_standin_case();
  reset_reading();
  return 0;
}
