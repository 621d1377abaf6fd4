// TEST SUPPORT ONLY. A case with two lines of each frequency-dependent kind
// between two subsystems: the line constants files and the two pages.
//
// Conductor ends, subsystem 1 (sources) and 2 (loads) alike:
//   1     FRE-DEP "fda", file form: a surge pole, a complex pair of
//         propagation poles, 1 ms
//   2     FRE-DEP "fdb", section form: zeros and poles, 1.5 ms
//   3     FRE-PHASE "pha": an admittance pole, one group of one pole
//   4, 5  FRE-PHASE "phb": two admittance poles in column 2, two groups of
//         one and two poles, 1 ms and 1.25 ms
//   6     MFDTD "mfa": 4 segments, no poles
//   7, 8  MFDTD "mfb": 6 segments, two poles
// Each sending end is fed by its own ideal source (branch k of subsystem 1
// at node k), each receiving end loaded by 400 ohm (branch k of 2). At the
// case's step of 2^-17 s the FRE-DEP lines are 131 and 196 whole steps
// long, the groups 131 and 163.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/models/lines/line_files.h"
#include "tests/models/lines/line_steps.h"
#include "tests/support/scratch_dir.h"

namespace line_kinds {

constexpr int kEnds = 8;
// The case's time step, 2^-17 s, as the map file gives it.
constexpr const char* kTimeStep = "7.62939453125e-06";
constexpr double kDelt = 7.62939453125e-06;

inline std::string fda() {
  return "FRE-DEP 1 0 0 0\n 0 0 1.0\n 1 400.0 0.0\n -1000.0\n 0.0\n 50.0\n 0.0\n"
         " 2 0.0 0.0\n -1000.0 -1000.0\n 3000.0 -3000.0\n 500.0 500.0\n -200.0 200.0\n 0 1.0 0.0\n";
}
inline const std::string kFdb =
    "FRE-DEP 1 0 1 2\n 2 2 1.5\n 1 1 400.0\n 3000.0\n 1000.0\n 1 2 1.0\n 5000.0\n 1000.0 8000.0\n 0 0 1.0\n";

inline line_files::PhaseFile pha() {
  line_files::PhaseFile f;
  f.yc = {{{{-1500.0, 0.0}, {{1.0e-4, 0.0}}}}};
  f.d = {1.0 / 400.0};
  f.tau = {1.0e-3};
  f.groups = {{{{-2000.0, 0.0}, {{2000.0, 0.0}}}}};
  return f;
}
inline line_files::PhaseFile phb() {
  line_files::PhaseFile f;
  f.n = 2;
  f.yc = {{}, {{{-1000.0, 0.0}, {{1.0e-4, 0.0}, {-2.0e-5, 0.0}}}, {{-5000.0, 0.0}, {{2.0e-4, 0.0}, {0.0, 0.0}}}}};
  f.d = {2.5e-3, -2.0e-4, -2.0e-4, 2.5e-3};
  f.tau = {1.0e-3, 1.25e-3};
  f.groups = {{{{-3000.0, 0.0}, {{2400.0, 0.0}, {300.0, 0.0}, {300.0, 0.0}, {2400.0, 0.0}}}},
              {{{-1000.0, 0.0}, std::vector<line_files::Value>(4, {100.0, 0.0})},
               {{-9000.0, 0.0}, std::vector<line_files::Value>(4, {200.0, 0.0})}}};
  return f;
}

// 400 ohm at 2^27 m/s; 1024 m a segment at a step of 2^-17 s.
constexpr double kSpeed = 134217728.0;
inline line_files::MfdtdFile mfa() {
  line_files::MfdtdFile f;
  f.v = kSpeed;
  f.len = 4.0 * 1024.0;
  f.r = {1.0e-3};
  f.l = {400.0 / kSpeed};
  f.g = {0.0};
  f.c = {1.0 / (400.0 * kSpeed)};
  return f;
}
inline line_files::MfdtdFile mfb() {
  line_files::MfdtdFile f;
  f.n = 2;
  f.v = kSpeed;
  f.len = 6.5 * 1024.0;
  f.r = {2.0e-3, 5.0e-4, 2.0e-3};
  f.l = {400.0 / kSpeed, 80.0 / kSpeed, 400.0 / kSpeed};
  f.g = {0.0, 0.0, 0.0};
  f.c = {1.1 / (400.0 * kSpeed), -0.1 / (400.0 * kSpeed), 1.1 / (400.0 * kSpeed)};
  f.poles = {{{-2.0e4, 0.0}, {{1.0e-2, 0.0}, {2.0e-3, 0.0}, {1.0e-2, 0.0}}},
             {{-3.0e5, 0.0}, {{4.0e-2, 0.0}, {0.0, 0.0}, {4.0e-2, 0.0}}}};
  return f;
}

// The line constants files the receiving page names.
inline const std::vector<std::string> kLineFiles = {"fda.tlo", "pha.clo", "phb.clo", "mfa.mfd", "mfb.mfd"};

// Writes the line constants files into the present folder.
inline void write_line_files() {
  ScratchDir::write("fda.tlo", fda());
  ScratchDir::write("pha.clo", pha().text());
  ScratchDir::write("phb.clo", phb().text());
  ScratchDir::write("mfa.mfd", mfa().text());
  ScratchDir::write("mfb.mfd", mfb().text());
}

// The sending page: a source per end.
inline std::string send_page() {
  std::ostringstream send;
  send << "BRANCHES:\n";
  for (int k = 1; k <= kEnds; ++k) send << " 0 " << k << " E " << 10.0 * k << "\n";
  send << "ENDPAGE\n";
  return send.str();
}

// The receiving page: a load per end, the records of `more` branches, and
// the lines.
inline std::string recv_page(const std::string& more = "") {
  using line_steps::block;
  std::ostringstream recv;
  recv << "BRANCHES:\n";
  for (int k = 1; k <= kEnds; ++k) recv << " " << k << " 0 R 400.0\n";
  recv << more << "GLOBAL_TLINES:\n"
       << block("fda.tlo", 1, 1, 1) << kFdb << block("pha.clo", 1, 3, 3) << block("phb.clo", 2, 4, 4)
       << block("mfa.mfd", 1, 6, 6) << block("mfb.mfd", 2, 7, 7) << "ENDPAGE\n";
  return recv.str();
}

}  // namespace line_kinds
