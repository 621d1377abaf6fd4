#include "models/control/comtrade_recorder.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/run/engine_main.h"
#include "models/control/comtrade_files.h"
#include "tests/models/control/comtrade_reader.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

constexpr double kDelt = 50.0e-6;
constexpr double kW = 2.0 * std::numbers::pi * 60.0;

// One station's recorder call, with the case's settings unless a test
// changes them, and the signals it records as functions of time.
struct Station {
  std::string station = "stn4";
  int recformat = 2, nana = 2, ndig = 1, recstep = 50, freqsel = 1;
  std::string title = "KAVEL_Simulation ";
  int recno = 4;
  int id = 9940963;  // the component id
  double tstart = 0.0, tstop = 0.0;
  // The caller's end-time variable, when the case hands several stations
  // one; else each call gets a fresh copy of tstop.
  double* end = nullptr;
  std::array<int, 12> ps{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::array<int, 12> kind{0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  std::array<int, 12> phase{};
  std::array<double, 12> ratio{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::array<int, 16> normal{};
  int nhdr = 0, codemin = 0, codemax = 4096, pbk = 20, binary = 0, split = 0, filter = 0;
  bool names = true;  // the case writes the name file on the first step
  std::function<double(int, double)> ana = [](int i, double t) {
    return i == 0 ? 187.8 * std::sin(kW * t + 0.3) : i == 1 ? 2.5 * std::cos(kW * t) : 0.0;
  };
  std::function<double(int, double)> dig = [](int, double t) { return t >= 0.002 ? 1.0 : 0.0; };
  // Pointer advances of every call, and the end time as the call left it.
  std::vector<int> nexc, nstori;
  double tstop_seen = 0.0;
};

// The case's fifth station: a recorder and component of its own beside
// the fourth (the default), with the same settings.
Station fifth() {
  Station s;
  s.station = "stn5";
  s.recno = 5;
  s.id = 9940964;
  return s;
}

void call(Station& s) {
  SETCOMPID(1, s.id);
  if (FIRSTSTEP && s.names) {
    WRITE_ANA_NAMES(s.station,
                    {"V2a ", "I2a ", "A3 ", "A4 ", "A5 ", "A6 ", "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "},
                    {"A1 ", "A2 ", "A3 ", "A4 ", "A5 ", "A6 ", "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "},
                    {"A1 ", "A2 ", "A3 ", "A4 ", "A5 ", "A6 ", "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "},
                    {"A1 ", "A2 ", "A3 ", "A4 ", "A5 ", "A6 ", "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "});
    WRITE_DIG_NAMES({"D1 ", "D2 ", "D3 ", "D4 ", "D5 ", "D6 ", "D7 ", "D8 ", "D9 ", "D10 ", "D11 ", "D12 ", "D13 ",
                     "D14 ", "D15 ", "D16 "},
                    {"D1 ", "D2 ", "D3 ", "D4 ", "D5 ", "D6 ", "D7 ", "D8 ", "D9 ", "D10 ", "D11 ", "D12 ", "D13 ",
                     "D14 ", "D15 ", "D16 "},
                    {"Extra_Line_1 ", "Extra_Line_2 ", "Extra_Line_3 ", "Extra_Line_4 ", "Extra_Line_5 "});
  }
  std::array<double, 12> ana{};
  std::array<double, 16> dig{};
  for (int i = 0; i < 12; ++i) ana[static_cast<std::size_t>(i)] = s.ana(i, TIME);
  for (int j = 0; j < 16; ++j) dig[static_cast<std::size_t>(j)] = s.dig(j, TIME);
  const int nexc = NEXC, nstori = NSTORI;
  double own = s.tstop;
  double& tstop = s.end != nullptr ? *s.end : own;
  COMTRADE_RECORDER(s.station, s.recformat, s.nana, s.ndig, s.recstep, s.freqsel, s.title, s.recno, s.tstart, tstop,
                    ana, dig, s.ps, s.kind, s.phase, s.ratio, s.normal, s.nhdr, s.codemin, s.codemax, s.pbk, s.binary,
                    s.split, s.filter, 0, 0);
  s.tstop_seen = tstop;
  s.nexc.push_back(NEXC - nexc);
  s.nstori.push_back(NSTORI - nstori);
}

// A case of the stations, whose recorders are called in order at every
// step of a run from data over steps 0 .. steps.
void install(std::vector<Station*> stations, int steps, double delt = kDelt) {
  net_setup({.nodes = 1, .branches = 1, .storage = 1000, .delt = delt});
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  FINTIM = steps * delt;
  IUNIT = 49;
  reset_standin_case();
  standin_case().dsdyn = [stations] {
    for (Station* s : stations) call(*s);
  };
}

// The run of that case; returns its console output.
std::string run(std::vector<Station*> stations, int steps, double delt = kDelt) {
  install(std::move(stations), steps, delt);
  return run_output([steps] { drive_run(steps); });
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t nl = text.find('\n', from);
    v.push_back(text.substr(from, nl - from));
    from = nl == std::string::npos ? text.size() : nl + 1;
  }
  return v;
}

std::string name30(std::string_view n) {
  std::string s(n);
  s.resize(30, ' ');
  return s;
}

// Checks the station's COMTRADE files against the standard's reader and
// the signals: sample n at first + (n - 1) step microseconds.
void check_record(const Station& s, const std::string& base, double first, int samples, int step_us) {
  const comtrade::Config c = comtrade::read_cfg(ScratchDir::read(base + ".cfg"));
  ASSERT_EQ(c.na, s.nana);
  ASSERT_EQ(c.nd, s.ndig);
  EXPECT_EQ(c.endsamp, samples);
  EXPECT_EQ(c.samp, std::round(1.0e6 / step_us));
  const auto rows = comtrade::read_dat(ScratchDir::read(base + ".dat"), c);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(samples));
  // Peaks of the analog signals and the digital channels that never move.
  std::vector<double> peak(static_cast<std::size_t>(s.nana), 0.0);
  std::vector<bool> flat(static_cast<std::size_t>(s.ndig), true);
  for (int k = 0; k < samples; ++k) {
    const double t = first + k * step_us * 1.0e-6;
    for (int i = 0; i < s.nana; ++i)
      peak[static_cast<std::size_t>(i)] = std::max(peak[static_cast<std::size_t>(i)], std::fabs(s.ana(i, t)));
    for (int j = 0; j < s.ndig; ++j)
      if (s.dig(j, t) != s.dig(j, first)) flat[static_cast<std::size_t>(j)] = false;
  }
  for (int k = 0; k < samples; ++k) {
    const comtrade::Sample& r = rows[static_cast<std::size_t>(k)];
    ASSERT_EQ(r.n, k + 1);
    ASSERT_EQ(r.t, static_cast<long long>(k) * step_us);
    const double t = first + k * step_us * 1.0e-6;
    for (int i = 0; i < s.nana; ++i) {
      const auto& ch = c.ana[static_cast<std::size_t>(i)];
      const double x = s.ana(i, t);
      // Half a code step, the scratch file's six digits and the straight
      // line between two steps of a 60 Hz wave, (w h)^2 / 8 of its peak.
      ASSERT_NEAR(ch.a * static_cast<double>(r.ana[static_cast<std::size_t>(i)]) + ch.b, x,
                  0.5 * ch.a + 5.0e-6 * std::fabs(x) + 1.0e-4 * peak[static_cast<std::size_t>(i)])
          << "sample " << k + 1 << " channel " << i + 1;
    }
    for (int j = 0; j < s.ndig; ++j) {
      const auto m = static_cast<std::size_t>(j);
      EXPECT_EQ(r.dig[m], flat[m] ? s.normal[m] : s.dig(j, t) > 0.5 ? 1 : 0) << "sample " << k + 1;
    }
  }
}

class Recorder : public testing::Test {
 protected:
  void SetUp() override {
    RESET_RECORDER_STATIONS();
    IRUN = NRUNS = 1;
  }
  ScratchDir dir_;
};

TEST_F(Recorder, RecordsASinusoidOverItsWindow) {
  Station s;
  // Steps 20 (1 ms) to 80 (4 ms): 61 samples; the files at step 81.
  s.tstart = 0.00099;
  s.tstop = 0.00401;
  const std::string out = run({&s}, 120);
  EXPECT_EQ(
      lines(out),
      (std::vector<std::string>{
          "", "Recorder No. 4 Writing temporary file : " + name30("stn4.tmp"), "", "Recorder No. 4:  Recording ended.",
          "", "Recorder No. 4: Writing COMTRADE files : ", std::string(25, ' ') + name30("stn4.hdr"),
          std::string(25, ' ') + name30("stn4.cfg"), std::string(25, ' ') + name30("stn4.dat"), "Please Wait ... "}));
  check_record(s, "stn4", 0.001, 61, 50);

  const auto hdr = comtrade::crlf_lines(ScratchDir::read("stn4.hdr"));
  ASSERT_EQ(hdr.size(), 5u);
  EXPECT_EQ(hdr[0], "MIRVO/KAVEL Simulation");
  EXPECT_EQ(hdr[2].substr(0, 37), "Date of simulation (Month/Day/Year): ");
  EXPECT_EQ(hdr[4], "Length of the simulation data      :  0.0 Second");
  const comtrade::Config c = comtrade::read_cfg(ScratchDir::read("stn4.cfg"));
  EXPECT_EQ(c.station, "KAVEL_Simulation");
  EXPECT_EQ(c.ana[0].id, " V2a: A1");
  EXPECT_EQ(c.ana[1].uu, "kA");
  EXPECT_EQ(c.dig[0].id, " D1: D1");
  EXPECT_EQ(c.lf, 60.0);
  // Nothing of the recording is left but its files.
  for (const char* f : {"stn4.tmp", "stn4.nam"}) EXPECT_FALSE(fs::exists(f)) << f;
  // The scratch file's unit stays taken for the rest of the run.
  EXPECT_EQ(IUNIT, 50);
}

TEST_F(Recorder, StorageCountsHoldOnEveryPath) {
  // Idle, recording, writing, after; a refused binary recorder; no window.
  Station a, b, c;
  a.tstart = 0.001;
  a.tstop = 0.002;
  b.station = "stn5";
  b.binary = 1;
  b.nana = 6;
  b.ndig = 3;
  c.station = "stn6";
  c.tstart = 0.003;
  c.tstop = 0.003;
  c.nana = 0;
  run({&a, &b, &c}, 60);
  for (const Station* s : {&a, &b, &c}) {
    ASSERT_EQ(s->nexc.size(), 61u);
    for (std::size_t k = 0; k < s->nexc.size(); ++k) {
      ASSERT_EQ(s->nexc[k], 11 * s->nana + 10 * s->ndig + 47) << s->station << " step " << k;
      ASSERT_EQ(s->nstori[k], 9) << s->station << " step " << k;
    }
  }
  EXPECT_TRUE(fs::exists("stn4.cfg"));
  EXPECT_FALSE(fs::exists("stn5.cfg"));
  EXPECT_FALSE(fs::exists("stn6.cfg"));
}

TEST_F(Recorder, WindowFromTimeZeroLosesAndDoublesNoSample) {
  Station s;
  s.tstop = 0.00051;  // 11 samples, 0 to 500 us
  std::vector<int> units;
  const std::string out = run({&s}, 40);
  check_record(s, "stn4", 0.0, 11, 50);
  EXPECT_FALSE(fs::exists("stn4.tmp"));
}

TEST_F(Recorder, TimeZeroRecordingGivesItsUnitBackInThatStep) {
  Station s;
  s.tstop = 0.001;
  install({&s}, 40);
  (void)run_output([] {
    drive_run_start(40);
    drive_step();
    EXPECT_EQ(IUNIT, 49) << "after the time-zero step";
    drive_step();
    EXPECT_EQ(IUNIT, 50) << "the scratch file reopened and kept";
  });
}

TEST_F(Recorder, WindowPastTheFinishEndsTwoStepsBeforeIt) {
  Station s;
  s.tstart = 0.0049;
  s.tstop = 10.0;
  const std::string out = run({&s}, 120);  // finish 6 ms
  EXPECT_EQ(s.tstop_seen, FINTIM - 2.0 * kDelt) << "the caller's end time is lowered";
  EXPECT_NE(out.find(" Recorder stn4: Recording will finish at the end of simulation time["), std::string::npos) << out;
  EXPECT_NE(out.find("\nWarning!  Recording will finish at the end of simulation time   0.0 Sec.\n"), std::string::npos)
      << out;
  // Samples from 4.9 ms to 5.9 ms, the files written before the run ends.
  check_record(s, "stn4", 0.0049, 21, 50);
  EXPECT_FALSE(fs::exists("stn4.tmp"));
}

// Three stations of one end-time variable, which the case sets afresh at
// every step (the first station to see it lowers it for all of them), and
// the run's end before, inside or after their windows, by the finish time
// or on request: every station warns under its own id, or by its name, and
// leaves its files or none, never a scratch or name file.
TEST_F(Recorder, EveryStationOfASharedEndWarnsOfItsOwnWindow) {
  struct Case {
    const char* what;
    double tstart, asked;  // s
    int end_request;       // the step that asks the run to end, -1: none
    int samples;           // in each station's record, 0: no files
    std::string warning;   // a message every station sends under its own id
    std::string console;   // a console line of every station
    std::string named;     // a message naming every station, after its name
  };
  const std::string cut = ": Recording will finish at the end of simulation time[";
  const std::string before = ": the run ends before the recording window: nothing recorded[";
  const Case cases[] = {
      // Finish 3 ms: the windows end at 2.9 ms, 39 samples from 1 ms.
      {"finish inside the windows", 0.001, 10.0, -1, 39, cut,
       "Warning!  Recording will finish at the end of simulation time   0.0 Sec.", ""},
      {"finish before the windows", 0.004, 10.0, -1, 0, "", "", before},
      {"windows starting in the last two steps", 0.00296, 10.0, -1, 0, "", "", before},
      // Step 41 is the last: samples from step 20 to 41.
      {"end requested inside the windows", 0.001, 0.0025, 40, 22, "", "",
       ": the run ends inside the recording window: the record ends at 0.002050 s["},
      {"end requested before the windows", 0.002, 0.0025, 30, 0, "", "", before},
      // A window the run passes through whole: no warning at all.
      {"windows inside the run", 0.001, 0.002, -1, 21, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    double end = 0.0;
    std::vector<Station> stations(3);
    const int ids[] = {125237033, 228465095, 793691728};
    for (int k = 0; k < 3; ++k) {
      Station& s = stations[static_cast<std::size_t>(k)];
      s.station = "stn" + std::to_string(k + 1);
      s.recno = k + 1;
      s.id = ids[k];
      s.tstart = c.tstart;
      s.end = &end;
    }
    install({}, 60);
    standin_case().dsdyn = [&] {
      end = c.asked;
      for (Station& s : stations) call(s);
      if (ISTEP == c.end_request) END_RUN_REQUEST();
    };
    const std::string out = run_output([] { drive_run(60); });
    const std::vector<int> all(std::begin(ids), std::end(ids));
    EXPECT_EQ(message_ids(out, cut), c.warning == cut ? all : std::vector<int>{}) << out;
    if (!c.console.empty()) {
      EXPECT_EQ(occurrences(out, "\n" + c.console + "\n"), 3u) << out;
    }
    for (const Station& s : stations) {
      if (!c.named.empty()) {
        EXPECT_EQ(occurrences(out, " Recorder " + s.station + c.named), 1u) << out;
      }
      if (c.samples > 0)
        check_record(s, s.station, c.tstart, c.samples, 50);
      else
        for (const char* ext : {".hdr", ".cfg", ".dat"}) EXPECT_FALSE(fs::exists(s.station + ext)) << s.station << ext;
    }
    EXPECT_EQ(occurrences(out, "the run ends"), c.named.empty() ? 0u : 3u) << out;
    for (const auto& e : fs::directory_iterator("."))
      EXPECT_TRUE(e.path().extension() != ".nam" && e.path().extension() != ".tmp") << e.path();
  }
}

TEST_F(Recorder, EveryRunOfAMultipleRunRecordsUnderItsDigits) {
  struct Case {
    const char* station;
    int nruns, irun;
    const char* base;
  };
  const Case cases[] = {
      {"stn4", 1, 1, "stn4"},           {"stn4", 3, 1, "stn41"},           {"stn4", 3, 3, "stn43"},
      {"station12", 12, 1, "statio01"}, {"station12", 12, 12, "statio12"}, {"station", 2, 2, "station2"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    Station s;
    s.station = c.station;
    s.tstart = 0.001;
    s.tstop = 0.002;
    NRUNS = c.nruns;
    IRUN = c.irun;
    run({&s}, 60);
    for (const char* ext : {".hdr", ".cfg", ".dat"})
      EXPECT_TRUE(fs::exists(std::string(c.base) + ext)) << c.station << " run " << c.irun << " " << ext;
    EXPECT_FALSE(fs::exists(std::string(c.base) + ".tmp"));
  }
  // One process, three runs: each records again.
  ScratchDir dir;
  RESET_RECORDER_STATIONS();
  NRUNS = 3;
  Station s;
  s.tstart = 0.001;
  s.tstop = 0.002;
  install({&s}, 60);
  (void)run_output([] {
    for (IRUN = 1; IRUN <= 3; ++IRUN) {
      IUNIT = 49;
      drive_run(60);
    }
  });
  for (const char* base : {"stn41", "stn42", "stn43"}) check_record(s, base, 0.001, 21, 50);
}

TEST_F(Recorder, RecordingStepIsRaisedToTheTimeStepAndKeepsTrueTimes) {
  struct Case {
    double delt;
    int recstep, used;
    const char* step_line;
  };
  const Case cases[] = {
      {50.0e-6, 20, 50, "Recorder No. 4:  Playback time step has been set to  50 uS"},
      // A time step of no whole microseconds: the step is rounded up, never
      // below the time step, so no sample falls behind its time.
      {1.0 / 30000.0, 20, 34, "Recorder No. 4:  Playback time step has been set to  34 uS"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    Station s;
    s.recstep = c.recstep;
    s.tstart = 0.0;
    s.tstop = 0.0051;
    const std::string out = run({&s}, 200, c.delt);
    const auto l = lines(out);
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0].rfind(" Recorder stn4: Recording time step adjusted being too small[", 0), 0u) << l[0];
    std::string first = "WARNING! Recorder No. 4: Playback time step ( 20 uS) is < Delt ";
    first += c.delt == 50.0e-6 ? "0.5000E-04" : "0.3333E-04";
    EXPECT_EQ(l[1], first);
    EXPECT_EQ(l[2], c.step_line);
    const int samples = static_cast<int>(5100 / c.used) + 1;
    check_record(s, "stn4", 0.0, samples, c.used);
  }
}

// A time step read as 1E300 s is more whole microseconds than any integer
// holds: the recording step is held at the largest, with the same report,
// never a conversion out of range.
TEST_F(Recorder, ATimeStepBeyondEveryIntegerHoldsTheRecordingStepAtTheLargest) {
  Station s;
  s.tstart = -1.0;
  s.tstop = 1.0e301;
  const auto l = lines(run({&s}, 3, 1.0e300));
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0].rfind(" Recorder stn4: Recording time step adjusted being too small[", 0), 0u) << l[0];
  EXPECT_EQ(l[2], "Recorder No. 4:  Playback time step has been set to 2147483647 uS");
}

