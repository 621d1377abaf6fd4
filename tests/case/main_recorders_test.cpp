// The main page's five recorders (one end-time control for all of them,
// windows from 0.55 s to 0.85 s in the data set) when the run ends before
// or inside their windows: every station warns under its own component id
// or by its name, writes its record or none, and leaves no scratch or name
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "case/case_modules.h"
#include "input/line_protocol.h"
#include "tests/models/control/comtrade_reader.h"
#include "tests/support/case_data_set.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

class MainRecorders : public CaseDataSetRun {
 protected:
  // Runs the data set in the working folder with the main page's routines;
  // what the console showed. A run that does not end normally fails the
  // test.
  static std::string run_main_page() {
    standin_case().dsdyn_begin = [] { MAIN_DSDYN_BEGIN(); };
    standin_case().dsout_begin = [] { MAIN_DSOUT_BEGIN(); };
    standin_case().dsdyn = [] { MAIN_DSDYN(); };
    standin_case().dsout = [] { MAIN_DSOUT(); };
    int status = 0;
    const std::string out = console_run(status);
    EXPECT_EQ(status, -1) << out;
    CLOSE_ALL_UNITS();
    return out;
  }
};

TEST_F(MainRecorders, RunEndingBeforeOrInsideTheWindows) {
  // The stations' component ids, in order.
  const std::vector<int> ids = {9940963, 125237033, 228465095, 793691728, 1982503766};
  const std::string cut = ": Recording will finish at the end of simulation time[";
  struct Case {
    const char* finish;
    int samples;  // of each station's record; 0: none
  };
  // Finish 0.7 s: every window ends at 0.6999 s, which step 13998 misses by
  // a rounding (13998 x 50e-6 > 0.7 - 2 x 50e-6): 2998 samples from 0.55 s.
  const Case cases[] = {{"FINISH_TIME = 0.5", 0}, {"FINISH_TIME = 0.7", 2998}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finish);
    TearDown();
    SetUp();
    const ScratchDir dir;
    copy_case_data_set({{"FINISH_TIME = 1.0", c.finish}}, false);
    const std::string out = run_main_page();

    EXPECT_EQ(message_ids(out, cut), c.samples > 0 ? ids : std::vector<int>{}) << out;
    EXPECT_EQ(occurrences(out, "\nWarning!  Recording will finish at the end of simulation time   0.7 Sec.\n"),
              c.samples > 0 ? 5u : 0u)
        << out;
    for (int s = 1; s <= 5; ++s) {
      const std::string stn = "stn" + std::to_string(s);
      EXPECT_EQ(occurrences(out, " Recorder " + stn + ": the run ends before the recording window: nothing recorded["),
                c.samples > 0 ? 0u : 1u)
          << out;
      for (const char* ext : {".hdr", ".cfg", ".dat"}) EXPECT_EQ(fs::exists(stn + ext), c.samples > 0) << stn << ext;
      if (c.samples == 0) continue;
      const comtrade::Config cfg = comtrade::read_cfg(ScratchDir::read(stn + ".cfg"));
      EXPECT_EQ(cfg.endsamp, c.samples) << stn;
      EXPECT_EQ(comtrade::read_dat(ScratchDir::read(stn + ".dat"), cfg).size(), static_cast<std::size_t>(c.samples))
          << stn;
      EXPECT_EQ(comtrade::crlf_lines(ScratchDir::read(stn + ".hdr")).at(4),
                "Length of the simulation data      :  0.1 Second");
    }
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_TRUE(e.path().extension() != ".nam" && e.path().extension() != ".tmp") << e.path();
  }
}

TEST_F(MainRecorders, AStationLeftOutRecordsNothingAndLeavesNoFile) {
  // CX 13 = 0 leaves station 3 out: no window, no warning, no record and no
  // name file; the other four record as shipped.
  const ScratchDir dir;
  copy_case_data_set({{"\n 13 1\n", "\n 13 0\n"}}, false);
  const std::string out = run_main_page();
  EXPECT_EQ(out.find("stn3"), std::string::npos) << out;
  for (int s = 1; s <= 5; ++s) {
    const std::string stn = "stn" + std::to_string(s);
    for (const char* ext : {".hdr", ".cfg", ".dat"}) EXPECT_EQ(fs::exists(stn + ext), s != 3) << stn << ext;
  }
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_TRUE(e.path().extension() != ".nam" && e.path().extension() != ".tmp") << e.path();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
