// Reading a page of 100,000 branch records the way the section readers do:
// RDCMNT before every line, then one list-directed read of the data line.
// Reports lines per second; a second benchmark isolates the value parsing,
// a third peeks at a record whose two values stand many lines apart (its
// time per line stays the same whatever the number of lines: one pass).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_peek.h"
#include "input/list_read.h"

namespace {

constexpr int kLines = 100000;

// A page of branch records with a comment every hundred lines, written
// once into the temporary folder.
const std::string& page_file() {
  static const std::string name = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kavel_bench_page_" + std::to_string(::getpid()) + ".txt")).string();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "C branches of the benchmark page\nBRANCHES:\n";
    const char* kinds[] = {"R", "L", "C"};
    for (int k = 0; k < kLines; ++k) {
      if (k % 100 == 0) f << "! group " << k / 100 << "\n";
      f << (k % 500) + 1 << ' ' << (k * 7 % 500) + 1 << ' ' << kinds[k % 3] << ' ' << 1.5 + k * 1e-3 << " L "
        << 0.02 + k * 1e-6 << " C " << (k + 1) * 1e-6 << "\n";
    }
    f << "ENDFILE\n";
    std::atexit([] { std::filesystem::remove(name); });
    return path;
  }();
  return name;
}

void BM_ReadBranchPage(benchmark::State& state) {
  const std::string& path = page_file();
  if (path.size() > 72) {
    state.SkipWithError("temporary path longer than a file name buffer");
    return;
  }
  int n1 = 0, n2 = 0;
  double r = 0, l = 0, c = 0;
  Text12 t1, t2, t3;
  long long lines = 0;
  for (auto _ : state) {
    IUNIT = 49;
    FILENAME = path;
    OPENFILE();
    RDCMNT();
    while (true) {
      RDCMNT();
      if (!(SECTION_KEY == "BRANCHES:")) break;
      if (READ_LIST(IUNIT, {n1, n2, t1, r, t2, l, t3, c}) != ReadStatus::OK) {
        state.SkipWithError("read failed");
        break;
      }
      ++lines;
    }
    CLOSEFILE();
    benchmark::DoNotOptimize(c);
  }
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadBranchPage)->Unit(benchmark::kMillisecond);

void BM_ListReadOneRecord(benchmark::State& state) {
  const std::string_view rec = "12 34 R 1.5 L 0.02 C 1e-6";
  int n1 = 0, n2 = 0;
  double r = 0, l = 0, c = 0;
  Text12 t1, t2, t3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(READ_LIST_FROM(rec, {n1, n2, t1, r, t2, l, t3, c}));
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListReadOneRecord);

// A count and its first value with n blank lines between, as a map record
// spread over a page of its own; peeked, then read, as the map readers do.
void BM_PeekRecordOverBlankLines(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kavel_bench_peek_" + std::to_string(::getpid()) + ".txt")).string();
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << "3" << std::string(n, '\n') << "1 2 3\n";
  }
  constexpr int kUnit = 60;
  int count = 0, first = 0;
  int v[3] = {};
  for (auto _ : state) {
    if (!UNIT_OPEN(kUnit, path, openmode::READ) || PEEK_LIST(kUnit, {count, first}) != ReadStatus::OK ||
        READ_LIST(kUnit, {count, ListItem(v, count)}) != ReadStatus::OK) {
      state.SkipWithError("read failed");
      break;
    }
    UNIT_CLOSE(kUnit);
    benchmark::DoNotOptimize(v[2]);
  }
  std::filesystem::remove(path);
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PeekRecordOverBlankLines)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
