// The set-up of a one-subsystem ladder read from its case files, next to
// the cost of its steps: 1,000, 5,000 and 10,000 nodes.
//
// The ladder is the one the example program is timed on next to ngspice:
// an ideal source at node 1, an R-L section between neighbouring nodes, an
// R-C branch to ground at every node and a load at the last; its map file
// gives only "NODES", so the sparsity dimension is the largest the nodes
// allow, (n*n - n)/2 + 1.
//
// Each size is set up in a child process of its own, so that its peak
// memory is its own: the case is read from data, every array allocated and
// the time-zero step run (the first factorisation included); then 200 more
// steps are timed. Counters: "setup s" (wall time of the set-up, also the
// iteration's time), "peak MB" (the growth of the resident set's peak over
// the set-up and the steps), "step ns/node" (wall time per step over the
// nodes), "allocations" (operator new and array storage inside the timed
// steps; any is reported as an error), "setup page faults" (pages the
// set-up touched first: on a virtual machine each costs tens of
// microseconds, and they are most of the set-up's time). A set-up that
// grows with the network shows "setup s" and "peak MB" growing in
// proportion to the nodes, and "step ns/node" the same at every size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/alloc_counter.h"
#include "bench/support/case_files.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kTimedSteps = 200;

// The ladder's case in folder `dir`: ladder.map and ladder.dat.
void write_ladder(const std::filesystem::path& dir, int n) {
  std::ofstream page(dir / "ladder.dat");
  page << "BRANCHES:\n 0 1 E 10.0\n";
  for (int j = 1; j < n; ++j) page << ' ' << j << ' ' << j + 1 << " RL 0.1 1.0E-3\n";
  for (int j = 1; j <= n; ++j) page << ' ' << j << " 0 RC 10.0 1.0\n";
  page << ' ' << n << " 0 R 100.0\nENDPAGE\n";
  const int branches = 2 * n + 1;
  std::ofstream map(dir / "ladder.map");
  map << "DIMENSIONS:\n NODES = " << n << "\n SUBSYS = 1\n BRANCHES = " << branches << "\n NNODES = " << n + 2
      << "\n SUBSYSPAGE = 1\n NPAGES = 1\n PGBS = 1\n CX = 1\n STORL = 1\n STORI = 6\n STORF = 7\n"
      << "PARAMETERS:\n TITLE = 'Ladder'\n TIME_STEP = 10.0E-6\n PRINT_STEP = 10.0E-6\n FINISH_TIME = 1.0\n"
      << "SUBSYSDIM:\n 1 " << n << "\nMAP: ladder.dat\n 1 " << n;
  for (int j = 1; j <= n; ++j) map << ' ' << j;
  map << "\nENDCASE:\n";
}

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when absent.
long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

struct Figures {
  double setup_s = 0.0;
  double peak_mb = 0.0;
  double step_ns = 0.0;
  long allocations = 0;
  long faults = 0;
  int ok = 0;
};

// In the child: the peak of the resident set restarts from the present
// one, so that what the parent holds does not count; then set-up and steps.
[[noreturn]] void child(int fd, const std::filesystem::path& dir) {
  Figures f;
  std::filesystem::current_path(dir);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long rss0 = status_kb("VmRSS:");
  rusage ru0{};
  ::getrusage(RUSAGE_SELF, &ru0);
  {
    const QuietStdout quiet;
    const auto t0 = std::chrono::steady_clock::now();
    start_case_from_data("ladder.map");
    const auto t1 = std::chrono::steady_clock::now();
    rusage ru1{};
    ::getrusage(RUSAGE_SELF, &ru1);
    f.faults = ru1.ru_minflt - ru0.ru_minflt;
    const long before = allocations_on_this_thread();
    for (int k = 0; k < kTimedSteps; ++k) drive_step();
    const auto t2 = std::chrono::steady_clock::now();
    f.allocations = allocations_on_this_thread() - before;
    f.setup_s = std::chrono::duration<double>(t1 - t0).count();
    f.step_ns = std::chrono::duration<double, std::nano>(t2 - t1).count() / kTimedSteps;
  }
  f.peak_mb = static_cast<double>(status_kb("VmHWM:") - rss0) / 1024.0;
  f.ok = 1;
  const ssize_t w = ::write(fd, &f, sizeof f);
  ::_exit(w == static_cast<ssize_t>(sizeof f) ? 0 : 1);
}

void BM_LadderSetup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kavel_setup_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  write_ladder(dir, n);
  Figures f;
  for (auto _ : state) {
    int fds[2];
    if (::pipe(fds) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      child(fds[1], dir);
    }
    ::close(fds[1]);
    f = Figures{};
    const ssize_t got = ::read(fds[0], &f, sizeof f);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof f) || f.ok != 1) {
      state.SkipWithError("the set-up's child process failed");
      break;
    }
    state.SetIterationTime(f.setup_s);
  }
  std::filesystem::remove_all(dir);
  state.counters["setup s"] = f.setup_s;
  state.counters["peak MB"] = f.peak_mb;
  state.counters["step ns/node"] = f.step_ns / n;
  state.counters["allocations"] = static_cast<double>(f.allocations);
  state.counters["setup page faults"] = static_cast<double>(f.faults);
  if (f.allocations != 0) state.SkipWithError("the time step allocated");
}

BENCHMARK(BM_LadderSetup)
    ->ArgName("nodes")
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
