#include "models/machines/sync_machine_conversion.h"

#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace { namespace KAVEL_TEST_FILE {

namespace {

using Cx = std::complex<double>;
constexpr double kWb = 376.992;

// One line of the reference: the data, the fitted circuit and its time
// constants (tests/reference/sync_machine_circuits.py).
struct Fitted {
  double xl, x, x1, x2, t01, t02;
  double r1, l1, r2, l2;
  double ts1, ts2;  // short-circuit T', T''
  double to1, to2;  // open-circuit T0', T0'' of the fitted circuit
};

std::map<std::string, Fitted> fitted_circuits() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/sm_circuits.txt");
  EXPECT_TRUE(in.good()) << "reference sm_circuits.txt not found";
  std::map<std::string, Fitted> m;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    Fitted f{};
    s >> name >> f.xl >> f.x >> f.x1 >> f.x2 >> f.t01 >> f.t02 >> f.r1 >> f.l1 >> f.r2 >> f.l2 >> f.ts1 >> f.ts2 >>
        f.to1 >> f.to2;
    m[name] = f;
  }
  return m;
}

void expect_rel(double got, double want, double tol, const char* what) {
  EXPECT_NEAR(got, want, tol * std::abs(want)) << what;
}

TEST(SyncMachineConversion, ExactConversionGivesTheCircuitOfTheDataTimeConstants) {
  const auto ref = fitted_circuits();
  for (const char* name : {"case_d", "two_q", "small_d"}) {
    SCOPED_TRACE(name);
    const Fitted& f = ref.at(name);
    // The fitted circuit has the data's open-circuit time constants.
    expect_rel(f.to1, f.t01, 1e-12, "reference T0'");
    expect_rel(f.to2, f.t02, 1e-12, "reference T0''");
    double r1, l1, r2, l2, t1, t2;
    int status = -1;
    SM_CIRCUIT_EXACT(f.xl, kWb, f.x, f.x1, f.x2, f.t01, f.t02, r1, l1, r2, l2, t1, t2, status);
    EXPECT_EQ(status, 0);
    expect_rel(r1, f.r1, 1e-9, "R1");
    expect_rel(l1, f.l1, 1e-9, "X1");
    expect_rel(r2, f.r2, 1e-9, "R2");
    expect_rel(l2, f.l2, 1e-9, "X2");
    expect_rel(t1, f.ts1, 1e-9, "T'");
    expect_rel(t2, f.ts2, 1e-9, "T''");
  }
}

TEST(SyncMachineConversion, AxisConversionsOfTheCompiledCase) {
  const auto ref = fitted_circuits();
  const Fitted& d = ref.at("case_d");
  double xmd, rfd, xfd, rkd, xkd, xkf, t1, t2;
  int status = -1, search = -1;
  // Targets of 99 or more skip the mutual-leakage search.
  SM_CONVERT_PARAMS(0.13, kWb, 1.89, 0.1775, 0.031, 0.23, 4.2, 1.0e6, 1.0e6, xmd, rfd, xfd, rkd, xkd, xkf, t1, t2,
                    status, search);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(search, 0);
  EXPECT_EQ(xkf, 0.0);
  EXPECT_DOUBLE_EQ(xmd, 1.89 - 0.13);
  expect_rel(rfd, d.r1, 1e-9, "Rfd");
  expect_rel(xfd, d.l1, 1e-9, "Xfd");
  expect_rel(rkd, d.r2, 1e-9, "Rkd");
  expect_rel(xkd, d.l2, 1e-9, "Xkd");

  // One q damper: its open-circuit time constant and subtransient
  // reactance are the data's; Xq' and Tq0' do not enter.
  const Fitted& q = ref.at("case_q");
  double xmq, rkq1, xkq1, rkq2, xkq2;
  for (double xq1 : {0.5, 1.0e6}) {
    SM_CONVERT_PARAMS2(0.13, kWb, 0.0, 1.8, 0.29, 0.063, xq1, 0.7, xmq, rkq1, xkq1, rkq2, xkq2, t1, t2, status);
    EXPECT_EQ(status, 8);
    EXPECT_DOUBLE_EQ(xmq, 1.8 - 0.13);
    expect_rel(rkq1, q.r1, 1e-9, "Rkq1");
    expect_rel(xkq1, q.l1, 1e-9, "Xkq1");
    EXPECT_EQ(rkq2, 1.0e6);
    EXPECT_EQ(xkq2, 1.0e6);
  }

  // Two q dampers go through the exact conversion.
  const Fitted& q2 = ref.at("two_q");
  SM_CONVERT_PARAMS2(q2.xl, kWb, 1.0, q2.x, q2.x2, q2.t02, q2.x1, q2.t01, xmq, rkq1, xkq1, rkq2, xkq2, t1, t2, status);
  EXPECT_EQ(status, 0);
  expect_rel(rkq1, q2.r1, 1e-9, "Rkq1");
  expect_rel(xkq2, q2.l2, 1e-9, "Xkq2");
}