TEST_F(Recorder, PlaybackFileOfTheRecording) {
  Station s;
  s.recformat = 0;
  s.tstart = 0.001;
  s.tstop = 0.0015;
  const std::string out = run({&s}, 60);
  const auto l = lines(out);
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()),
            (std::vector<std::string>{"", "Recorder No. 4: ", "Writing RTP playback file : " + name30("stn4.pbk"),
                                      "Please Wait ... ", "Output file " + name30("stn4.pbk") + "  created.", ""}));
  const auto pbk = comtrade::crlf_lines(ScratchDir::read("stn4.pbk"));
  ASSERT_EQ(pbk.size(), 2u + 3u + 11u + 1u);
  EXPECT_EQ(pbk[0], "PBKDATAFILE3");
  EXPECT_EQ(pbk[1], " 2  1         11    50  60");
  EXPECT_EQ(pbk[4], "  1 D1 Logic   1");
  EXPECT_EQ(pbk.back(), "<End_of_File>");
  EXPECT_FALSE(fs::exists("stn4.tmp"));
  EXPECT_FALSE(fs::exists("stn4.nam"));
}

TEST_F(Recorder, FilterNoteAndFilteredSamples) {
  Station s;
  s.filter = 1;
  s.recstep = 500;  // cut-off 1 kHz
  s.nana = 1;
  // A 4.3 kHz ripple on 2 kV, which the 2 kHz recording rate would alias.
  s.ana = [](int, double t) { return 2.0 + std::sin(2.0 * std::numbers::pi * 4300.0 * t); };
  s.tstart = 0.03;
  s.tstop = 0.035;
  run({&s}, 800);
  const auto hdr = comtrade::crlf_lines(ScratchDir::read("stn4.hdr"));
  ASSERT_EQ(hdr.size(), 10u);
  EXPECT_EQ(hdr[6], "Data recorded after filtering through a 3rd order");
  EXPECT_EQ(hdr[7], "Butterworth low-pass filer with the cut-off ");
  EXPECT_EQ(hdr[8], "frequency of   1000. Hz.");
  const comtrade::Config c = comtrade::read_cfg(ScratchDir::read("stn4.cfg"));
  EXPECT_EQ(c.samp, 2000.0);
  const auto rows = comtrade::read_dat(ScratchDir::read("stn4.dat"), c);
  ASSERT_EQ(rows.size(), 11u);
  for (const auto& r : rows) EXPECT_NEAR(c.ana[0].a * static_cast<double>(r.ana[0]) + c.ana[0].b, 2.0, 2e-3);
}

