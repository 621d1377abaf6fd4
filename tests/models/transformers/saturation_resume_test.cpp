// Every saturation form resumed from a snapshot goes on as the run it was
// taken from: a bank of three magnetising branches (60 Hz, 127 kV, 100 MVA
// a phase, knee 1.30 pu, 0.1 %, decay time 1 s, Xair 0.01 or 0, behind
// 0.3 ohm and 20 mH) energised at a voltage zero of phase A with residual
// fluxes of 0.8, -0.4 and -0.4 of the rated flux, as three-phase
// saturation on branches and as the node-connected forms, and a saturable
// magnetic-circuit transformer energised behind 0.5 ohm and 20 mH. The run
// from data writes a snapshot at every step of its first 20 ms; a run
// started from each goes on for 1 ms, and every channel (the terminals'
// voltages and the sources' currents) agrees with the uninterrupted run's
// within 1e-9 of the channel's peak.
//
// Before, a run from a snapshot started the chatter detector's counts
// afresh (a cut the uninterrupted run made came later or not at all), a
// node-connected bank did not know its last injection among the
// subsystem's previous Norton currents (a cut in its first step counted it
// twice: the terminal voltage missed by up to 5.9 times the source's
// peak), and a magnetic-circuit transformer started its run of smooth
// steps again (a cut in its next steps carried its fluxes without their
// curvature).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/machines/induction_machine.h"
#include "models/machines/pm_machine.h"
#include "models/transformers/saturation_ramp.h"
#include "models/transformers/three_phase_saturation.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_variants.h"
#include "tests/snapshot/snapshot_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using snapshot_fixture::console_run;

constexpr double kPi = std::numbers::pi;
constexpr double kF = 60.0, kW = 2.0 * kPi * kF;
constexpr double kS = 100.0, kV = 127.0, kVk = 1.30, kIm = 0.001, kT = 1.0;
constexpr double kRs = 0.3, kLs = 0.02;
const double kPeak = std::sqrt(2.0) * kV;
const double kRatedFlux = std::sqrt(2.0) * kV / kW;
constexpr double kResidual[3] = {0.8, -0.4, -0.4};
// Snapshots over the first 20 ms, each run from one going on for 1 ms.
constexpr double kSnapped = 0.02, kAfter = 0.001;

// SAT3PH beside a permanent-magnet machine at the terminals (Sat3phPm):
// the machine finishes the step its end was solved again with the
// voltages the step ended with, which the snapshot carries; beside an
// induction machine (Sat3phIm), which takes its next step with the mean
// of those and the renewed ones.
enum class Form { Sat3ph, Tsat21, Tsat21b, Umec, Sat3phPm, Sat3phIm };

struct Case {
  Form form;
  double xair;
  double dt;  // s
};

std::string name(const Case& c) {
  const char* n[] = {
      "SAT3PH", "TSAT21", "TSAT21B", "UMEC", "SAT3PH beside a machine", "SAT3PH beside an induction machine"};
  std::ostringstream o;
  o << n[static_cast<int>(c.form)] << ", Xair " << c.xair << ", step " << c.dt * 1e6 << " us";
  return o.str();
}

// The magnetic-circuit unit: the ratings of the compiled case's bank, its
// curve in percent of the rated current against per unit of the flux.
constexpr double kUmecS = 241.6666666666664, kUmecV1 = 132.72878543481067, kUmecV2 = 22.8;
constexpr double kUmecX[4] = {1.0, 2.0, 10.0, 510.0}, kUmecY[4] = {1.0, 1.1, 1.2, 2.2};

