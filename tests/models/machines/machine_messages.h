// The console lines of a synchronous machine's data messages, for tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/base/fortran_format.h"
#include "tests/support/console_capture.h"

// The component id the compiled case gives its machine.
constexpr int kMachineId = 1651809296;

// A complete non-standard message of the machine (module 1) on the
// console, without a front end.
inline std::string machine_message(const std::string& text) {
  return ffmt::free_record(text, "[", 1, ":", kMachineId, "]") + "\n";
}

// The message, and then the fatal stop under the machine's name.
inline void expect_machine_stop(const std::string& out, const std::string& text) {
  const auto m = out.find(machine_message(text));
  const auto s = out.find(stopped_by("SYNC_MACHINE"));
  EXPECT_NE(m, std::string::npos) << out;
  EXPECT_NE(s, std::string::npos) << out;
  EXPECT_LT(m, s) << out;
}
