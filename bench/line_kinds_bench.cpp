// One three-conductor line of each frequency-dependent kind between a
// source and a load subsystem, read from its constants file and stepped
// in-process; each benchmark times the lines' own per-step calls (the
// history sources before the solution and the end currents after it),
// 10,000 steps an iteration, counting every operator new inside them (a
// step that allocates is reported as an error).
//   BM_FreDepLine/tau     FRE-DEP, 10 poles in every surge and propagation
//                         fit, travel time tau ms
//   BM_PhaseLine/tau      FRE-PHASE, 10 admittance poles a column, three
//                         delay groups of 10 poles, the longest tau ms
//   BM_MfdtdLine/S/NP     MFDTD, S segments, NP poles
// The per-step work of the first two does not depend on the travel time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/alloc_counter.h"
#include "bench/support/case_files.h"
#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_history.h"
#include "tests/models/lines/line_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr int kSteps = 10000;
constexpr int kPoles = 10;
constexpr double kDt = 50.0e-6;  // s

// Real poles from 10/s to about 1e5/s, a decade apart every 2.5.
double pole(int k) { return 10.0 * std::pow(10.0, 0.4 * k); }

// Three sources behind 50 ohm in subsystem 1, the line from its nodes 4-6
// to nodes 1-3 of subsystem 2, loaded by 400 ohm each.
void write_case(const std::string& file, const std::string& data) {
  ScratchDir::write(file, data);
  ScratchDir::write("case.map",
                    "DIMENSIONS:\n NODES = 6\n SUBSYS = 2\n BRANCHES = 6\n NNODES = 20\n NPAGES = 2\n"
                    "PARAMETERS:\n TITLE = 'line kinds'\n TIME_STEP = 50e-6\n FINISH_TIME = 1.0\n"
                    "SUBSYSDIM:\n 2 6 3\nMAP: send.dat\n 1 6 1 2 3 4 5 6\nMAP: recv.dat\n 2 3 1 2 3\nENDCASE:\n");
  ScratchDir::write("send.dat",
                    "BRANCHES:\n 0 1 E 100.0\n 0 2 E -50.0\n 0 3 E -50.0\n 1 4 R 50.0\n 2 5 R 50.0\n 3 6 R 50.0\n"
                    "ENDPAGE\n");
  ScratchDir::write("recv.dat",
                    "BRANCHES:\n 1 0 R 400.0\n 2 0 R 400.0\n 3 0 R 400.0\nGLOBAL_TLINES:\n"
                    "MIRVO Line Constants\n 3 0\n 1 4 5 6\n 2 1 2 3\nTLINE-INPUT-DATA  line\nTLINE-OUTPUT-DATA " +
                        file + "\nENDPAGE\n");
}

// A FRE-DEP constants file: per mode a surge fit 300 + sum 10 p/(s + p)
// and a propagation fit sum (p/10)/(s + p), the poles and residues in
// records of six; the identity as transformation.
std::string fre_dep(double tau_ms) {
  std::ostringstream f;
  f.precision(17);
  auto blocks = [&f](double scale) {
    for (int first = 0; first < kPoles; first += 6) {
      const int last = std::min(first + 6, kPoles);
      for (int k = first; k < last; ++k) f << " " << -pole(k);
      f << "\n";
      for (int k = first; k < last; ++k) f << " 0.0";
      f << "\n";
    }
    for (int first = 0; first < kPoles; first += 6) {
      const int last = std::min(first + 6, kPoles);
      for (int k = first; k < last; ++k) f << " " << scale * pole(k);
      f << "\n";
      for (int k = first; k < last; ++k) f << " 0.0";
      f << "\n";
    }
  };
  f << "FRE-DEP 3 0 0 0\n";
  for (int m = 1; m <= 3; ++m) {
    f << " 0 0 " << tau_ms * (1.0 + 0.1 * (m - 1)) << "\n " << kPoles << " 300.0 0.0\n";
    blocks(10.0);
    f << " " << kPoles << " 0.0 0.0\n";
    blocks(0.1);
    for (int i = 1; i <= 3; ++i) f << " 0 " << (i == m ? 1.0 : 0.0) << " 0.0\n";
  }
  return f.str();
}