TEST_F(Recorder, UnusableSettingsAreReportedAndSkippedCleanly) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::function<void(Station&)> set;
    std::string message;  // a console line the run must print
    bool files;
    bool name_file_left = false;  // a recorder that never records leaves it
  };
  const Case cases[] = {
      {"binary 1999", [](Station& s) { s.binary = 1; }, " Recorder stn4: Binary output files are not supported for selected compiler[",
       false, true},
      {"record format 7", [](Station& s) { s.recformat = 7; },
       " Recorder stn4: record format is not 0, 1 or 2: no recorder files written[", false},
      {"no name file", [](Station& s) { s.names = false; },
       " Recorder stn4: channel names N/A: name file not found: stn4.nam[", true},
      {"flat channel", [](Station& s) { s.ana = [](int, double) { return 0.0; }; },
       "WARNING! Recorder No. 4:  A 1  signal level is too low.", true},
      {"flat channel, the station named", [](Station& s) { s.ana = [](int, double) { return 0.0; }; },
       " Recorder stn4: One of the signals is too low[", true},
      {"window in the last steps",
       [](Station& s) {
         s.tstart = 0.00296;
         s.tstop = 0.00299;
       },
       " Recorder stn4: the run ends before the recording window: nothing recorded[", false},
      // Settings that are not numbers: a start of NaN would record the
      // whole run and write a length of NaN seconds.
      {"window start NaN", [](Station& s) { s.tstart = kNaN; },
       " Recorder stn4: window start is not a finite number: nothing recorded[", false, true},
      {"window start minus infinity", [](Station& s) { s.tstart = -kInf; },
       " Recorder stn4: window start is not a finite number: nothing recorded[", false, true},
      {"window end NaN", [](Station& s) { s.tstop = kNaN; },
       " Recorder stn4: window end is not a number: nothing recorded[", false, true},
      {"ratio NaN of a channel not divided", [](Station& s) { s.ratio[1] = kNaN; },
       " Recorder stn4 A 2 ratio is not finite: nothing recorded[", false, true},
      {"ratio infinite of a channel not divided", [](Station& s) { s.ratio[0] = kInf; },
       " Recorder stn4 A 1 ratio is not finite: nothing recorded[", false, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    Station s;
    s.tstart = 0.001;
    s.tstop = 0.002;
    c.set(s);
    const std::string out = run({&s}, 60);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ":\n" << out;
    EXPECT_EQ(out.find("NaN"), std::string::npos) << c.what << ":\n" << out;
    EXPECT_EQ(fs::exists("stn4.cfg"), c.files) << c.what;
    EXPECT_FALSE(fs::exists("stn4.tmp")) << c.what;
    EXPECT_EQ(fs::exists("stn4.nam"), c.name_file_left) << c.what;
  }
}

