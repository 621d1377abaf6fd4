// The compiled case's recordings against a process that is killed: the
// program on its shipped data set, killed (SIGKILL, which nothing can
// catch) while its recorders' files are being written: at a chosen write
// of each station's data file, and at random moments after the first
// station's window has ended. Every station must be left either its whole
// data file, byte for byte the one an uninterrupted run writes, or its
// scratch file with the samples: no kill may lose a recording. A front
// end that vanishes inside the windows leaves each station's samples, and
// the console says where.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel/link/run_parameters.h"
#include "kernel/link/runtime_messages.h"
#include "tests/support/case_data_set.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStations = 5;

std::string station_file(int k, const char* ext) { return "stn" + std::to_string(k) + ext; }

// The program started on the data set in the folder, as the README runs
// it; with a kill, killed as it is about to make the given write to the
// named file.
std::unique_ptr<ChildProcess> start_in(const fs::path& dir, const std::string& kill_at = "") {
  fs::create_directory(dir);
  {
    const InFolder in(dir);
    copy_case_data_set({}, false);
    ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
  }
  std::string env;
  if (!kill_at.empty()) {
    // A sanitized program would refuse a library loaded ahead of its
    // runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env = "LD_PRELOAD=" KAVEL_KILL_AT_WRITE_LIB " KAVEL_KILL_AT_WRITE=" + kill_at +
          " ASAN_OPTIONS=" + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
          "verify_asan_link_order=0 ";
  }
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "cd \"$0\" && " + env + "exec \"$1\" < answers.txt", dir.string(),
                               std::string(KAVEL_BINARY_DIR) + "/kavel"});
}

class RecorderKill : public ::testing::Test {
 protected:
  // The data files of an uninterrupted run, made once.
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir;
    whole_.assign(kStations + 1, "");
    const fs::path dir = scratch_->path() / "whole";
    auto run = start_in(dir);
    ASSERT_TRUE(run->Started());
    ASSERT_EQ(run->Wait(std::chrono::seconds(600)), 0) << run->Stdout() << run->Stderr();
    for (int k = 1; k <= kStations; ++k) {
      whole_[static_cast<std::size_t>(k)] = ScratchDir::read((dir / station_file(k, ".dat")).string());
      // More than one piece is written of each.
      ASSERT_GT(whole_[static_cast<std::size_t>(k)].size(), 100000u) << k;
      EXPECT_FALSE(fs::exists(dir / station_file(k, ".tmp"))) << k;
    }
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  static bool dat_whole(const fs::path& dir, int k) {
    const fs::path dat = dir / station_file(k, ".dat");
    return fs::exists(dat) && ScratchDir::read(dat.string()) == whole_[static_cast<std::size_t>(k)];
  }
  // Every station of the killed run keeps its whole data file or its
  // samples.
  static void expect_nothing_lost(const fs::path& dir, const std::string& kill) {
    for (int k = 1; k <= kStations; ++k)
      EXPECT_TRUE(dat_whole(dir, k) || fs::exists(dir / station_file(k, ".tmp")))
          << "station " << k << " lost its recording to a kill " << kill;
  }

  static ScratchDir* scratch_;
  static std::vector<std::string> whole_;
};
ScratchDir* RecorderKill::scratch_ = nullptr;
std::vector<std::string> RecorderKill::whole_;

TEST_F(RecorderKill, AKillWhileADataFileIsWrittenLosesNoStation) {
  // Before the first piece of each station's data file and between its
  // first and second: the file is then certainly not whole.
  for (int k = 1; k <= kStations; ++k)
    for (const int write : {1, 2}) {
      const std::string kill = station_file(k, ".dat") + ":" + std::to_string(write);
      const fs::path dir = scratch_->path() / ("killed_at_" + std::to_string(k) + "_" + std::to_string(write));
      auto run = start_in(dir, kill);
      ASSERT_TRUE(run->Started());
      EXPECT_EQ(run->Wait(std::chrono::seconds(600)), std::nullopt) << "not killed at " << kill << run->Stdout();
      EXPECT_TRUE(fs::exists(dir / station_file(k, ".dat"))) << kill;
      EXPECT_FALSE(dat_whole(dir, k)) << "the kill at " << kill << " did not land while the file was written";
      expect_nothing_lost(dir, "at " + kill);
      fs::remove_all(dir);
    }
}

TEST_F(RecorderKill, AKillAtARandomMomentAfterTheFirstWindowLosesNoStation) {
  // Kills from the moment the first station's header file appears (its
  // window has ended and its files are being written) to 20 ms after it,
  // which in the shipped case takes in the writing of every station's
  // files.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 20000);
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kKills = 3;
#else
  constexpr int kKills = 12;
#endif
  for (int n = 0; n < kKills; ++n) {
    const fs::path dir = scratch_->path() / ("killed" + std::to_string(n));
    auto run = start_in(dir);
    ASSERT_TRUE(run->Started());
    const auto deadline = Clock::now() + std::chrono::seconds(600);
    while (!fs::exists(dir / station_file(1, ".hdr")) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(fs::exists(dir / station_file(1, ".hdr"))) << run->Stdout() << run->Stderr();
    const int after = delay_us(rng);
    std::this_thread::sleep_for(std::chrono::microseconds(after));
    ::kill(run->Pid(), SIGKILL);
    (void)run->Wait(std::chrono::seconds(60));
    expect_nothing_lost(dir, std::to_string(after) + " us after the first header");
    fs::remove_all(dir);
  }
}

// A front end that vanishes with every station inside its window (0.55 to
// 0.85 s): the run ends there, and each station's samples stay in its
// scratch file, its channel names in its name file; the console, the only
// place left to say it, says where, station by station.
TEST(RecorderLinkLost, EachStationSaysWhereItsSamplesAreKept) {
  const ScratchDir dir;
  copy_case_data_set({}, false);
  FakeFrontEnd fe(ByteOrder::Little);
  const std::string port = std::to_string(fe.Listen());
  ChildProcess child({std::string(KAVEL_BINARY_DIR) + "/kavel", "-v4", "127.0.0.1", port});
  ASSERT_TRUE(fe.Accept());
  ASSERT_TRUE(fe.SendKey());
  fe.Send({CFG_DATA_FILE, "case.map"});
  fe.Send({CFG_END});
  ASSERT_TRUE(fe.ReceiveCode(MSG_RUN_START));
  // Steps to 0.62 s (50 us each); the front end goes once the run is past
  // 0.6 s.
  fe.Send({REQ_GRANT_STEPS, 12400});
  for (double t = 0.0; t < 0.6;) {
    auto m = fe.ReceiveCode(MSG_STEP_TIME, std::chrono::seconds(300));
    ASSERT_TRUE(m.has_value()) << "no step past 0.6 s";
    (void)m->Int();
    (void)m->Int();
    t = m->Real();
  }
  fe.Close();
  ASSERT_EQ(child.Wait(std::chrono::seconds(300)), 2) << child.Stdout();
  const std::string out = child.Stdout();
  EXPECT_NE(out.find("Link to the front end lost"), std::string::npos) << out;
  for (int k = 1; k <= kStations; ++k) {
    const std::string tmp = station_file(k, ".tmp"), nam = station_file(k, ".nam");
    EXPECT_NE(out.find(" Recorder stn" + std::to_string(k) +
                       ": the run ended inside the recording window: samples kept in the temporary file " + tmp +
                       ", channel names in " + nam + "["),
              std::string::npos)
        << out;
    EXPECT_GT(ScratchDir::read(tmp).size(), 1000u) << tmp;
    EXPECT_TRUE(fs::exists(nam)) << nam;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