// The map file and the page of the case: three terminals (one for the
// transformer, whose secondary is open at node 2), each fed by its source
// in series with the source's resistance and inductance; the branches of
// the forms on branches across the terminals.
void write_case(const Case& c) {
  const bool umec = c.form == Form::Umec;
  const bool pm = c.form == Form::Sat3phPm || c.form == Form::Sat3phIm;
  const bool branches = c.form == Form::Sat3ph || c.form == Form::Tsat21b || pm;
  const int nodes = 3;
  std::ostringstream m;
  m << "DIMENSIONS:\n NODES = " << nodes << "\n SUBSYS = 1\n BRANCHES = 12\n NNODES = " << nodes + 2
    << "\n SUBSYSPAGE = 1\n NPAGES = 1\n PGBS = 6\n TRAFOS = 1\n WINDINGS = 2\n STOR = 100\n STORF = 10\n RTCF = 82\n"
       " RTCI = 1\n"
       "PARAMETERS:\n TITLE = 'resume'\n"
    << " TIME_STEP = " << c.dt << "\n PRINT_STEP = " << c.dt << "\n FINISH_TIME = " << kSnapped + kAfter
    << "\nSUBSYSDIM:\n 1 " << nodes << "\nSUBS:\n 1 1\nMAP: sat.dat\n 1 " << nodes << " 1 2 3\nPGBList:\n";
  for (int x = 1; x <= 3; ++x) m << "V" << x << " terminal " << x << "\nI" << x << " source " << x << "\n";
  m << "ENDCASE:\n";
  ScratchDir::write("sat.map", m.str());
  std::ostringstream p;
  p << "BRANCHES:\n";
  if (umec) {
    p << " 0 1 RLE 0.5 " << kLs << " 0.0\n 3 0 R 1.0E3\n";
    p << "TRANSFORMERS:\n2 1 /\n1 0 500.0 2.0E-4 /\n2 0 250.0 3.0E-4 /\n1.0 2.0 1.1 1.2 0.9 1.3 5.0E-9 /\n"
      << "1.5 1 /\n1.0 1.0 2.0 1.1 10.0 1.2 510.0 2.2 /\n7 5 3 /\n";
  } else {
    for (int x = 1; x <= 3; ++x) p << " 0 " << x << " RLE " << kRs << " " << kLs << " 0.0\n";
    if (branches)
      for (int x = 1; x <= 3; ++x) p << " " << x << " 0 R 1.0E9\n";
    // The machine's phase branches, then its R-C (damping) branches.
    if (pm)
      for (int k = 0; k < 2; ++k)
        for (int x = 1; x <= 3; ++x) p << " " << x << " 0 R 1.0\n";
  }
  p << "ENDPAGE\n";
  ScratchDir::write("sat.dat", p.str());
}

// Every channel of every step of a run, by step.
using Channels = std::map<int, std::vector<double>>;

// The case's routines: the form's set-up at time zero, the sources and the
// form every step (with the residual fluxes set at time zero), the page
// walked and the channels kept after the solution. With `rename` each
// step first names the snapshot of the step before after its step.
void install(const Case& c, Channels& out, bool rename) {
  reset_standin_case();
  const bool umec = c.form == Form::Umec;
  const int nsrc = umec ? 1 : 3;
  standin_case().dsdyn_begin = [c] {
    if (c.form == Form::Sat3ph || c.form == Form::Sat3phPm || c.form == Form::Sat3phIm)
      SAT3PH_SETUP(4, 5, 6, 1, kS, kV, c.xair, kVk, kF, kT, 100.0 * kIm, 0.0);
    if (c.form == Form::Sat3phPm) {
      // The machine of the bank's voltage and three times its rating,
      // its interface and R-C branches at 100 and 20 per unit.
      const double zb = kV * kV / kS;
      double v = std::sqrt(3.0) * kV, s = 3.0 * kS, f = kF, xd = 0.45, xq = 0.75, xkd = 0.47, xkq = 0.78, xl = 0.08,
             ra = 0.015, rkd = 0.03, rkq = 0.04, psi = 0.95, rph = 100.0 * zb, rrc = 20.0, trc = 0.01 / c.dt;
      PM_MACHINE_SETUP(v, s, f, xd, xq, xkd, xkq, xl, ra, rkd, rkq, psi, rph, rrc, trc);
    }
    if (c.form == Form::Sat3phIm) {
      // A single-cage machine of the bank's voltage and three times its
      // rating, its damping branches at 20 per unit and 10 steps.
      int m = 0;
      double v = std::sqrt(3.0) * kV, s = 3.0 * kS, wb = kW, j = 0.4, d = 0.0, n = 1.0, rd = 20.0, td = 10.0;
      double r[5] = {0.01, 0.02, 0.0, 0.0, 0.0}, x[12] = {3.0, 0.08, 0.08};
      double lx[10] = {0.0, 1.0, -1.0}, ly[10] = {0.0, 1.0, -1.0}, mx[10] = {0.0, 1.0, -1.0}, my[10] = {0.0, 1.0, -1.0};
      INDUCMC_SETUP(m, s, v, wb, j, d, n, rd, td, r, x, lx, ly, mx, my);
    }
    if (c.form == Form::Umec) {
      for (int r = 1; r <= kUmecRecord; ++r) XFMR_UMECREC(r) = 0.0;
      for (int j = 0; j < 4; ++j) {
        XFMR_UMECREC(9 + j) = kUmecX[j];
        XFMR_UMECREC(19 + j) = kUmecY[j];
      }
      UMEC_TF_2WDG(1, kUmecS, kF, 0.091, kUmecV1, kUmecV2, 1.0, 1.0, 1.0);
    }
  };
  standin_case().dsdyn = [c, rename, nsrc] {
    if (rename && ISTEP >= 2 && std::filesystem::exists("snap.snp"))
      std::filesystem::rename("snap.snp", "snap_" + std::to_string(ISTEP - 1) + ".snp");
    const double peak = c.form == Form::Umec ? std::sqrt(2.0) * kUmecV1 : kPeak;
    for (int x = 0; x < nsrc; ++x) EBR(x + 1, 1) = peak * std::sin(kW * TIME - 2.0 * kPi / 3.0 * x);
    if (TIMEZERO && c.form != Form::Umec)
      for (int x = 0; x < 3; ++x) STOR(NEXC + 11 + 2 * x) = kResidual[x] * kRatedFlux;
    switch (c.form) {
      case Form::Sat3ph:
        SAT3PH_RUN(4, 5, 6, 1, 1.0, 1);
        break;
      case Form::Sat3phPm: {
        SAT3PH_RUN(4, 5, 6, 1, 1.0, 1);
        int ss = 1, a = 7, b = 8, cc = 9, r1 = 10, r2 = 11, r3 = 12;
        double w = 1.0, te = 0.0;
        PM_MACHINE_RUN(ss, a, b, cc, r1, r2, r3, w, te);
        break;
      }
      case Form::Sat3phIm:
        SAT3PH_RUN(4, 5, 6, 1, 1.0, 1);
        INDUCMC_RUN(1, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0.98, 2, 0.0);
        break;
      case Form::Tsat21:
        TSAT21(1, 0, 2, 0, 3, 0, 1, kS, kV, c.xair, kVk, kF, kT, kIm, 0.0, 1);
        break;
      case Form::Tsat21b:
        TSAT21B(4, 5, 6, 1, kS, kV, c.xair, kVk, kF, kT, kIm, 1);
        break;
      case Form::Umec:
        SATRAMP(1, 1, kF);
        break;
    }
  };
  standin_case().dsout = [&out, nsrc] {
    NNODE += 5;
    NSUBS += 1;
    NTXFR += 1;
    std::vector<double>& row = out[ISTEP];
    for (int x = 0; x < nsrc; ++x) {
      PGB(2 * x + 1) = VNODE(x + 1, 1);
      PGB(2 * x + 2) = CBR(x + 1, 1);
      row.push_back(VNODE(x + 1, 1));
      row.push_back(CBR(x + 1, 1));
    }
  };
}

