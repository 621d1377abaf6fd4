#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

// Calls of RDCMNT per input: each reads a line at least, so an input
// whose pages and includes name one another many times over still ends.
constexpr int kMaxCalls = 10000;

}  // namespace

int FUZZ_LINE_PROTOCOL(const uint8_t* data, std::size_t size) {
  write_case_files(bytes_of(data, size));
  reset_reading();
  try {
    FILENAME = "main";
    OPENFILE();
    for (int n = 0; n < kMaxCalls; ++n) {
      RDCMNT();
      if (DATALINE_NEXT()) {
        // A data line, read as the section readers read theirs: as values
        // or as text, in turn.
        if (n % 2 == 0) {
          int i = 0;
          double r = 0.0;
          Text12 t;
          (void)READ_LIST(IUNIT, {i, r, t});
        } else {
          Text72 line;
          (void)UNIT_READ_TEXT(IUNIT, line);
        }
      } else if (SECTION_KEY == "ENDCASE:") {
        break;
      } else if (SECTION_KEY == "MAP:") {
        // The case reader opens the page a "MAP:" line names.
        OPENFILE();
      } else if (SECTION_KEY == "ENDFILE:") {
        if (IUNIT <= 50) break;
        CLOSEFILE();
      } else if (SECTION_KEY == "IGNORE:") {
        NEXTKEY();
      } else if (SECTION_KEY == "GOTO:") {
        SECTION_KEY = "TARGET:";
        GOTOSECTION();
      }
    }
  } catch (const FatalStop&) {
  }
  reset_reading();
  return 0;
}