TEST_F(Recorder, SamplesThatAreNotFiniteAreClippedToTheCodesAndReportedOncePerChannel) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Steps 20 to 40 are samples 1 to 21. A 1 turns NaN at step 30 and stays
  // so; A 2 is +Inf at steps 24 to 26 and -Inf at 36; D 1 is NaN at 33.
  auto step_of = [](double t) { return std::lround(t / kDelt); };
  auto ana = [step_of](int i, double t) {
    const long k = step_of(t);
    if (i == 0) return k >= 30 ? kNaN : 187.8 * std::sin(kW * t + 0.3);
    if (i == 1) return k >= 24 && k <= 26 ? kInf : k == 36 ? -kInf : 2.5 * std::cos(kW * t);
    return 0.0;
  };
  auto dig = [step_of](int, double t) {
    const long k = step_of(t);
    return k == 33 ? kNaN : k >= 25 ? 1.0 : 0.0;
  };
  const std::string reports[] = {
      " Recorder stn4 A 1: 11 samples not finite from 0.001500 s, clipped to the code range (NaN to its lowest code)[",
      " Recorder stn4 A 2: 4 samples not finite from 0.001200 s, clipped to the code range (NaN to its lowest code)[",
      " Recorder stn4 D 1: 1 sample not finite from 0.001650 s, clipped to the code range (NaN to its lowest code)[",
  };
  for (const int form : {2, 0}) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    Station s;
    s.recformat = form;
    s.tstart = 0.00099;
    s.tstop = 0.00201;
    s.ana = ana;
    s.dig = dig;
    const std::string out = run({&s}, 60);
    for (const std::string& r : reports)
      EXPECT_EQ(occurrences(out, r), 1u) << "form " << form << ": " << r << "\n" << out;
    EXPECT_EQ(occurrences(out, "not finite"), 3u) << out;
    EXPECT_EQ(out.find("signal level is too low"), std::string::npos) << out;

    if (form == 0) {
      // Playback: full scale is 32767 for the largest finite magnitude.
      const auto pbk = comtrade::crlf_lines(ScratchDir::read("stn4.pbk"));
      ASSERT_EQ(pbk.size(), 2u + 3u + 21u + 1u);
      double peak0 = 0.0, peak1 = 0.0;
      for (long k = 20; k <= 40; ++k) {
        const double t = k * kDelt;
        if (k < 30) peak0 = std::max(peak0, std::fabs(ana(0, t)));
        if (std::isfinite(ana(1, t))) peak1 = std::max(peak1, std::fabs(ana(1, t)));
      }
      for (long k = 20; k <= 40; ++k) {
        const double t = k * kDelt;
        std::istringstream row(pbk[static_cast<std::size_t>(5 + k - 20)]);
        long long a1 = 0, a2 = 0, word = 0;
        row >> a1 >> a2 >> word;
        const long long e1 = k >= 30 ? -32767 : std::llround(32767.0 / peak0 * ana(0, t));
        const double x2 = ana(1, t);
        const long long e2 = std::isfinite(x2) ? std::llround(32767.0 / peak1 * x2) : x2 > 0 ? 32767 : -32767;
        EXPECT_NEAR(static_cast<double>(a1), static_cast<double>(e1), 1.0) << "step " << k;
        EXPECT_NEAR(static_cast<double>(a2), static_cast<double>(e2), 1.0) << "step " << k;
        EXPECT_EQ(word, k == 33 ? 0 : k >= 25 ? 1 : 0) << "step " << k;
      }
      continue;
    }
    const std::string cfg = ScratchDir::read("stn4.cfg");
    for (const char* bad : {"NaN", "Inf"}) EXPECT_EQ(cfg.find(bad), std::string::npos) << cfg;
    const comtrade::Config c = comtrade::read_cfg(cfg);
    ASSERT_EQ(c.na, 2);
    for (const comtrade::Analog& a : c.ana) {
      EXPECT_TRUE(std::isfinite(a.a) && a.a > 0.0 && std::isfinite(a.b)) << a.a << " " << a.b;
    }
    const auto rows = comtrade::read_dat(ScratchDir::read("stn4.dat"), c);
    ASSERT_EQ(rows.size(), 21u);
    for (long k = 20; k <= 40; ++k) {
      const comtrade::Sample& r = rows[static_cast<std::size_t>(k - 20)];
      const double t = k * kDelt;
      for (std::size_t i = 0; i < 2; ++i) {
        const double x = ana(static_cast<int>(i), t);
        if (std::isfinite(x)) {
          EXPECT_NEAR(c.ana[i].a * static_cast<double>(r.ana[i]) + c.ana[i].b, x,
                      0.5 * c.ana[i].a + 5.0e-6 * std::fabs(x))
              << "A " << i + 1 << " step " << k;
        } else {
          EXPECT_EQ(r.ana[i], x > 0.0 ? 4096 : 0) << "A " << i + 1 << " step " << k;
        }
      }
      EXPECT_EQ(r.dig[0], k == 33 ? 0 : k >= 25 ? 1 : 0) << "step " << k;
    }
  }
}

