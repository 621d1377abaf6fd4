// Case files and runs for the benchmarks that run whole cases.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

// Copies a map file and its page data file from `from` into the working
// folder, with the map's finish-time line replaced by `finish`.
void copy_case_with_finish(const std::filesystem::path& from, const std::string& map, const std::string& page,
                           const std::string& finish_line, const std::string& finish);

// Reads the case of the map file in the working folder and sets up one run
// from data, with output files of the base name when files is set.
void start_case_run(const std::string& map, const std::string& out, bool files);
// Releases the arrays and subsystem matrices the runs allocated.
void release_case_runs();

// Standard output goes to /dev/null while it lives (the runs' progress
// lines), so that the benchmark's report keeps it.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
  std::FILE* sink_;
};

// Reads the case of the map file `casefile` in the working folder from
// data, with the stand-in case, and runs its time-zero step.
void start_case_from_data(const std::string& casefile);

// The case routines a timed run calls through the stand-in case.
struct CaseRunHooks {
  std::function<void()> dsdyn_begin, dsout_begin, dsdyn, dsout;
};
struct CaseRunTimes {
  long allocations = 0;  // in the last run, from its 1000th step to its end
  bool aborted = false;
};
// Times whole runs of the case of the map file in the working folder: a
// first run builds what the process keeps, then each iteration removes the
// files the run before wrote and starts a run afresh (untimed) and runs it. Sets the counters steps/s, wall s per
// simulated s and allocations; the stand-in case is reset and the runs'
// arrays released at the end.
CaseRunTimes time_case_runs(benchmark::State& state, const CaseRunHooks& hooks, const std::string& map,
                            const std::string& out, bool files);
