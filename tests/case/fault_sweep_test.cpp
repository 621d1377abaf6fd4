// The compiled case through every fault the operator can choose: each of
// the nine locations (CX 19) with each of the eleven fault types (CX 20),
// the fault starting at 0.6, 0.6025, 0.605 and 0.61 s (CX 27), the run
// ending at 0.75 s. Faults at Bus B and the points next to it drive the
// transformer bank far into saturation when they clear. Every run ends
// normally with every channel finite, the phase voltages below 3 per unit
// (563 kV) and the currents below 200 kA, which even the strongest
// three-phase fault with its full offset stays well under. The sanitizer
// build, ten times slower, runs the faults that once made the bank's
// saturation run away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/case_channels.h"
#include "tests/support/case_data_set.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

constexpr double kPhaseLimit = 563.0;    // kV: 3 pu of 230 kV line to line
constexpr double kCurrentLimit = 200.0;  // kA

struct Fault {
  int location, type;
  const char* start;
};

std::string label(const Fault& f) {
  return "location " + std::to_string(f.location) + ", type " + std::to_string(f.type) + ", from " + f.start + " s";
}

std::vector<Fault> faults() {
  std::vector<Fault> out;
#if defined(__SANITIZE_ADDRESS__)
  const Fault once[] = {{0, 8, "0.6"}, {0, 9, "0.6025"}, {0, 10, "0.605"}, {0, 9, "0.61"}};
  for (const Fault& f : once)
    for (int location : {3, 4, 7}) out.push_back({location, f.type, f.start});
#else
  for (const char* start : {"0.6", "0.6025", "0.605", "0.61"})
    for (int location = 1; location <= 9; ++location)
      for (int type = 1; type <= 11; ++type) out.push_back({location, type, start});
#endif
  return out;
}

// One run in a folder of its own, started and then checked.
struct SweepRun {
  Fault fault;
  fs::path dir;
  std::unique_ptr<ChildProcess> child;
};

// The line of the map file's "CX:" section that sets control cx.
std::string cx_line(int cx, std::string_view value) {
  std::string l = "\n ";
  l += std::to_string(cx);
  l += ' ';
  l += value;
  l += '\n';
  return l;
}

void start(SweepRun& r) {
  fs::create_directory(r.dir);
  const InFolder in(r.dir);
  copy_case_data_set({{cx_line(19, "1"), cx_line(19, std::to_string(r.fault.location))},
                      {cx_line(20, "1"), cx_line(20, std::to_string(r.fault.type))},
                      {cx_line(27, "0.6"), cx_line(27, r.fault.start)},
                      {"FINISH_TIME = 1.0", "FINISH_TIME = 0.75"}},
                     false);
  ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
  r.child = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" < answers.txt", r.dir.string(),
                               std::string(KAVEL_BINARY_DIR) + "/kavel"});
}

void check(SweepRun& r) {
  SCOPED_TRACE(label(r.fault));
  ASSERT_TRUE(r.child->Started());
  const std::optional<int> status = r.child->Wait(std::chrono::seconds(600));
  ASSERT_EQ(status, 0) << r.child->Stdout() << r.child->Stderr();
  const Channels c = read_channels(r.dir);
  ASSERT_EQ(c.names.size(), 70u);
  ASSERT_EQ(c.t.size(), 7501u);
  for (const std::string& n : c.names) {
    double worst = 0.0;
    for (const double x : c.v.at(n)) {
      ASSERT_TRUE(std::isfinite(x)) << n;
      // The formatter's clip of a value beyond its field.
      ASSERT_LT(std::fabs(x), 1.0e98) << n;
      worst = std::max(worst, std::fabs(x));
    }
    const bool phase_voltage = n.size() == 3 && n[0] == 'V';
    if (phase_voltage) {
      EXPECT_LT(worst, kPhaseLimit) << n;
    }
    if (n[0] == 'I') {
      EXPECT_LT(worst, kCurrentLimit) << n;
    }
  }
  fs::remove_all(r.dir);
}

TEST(FaultSweep, EveryFaultLeavesEveryChannelFiniteAndBounded) {
  const ScratchDir scratch;
  const std::vector<Fault> all = faults();
  const std::size_t parallel = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<SweepRun> runs;
  for (const Fault& f : all) {
    fs::path dir = scratch.path() / "r";
    dir += std::to_string(runs.size());
    runs.push_back({f, dir, nullptr});
  }
  // A window of runs in flight: each is checked in order once started.
  std::size_t next = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    while (next < runs.size() && next < k + parallel) start(runs[next++]);
    check(runs[k]);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