TEST_F(Recorder, SettingsThatCannotScaleTheSamplesAreRefusedAtTheFirstStep) {
  struct Case {
    const char* what;
    std::function<void(Station&)> set;
    std::string message;             // once, on the first step; empty: none
    std::vector<std::string> files;  // of the recording; none when refused
  };
  const std::string nothing = ": nothing recorded[";
  const Case cases[] = {
      {"codes equal",
       [](Station& s) { s.codemin = s.codemax = 2048; },
       " Recorder stn4: lowest data code 2048 is not below the highest 2048" + nothing,
       {}},
      {"codes reversed",
       [](Station& s) {
         s.recformat = 1;
         s.codemin = 4096;
         s.codemax = 0;
       },
       " Recorder stn4: lowest data code 4096 is not below the highest 0" + nothing,
       {}},
      {"zero ratio divides",
       [](Station& s) {
         s.ps[1] = 0;
         s.ratio[1] = 0.0;
       },
       " Recorder stn4 A 2 is divided by its ratio, which is zero or not finite" + nothing,
       {}},
      {"NaN ratio divides",
       [](Station& s) {
         s.ps[0] = 0;
         s.ratio[0] = std::numeric_limits<double>::quiet_NaN();
       },
       " Recorder stn4 A 1 is divided by its ratio, which is zero or not finite" + nothing,
       {}},
      // Settings that scale nothing are no fault.
      {"zero ratio of a channel not divided", [](Station& s) { s.ratio[1] = 0.0; }, "", {"stn4.cfg", "stn4.dat"}},
      {"zero ratio of a channel not in use",
       [](Station& s) {
         s.ps[2] = 0;
         s.ratio[2] = 0.0;
       },
       "",
       {"stn4.cfg", "stn4.dat"}},
      {"no code range for a playback file",
       [](Station& s) {
         s.recformat = 0;
         s.codemin = s.codemax = 0;
       },
       "",
       {"stn4.pbk"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    Station s;
    s.tstart = 0.001;
    s.tstop = 0.002;
    c.set(s);
    const std::string out = run({&s}, 60);
    if (c.message.empty()) {
      EXPECT_EQ(out.find("nothing recorded"), std::string::npos) << c.what << ":\n" << out;
    } else {
      EXPECT_EQ(occurrences(out, c.message), 1u) << c.what << ":\n" << out;
      EXPECT_EQ(occurrences(out, "nothing recorded"), 1u) << c.what << ":\n" << out;
    }
    for (const std::string f : {"stn4.cfg", "stn4.dat", "stn4.pbk"})
      EXPECT_EQ(fs::exists(f), std::find(c.files.begin(), c.files.end(), f) != c.files.end()) << c.what << " " << f;
    EXPECT_FALSE(fs::exists("stn4.tmp")) << c.what;
    // A recorder that never records leaves the case's name file.
    EXPECT_EQ(fs::exists("stn4.nam"), c.files.empty()) << c.what;
    ASSERT_EQ(s.nexc.size(), 61u);
    for (std::size_t k = 0; k < s.nexc.size(); ++k) {
      ASSERT_EQ(s.nexc[k], 11 * s.nana + 10 * s.ndig + 47) << c.what << " step " << k;
      ASSERT_EQ(s.nstori[k], 9) << c.what << " step " << k;
    }
  }
}

TEST_F(Recorder, StationsSharingTheirFilesRecordOnlyTheFirst) {
  Station a, b;
  a.station = "station_A";
  b.station = "station_B";
  b.recno = 5;
  a.tstart = b.tstart = 0.001;
  a.tstop = b.tstop = 0.002;
  const std::string out = run({&a, &b}, 60);
  EXPECT_NE(out.find(" Recorder station_B: another recorder of this run writes the same files: nothing recorded for "
                     "station_.tmp["),
            std::string::npos)
      << out;
  // The first station's record, its channel names not mixed with the
  // second's.
  check_record(a, "station_", 0.001, 21, 50);
  const comtrade::Config c = comtrade::read_cfg(ScratchDir::read("station_.cfg"));
  EXPECT_EQ(comtrade::integer(c.device), 4);
  EXPECT_EQ(c.ana[0].id, " N/A: N/A");
  EXPECT_FALSE(fs::exists("station_.nam"));
}

TEST_F(Recorder, SnapshotStartInsideAWindowAbandonsIt) {
  Station s;
  s.tstart = 0.001;
  s.tstop = 0.002;
  install({&s}, 60);
  const std::string out = run_output([] {
    drive_run_start(60);
    while (ISTEP <= 30) drive_step();  // into the window
    // A new process from a snapshot of this step: the storage as it was,
    // no file open.
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    FIRSTSTEP = true;
    while (ISTEP <= NSTEP_LAST) drive_step();
  });
  EXPECT_NE(
      out.find(
          " Recorder stn4: recording in progress at the snapshot cannot be resumed: nothing recorded in this window["),
      std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists("stn4.cfg"));
  EXPECT_FALSE(fs::exists("stn4.nam"));
  EXPECT_EQ(IUNIT, 49);
}

// ---- The scratch file behind the step ---------------------------------------

// A long window, its records and its data file written behind the step or
// on it: the same console, the same files.
TEST_F(Recorder, AWindowWrittenBehindTheStepLeavesWhatTheStepWouldHave) {
  std::string console[2], dat[2], cfg[2];
  for (const bool behind : {false, true}) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    REC_SCRATCH_BEHIND = REC_DAT_BEHIND = behind;
    Station s;
    s.recformat = 1;
    s.tstart = 0.001;
    s.tstop = 0.15;  // 2981 samples, beyond a chunk of the scratch file
    console[behind] = run({&s}, 3200);
    check_record(s, "stn4", 0.001, 2981, 50);
    dat[behind] = ScratchDir::read("stn4.dat");
    cfg[behind] = ScratchDir::read("stn4.cfg");
    EXPECT_FALSE(fs::exists("stn4.tmp"));
  }
  REC_SCRATCH_BEHIND = REC_DAT_BEHIND = true;
  EXPECT_EQ(console[1], console[0]);
  EXPECT_TRUE(dat[1] == dat[0]);
  // The start's date and time aside.
  EXPECT_EQ(cfg[1].substr(0, cfg[1].size() - 70), cfg[0].substr(0, cfg[0].size() - 70));
}

// The process's resident memory now and its peak since the last reset,
// in kB.
struct Resident {
  long now = -1, peak = -1;
};
Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) r.now = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) r.peak = std::stol(line.substr(6));
  }
  return r;
}

