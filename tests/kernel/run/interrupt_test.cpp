// A run interrupted as Ctrl-C at a terminal interrupts it (SIGINT to the
// program's process group): the program on the R-L-C case ends its run
// between two steps, says after which step, leaves its value file whole up
// to that step, tells a front end that the run was aborted, and ends by
// SIGINT, so that a shell running it learns that it was interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/link/run_parameters.h"
#include "kernel/link/runtime_messages.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;

namespace {

const std::string kSaid = "KAVEL: Run interrupted (Ctrl-C) after the step at ";

// Waits until the file holds at least the given bytes: the run is then in
// its loop, writing rows. False when that does not come within the limit.
bool grows_to(const std::string& file, std::uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  std::error_code ec;
  while (!(std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) >= bytes)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A run of 1000 s (20 million steps, a row every second step), interrupted
// once its value file holds 64 KB: the rows end with the last output
// sample at or before the step the program names, every one of them whole.
TEST(Interrupt, TheRunEndsBetweenStepsWithEveryRowWholeAndTheProcessBySigint) {
  const ScratchDir dir;
  rlc::copy_case();
  rlc::add_parameter("FINISH_TIME = 1000");
  ScratchDir::write("answers.txt", "0\n0\nrlc.map\n1\n1\nrlc\n0\n");
  ChildProcess child({KavelProgram()}, (dir.path() / "answers.txt").string(), 0, true);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(grows_to("rlc_01.out", 64 * 1024)) << child.Stdout();
  child.Interrupt();
  EXPECT_EQ(child.Wait(120s), std::nullopt);
  EXPECT_EQ(child.Signal(), SIGINT);
  const std::string out = child.Stdout();
  const std::size_t at = out.find(kSaid);
  ASSERT_NE(at, std::string::npos) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  std::istringstream said(out.substr(at + kSaid.size()));
  double step = 0.0;
  std::string rest;
  said >> step;
  std::getline(said, rest);
  EXPECT_EQ(rest, " s; the output files hold every row up to it");
  EXPECT_GT(step, 0.0);
  EXPECT_EQ(child.Stderr(), "");

  const std::string text = ScratchDir::read("rlc_01.out");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the last row is cut";
  const rlc::ValueFile f = rlc::read_values("rlc_01.out");
  ASSERT_GT(f.rows.size(), 100u);
  for (std::size_t n = 0; n < f.rows.size(); ++n) {
    ASSERT_EQ(f.rows[n].size(), 3u) << "row " << n;
    ASSERT_NEAR(f.rows[n][0], static_cast<double>(n) * 2 * rlc::kDelt, 1e-9) << "row " << n;
  }
  const double last = f.rows.back()[0];
  EXPECT_LE(last, step + 1e-9);
  EXPECT_GT(last, step - 2 * rlc::kDelt - 1e-9);
}

// Linked: the interrupt, taken while the program waits for the front end's
// steps, ends the run at the next step boundary; the front end hears that
// the run was aborted and ended, and the closing exchange follows. The
// status line gives 130 before the process ends by SIGINT.
TEST(Interrupt, ALinkedRunTellsTheFrontEndItWasAborted) {
  const ScratchDir dir;
  rlc::copy_case();
  FakeFrontEnd fe(ByteOrder::Little);
  const std::string port = std::to_string(fe.Listen());
  ChildProcess child({KavelProgram(), "-v4", "127.0.0.1", port}, "", 0, true);
  ASSERT_TRUE(fe.Accept());
  ASSERT_TRUE(fe.SendKey());
  fe.Send({CFG_DATA_FILE, "rlc.map"});
  fe.Send({CFG_END});
  ASSERT_TRUE(fe.ReceiveCode(MSG_RUN_START));
  fe.Send({REQ_GRANT_STEPS, 10});
  ASSERT_TRUE(fe.ReceiveCode(MSG_STEP_TIME));
  // The program now waits for more steps.
  child.Interrupt();
  fe.Send({REQ_GRANT_STEPS, 10});
  EXPECT_TRUE(fe.ReceiveCode(10));  // run aborted
  EXPECT_TRUE(fe.ReceiveCode(MSG_RUN_END));
  EXPECT_TRUE(fe.ReceiveCode(-999));
  fe.Send({-999});
  EXPECT_EQ(child.Wait(30s), std::nullopt);
  EXPECT_EQ(child.Signal(), SIGINT);
  const std::string out = child.Stdout();
  EXPECT_NE(out.find(kSaid), std::string::npos) << out;
  const std::string status = KavelProgram() + " exiting.  Status code = 130\n";
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), status.size())), status) << out;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
