/*
 * Checks CHLPFN, which fills eleven denominator and eleven numerator coefficients for a filter,
 * and FILN15, which turns two band edges into a centre frequency and a quality factor. The
 * coefficients are judged mainly by their response: poly evaluates both arrays on the imaginary
 * axis and the quotient is compared with fixture values read by designs() or with values known in
 * closed form. Settings that end a run are called from the setup of a ModelBench, which then gives
 * the stop and the printed text.
 */
#include "models/control/filter_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/network/model_support.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using cplx = std::complex<double>;

// Sum of c_k s^k, k = 0 .. 10.
cplx poly(const double (&c)[11], cplx s) {
  cplx y = 0.0;
  // Horner's rule from the highest power down. All eleven entries are read whatever the filter
  // order, so the unused high ones must be zero. With c = {1, 0.01, 0, ...} and s = 100j the
  // result is 1 + 1j.
  for (int k = 10; k >= 0; --k) y = y * s + c[k];
  return y;
}

struct DesignCase {
  int kind = 0, band = 0, n = 0;
  double ripple = 0.0, w0 = 0.0, q = 0.0;
  // w and h run in parallel: h[i] is the complex response at s = j w[i].
  std::vector<double> w;
  std::vector<cplx> h;
};

// SciPy's designs and their responses (tests/reference/filters_scanner_reference.py).
std::vector<DesignCase> designs() {
  // If the file cannot be opened the loop reads nothing and the result is empty, which the
  // caller's size check turns into a failure.
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/filter_design_reference.txt");
  std::vector<DesignCase> out;
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    if (line.rfind("case", 0) == 0) {
      std::string tag;
      DesignCase c;
      in >> tag >> c.kind >> c.band >> c.n >> c.ripple >> c.w0 >> c.q;
      out.push_back(c);
      continue;
    }
    double w = 0.0, re = 0.0, im = 0.0;
    in >> w >> re >> im;
    // A sample line belongs to the case read last, so the fixture must begin with a "case" line.
    out.back().w.push_back(w);
    out.back().h.emplace_back(re, im);
  }
  return out;
}

TEST(FilterDesign, DesignsMatchTheirAnalogReferences) {
  const std::vector<DesignCase> cases = designs();
  // Without this fixed count, an empty or shortened fixture would let the loop pass with little or
  // nothing compared.
  ASSERT_EQ(cases.size(), 50u);
  for (const DesignCase& c : cases) {
    double den[11], num[11];
    CHLPFN(c.n, c.ripple, c.w0, c.q, c.kind, c.band, den, num);
    for (std::size_t k = 0; k < c.w.size(); ++k) {
      const cplx s(0.0, c.w[k]);
      const cplx h = poly(num, s) / poly(den, s);
      // Relative to the response, or to the pass band far in a stop band.
      EXPECT_LE(std::abs(h - c.h[k]), 1e-9 * std::max(std::abs(c.h[k]), 1e-3))
          << "kind " << c.kind << " band " << c.band << " order " << c.n << " at " << c.w[k] / c.w0 << " W0";
    }
  }
}

TEST(FilterDesign, LowOrderCoefficientsAndSigns) {
  const double w0 = 100.0, q = 2.5;
  double den[11], num[11];
  // 1 / (1 + s/W0).
  CHLPFN(1, 0.0, w0, 0.0, 1, 1, den, num);
  EXPECT_DOUBLE_EQ(den[0], 1.0);
  EXPECT_DOUBLE_EQ(den[1], 1.0 / w0);
  EXPECT_DOUBLE_EQ(num[0], 1.0);
  for (int k = 2; k <= 10; ++k) EXPECT_EQ(den[k], 0.0);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(num[k], 0.0);
  // Band-pass of a first-order prototype: -s / ((Q/W0) s^2 + s + W0 Q),
  // -1 at W0.
  CHLPFN(2, 0.0, w0, q, 1, 3, den, num);
  EXPECT_NEAR(den[2], q / w0, 1e-15);
  EXPECT_NEAR(den[1], 1.0, 1e-15);
  EXPECT_NEAR(den[0], w0 * q, 1e-12);
  EXPECT_NEAR(num[1], -1.0, 1e-15);
  // At s = 100j the denominator is -250 + 100j + 250 = 100j and the numerator -100j, so the ratio
  // is -1 and adding 1 leaves zero.
  EXPECT_NEAR(std::abs(poly(num, cplx(0.0, w0)) / poly(den, cplx(0.0, w0)) + 1.0), 0.0, 1e-14);
  // Band-stop: zero at W0, -1 (N = 2) or +1 (N = 4) far below it.
  for (const int n : {2, 4}) {
    CHLPFN(n, 0.0, w0, q, 1, 4, den, num);
    // The zero comes from terms cancelling, so the allowance scales with num[0], the size of one
    // of them.
    EXPECT_NEAR(std::abs(poly(num, cplx(0.0, w0))), 0.0, 1e-9 * std::abs(num[0]));
    EXPECT_NEAR(num[0] / den[0], n == 2 ? -1.0 : 1.0, 1e-14) << n;
  }
  // A band form the design does not know leaves both arrays zero.
  CHLPFN(4, 0.0, w0, q, 1, 7, den, num);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(den[k] + num[k], 0.0);
  // The largest ripple the message names is designed without a fault.
  CHLPFN(5, 3.0103, w0, 0.0, 2, 1, den, num);
  for (int k = 0; k <= 5; ++k) EXPECT_TRUE(std::isfinite(den[k]) && std::isfinite(num[k]));
  // 3.0103 dB is 10 log10(2), half the power, hence a gain of 1/sqrt(2) at W0. The wider tolerance
  // covers the rounded decibel figure.
  EXPECT_NEAR(std::abs(poly(num, cplx(0.0, w0)) / poly(den, cplx(0.0, w0))), 1.0 / std::sqrt(2.0), 1e-6);
}