// The rise of the peak of a process that runs the call, from what it
// held before, in kB; -1 when it cannot be had. The call runs in a child
// process, which starts its peak afresh (/proc/self/clear_refs) after it
// has given the system back what its heap held free, so that no free room
// left by earlier work hides what the call takes.
long peak_rise_of(const std::function<void()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::close(fds[0]);
    testing::internal::CaptureStdout();
    (void)::malloc_trim(0);
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";
    }
    long rise = -1;
    const Resident before = resident();
    if (before.now > 0 && before.peak <= before.now + 1024) {
      f();
      rise = resident().peak - before.now;
    }
    (void)testing::internal::GetCapturedStdout();
    const bool sent = ::write(fds[1], &rise, sizeof rise) == static_cast<ssize_t>(sizeof rise);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  long rise = -1;
  if (::read(fds[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return rise;
}

// A window of far more samples than any buffer of the recorder holds (its
// rings, its units' chunks, the pieces its data file is read in), every
// channel in use: its files are whole, and the recording and the writing of
// its files, behind the step or on it, take memory of no window's length:
// the peak rises by far less over a short window's than the long window's
// samples would take (22 MB; 6.6 MB in the sanitizer build, which runs a
// shorter window).
TEST_F(Recorder, ALongWindowIsWrittenWholeInMemoryOfNoWindowsLength) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kSamples = 30001;
#else
  constexpr int kSamples = 100001;
#endif
  constexpr int kShort = 1001;
  constexpr long kSamplesKB = 28L * 8 * kSamples / 1024;
  // Samples from 1 ms, every step.
  auto station = [](int samples) {
    Station s;
    s.nana = 12;
    s.ndig = 16;
    s.tstart = 0.00099;
    s.tstop = 0.001 + (samples - 1) * kDelt + 1.0e-5;
    return s;
  };
  // Every run before the files are read here: a process forked after that
  // would hold the reading's memory.
  const char* folders[] = {"on_step", "behind"};
  for (const bool behind : {false, true}) {
    const std::string folder = folders[behind];
    long rise[2] = {-1, -1};
    for (const int samples : {kShort, kSamples}) {
      const std::string in = folder + (samples == kShort ? "_short" : "");
      fs::create_directory(in);
      rise[samples == kSamples] = peak_rise_of([&] {
        fs::current_path(in);
        REC_SCRATCH_BEHIND = REC_DAT_BEHIND = behind;
        RESET_RECORDER_STATIONS();
        Station s = station(samples);
        install({&s}, samples + 30);
        drive_run(samples + 30);
      });
      ASSERT_GE(rise[samples == kSamples], 0) << in << ": the peak could not be had";
    }
    RecordProperty("peak_rise_kB_" + folder + "_short", static_cast<int>(rise[0]));
    RecordProperty("peak_rise_kB_" + folder, static_cast<int>(rise[1]));
    EXPECT_LT(rise[1] - rise[0], kSamplesKB / 4) << folder << " (kB)";
  }
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    check_record(station(kSamples), std::string(folder) + "/stn4", 0.001, kSamples, 50);
    EXPECT_FALSE(fs::exists(std::string(folder) + "/stn4.tmp"));
  }
}

