/*
 * Prepares the shipped data set in the present folder and runs the engine on it, either as a child
 * process (kavel) or inside the test (console_run). Both feed the console dialogue from
 * answers.txt. The in-process engine keeps global state, so the fixture resets it on both sides of
 * a test; the data set has to be copied before either run.
 */
#include "tests/support/case_data_set.h"

#include <filesystem>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/run/engine_main.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/standin_case.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::filesystem::path kData = std::filesystem::path(KAVEL_SOURCE_DIR) / "case/data";

void release() {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
}

void replace_first(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // A failed ASSERT leaves this helper alone: the caller goes on with the text unedited, and the
  // test is marked as failed.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

}  // namespace

void copy_case_data_set(const std::vector<std::pair<std::string, std::string>>& map_edits, bool grounded) {
  for (const char* f : {"case.map", "Main.dta", "Plots_B1.dta", "Plots_B2.dta", "Plots_1.dta", "Controls.dta"}) {
    // copy_file throws when its target exists, so what an earlier call left is removed first.
    std::filesystem::remove(f);
    if (std::string(f) != "case.map") std::filesystem::copy_file(kData / f, f);
  }
  std::string map = ScratchDir::read((kData / "case.map").string());
  // This comes before the caller's edits, so with grounding an edit of the branch count must look
  // for 45, not 30.
  if (grounded) replace_first(map, "BRANCHES = 30", "BRANCHES = 45");
  for (const auto& [from, to] : map_edits) replace_first(map, from, to);
  ScratchDir::write("case.map", map);
  if (!grounded) return;
  std::string main = ScratchDir::read("Main.dta");
  std::string ground = "C Test only: every page node grounded through 1 Mohm.\n";
  for (int k = 1; k <= 48; ++k) {
    ground += ' ';
    ground += std::to_string(k);
    ground += " 0 R 1E6\n";
  }
  // The branches go in just ahead of this heading; without it, find gives npos and insert throws.
  main.insert(main.find("TRANSFORMERS:"), ground);
  ScratchDir::write("Main.dta", main);
}

ProgramRun kavel(const std::string& answers) {
  ScratchDir::write("answers.txt", answers);
  // sh takes the argument after the script as $0. exec puts the program in the shell's place, so
  // the exit status, and the kill on a timeout, are the program's own.
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
  ProgramRun r;
  if (run.Started()) r.status = run.Wait(std::chrono::seconds(900));
  r.out = run.Stdout() + run.Stderr();
  return r;
}

void CaseDataSetRun::SetUp() {
  release();
  RESET_POINTER_CHECKS();
  reset_standin_case();
  LINKED = false;
  IUNIT = 49;
}

void CaseDataSetRun::TearDown() {
  reset_standin_case();
  CLOSE_ALL_UNITS();
  IUNIT = 49;
  release();
  RESET_POINTER_CHECKS();
}

std::string CaseDataSetRun::console_run(int& status) {
  ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n0\n0\n");
  EXPECT_TRUE(UNIT_OPEN(IUNIT_IN, "answers.txt", openmode::READ));
  bool protocol = false, link = false;
  // Stays -1 when ENGINE_MAIN returns. Both ways out meet again below, so the capture ends and the
  // unit is closed after a fatal stop too.
  status = -1;
  CaptureStdout();
  try {
    ENGINE_MAIN(protocol, link, "", 0);
  } catch (const FatalStop& s) {
    status = s.status;
  }
  const std::string out = GetCapturedStdout();
  UNIT_CLOSE(IUNIT_IN);
  return out;
}