// Data for which the exact conversion has no solution fall back to the
// classical circuit: each rotor winding from its own time constant, the
// transient reactance of the field alone, the subtransient one of both.
TEST(SyncMachineConversion, FailedExactConversionFallsBackToTheClassicalCircuit) {
  struct Case {
    double xl, x, x1, x2, t01, t02;
    int status;
  };
  const Case cases[] = {
      {0.15, 2.13, 1.21, 0.63, 0.064, 0.044, 1},  // no real short-circuit time constants
      {0.22, 1.07, 0.39, 0.38, 0.59, 0.23, 2},    // T'' would not be below T'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    double r1, l1, r2, l2, t1, t2;
    int status = -1;
    SM_CIRCUIT_EXACT(c.xl, kWb, c.x, c.x1, c.x2, c.t01, c.t02, r1, l1, r2, l2, t1, t2, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(r1, 0.0);
    EXPECT_EQ(l2, 0.0);

    double xmd, xkf;
    int search = -1;
    SM_CONVERT_PARAMS(c.xl, kWb, c.x, c.x2, c.t02, c.x1, c.t01, 0.1, 0.1, xmd, r1, l1, r2, l2, xkf, t1, t2, status,
                      search);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(search, 0);
    EXPECT_EQ(xkf, 0.0);
    const double xm = c.x - c.xl;
    const double par = xm * l1 / (xm + l1);
    EXPECT_NEAR(c.xl + par, c.x1, 1e-12);
    EXPECT_NEAR(c.xl + par * l2 / (par + l2), c.x2, 1e-12);
    EXPECT_NEAR((xm + l1) / (kWb * r1), c.t01, 1e-12 * c.t01);
    EXPECT_NEAR((l2 + par) / (kWb * r2), c.t02, 1e-12 * c.t02);
    EXPECT_NEAR(t1, c.x1 * c.t01 / c.x, 1e-15);
    EXPECT_NEAR(t2, c.t02 * c.x2 / c.x1, 1e-15);

    // The same data as a two-damper q axis.
    double xmq;
    SM_CONVERT_PARAMS2(c.xl, kWb, 1.0, c.x, c.x2, c.t02, c.x1, c.t01, xmq, r1, l1, r2, l2, t1, t2, status);
    EXPECT_EQ(status, c.status);
    EXPECT_NEAR(c.xl + xm * l1 / (xm + l1), c.x1, 1e-12);
  }
}

// The d-axis circuit solved as a ladder at per-unit frequency s = jw:
// Xl, then Xm across the rotor, whose field and damper share the mutual
// leakage Xkf.
struct Ladder {
  double xl, xm, rf, xf, rk, xk, kf;
  Cx rotor(Cx s) const { return 1.0 / (1.0 / Cx(rf + s * xf) + 1.0 / Cx(rk + s * xk)) + s * kf; }
  Cx impedance(Cx s) const { return s * xl + 1.0 / (1.0 / (s * xm) + 1.0 / rotor(s)); }
  // Field current for a unit terminal voltage at base frequency.
  Cx field_current() const {
    const Cx s(0.0, 1.0);
    const Cx vag = 1.0 - s * xl / impedance(s);
    const Cx ir = vag / rotor(s);
    return ir * (rotor(s) - s * kf) / (rf + s * xf);
  }
};

TEST(SyncMachineConversion, MutualLeakageSearchFitsTheFieldCurrentAndKeepsTheStatorView) {
  const Fitted d = fitted_circuits().at("case_d");
  const Ladder plain{d.xl, d.x - d.xl, d.r1, d.l1, d.r2, d.l2, 0.0};
  const Cx target(-0.3, -1.0);

  double rf = d.r1, xf = d.l1, rk = d.r2, xk = d.l2, kf = -1.0;
  int found = -1;
  SM_MUTUAL_LEAKAGE_SEARCH(target.real(), target.imag(), d.xl, d.x, rf, xf, rk, xk, kf, found);
  ASSERT_EQ(found, 1);
  EXPECT_GT(kf, 0.0);
  const Ladder fit{d.xl, d.x - d.xl, rf, xf, rk, xk, kf};
  // What the stator sees is unchanged at every frequency.
  for (double w : {0.001, 0.05, 0.3, 1.0, 7.0}) {
    const Cx s(0.0, w);
    EXPECT_NEAR(std::abs(fit.impedance(s) - plain.impedance(s)), 0.0, 1e-12 * std::abs(plain.impedance(s))) << w;
  }
  EXPECT_LT(std::abs(fit.field_current() - target), std::abs(plain.field_current() - target));

  // The best candidate's own field current as the target finds it again.
  double rf2 = d.r1, xf2 = d.l1, rk2 = d.r2, xk2 = d.l2, kf2 = 0.0;
  const Cx again = fit.field_current();
  SM_MUTUAL_LEAKAGE_SEARCH(again.real(), again.imag(), d.xl, d.x, rf2, xf2, rk2, xk2, kf2, found);
  EXPECT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(kf2, kf);
  EXPECT_DOUBLE_EQ(rf2, rf);

  // The circuit without mutual leakage already matching: nothing found.
  const Cx own = plain.field_current();
  rf2 = d.r1, xf2 = d.l1, rk2 = d.r2, xk2 = d.l2, kf2 = -1.0;
  SM_MUTUAL_LEAKAGE_SEARCH(own.real(), own.imag(), d.xl, d.x, rf2, xf2, rk2, xk2, kf2, found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(kf2, 0.0);
  EXPECT_EQ(rf2, d.r1);
  EXPECT_EQ(xk2, d.l2);

  // Through the d-axis conversion with a target below 99.
  double xmd, rfd, xfd, rkd, xkd, xkf, t1, t2;
  int status = -1, search = -1;
  SM_CONVERT_PARAMS(0.13, kWb, 1.89, 0.1775, 0.031, 0.23, 4.2, target.real(), target.imag(), xmd, rfd, xfd, rkd, xkd,
                    xkf, t1, t2, status, search);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(search, 1);
  // The reference circuit differs from the conversion's in its last digits.
  expect_rel(xkf, kf, 1e-9, "Xkf");
  expect_rel(xkd, xk, 1e-9, "Xkd");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