// The station's run of 20,000 steps stopped by a fatal stop after the
// given step, in a folder of its own; returns the named file as the stop
// left it, and whether the station's scratch file is there.
std::string file_after_a_stop(Station& s, int last_step, const std::string& file, bool* scratch_left = nullptr) {
  ScratchDir dir;
  RESET_RECORDER_STATIONS();
  install({&s}, 20000);
  (void)stop_output([last_step] {
    drive_run_start(20000);
    while (ISTEP <= last_step) drive_step();
    ERRSTOP("TEST", stopkind::GENERAL);
  });
  if (scratch_left != nullptr) *scratch_left = fs::exists(s.station + ".tmp");
  return ScratchDir::read(file);
}

// The scratch file as a fatal stop inside the window leaves it: every
// sample taken before the stop is in it, as the step would have written it.
TEST_F(Recorder, AFatalStopInsideTheWindowLeavesEverySampleInTheScratchFile) {
  std::string tmp[2];
  for (const bool behind : {false, true}) {
    REC_SCRATCH_BEHIND = behind;
    Station s;
    s.tstart = 0.001;
    s.tstop = 1.0;
    tmp[behind] = file_after_a_stop(s, 3019, "stn4.tmp");  // samples from step 20
  }
  REC_SCRATCH_BEHIND = true;
  EXPECT_EQ(std::count(tmp[0].begin(), tmp[0].end(), '\n'), 3000);
  EXPECT_TRUE(tmp[1] == tmp[0]);
}

// A run left inside its window (no last step), then the next run of the
// process: the next run records its own window whole, on the same unit and
// file.
TEST_F(Recorder, ARunLeftInsideItsWindowDoesNotSpoilTheNextRunsRecord) {
  Station s;
  s.tstart = 0.001;
  s.tstop = 0.002;
  install({&s}, 60);
  (void)run_output([] {
    drive_run_start(60);
    while (ISTEP <= 30) drive_step();
    IUNIT = 49;
    drive_run(60);
  });
  check_record(s, "stn4", 0.001, 21, 50);
  EXPECT_FALSE(fs::exists("stn4.tmp"));
}

// A run that ends inside its window, the front end having stopped it or
// been lost (the run loop ends it early) or by a fatal stop, says where
// the station's samples and channel names are kept: once, and only for a
// station whose window had begun.
TEST_F(Recorder, ARunEndingInsideTheWindowSaysWhereItsSamplesAreKept) {
  const std::string kept =
      " Recorder stn4: the run ended inside the recording window: samples kept in the temporary file stn4.tmp, "
      "channel names in stn4.nam[           1 :     9940963 ]\n";
  for (const bool fatal : {false, true}) {
    SCOPED_TRACE(fatal ? "fatal stop" : "run ended early");
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    Station s, later = fifth();
    s.tstart = 0.001;
    s.tstop = 1.0;
    later.tstart = 0.5;  // not begun
    later.tstop = 0.6;
    install({&s, &later}, 20000);
    const auto cut_short = [fatal] {
      drive_run_start(20000);
      while (ISTEP <= 100) drive_step();
      if (fatal) ERRSTOP("TEST", stopkind::GENERAL);
      RUN_END_FINISH();
      RUN_END_FINISH();
    };
    const std::string out = fatal ? stop_output(cut_short) : run_output(cut_short);
    EXPECT_EQ(occurrences(out, kept), 1u) << out;
    EXPECT_EQ(occurrences(out, "stn5"), 0u) << out;
    CLOSE_ALL_UNITS();
    const std::string tmp = ScratchDir::read("stn4.tmp");
    EXPECT_EQ(std::count(tmp.begin(), tmp.end(), '\n'), 81);  // steps 20 to 100
    EXPECT_TRUE(fs::exists("stn4.nam"));
  }
}

// A process that ends inside the window, with no stop and no close, has
// its scratch file written all the same, and ends as it asked.
TEST_F(Recorder, AProcessEndingInsideTheWindowWritesEverySample) {
  std::string want;
  {
    REC_SCRATCH_BEHIND = false;
    Station s;
    s.tstart = 0.001;
    s.tstop = 1.0;
    install({&s}, 20000);
    (void)run_output([] {
      drive_run_start(20000);
      while (ISTEP <= 3019) drive_step();
    });
    CLOSE_ALL_UNITS();
    want = ScratchDir::read("stn4.tmp");
    fs::remove("stn4.tmp");
    REC_SCRATCH_BEHIND = true;
  }
  ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 3000);
  RESET_RECORDER_STATIONS();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Station s;
    s.tstart = 0.001;
    s.tstop = 1.0;
    install({&s}, 20000);
    testing::internal::CaptureStdout();
    drive_run_start(20000);
    while (ISTEP <= 3019) drive_step();
    std::exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(ScratchDir::read("stn4.tmp") == want);
}

