// Lines in small networks read from files and stepped in-process, and what
// the line tests check them against: the lossless line's reflection series
// and tables of reference values written by the scripts of tests/reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

namespace line_steps {

inline const std::filesystem::path kFixtures = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/lines";

// The columns of a reference table: a header "# name name ..." and one row
// of numbers per line.
inline std::map<std::string, std::vector<double>> read_table(const std::string& file) {
  std::ifstream in(kFixtures / file);
  EXPECT_TRUE(in.good()) << file;
  std::string line;
  std::getline(in, line);
  std::istringstream head(line.substr(1));
  std::vector<std::string> names;
  for (std::string n; head >> n;) names.push_back(n);
  std::map<std::string, std::vector<double>> cols;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    for (const std::string& n : names) {
      double x = 0.0;
      row >> x;
      cols[n].push_back(x);
    }
  }
  return cols;
}

// A call's console output said each text of `said`, in this order, or
// nothing at all when `said` is empty.
inline void expect_said(const std::string& out, const std::vector<std::string>& said) {
  std::size_t at = 0;
  for (const std::string& s : said) {
    at = out.find(s, at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "not said: " << s << "\n" << out;
      return;
    }
  }
  if (said.empty()) {
    EXPECT_EQ(out, "") << "no message";
  }
}

// The block of a line of n conductors from nodes `node`.. of subsystem 1
// to nodes `node2`.. of subsystem 2, its data in the line constants file
// `file` (the line takes its name from the file's).
inline std::string block(const std::string& file, int n = 1, int node = 1, int node2 = 1) {
  std::ostringstream b;
  b << "MIRVO Line Constants\n " << n << " 0\n 1";
  for (int i = 0; i < n; ++i) b << " " << node + i;
  b << "\n 2";
  for (int i = 0; i < n; ++i) b << " " << node2 + i;
  b << "\nTLINE-INPUT-DATA  line\nTLINE-OUTPUT-DATA " << file << "\n";
  return b.str();
}

// The lossless line between a source behind Rs and a load RL: the wave
// launched at time zero, a = E Zc / (Rs + Zc), reflected at both ends.
// With tau in steps the values at step n follow exactly from the series.
struct Reflections {
  double e, rs, zc, rl;
  int tau;  // steps
  double a() const { return e * zc / (rs + zc); }
  double gs() const { return (rs - zc) / (rs + zc); }
  double gl() const { return (rl - zc) / (rl + zc); }
  double load(int n) const {
    double v = 0.0, q = 1.0;
    for (int k = 0; (2 * k + 1) * tau <= n; ++k, q *= gs() * gl()) v += a() * (1.0 + gl()) * q;
    return v;
  }
  double send(int n) const {
    double v = a(), q = gl();
    for (int k = 1; 2 * k * tau <= n; ++k, q *= gs() * gl()) v += a() * (1.0 + gs()) * q;
    return v;
  }
};

class LineSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    release();
    reset_standin_case();
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    release();
    reset_standin_case();
  }
  static void release() {
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
  }
  // Reads the case (subsystem 1 on "send.dat", 2 on "recv.dat", n1 and n2
  // nodes; the time step as written in the map) and sets up its run from
  // data.
  static void start(int n1, int n2, int branches, const std::string& send, const std::string& recv,
                    const std::string& time_step = "50e-6") {
    write_case(n1, n2, branches, send, recv, time_step);
    read_run();
  }
  // The files of that case, and the state of a first run from data that
  // READDATA reads them in.
  static void write_case(int n1, int n2, int branches, const std::string& send, const std::string& recv,
                         const std::string& time_step = "50e-6") {
    release();
    IUNIT = 49;
    IRUN = NRUNS = 1;
    START_MODE = "DATA";
    USE_SUBSYSDIM = false;
    ECHO_DATA = false;
    std::ostringstream map;
    map << "DIMENSIONS:\n NODES = " << (n1 > n2 ? n1 : n2) << "\n SUBSYS = 2\n BRANCHES = " << branches
        << "\n NNODES = 20\n NPAGES = 2\nPARAMETERS:\n TITLE = 'lines'\n TIME_STEP = " << time_step
        << "\n FINISH_TIME = 1.0\nSUBSYSDIM:\n 2 " << n1 << " " << n2 << "\nMAP: send.dat\n 1 " << n1;
    for (int k = 1; k <= n1; ++k) map << " " << k;
    map << "\nMAP: recv.dat\n 2 " << n2;
    for (int k = 1; k <= n2; ++k) map << " " << k;
    map << "\nENDCASE:\n";
    ScratchDir::write("case.map", map.str());
    ScratchDir::write("send.dat", send);
    ScratchDir::write("recv.dat", recv);
    CASEFILE = "case.map";
  }
  // Reads the case files for the run IRUN and sets the run up.
  static void read_run() {
    run_output(READDATA);
    drive_case_run(100000);
  }
  // Before start(): branch b of subsystem 1, a source, takes the value
  // e(TIME) at every step.
  static void drive_source(int b, std::function<double(double)> e) {
    standin_case().dsdyn = [b, e] { EBR(b, 1) = e(TIME); };
  }
  // Before start(): a current j(TIME) injected into node n of subsystem 1
  // at every step.
  static void inject(int n, std::function<double(double)> j) {
    standin_case().dsdyn_begin = [n] { NORTONFLAG(n, 1) = true; };
    standin_case().dsdyn = [n, j] { CNORTON(n, 1) += j(TIME); };
  }
  ScratchDir dir_;
};

}  // namespace line_steps
