// The compiled case's recordings against a process that is killed: the
// program on its shipped data set, killed (SIGKILL, which nothing can
// catch) at random moments after its recorders' windows have ended, while
// their files are being written. Every station must be left either its
// whole data file, byte for byte the one an uninterrupted run writes, or
// its scratch file with the samples: no kill may lose a recording.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_data_set.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStations = 5;

std::string station_file(int k, const char* ext) { return "stn" + std::to_string(k) + ext; }

// The program started on the data set in the folder, as the README runs it.
std::unique_ptr<ChildProcess> start_in(const fs::path& dir) {
  fs::create_directory(dir);
  {
    const InFolder in(dir);
    copy_case_data_set({}, false);
    ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
  }
  return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c",
                                                                 "cd \"$0\" && exec \"$1\" < answers.txt", dir.string(),
                                                                 std::string(KAVEL_BINARY_DIR) + "/kavel"});
}

TEST(RecorderKill, EveryStationKeepsItsWholeDataFileOrItsSamples) {
  const ScratchDir scratch;
  // The data files of an uninterrupted run.
  std::vector<std::string> whole(kStations + 1);
  {
    const fs::path dir = scratch.path() / "whole";
    auto run = start_in(dir);
    ASSERT_TRUE(run->Started());
    ASSERT_EQ(run->Wait(std::chrono::seconds(600)), 0) << run->Stdout() << run->Stderr();
    for (int k = 1; k <= kStations; ++k) {
      whole[static_cast<std::size_t>(k)] = ScratchDir::read((dir / station_file(k, ".dat")).string());
      ASSERT_GT(whole[static_cast<std::size_t>(k)].size(), 100000u) << k;
      EXPECT_FALSE(fs::exists(dir / station_file(k, ".tmp"))) << k;
    }
  }

  // Kills from the moment the first station's header file appears (its
  // window has ended and its files are being written) to 20 ms after it,
  // which in the shipped case takes in the writing of every station's
  // files.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int caught_writing = 0;  // kills that found a data file not yet whole
  // The sanitizer build, ten times slower, has each kill meet a data file
  // being written: a few of them do.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kKills = 3;
#else
  constexpr int kKills = 12;
#endif
  for (int n = 0; n < kKills; ++n) {
    const fs::path dir = scratch.path() / ("killed" + std::to_string(n));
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

    for (int k = 1; k <= kStations; ++k) {
      const fs::path dat = dir / station_file(k, ".dat");
      const bool dat_whole = fs::exists(dat) && ScratchDir::read(dat.string()) == whole[static_cast<std::size_t>(k)];
      if (!dat_whole && fs::exists(dat)) ++caught_writing;
      EXPECT_TRUE(dat_whole || fs::exists(dir / station_file(k, ".tmp")))
          << "station " << k << " lost its recording to a kill " << after << " us after the first header";
    }
    fs::remove_all(dir);
  }
  // Not a condition (the moments are random): the kills' share that met a
  // data file being written shows what the run tried.
  RecordProperty("kills_during_a_data_file", caught_writing);
}

}  // namespace
