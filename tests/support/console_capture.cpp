/*
 * Runs a callable under gtest's stdout capture and checks whether it returned or ended in
 * FatalStop. The captured text is handed back even when that check fails, so the caller can still
 * look at the messages.
 */
#include "tests/support/console_capture.h"

#include <gtest/gtest.h>

#include "kernel/base/fatal_stop.h"

std::string stop_output(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    f();
  } catch (const FatalStop&) {
    stopped = true;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // EXPECT, since ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(stopped) << "no fatal stop:\n" << out;
  return out;
}

std::string run_output(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (const FatalStop&) {
    const std::string out = testing::internal::GetCapturedStdout();
    ADD_FAILURE() << "unexpected fatal stop:\n" << out;
    return out;
  }
  return testing::internal::GetCapturedStdout();
}