// What the call leaves, no file growing past the given bytes meanwhile (the
// write that would pass them fails, its signal ignored).
std::string with_file_size_limit(rlim_t bytes, const std::function<std::string()>& f) {
  rlimit was{};
  EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit small = was;
  small.rlim_cur = bytes;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string out = f();
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
  std::signal(SIGXFSZ, old_handler);
  return out;
}

// The run of the installed case over steps 0 .. steps under that limit;
// returns its console output.
std::string run_with_file_size_limit(rlim_t bytes, int steps) {
  return with_file_size_limit(bytes, [steps] { return run_output([steps] { drive_run(steps); }); });
}

// The scratch file's writing fails inside the window (the file may grow
// no further): the samples counted back from it fall short, and the
// console says so, as it does when the step writes the file.
TEST_F(Recorder, AScratchWriteFailingInsideTheWindowIsReported) {
  std::string console[2];
  for (const bool behind : {false, true}) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    REC_SCRATCH_BEHIND = behind;
    Station s;
    s.tstart = 0.001;
    s.tstop = 0.15;  // 2981 samples of 37 bytes; the limit falls in the first chunk
    install({&s}, 3200);
    console[behind] = run_with_file_size_limit(40000, 3200);
    EXPECT_EQ(occurrences(console[behind], " Recorder stn4: temporary file holds 0 of 2981 samples["), 1u)
        << console[behind];
    EXPECT_FALSE(fs::exists("stn4.tmp"));
  }
  REC_SCRATCH_BEHIND = true;
  EXPECT_EQ(console[1], console[0]);
}

// ---- The data file behind the step -------------------------------------------

// Two stations whose windows end on one step; the first one's data file
// cannot be written whole (one analog channel: its scratch file of 15
// bytes a sample fits the file size limit, its data file of 30 does not,
// the second's shorter window does).
// Written behind the step or on it, the report names the first station's
// component and the system's reason (the file may grow no further), after
// its files are named (behind the step, where the file is taken back: here
// after the second station's lines), and says where the samples are: the
// first station keeps its scratch file, every sample in it. The console is
// otherwise the same; the second's files are whole and its scratch file
// gone.
TEST_F(Recorder, ADataFileThatCannotBeWrittenIsReportedAgainstItsOwnRecorder) {
  const std::string report =
      " Recorder stn4: error while writing the file stn4.dat: " + std::string(std::strerror(EFBIG)) +
      "[           1 :     9940963 ]\n"
      " Recorder stn4: samples kept in the temporary file stn4.tmp[           1 :     9940963 ]\n";
  std::string console[2];
  for (const bool behind : {false, true}) {
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    REC_DAT_BEHIND = behind;
    Station a, b = fifth();
    a.nana = 1;
    a.ndig = 0;
    b.nana = 1;
    b.ndig = 0;
    a.tstart = 0.001;  // 2981 samples
    b.tstart = 0.1;    // 1001
    a.tstop = b.tstop = 0.15;
    install({&a, &b}, 3200);
    console[behind] = run_with_file_size_limit(70000, 3200);
    EXPECT_EQ(occurrences(console[behind], "error while writing the file"), 1u) << console[behind];
    const std::size_t at = console[behind].find(report);
    ASSERT_NE(at, std::string::npos) << console[behind];
    EXPECT_GT(at, console[behind].find("stn4.dat")) << console[behind];
    console[behind].erase(at, report.size());
    check_record(b, "stn5", 0.1, 1001, 50);
    const std::string tmp = ScratchDir::read("stn4.tmp");
    EXPECT_EQ(std::count(tmp.begin(), tmp.end(), '\n'), 2981);
    EXPECT_FALSE(fs::exists("stn5.tmp"));
  }
  REC_DAT_BEHIND = true;
  EXPECT_EQ(console[1], console[0]);
}

// A fatal stop on the step after the window: the data file written behind
// the step is whole, as the step would have left it, and the scratch file
// gone.
TEST_F(Recorder, AFatalStopAfterTheWindowLeavesTheDataFileWhole) {
  std::string dat[2];
  for (const bool behind : {false, true}) {
    REC_DAT_BEHIND = behind;
    Station s;
    s.nana = 12;
    s.ndig = 16;
    s.tstart = 0.001;
    s.tstop = 0.5;  // 9981 samples
    bool scratch_left = true;
    dat[behind] = file_after_a_stop(s, 10001, "stn4.dat", &scratch_left);
    EXPECT_FALSE(scratch_left) << behind;
  }
  REC_DAT_BEHIND = true;
  EXPECT_EQ(std::count(dat[0].begin(), dat[0].end(), '\n'), 9981);
  EXPECT_TRUE(dat[1] == dat[0]);
}

// A fatal stop on the step after the window, the data file not coming out
// whole (one analog channel: the scratch file fits the file size limit,
// the data file does not): written behind the step or on it, the failure
// is reported against the recorder all the same, and the scratch file is
// kept with every sample.
TEST_F(Recorder, AFatalStopAfterTheWindowReportsADataFileNotWholeAndKeepsItsSamples) {
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "behind the step" : "on the step");
    ScratchDir dir;
    RESET_RECORDER_STATIONS();
    REC_DAT_BEHIND = behind;
    Station s;
    s.nana = 1;
    s.ndig = 0;
    s.tstart = 0.001;
    s.tstop = 0.15;  // 2981 samples, the files at step 3001
    install({&s}, 3200);
    const std::string out = with_file_size_limit(70000, [] {
      return stop_output([] {
        drive_run_start(3200);
        while (ISTEP <= 3001) drive_step();
        ERRSTOP("TEST", stopkind::GENERAL);
      });
    });
    EXPECT_EQ(occurrences(out, " Recorder stn4: error while writing the file stn4.dat: " +
                                   std::string(std::strerror(EFBIG)) + "[           1 :     9940963 ]"),
              1u)
        << out;
    EXPECT_EQ(
        occurrences(out, " Recorder stn4: samples kept in the temporary file stn4.tmp[           1 :     9940963 ]"),
        1u)
        << out;
    const std::string tmp = ScratchDir::read("stn4.tmp");
    EXPECT_EQ(std::count(tmp.begin(), tmp.end(), '\n'), 2981);
  }
  REC_DAT_BEHIND = true;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