// A FRE-PHASE constants file: every admittance column 10 poles, three
// delay groups of 10 poles, the longest delay tau ms.
std::string phase(double tau_ms) {
  line_files::PhaseFile f;
  f.n = 3;
  for (int t = 1; t <= 3; ++t) {
    f.yc.emplace_back();
    for (int k = 0; k < kPoles; ++k)
      f.yc.back().push_back({{-pole(k), 0.0}, {{1.0e-5, 0.0}, {-2.0e-6, 0.0}, {-2.0e-6, 0.0}}});
  }
  f.d = {2.5e-3, -2.0e-4, -2.0e-4, -2.0e-4, 2.5e-3, -2.0e-4, -2.0e-4, -2.0e-4, 2.5e-3};
  for (int g = 1; g <= 3; ++g) {
    f.tau.push_back(1.0e-3 * tau_ms * (0.8 + 0.1 * g));
    f.groups.emplace_back();
    for (int k = 0; k < kPoles; ++k)
      f.groups.back().push_back({{-pole(k), 0.0}, std::vector<line_files::Value>(9, {pole(k) / 90.0, 0.0})});
  }
  return f.text();
}

// An MFDTD constants file: a three-conductor line of `segments` segments
// at 3e8 m/s with `poles` poles in its series branch.
std::string mfdtd(int segments, int poles) {
  line_files::MfdtdFile f;
  f.n = 3;
  f.v = 3.0e8;
  f.len = (segments + 0.5) * f.v * kDt;
  f.r = {5.0e-5, 1.0e-5, 1.0e-5, 5.0e-5, 1.0e-5, 5.0e-5};
  f.l = {1.2e-6, 4.0e-7, 3.0e-7, 1.2e-6, 4.0e-7, 1.2e-6};
  f.g = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  f.c = {1.0e-11, -2.0e-12, -1.0e-12, 1.0e-11, -2.0e-12, 1.0e-11};
  for (int k = 0; k < poles; ++k)
    f.poles.push_back({{-pole(k), 0.0}, std::vector<Complex>(6, {1.0e-6 * pole(k), 0.0})});
  return f.text();
}

// Runs the lines' per-step calls kSteps times per iteration, counting
// allocations.
void time_line(benchmark::State& state, const std::string& file, const std::string& data) {
  const ScratchDir dir;
  write_case(file, data);
  start_case_from_data("case.map");
  long allocated = 0, steps = 0;
  for (auto _ : state) {
    const long before = allocations_on_this_thread();
    for (int k = 0; k < kSteps; ++k) {
      TLINE_HIST();
      TLINE_INDEX();
    }
    allocated += allocations_on_this_thread() - before;
    steps += kSteps;
    benchmark::DoNotOptimize(CCNODE.data());
    benchmark::DoNotOptimize(TL_VEND.data());
    benchmark::ClobberMemory();
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocated);
  if (allocated != 0) state.SkipWithError("the time step allocated");
}

void BM_FreDepLine(benchmark::State& state) {
  time_line(state, "fd.tlo", fre_dep(static_cast<double>(state.range(0))));
  state.counters["delay steps"] = TL_NDELAY(1);
}

void BM_PhaseLine(benchmark::State& state) {
  time_line(state, "ph.clo", phase(static_cast<double>(state.range(0))));
  state.counters["delay steps"] = TLPH_MAXDELAY(1);
}

void BM_MfdtdLine(benchmark::State& state) {
  time_line(state, "mf.mfd", mfdtd(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  state.counters["segments"] = TLMF_NSEG(1);
}

BENCHMARK(BM_FreDepLine)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhaseLine)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MfdtdLine)->Args({20, 0})->Args({20, 6})->Args({100, 0})->Args({100, 6})->Unit(benchmark::kMillisecond);

}  // namespace
