// Cases with lines run through the whole example program from files, as
// a person runs it: the channels of its output file checked against the
// lossless line's reflection series, the DC solution of a lossy line,
// ngspice's lossless line, ngspice's lumped model of a lossy line and the
// same network solved in one subsystem.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/models/lines/line_steps.h"
#include "tests/support/console_capture.h"
#include "tests/support/doc_figures.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(KAVEL_BINARY_DIR) + "/kavel_example";
const fs::path kNgspice = fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/lines/lossless_line_ngspice.txt";
const fs::path kNgspiceLossy = fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/lines/lossy_line_ngspice.txt";

constexpr double kDt = 50.0e-6;  // s

using Rows = std::vector<std::vector<double>>;

struct Page {
  std::string name, text;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The numbers of each line of a text, the lines that hold other words (or
// begin with "#") left out.
Rows numbers_of(const std::string& text, std::size_t first_line = 0) {
  Rows rows;
  const auto ls = lines_of(text);
  for (std::size_t k = first_line; k < ls.size(); ++k) {
    if (ls[k].empty() || ls[k][0] == '#') continue;
    std::vector<double> v;
    const char* p = ls[k].c_str();
    for (;;) {
      char* end = nullptr;
      const double x = std::strtod(p, &end);
      if (end == p) break;
      v.push_back(x);
      p = end;
    }
    rows.push_back(v);
  }
  return rows;
}

// Runs the example program in the present folder on the map file and
// pages, its dialogue answered for one run writing "case" output files;
// returns the rows of the first output file (time and up to ten channels).
Rows run_program(const std::string& map, const std::vector<Page>& pages, std::string* console = nullptr) {
  ScratchDir::write("case.map", map);
  for (const Page& p : pages) ScratchDir::write(p.name, p.text);
  ScratchDir::write("case.answers", "0\n0\ncase.map\n1\n1\ncase\n0\n");
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < case.answers", kProgram});
  EXPECT_TRUE(run.Started());
  const auto status = run.Wait(std::chrono::seconds(120));
  EXPECT_TRUE(status.has_value()) << run.Stdout() << run.Stderr();
  EXPECT_EQ(status.value_or(-1), 0) << run.Stdout() << run.Stderr();
  EXPECT_EQ(run.Stdout().find("ERROR"), std::string::npos) << run.Stdout();
  if (console != nullptr) *console = run.Stdout();
  return numbers_of(ScratchDir::read("case_01.out"), 1);
}

// The map file of a case of two subsystems: subsystem 1 on page "send.dat"
// with `n1` nodes, subsystem 2 on "recv.dat" with `n2` nodes. No line
// dimensions are given: the pre-scan finds them.
std::string two_page_map(int n1, int n2, int branches, int channels, double finish, double print_step,
                         const std::string& extra_parameters = "") {
  std::ostringstream m;
  m.precision(17);
  m << "DIMENSIONS:\n NODES = " << (n1 > n2 ? n1 : n2) << "\n SUBSYS = 2\n BRANCHES = " << branches
    << "\n NNODES = 20\n NPAGES = 2\n PGBS = " << channels
    << "\nPARAMETERS:\n TITLE = 'line case'\n TIME_STEP = " << kDt << "\n PRINT_STEP = " << print_step
    << "\n FINISH_TIME = " << finish << "\n"
    << extra_parameters << "SUBSYSDIM:\n 2 " << n1 << " " << n2 << "\nMAP: send.dat\n 1 " << n1;
  for (int k = 1; k <= n1; ++k) m << " " << k;
  m << "\nMAP: recv.dat\n 2 " << n2;
  for (int k = 1; k <= n2; ++k) m << " " << k;
  m << "\nENDCASE:\n";
  return m.str();
}

// The map with its sources turned into 50 Hz sines by the stand-in case:
// the frequency control and the storage of one computed source.
std::string with_sine(std::string map) {
  map.insert(map.find("SUBSYSDIM:"), "CX:\n 3 50.0\n");
  map.insert(map.find("PARAMETERS:"), " CX = 4\n STORL = 1\n STORI = 6\n STORF = 7\n");
  return map;
}

using line_steps::Reflections;

// A single-phase lossless line (Zc 400 ohm, 1 ms: 20 steps) between 100 kV
// behind 50 ohm and a resistive load, matched, high and low, read from a
// "TLINES:" section of one page holding both subsystems: at every output
// sample both end voltages are those of the reflection series.
TEST(LineCases, LosslessLineFollowsTheReflectionSeries) {
  for (double rl : {400.0, 1200.0, 100.0}) {
    SCOPED_TRACE(rl);
    ScratchDir dir;
    std::ostringstream page;
    page << "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\n 3 0 R " << rl
         << "\nTLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 3 1.0 400.0 0.0 0.0 1.0\nENDPAGE\n";
    const std::string map =
        "DIMENSIONS:\n NODES = 2\n SUBSYS = 2\n BRANCHES = 2\n NNODES = 10\n NPAGES = 1\n SUBSYSPAGE = 2\n"
        " PGBS = 6\nPARAMETERS:\n TITLE = 'reflections'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n"
        " FINISH_TIME = 0.02\nSUBSYSDIM:\n 2 2 1\nSUBS:\n 2 1 2\nMAP: line.dat\n 0 3 1 2 1\n 2 2 1 1 2\nENDCASE:\n";
    const Rows rows = run_program(map, {{"line.dat", page.str()}});
    ASSERT_EQ(rows.size(), 401u);
    const Reflections r{100.0, 50.0, 400.0, rl, 20};
    for (int n = 0; n <= 400; ++n) {
      const auto& row = rows[static_cast<std::size_t>(n)];
      ASSERT_EQ(row.size(), 7u);
      ASSERT_NEAR(row[0], n * kDt, 1e-15);
      ASSERT_NEAR(row[1], 100.0, 1e-12 * 100.0);
      ASSERT_NEAR(row[2], r.send(n), 1e-12 * 100.0) << "sending end at step " << n;
      ASSERT_NEAR(row[3], r.load(n), 1e-12 * 100.0) << "load at step " << n;
      ASSERT_NEAR(row[6], r.load(n) / rl, 1e-12) << "load current at step " << n;
    }
  }
}

// The same line read with a first time constant T1 of 0 (the other tests
// give 1e-9 ms): its set-up says that it is taken as 1 ms, naming the
// line, and the line's history, relaxed over 1 ms, leaves its end voltages
// off the reflection series by a third of their peak.
TEST(LineCases, ARelaxationTimeOfZeroIsSaidAndSmoothsTheWaves) {
  // The source (kV) behind its resistance, the surge impedance, the travel
  // time (steps of 50 us), the load (ohm); the time the relaxation takes.
  constexpr double kE = 100.0, kRs = 50.0, kZc = 400.0, rl = 1200.0, kRelax = 1.0;
  constexpr int kTau = 20;
  const auto fig =
      doc_figures("docs/accuracy.md",
                  "| Bergeron line, lossless, Zc {} ohm, {} ms, T1 of {} | {} kV DC behind {} ohm, load {} "
                  "ohm | {} us | its end voltages up to {} % of their peak off the travelling waves' (their "
                  "fronts spread over {} ms) |");
  ASSERT_EQ(fig.size(), 9U);
  EXPECT_TRUE(holds(fig, 0, {kZc, kTau * kDt * 1e3, 0.0, kE, kRs, rl, kDt * 1e6}));
  EXPECT_TRUE(holds(fig, 8, {kRelax}));
  ScratchDir dir;
  std::ostringstream page;
  page << "BRANCHES:\n 0 1 E " << kE << "\n 1 2 R " << kRs << "\n 3 0 R " << rl
       << "\nTLINES:\n 1 0 1 2 60.0 60.0 100.0 0.0 0.0\n 2 3 " << kTau * kDt * 1e3 << " " << kZc
       << " 0.0 0.0 1.0\nENDPAGE\n";
  const std::string map =
      "DIMENSIONS:\n NODES = 2\n SUBSYS = 2\n BRANCHES = 2\n NNODES = 10\n NPAGES = 1\n SUBSYSPAGE = 2\n"
      " PGBS = 6\nPARAMETERS:\n TITLE = 'reflections'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n"
      " FINISH_TIME = 0.02\nSUBSYSDIM:\n 2 2 1\nSUBS:\n 2 1 2\nMAP: line.dat\n 0 3 1 2 1\n 2 2 1 1 2\nENDCASE:\n";
  std::string console;
  const Rows rows = run_program(map, {{"line.dat", page.str()}}, &console);
  ASSERT_EQ(rows.size(), 401u);
  EXPECT_EQ(occurrences(console,
                        "WARNING: DSLINT: line # 1 gives its first mode a relaxation time T1 of 0, which is "
                        "taken as 1 ms"),
            1U)
      << console;
  const std::size_t at = console.find(" WARNING: DSLINT");
  EXPECT_TRUE(doc_quotes_line("docs/accuracy.md", console.substr(at, console.find('\n', at) - at)));
  const Reflections r{kE, kRs, kZc, rl, kTau};
  double peak = 0.0, off = 0.0;
  for (int n = 0; n <= 400; ++n) peak = std::fmax(peak, std::fmax(std::fabs(r.send(n)), std::fabs(r.load(n))));
  for (int n = 0; n <= 400; ++n) {
    const auto& row = rows[static_cast<std::size_t>(n)];
    off = std::fmax(off, std::fmax(std::fabs(row[2] - r.send(n)), std::fabs(row[3] - r.load(n))) / peak);
  }
  std::cout << "T1 of 0: the end voltages up to " << 100.0 * off << " % of their peak off the reflection series\n";
  EXPECT_TRUE(quotes(fig[7], 100.0 * off));
}

// A three-phase lossy line with the default transformation, its ground
// mode of 30 ohm and its aerial modes of 10 ohm (0.3 and 0.1 ohm/km over
// 100 km), with its loss filter and relaxation on, between three DC
// sources behind 50 ohm and 1200 ohm loads, reaches the DC solution of its
// series resistance: for the mean of the source voltages through the
// ground mode's resistance, for the rest through the aerial one's.
TEST(LineCases, LossyLineReachesTheDcOfItsResistance) {
  ScratchDir dir;
  const double e[3] = {100.0, -50.0, 30.0};
  const std::string send =
      "BRANCHES:\n 0 1 E 100.0\n 1 4 R 50.0\n 0 2 E -50.0\n 2 5 R 50.0\n 0 3 E 30.0\n 3 6 R 50.0\nENDPAGE\n";
  const std::string recv =
      "BRANCHES:\n 1 0 R 1200.0\n 2 0 R 1200.0\n 3 0 R 1200.0\n"
      "GLOBAL_TLINES:\n 3 0 1 2 0.0 1000.0 100.0 0.0 0.0\n 4 1 1.2 600.0 0.3 0.3 /\n 5 2 1.0 300.0 0.1 0.1 /\n"
      " 6 3 1.0 300.0 0.1 0.1 /\nENDPAGE\n";
  const Rows rows = run_program(two_page_map(6, 3, 6, 9, 1.0, 0.01), {{"send.dat", send}, {"recv.dat", recv}});
  ASSERT_EQ(rows.size(), 101u);
  const double rs = 50.0, rl = 1200.0, r0 = 30.0, ra = 10.0;
  const double mean = (e[0] + e[1] + e[2]) / 3.0;
  const auto& last = rows.back();
  for (int p = 0; p < 3; ++p) {
    const double i = (e[p] - mean) / (rs + ra + rl) + mean / (rs + r0 + rl);
    EXPECT_NEAR(last[static_cast<std::size_t>(7 + p)], rl * i, 1e-9 * 100.0) << "load of phase " << p + 1;
    EXPECT_NEAR(last[static_cast<std::size_t>(4 + p)], e[p] - rs * i, 1e-9 * 100.0) << "sending end of phase " << p + 1;
  }
}

// A lossless line of 20.6 steps, fed from a 50 Hz source, against ngspice's
// lossless line. The delayed quantities are interpolated linearly between
// the two steps around the travel time (F = 0.6 of a step): that leaves an
// error of at most F (1 - F) dt |J| where the wave's slope jumps by J (the
// front launched when the source starts, J = w a), and F (1 - F) dt^2 / 2
// times its curvature (w^2 a) elsewhere; every traversal adds its own and
// the reflections carry them on, which the bounds sum over the fronts.
TEST(LineCases, FractionalTravelTimeAgreesWithNgspice) {
  ScratchDir dir;
  const std::string send = "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n";
  const std::string recv =
      "BRANCHES:\n 1 0 R 1200.0\nGLOBAL_TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n"
      " 2 1 1.03 400.0 0.0 0.0 1.0\nENDPAGE\n";
  const Rows rows =
      run_program(with_sine(two_page_map(2, 1, 2, 6, 0.02, kDt)), {{"send.dat", send}, {"recv.dat", recv}});
  const Rows ref = numbers_of(ScratchDir::read(kNgspice.string()));
  ASSERT_EQ(rows.size(), 401u);
  ASSERT_EQ(ref.size(), 401u);

  const double w = 2.0 * M_PI * 50.0, a = 100.0 * 400.0 / 450.0, f = 0.6;
  const double q = (400.0 - 50.0) / 450.0 * (1200.0 - 400.0) / 1600.0;       // |gs gl|
  const double carried = (1.0 + 0.5) * (1.0 + q) / ((1.0 - q) * (1.0 - q));  // (1 + gl) sum (2k + 1) q^k
  const double front = f * (1.0 - f) * kDt * w * a * carried;
  const double smooth = f * (1.0 - f) / 2.0 * kDt * kDt * w * w * a * carried;
  double worst_front = 0.0, worst_smooth = 0.0;
  for (std::size_t n = 0; n < rows.size(); ++n) {
    // Within two steps of a wave front at either end (multiples of 20.6 steps).
    const double phase = std::fmod(static_cast<double>(n), 20.6);
    const bool near_front = n >= 20 && (phase < 2.0 || phase > 18.6);
    for (int c : {2, 3}) {
      const double d = std::fabs(rows[n][static_cast<std::size_t>(c)] - ref[n][static_cast<std::size_t>(c - 1)]);
      (near_front ? worst_front : worst_smooth) = std::fmax(near_front ? worst_front : worst_smooth, d);
    }
  }
  std::printf(
      "[ FIGURE   ] largest deviation from ngspice: %.3g kV at the wave fronts (bound %.3g), %.3g kV "
      "elsewhere (bound %.3g)\n",
      worst_front, front, worst_smooth, smooth);
  EXPECT_LT(worst_front, front);
  EXPECT_LT(worst_smooth, smooth);
}

// A lossy line (Zc 400 ohm, 1 ms: 20 steps, 80 ohm in all) with its loss
// filter and relaxation off is the lumped line R/4, lossless half, R/2,
// lossless half, R/4: against ngspice's model of that, a step into a high
// load and a 50 Hz sine into a low one, both end voltages at every step
// agree to 1e-6 of the peak, but for the steps on which a wave front
// arrives (every 20 steps, the reflections of the middle resistance and of
// the far end), where the reference is interpolated across the front.
TEST(LineCases, LossyLineAgreesWithNgspicesLumpedHalves) {
  const Rows ref = numbers_of(ScratchDir::read(kNgspiceLossy.string()));
  ASSERT_EQ(ref.size(), 401u);
  struct Case {
    const char* what;
    bool sine;
    double rl;  // ohm
    std::size_t col;
  } cases[] = {{"step", false, 1200.0, 1}, {"sine", true, 100.0, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    const std::string send = "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n";
    std::ostringstream recv;
    recv << "BRANCHES:\n 1 0 R " << k.rl
         << "\nGLOBAL_TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 1 1.0 400.0 0.8 0.8 1.0\nENDPAGE\n";
    const std::string map = two_page_map(2, 1, 2, 6, 0.02, kDt);
    const Rows rows = run_program(k.sine ? with_sine(map) : map, {{"send.dat", send}, {"recv.dat", recv.str()}});
    ASSERT_EQ(rows.size(), 401u);
    double peak = 0.0;
    for (const auto& r : ref) peak = std::fmax(peak, std::fmax(std::fabs(r[k.col]), std::fabs(r[k.col + 1])));
    double worst = 0.0;
    int compared = 0;
    for (std::size_t n = 1; n < rows.size(); ++n) {
      if (n % 20 == 0) continue;
      for (std::size_t e = 0; e < 2; ++e) {
        const double d = std::fabs(rows[n][2 + e] - ref[n][k.col + e]);
        worst = std::fmax(worst, d);
        ++compared;
        EXPECT_LT(d, 1e-6 * peak) << (e == 0 ? "sending end" : "load") << " at step " << n;
      }
    }
    EXPECT_EQ(compared, 2 * 380);
    std::printf("[ FIGURE   ] %s: largest deviation from ngspice off the fronts %.3g kV, peak %.4g kV\n", k.what, worst,
                peak);
  }
}

// The same network, a line between a source side and a load side with
// inductance and capacitance, solved with the line between two subsystems
// and with both in one: the line's ends exchange the same energy, so every
// node voltage and branch current agrees.
TEST(LineCases, TwoSubsystemsCoupledByALineMatchOneSubsystem) {
  const std::string line = " 1 0 1 2 0.0 2000.0 80.0 0.5 0.0\n";
  const std::string source = " 0 1 E 100.0\n 1 2 RL 5.0 0.02\n 2 0 C 1.0\n";
  const std::string load = " 3 0 R 500.0\n 3 0 C 2.0\n 3 0 RL 200.0 0.5\n";
  Rows split, joined;
  {
    ScratchDir dir;
    const std::string m = with_sine(two_page_map(2, 1, 3, 9, 0.05, kDt));
    const std::string send = "BRANCHES:\n" + source + "ENDPAGE\n";
    const std::string recv = "BRANCHES:\n 1 0 R 500.0\n 1 0 C 2.0\n 1 0 RL 200.0 0.5\nGLOBAL_TLINES:\n" + line +
                             " 2 1 0.5 300.0 0.05 0.2 1.0\nENDPAGE\n";
    split = run_program(m, {{"send.dat", send}, {"recv.dat", recv}});
  }
  {
    ScratchDir dir;
    const std::string map = with_sine(
        "DIMENSIONS:\n NODES = 3\n SUBSYS = 1\n BRANCHES = 6\n NNODES = 10\n NPAGES = 1\n PGBS = 9\n"
        "PARAMETERS:\n TITLE = 'one subsystem'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n"
        " FINISH_TIME = 0.05\nSUBSYSDIM:\n 1 3\nMAP: one.dat\n 1 3 1 2 3\nENDCASE:\n");
    const std::string page = "BRANCHES:\n" + source + load + "GLOBAL_TLINES:\n" + " 1 0 1 1 0.0 2000.0 80.0 0.5 0.0\n" +
                             " 2 3 0.5 300.0 0.05 0.2 1.0\nENDPAGE\n";
    joined = run_program(map, {{"one.dat", page}});
  }
  ASSERT_EQ(split.size(), 1001u);
  ASSERT_EQ(joined.size(), split.size());
  // Split: V1, V2 | V3 | I1..I3 | I4..I6 ; joined: V1, V2, V3 | I1..I6.
  double peak = 0.0;
  for (const auto& r : joined)
    for (std::size_t c = 1; c < r.size(); ++c) peak = std::fmax(peak, std::fabs(r[c]));
  for (std::size_t n = 0; n < split.size(); ++n)
    for (std::size_t c = 0; c < split[n].size(); ++c)
      ASSERT_NEAR(split[n][c], joined[n][c], 1e-12 * peak) << "column " << c << " at step " << n;
  EXPECT_GT(std::fabs(joined[600][3]), 1.0) << "the load sees the source";
}

// With PRINT_DIMENSIONS the dimension table of the first step shows the
// line sizes the pre-scan found, the map file having given none.
TEST(LineCases, PreScannedSizesAppearInTheDimensionTable) {
  ScratchDir dir;
  const std::string recv =
      "BRANCHES:\n 1 0 R 400.0\nGLOBAL_TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n"
      " 2 1 1.03 400.0 0.0 0.0 1.0\nENDPAGE\n";
  std::string console;
  run_program(two_page_map(2, 1, 2, 6, 0.001, kDt, " PRINT_DIMENSIONS = YES\n"),
              {{"send.dat", "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n"}, {"recv.dat", recv}}, &console);
  for (const char* l :
       {" MAXMODES              =       1               1", " TLINES                =       1               1",
        " TRAVWAVES             =      20              20", " TRANSFORMS            =       1               1",
        " NUMMODES              =       1               1", " TLINES-TOTAL          =       1               1"})
    EXPECT_NE(console.find(l), std::string::npos) << l << "\n" << console;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