std::string seconds(double t) {
  std::ostringstream o;
  o.precision(17);
  o << t;
  return o.str();
}

TEST(SaturationResume, EveryFormGoesOnFromASnapshotAtEveryStepAsTheUninterruptedRun) {
  const Case cases[] = {
      {Form::Sat3ph, 0.01, 50e-6},   {Form::Tsat21, 0.01, 50e-6},   {Form::Tsat21, 0.0, 100e-6},
      {Form::Tsat21b, 0.01, 50e-6},  {Form::Tsat21b, 0.0, 100e-6},  {Form::Umec, 0.0, 50e-6},
      {Form::Sat3phPm, 0.01, 50e-6}, {Form::Sat3phIm, 0.01, 50e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c));
    ScratchDir dir;
    write_case(c);
    Channels whole;
    install(c, whole, true);
    snapshot_fixture::fresh_run();
    const std::string a = console_run("0\n-1\n" + seconds(c.dt) + "\nsnap\nsat.map\n1\n0\n0\n");
    ASSERT_EQ(a.find("ERROR"), std::string::npos) << a;
    const int snapped = static_cast<int>(std::lround(kSnapped / c.dt));
    const int after = static_cast<int>(std::lround(kAfter / c.dt));
    ASSERT_GE(static_cast<int>(whole.size()), snapped + after);
    std::vector<double> peak(whole.at(0).size(), 0.0);
    for (const auto& [k, row] : whole)
      for (std::size_t j = 0; j < row.size(); ++j) peak[j] = std::fmax(peak[j], std::fabs(row[j]));

    int differing = 0;
    double worst = 0.0;
    int worst_at = 0;
    for (int k = 1; k <= snapped; ++k) {
      Channels resumed;
      install(c, resumed, false);
      snapshot_fixture::fresh_run();
      const std::string b =
          console_run("1\n0\n0\n1\n0\n0\nsnap_" + std::to_string(k) + ".snp\n" + seconds(kAfter) + "\n");
      ASSERT_EQ(b.find("ERROR"), std::string::npos) << "from step " << k << ":\n" << b;
      ASSERT_EQ(resumed.begin()->first, k + 1) << b;
      ASSERT_GE(static_cast<int>(resumed.size()), after) << b;
      bool same = true;
      for (const auto& [step, row] : resumed) {
        const std::vector<double>& want = whole.at(step);
        for (std::size_t j = 0; j < row.size(); ++j) {
          const double d = std::fabs(row[j] - want[j]) / peak[j];
          if (d > worst) {
            worst = d;
            worst_at = k;
          }
          same = same && d <= 1e-9;
        }
      }
      differing += same ? 0 : 1;
    }
    EXPECT_EQ(differing, 0) << "runs from " << snapped << " snapshots, the worst from step " << worst_at << " by "
                            << worst << " of a channel's peak";
  }
  reset_standin_case();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
