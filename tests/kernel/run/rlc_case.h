// The series R-L-C case of tests/fixtures/kernel (rlc.map and its page
// rlc.dat: a 10 kV source switched on at time zero, 1 ohm, 10 mH, 100 uF,
// 200 steps of 50 us, an output sample every second step), its trapezoidal
// reference response, and the reading of the value files a run writes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rlc {

constexpr double kDelt = 50.0e-6;  // s
constexpr int kSteps = 200;
constexpr int kStepsPerSample = 2;
constexpr int kSamples = kSteps / kStepsPerSample + 1;
// Where the case puts things: node 2 is the capacitor's, branch 2 the R-L.
constexpr int kCapNode = 2;
constexpr int kLoopBranch = 2;
// kV and kA: the reference and the solution agree to about 1e-13 of the
// peak of 20 kV, and the files hold 14 significant digits.
constexpr double kTolerance = 1e-11;

inline std::filesystem::path fixtures() { return std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/kernel"; }

// Copies the map file and its page into the present directory.
inline void copy_case() {
  for (const char* f : {"rlc.map", "rlc.dat"})
    std::filesystem::copy_file(fixtures() / f, f, std::filesystem::copy_options::overwrite_existing);
}

// The map file with one more line at the end of its "PARAMETERS:" section.
inline void add_parameter(const std::string& line) {
  std::ifstream in("rlc.map");
  std::stringstream all;
  all << in.rdbuf();
  std::string map = all.str();
  const std::size_t at = map.find("SUBSYSDIM:");
  map.insert(at, " " + line + "\n");
  std::ofstream("rlc.map", std::ios::trunc) << map;
}

// The reference response: per step, the capacitor voltage and the loop
// current (tests/reference/rlc_step_bilinear.py).
struct Reference {
  std::vector<double> vc, i;
};

inline Reference reference() {
  std::ifstream in(fixtures() / "rlc_step_bilinear.txt");
  EXPECT_TRUE(in.good()) << "reference rlc_step_bilinear.txt not found";
  Reference r;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int k = 0;
    double v = 0.0, i = 0.0;
    ls >> k >> v >> i;
    r.vc.push_back(v);
    r.i.push_back(i);
  }
  return r;
}

// A value file: its title line, then the rows of numbers.
struct ValueFile {
  bool found = false;
  std::string title;
  std::vector<std::vector<double>> rows;
};

inline ValueFile read_values(const std::string& name) {
  ValueFile f;
  std::ifstream in(name);
  if (!in) return f;
  f.found = true;
  std::getline(in, f.title);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> row;
    double x = 0.0;
    while (ls >> x) row.push_back(x);
    f.rows.push_back(row);
  }
  return f;
}

// Rows of a value file against the reference: the time of sample n, then
// the channels (1 the capacitor voltage, 2 the loop current) as listed.
inline void expect_rows(const ValueFile& f, const std::vector<int>& channels, int samples = kSamples) {
  const Reference ref = reference();
  ASSERT_EQ(ref.vc.size(), static_cast<std::size_t>(kSteps + 1));
  ASSERT_TRUE(f.found);
  ASSERT_EQ(f.rows.size(), static_cast<std::size_t>(samples));
  for (int n = 0; n < samples; ++n) {
    const auto& row = f.rows[static_cast<std::size_t>(n)];
    ASSERT_EQ(row.size(), channels.size() + 1) << "row " << n;
    const auto k = static_cast<std::size_t>(n * kStepsPerSample);
    EXPECT_NEAR(row[0], static_cast<double>(k) * kDelt, 1e-15) << "row " << n;
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const double want = channels[c] == 1 ? ref.vc[k] : ref.i[k];
      EXPECT_NEAR(row[c + 1], want, kTolerance) << "row " << n << " channel " << channels[c];
    }
  }
}

}  // namespace rlc