TEST(FilterDesign, BandEdgesFromLowerAndUpperFrequency) {
  ModelBench b;
  double fc = 0.0, q = 0.0;
  b.setup = [&] { FILN15(40.0, 90.0, fc, q); };
  b.run(0);
  ASSERT_FALSE(b.stopped());
  // The centre is the geometric mean, sqrt(40 * 90) = 60, where the arithmetic mean would give 65.
  // Q is that centre over the bandwidth, 90 - 40 = 50.
  EXPECT_DOUBLE_EQ(fc, 60.0);
  EXPECT_DOUBLE_EQ(q, 60.0 / 50.0);
}

TEST(FilterDesign, SettingsItCannotDesignFromStop) {
  // Each row spoils one setting and keeps the others acceptable, so the text identifies the check
  // that fired. Equal edges of 50 show that the upper one must be strictly greater, and a Q of 0
  // stops band 4 though band 1 accepts it.
  const struct {
    const char* name;
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {"FILN15", [] { double fc, q; FILN15(90.0, 40.0, fc, q); }, "Upper Freq. must be greater than Lower Freq."},
      {"FILN15", [] { double fc, q; FILN15(50.0, 50.0, fc, q); }, "Upper Freq. must be greater than Lower Freq."},
      {"FILN15", [] { double fc, q; FILN15(0.0, 50.0, fc, q); }, "Lower Freq. must be greater than zero"},
      {"CHLPFN", [] { double d[11], n[11]; CHLPFN(0, 0.0, 1.0, 0.0, 1, 1, d, n); }, "Filter order must be from 1 to 10"},
      {"CHLPFN", [] { double d[11], n[11]; CHLPFN(11, 0.0, 1.0, 0.0, 1, 1, d, n); }, "Filter order must be from 1 to 10"},
      {"CHLPFN", [] { double d[11], n[11]; CHLPFN(4, 0.0, 0.0, 0.0, 1, 1, d, n); },
       "Filter frequency must be greater than zero"},
      {"CHLPFN", [] { double d[11], n[11]; CHLPFN(4, 0.0, 1.0, 0.0, 3, 1, d, n); },
       "Filter type must be 1 (Butterworth) or 2 (Chebyshev)"},
      {"CHLPFN", [] { double d[11], n[11]; CHLPFN(4, 0.0, 1.0, 0.0, 2, 1, d, n); },
       "Chebyshev ripple must be above 0 and at most 3.0103 dB"},
      {"CHLPFN", [] { double d[11], n[11]; CHLPFN(4, 3.02, 1.0, 0.0, 2, 2, d, n); },
       "Chebyshev ripple must be above 0 and at most 3.0103 dB"},
      {"CHLPFN", [] { double d[11], n[11]; CHLPFN(4, 0.0, 1.0, 0.0, 1, 4, d, n); },
       "Quality factor must be greater than zero"},
  };
  for (const auto& c : cases) {
    ModelBench b;
    // The same pair, 6 and 12, is expected back with the stop below.
    SETCOMPID(6, 12);
    b.setup = c.call;
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, c.name, c.text, 6, 12)) << c.text;
  }
}

TEST(FilterDesign, OddBandOrderWarnsAndEndsTheRun) {
  for (const int band : {3, 4}) {
    ModelBench b;
    b.setup = [&] {
      double d[11], n[11];
      CHLPFN(5, 0.0, 100.0, 1.0, 1, band, d, n);
    };
    b.run(1);
    EXPECT_TRUE(b.stopped());
    // The stop carries the name OUTMSG, not CHLPFN as for the settings tested above.
    EXPECT_EQ(b.stop_name(), "OUTMSG");
    const std::vector<std::string>& out = b.console();
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[1], " WARNING: BANDPASS OR BANDSTOP FILTER ORDER");
    EXPECT_EQ(out[2], " MUST BE AN EVEN NUMBER; CHANGE ORDER FROM  5");
    EXPECT_EQ(out[3], "");
    EXPECT_EQ(out[4], " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****");
    EXPECT_TRUE(b.nonstd().empty());
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
