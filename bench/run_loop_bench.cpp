// The run loop on the R-L-C case of tests/fixtures/kernel, run for 1 s of
// 50 us steps (20,001 steps, an output sample every second step written to
// the value files): every step's pointer resets, the case's walks, the
// network solution and the storage-pointer checks. Reports steps per
// second. Every operator new from step 1000 (when the file buffers have
// their working size) to the last step is counted; only the ten progress
// lines of the run may allocate, so more than a few per line is reported
// as an error.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/subsystem_matrices.h"
#include "kernel/engine_main.h"
#include "kernel/output_files.h"
#include "kernel/run_loop.h"
#include "kernel/run_state.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace {
std::atomic<long> g_allocations{0};

[[gnu::noinline]] void* counted_alloc(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n > 0 ? n : 1);
}
[[gnu::noinline]] void counted_free(void* p) { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

namespace {

constexpr int kWarmSteps = 1000;
// Ten progress lines, each a few strings.
constexpr long kAllowedAllocations = 10 * 8;

// The case, its finish time moved to 1 s.
void write_case() {
  const std::filesystem::path from = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/kernel";
  std::filesystem::copy_file(from / "rlc.dat", "rlc.dat");
  std::ifstream in(from / "rlc.map");
  std::stringstream all;
  all << in.rdbuf();
  std::string map = all.str();
  const std::string old = "FINISH_TIME = 0.01";
  map.replace(map.find(old), old.size(), "FINISH_TIME = 1.0");
  std::ofstream("rlc.map") << map;
}

void BM_RunLoop(benchmark::State& state) {
  const ScratchDir dir;
  write_case();
  long counted = 0, mark = 0;
  standin_case().dsdyn = [&] {
    if (ISTEP == kWarmSteps) mark = g_allocations.load();
    if (LASTSTEP) counted = g_allocations.load() - mark;
  };
  // The progress lines go nowhere; the benchmark's report keeps stdout.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  std::FILE* sink = std::freopen("/dev/null", "w", stdout);
  // A first run builds what the process keeps (the message catalogue
  // among it); the runs measured are the steady ones.
  long last = 0;
  long steps = 0;
  const auto start_run = [] {
    IUNIT = 49;
    IRUN = NRUNS = 1;
    START_MODE = "DATA";
    CASEFILE = "rlc.map";
    OUTFILE_ON = true;
    OUTFILE_NAME = "bench";
    READDATA();
    RUN_SETUP();
  };
  bool aborted = false;
  start_run();
  RUNLOOP(false, aborted);
  for (auto _ : state) {
    state.PauseTiming();
    start_run();
    state.ResumeTiming();
    RUNLOOP(false, aborted);
    steps += NSTEPS + 1;
    last = counted;
  }
  std::fflush(stdout);
  if (sink != nullptr) ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  reset_standin_case();
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  state.SetItemsProcessed(steps);
  state.counters["allocations"] = static_cast<double>(last);
  if (last > kAllowedAllocations) state.SkipWithError("the run loop allocates at every step");
}
BENCHMARK(BM_RunLoop)->Unit(benchmark::kMillisecond);

}  // namespace
