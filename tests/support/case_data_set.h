// TEST SUPPORT ONLY. The compiled case's shipped data set (case/data) in a
// test's scratch folder, and the engine run on it in-process with the
// test's own case routines (the stand-in case hooks the main page in).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"

// Copies the data set into the present folder, with these edits of the map
// file's text (each the first occurrence of `from`, which must stand
// there). With `grounded`, every page node gets a 1 Mohm branch to ground
// after the case's own branches (and the map room for them), so that the
// networks can be solved before the models that drive them are placed.
void copy_case_data_set(const std::vector<std::pair<std::string, std::string>>& map_edits, bool grounded);

// The compiled case's program in a process of its own, in the present
// folder, with these answers to its console dialogue: its exit status (none
// when it did not start or end) and what it printed.
struct ProgramRun {
  std::optional<int> status;
  std::string out;
};
ProgramRun kavel(const std::string& answers);

// The engine in-process on the copied data set, on the console, without
// output files; the arrays are released and the pointer checks forgotten
// before and after each test.
class CaseDataSetRun : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The console output; status -1 when the engine returned, else the
  // status of its fatal stop.
  static std::string console_run(int& status);

  ScratchDir dir_;
};
