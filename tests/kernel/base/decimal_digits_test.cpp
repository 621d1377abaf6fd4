// The formatter's digit generator against the C library's conversions
// (exact for every double and precision), and the formatter's fields with
// the generator against the same fields by the general path alone, over
// random doubles of every exponent, typical magnitudes, powers of ten and
// their neighbours, exact decimal ties, subnormals, values that round into
// the next power of ten, zeros and the special values; integer fields
// against the C library's.
#include "kernel/base/decimal_digits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/fortran_format.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ValueSet {
  const char* name;
  std::vector<double> v;
};

// Finite positive doubles from uniformly random bit patterns: every binary
// exponent, subnormals included, equally often.
std::vector<double> random_bits(std::mt19937_64& rng, int n) {
  std::vector<double> r;
  while (static_cast<int>(r.size()) < n) {
    const double x = std::bit_cast<double>(rng() & ~(std::uint64_t{1} << 63));
    if (std::isfinite(x) && x > 0.0) r.push_back(x);
  }
  return r;
}

// Magnitudes a simulation writes: log-uniform from 1e-20 to 1e20.
std::vector<double> typical(std::mt19937_64& rng, int n) {
  std::uniform_real_distribution<double> e(-20.0, 20.0);
  std::vector<double> r;
  for (int i = 0; i < n; ++i) r.push_back(std::pow(10.0, e(rng)));
  return r;
}

// Subnormals, random and at both ends.
std::vector<double> subnormals(std::mt19937_64& rng, int n) {
  std::vector<double> r = {std::numeric_limits<double>::denorm_min(),
                           std::nextafter(std::numeric_limits<double>::min(), 0.0)};
  for (int i = 0; i < n; ++i) {
    const std::uint64_t m = rng() & ((std::uint64_t{1} << 52) - 1);
    if (m != 0) r.push_back(std::bit_cast<double>(m));
  }
  return r;
}

// Every power of ten a double holds (the literal, correctly rounded) and
// its two neighbours on each side, the extremes of the range too.
std::vector<double> powers_of_ten() {
  std::vector<double> r = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
  for (int k = -323; k <= 308; ++k) {
    const double p = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    const double below = std::nextafter(p, 0.0), above = std::nextafter(p, kInf);
    for (double x : {std::nextafter(below, 0.0), below, p, above, std::nextafter(above, kInf)})
      if (x > 0.0 && std::isfinite(x)) r.push_back(x);
  }
  return r;
}

// Values next to 9.99...95 x 10^k for 1 to 17 nines: the nearest double
// and its neighbours round to nd digits into the next power of ten or stay
// below it (9.9999999999999995e22 among them).
std::vector<double> next_decade() {
  std::vector<double> r;
  for (int nines = 1; nines <= 17; ++nines)
    for (int k = -310; k <= 305; k += 7) {
      const std::string t = "9." + std::string(static_cast<std::size_t>(nines - 1), '9') + "5e" + std::to_string(k);
      const double x = std::strtod(t.c_str(), nullptr);
      if (x > 0.0 && std::isfinite(x))
        for (double y : {std::nextafter(x, 0.0), x, std::nextafter(x, kInf)}) r.push_back(y);
    }
  return r;
}

// Exact decimal ties: m / 2^j (m odd) ends its decimal expansion in a 5,
// so it lies halfway at one digit fewer than it has; integers plus one
// half, and halves times powers of ten that a double holds exactly.
std::vector<double> ties(std::mt19937_64& rng, int n) {
  std::vector<double> r;
  for (int i = 0; i < n; ++i) {
    const int bits = 1 + static_cast<int>(rng() % 53);
    const std::uint64_t m = (rng() >> (64 - bits)) | 1U;
    const int j = static_cast<int>(rng() % 70);
    r.push_back(std::ldexp(static_cast<double>(m), -j));
  }
  for (int i = 0; i < n / 4; ++i) {
    const std::uint64_t d = rng() >> (12 + rng() % 50);
    r.push_back(static_cast<double>(d) + 0.5);
    // (10d + 5) x 10^k, exact while below 2^53.
    double x = static_cast<double>((d % 100000000) * 10 + 5);
    for (int k = 0; k < 6 && x < 9e15; ++k, x *= 10) r.push_back(x);
  }
  for (double x : {0.125, 0.375, 2.5, 1.5, 0.5, 12.5, 125.0, 1234565.0, 2345675.0, 123456785.0, 0.0625}) r.push_back(x);
  return r;
}

std::vector<ValueSet> value_sets() {
  std::mt19937_64 rng(20260511);
  return {{"random bits", random_bits(rng, 100000)},
          {"typical", typical(rng, 100000)},
          {"subnormals", subnormals(rng, 5000)},
          {"powers of ten", powers_of_ten()},
          {"next decade", next_decade()},
          {"ties", ties(rng, 20000)}};
}

const std::vector<ValueSet>& sets() {
  static const std::vector<ValueSet> s = value_sets();
  return s;
}

// The digits and decimal exponent of av rounded to nd significant digits,
// by the C library.
void reference_significant(double av, int nd, std::uint64_t& q, int& x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", nd - 1, av);
  q = 0;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') q = q * 10 + static_cast<std::uint64_t>(*p - '0');
  x = std::atoi(p + 1);
}

// av x 10^dec rounded to an integer by the C library; false when it does
// not fit 19 digits.
bool reference_scaled(double av, int dec, std::uint64_t& q) {
  static char buf[2000];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", dec, av);
  q = 0;
  int digits = 0;
  for (int i = 0; i < n; ++i) {
    if (buf[i] == '.') continue;
    if (q == 0 && buf[i] == '0') continue;
    if (++digits > 19) return false;
    q = q * 10 + static_cast<std::uint64_t>(buf[i] - '0');
  }
  return true;
}

std::string hex(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return b;
}

// Whether av lies exactly halfway between two nd-digit decimals: its exact
// expansion has nd + 1 significant digits, the last a 5.
bool exact_tie(double av, int nd) {
  static char buf[1000];
  std::snprintf(buf, sizeof buf, "%.800e", av);
  std::string m(buf, std::string(buf).find('e'));
  m.erase(1, 1);
  const std::size_t last = m.find_last_not_of('0');
  return last == static_cast<std::size_t>(nd) && m[last] == '5';
}

// The table of 128-bit powers of ten against exact rational arithmetic
// (tests/reference/powers_of_ten_128.py).
TEST(DecimalDigits, PowersOfTenAreTheExactOnesCut) {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/powers_of_ten_128.txt");
  ASSERT_TRUE(in) << "fixture missing";
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    int s = 0, t = 0;
    std::string hi, lo;
    f >> s >> hi >> lo >> t;
    const ffmt::digits::Power p = ffmt::digits::power_of_ten(s);
    EXPECT_EQ(p.hi, std::stoull(hi, nullptr, 16)) << "10^" << s;
    EXPECT_EQ(p.lo, std::stoull(lo, nullptr, 16)) << "10^" << s;
    EXPECT_EQ(p.t, t) << "10^" << s;
    ++seen;
  }
  EXPECT_EQ(seen, ffmt::digits::kMaxPower - ffmt::digits::kMinPower + 1);
}

TEST(DecimalDigits, SignificantDigitsMatchTheCLibrary) {
  // The program's precisions (E8.2, E12.6, G13.8, G23.14, G23.16, the
  // list-directed 17) and one more at random for each value.
  const int fixed_nd[] = {2, 6, 8, 14, 16, 17};
  std::mt19937_64 rng(7);
  for (const ValueSet& s : sets()) {
    long checked = 0, declined = 0, failures = 0;
    for (double v : s.v) {
      int nds[7];
      std::copy(std::begin(fixed_nd), std::end(fixed_nd), nds);
      nds[6] = 1 + static_cast<int>(rng() % 17);
      for (int nd : nds) {
        std::uint64_t q = 0, rq = 0;
        int x = 0, rx = 0;
        ++checked;
        // Away from exact ties no value comes within 2^-62 of a midpoint
        // in practice: the generator decides all others. Ties it decides
        // where its power of ten is exact (10^0 to 10^55) and may leave
        // to the general path elsewhere.
        if (!ffmt::digits::significant(v, nd, q, x)) {
          ++declined;
          EXPECT_TRUE(exact_tie(v, nd)) << s.name << " " << hex(v) << " nd " << nd << " declined";
          continue;
        }
        reference_significant(v, nd, rq, rx);
        if ((q != rq || x != rx) && ++failures <= 20)
          ADD_FAILURE() << s.name << " " << hex(v) << " nd " << nd << ": " << q << "e" << x << " want " << rq << "e"
                        << rx;
      }
    }
    EXPECT_EQ(failures, 0) << s.name;
    if (std::string(s.name) != "ties") {
      EXPECT_LT(declined, checked / 1000) << s.name;
    }
  }
}

TEST(DecimalDigits, ExactTiesGoToTheEvenDigit) {
  struct Case {
    double v;
    int nd;
    std::uint64_t q;
    int x;
  };
  const Case cases[] = {{0.125, 2, 12, -1},
                        {0.375, 2, 38, -1},
                        {2.5, 1, 2, 0},
                        {3.5, 1, 4, 0},
                        {0.0625, 3, 625, -2},
                        {0.0625, 2, 62, -2},
                        {1234565.0, 6, 123456, 6},
                        {2345675.0, 6, 234568, 6},
                        {9.5, 1, 1, 1},
                        {99.5, 2, 10, 2}};
  for (const Case& c : cases) {
    std::uint64_t q = 0;
    int x = 0;
    // Declining is allowed; a decided tie must be the even one.
    if (ffmt::digits::significant(c.v, c.nd, q, x)) {
      EXPECT_EQ(q, c.q) << c.v << " nd " << c.nd;
      EXPECT_EQ(x, c.x) << c.v << " nd " << c.nd;
    }
  }
  // Below 10^56 the power of ten is exact and every tie is decided.
  std::uint64_t q = 0;
  int x = 0;
  ASSERT_TRUE(ffmt::digits::significant(0.125, 2, q, x));
  EXPECT_EQ(q, 12u);
  ASSERT_TRUE(ffmt::digits::scaled(2.5, 0, q));
  EXPECT_EQ(q, 2u);
  ASSERT_TRUE(ffmt::digits::scaled(0.0625, 3, q));
  EXPECT_EQ(q, 62u);
}

TEST(DecimalDigits, ScaledValuesMatchTheCLibrary) {
  std::mt19937_64 rng(11);
  for (const ValueSet& s : sets()) {
    long declined = 0, failures = 0, checked = 0;
    for (double v : s.v) {
      // The decimals that leave 1 to 19 digits before rounding, and the
      // fixed decimals the program writes.
      const int x = static_cast<int>(std::floor(std::log10(v)));
      const int dec_nd = static_cast<int>(rng() % 19) - x;
      for (int dec : {dec_nd, 0, 1, 4, 6, 10}) {
        if (dec < 0) continue;
        std::uint64_t q = 0, rq = 0;
        // At 10^20 and above the result cannot fit.
        if (x + dec >= 20) {
          EXPECT_FALSE(ffmt::digits::scaled(v, dec, q)) << hex(v) << " dec " << dec;
          continue;
        }
        const bool fits = reference_scaled(v, dec, rq);
        if (!ffmt::digits::scaled(v, dec, q)) {
          // Declines: too large for 64 bits, or below one at the last
          // place (a fraction the generator leaves to the general path).
          if (fits && rq >= 2 && rq < 1000000000000000000) ++declined;
          continue;
        }
        ++checked;
        if ((!fits || q != rq) && ++failures <= 20)
          ADD_FAILURE() << s.name << " " << hex(v) << " dec " << dec << ": " << q << " want " << rq;
      }
    }
    EXPECT_EQ(failures, 0) << s.name;
    EXPECT_GT(checked, 0) << s.name;
    // The fixed decimals' powers of ten are exact up to 10^55, beyond
    // which no double is a tie: the generator decides every value.
    EXPECT_EQ(declined, 0) << s.name;
  }
}

// Every descriptor the program writes with, and list-directed output.
struct Field {
  char kind;
  int w, d, e;
};
constexpr Field kFields[] = {{'G', 23, 14, 0}, {'G', 23, 16, 0}, {'G', 12, 6, 0},  {'G', 13, 6, 0},  {'G', 10, 4, 0},
                             {'G', 15, 8, 0},  {'G', 18, 6, 0},  {'G', 10, 3, 0},  {'G', 12, 4, 3},  {'E', 23, 16, 0},
                             {'E', 23, 14, 0}, {'E', 12, 6, 0},  {'E', 8, 2, 0},   {'E', 14, 6, 0},  {'E', 12, 4, 3},
                             {'E', 9, 2, 1},   {'F', 13, 6, 0},  {'F', 10, 4, 0},  {'F', 11, 6, 0},  {'F', 5, 1, 0},
                             {'F', 4, 1, 0},   {'F', 7, 0, 0},   {'F', 20, 10, 0}, {'F', 400, 6, 0}, {'R', 0, 0, 0}};

std::string field(const Field& f, double v) {
  std::string s;
  switch (f.kind) {
    case 'G':
      ffmt::put_G(s, v, f.w, f.d, f.e);
      break;
    case 'E':
      ffmt::put_E(s, v, f.w, f.d, f.e);
      break;
    case 'F':
      ffmt::put_F(s, v, f.w, f.d);
      break;
    default:  // list-directed
      ffmt::put_list(s, v);
  }
  return s;
}

struct GeneralPath {
  GeneralPath() { ffmt::digits::g_fast = false; }
  ~GeneralPath() { ffmt::digits::g_fast = true; }
};

TEST(DecimalDigits, FieldsEqualTheGeneralPath) {
  std::vector<double> all = {0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0};
  std::mt19937_64 rng(3);
  for (const ValueSet& s : sets())
    for (std::size_t i = 0; i < s.v.size(); i += 3) {
      // Both signs; every third value keeps the run short.
      all.push_back((rng() & 1) != 0 ? -s.v[i] : s.v[i]);
    }
  std::vector<std::string> want;
  want.reserve(all.size() * std::size(kFields));
  {
    const GeneralPath general;
    for (double v : all)
      for (const Field& f : kFields) want.push_back(field(f, v));
  }
  long failures = 0;
  std::size_t k = 0;
  for (double v : all)
    for (const Field& f : kFields) {
      const std::string got = field(f, v);
      if (got != want[k] && ++failures <= 20)
        ADD_FAILURE() << f.kind << f.w << "." << f.d << "E" << f.e << " " << hex(v) << ": [" << got << "] want ["
                      << want[k] << "]";
      ++k;
    }
  EXPECT_EQ(failures, 0);
}

// Iw and Iw.m against the C library's "%*.*lld" (its precision is the
// minimum digit count, none for zero at 0, as in Fortran), asterisks when
// the number does not fit; I0 against "%.*lld".
TEST(DecimalDigits, IntegerFieldsMatchTheCLibrary) {
  std::mt19937_64 rng(5);
  std::vector<long long> values = {0, 1, -1, 9, 10, -10, 99, 100, 999999999, 1000000000, INT64_MAX, INT64_MIN};
  for (int i = 0; i < 20000; ++i) {
    const auto v = static_cast<long long>(rng() >> (rng() % 64));
    values.push_back((rng() & 1) != 0 ? -v : v);
  }
  long failures = 0;
  char want[128];
  for (long long v : values)
    for (int w : {0, 1, 2, 3, 5, 6, 8, 12, 21, 25})
      for (int m : {-1, 0, 1, 3, 5, 20}) {
        std::string got;
        ffmt::put_I(got, v, w, m);
        int n = std::snprintf(want, sizeof want, "%.*lld", m, v);
        std::string ref(want, static_cast<std::size_t>(n));
        if (w > 0)
          ref = n > w ? std::string(static_cast<std::size_t>(w), '*')
                      : std::string(static_cast<std::size_t>(w - n), ' ') + ref;
        if (got != ref && ++failures <= 20)
          ADD_FAILURE() << "I" << w << "." << m << " " << v << ": [" << got << "] want [" << ref << "]";
      }
  EXPECT_EQ(failures, 0);
}

// Doubles at and next to the midpoints between nd-digit decimals (1 to 15
// digits) of every decimal exponent: the nearest double to q5 x 10^k and
// its two neighbours on each side, where the short product cannot decide
// and the full product must. Midpoints of 9...9 round into the next
// decade.
std::vector<double> near_midpoints(std::mt19937_64& rng, int n) {
  std::vector<double> r;
  for (int j = 0; j < n; ++j) {
    const int nd = 1 + static_cast<int>(rng() % 15);
    std::string q = std::to_string(1 + rng() % 9);
    for (int i = 1; i < nd; ++i) q += static_cast<char>('0' + rng() % 10);
    if (j % 16 == 0) q = std::string(static_cast<std::size_t>(nd), '9');
    const int k = -323 + static_cast<int>(rng() % 632);
    const double x = std::strtod((q + "5e" + std::to_string(k)).c_str(), nullptr);
    if (!(x > 0.0) || !std::isfinite(x)) continue;
    const double below = std::nextafter(x, 0.0), above = std::nextafter(x, kInf);
    for (double y : {std::nextafter(below, 0.0), below, x, above, std::nextafter(above, kInf)})
      if (y > 0.0 && std::isfinite(y)) r.push_back(y);
  }
  return r;
}

struct FullProductOnly {
  FullProductOnly() { ffmt::digits::g_top = false; }
  ~FullProductOnly() { ffmt::digits::g_top = true; }
};

// The short product (the power's top word alone) decides a value only as
// the full product does, and declines no more than rarely: the same
// results, declines included, for every precision and the decimals that
// leave 1 to 19 digits, at every exponent, at exact ties, next to
// midpoints and into the next decade.
TEST(DecimalDigits, ShortProductAgreesWithTheFullProduct) {
  std::mt19937_64 rng(13);
  std::vector<ValueSet> all = sets();
  all.push_back({"near midpoints", near_midpoints(rng, 40000)});
  for (const ValueSet& s : all) {
    long failures = 0;
    for (double v : s.v) {
      for (int nd = 1; nd <= ffmt::digits::kMaxSignificant; ++nd) {
        std::uint64_t q = 0, fq = 0;
        int x = 0, fx = 0;
        const bool ok = ffmt::digits::significant(v, nd, q, x);
        bool full_ok = false;
        {
          const FullProductOnly full;
          full_ok = ffmt::digits::significant(v, nd, fq, fx);
        }
        if ((ok != full_ok || (ok && (q != fq || x != fx))) && ++failures <= 20)
          ADD_FAILURE() << s.name << " " << hex(v) << " nd " << nd << ": " << ok << " " << q << "e" << x << " full "
                        << full_ok << " " << fq << "e" << fx;
      }
      const int x10 = static_cast<int>(std::floor(std::log10(v)));
      for (int digits = 1; digits <= 19; ++digits) {
        const int dec = digits - 1 - x10;
        if (dec < 0) continue;
        std::uint64_t q = 0, fq = 0;
        const bool ok = ffmt::digits::scaled(v, dec, q);
        bool full_ok = false;
        {
          const FullProductOnly full;
          full_ok = ffmt::digits::scaled(v, dec, fq);
        }
        if ((ok != full_ok || (ok && q != fq)) && ++failures <= 20)
          ADD_FAILURE() << s.name << " " << hex(v) << " dec " << dec << ": " << ok << " " << q << " full " << full_ok
                        << " " << fq;
      }
    }
    EXPECT_EQ(failures, 0) << s.name;
  }
}

// Near midpoints the digits are still the C library's.
TEST(DecimalDigits, NearMidpointsMatchTheCLibrary) {
  std::mt19937_64 rng(17);
  long failures = 0;
  for (double v : near_midpoints(rng, 20000))
    for (int nd = 1; nd <= 15; ++nd) {
      std::uint64_t q = 0, rq = 0;
      int x = 0, rx = 0;
      if (!ffmt::digits::significant(v, nd, q, x)) {
        EXPECT_TRUE(exact_tie(v, nd)) << hex(v) << " nd " << nd << " declined";
        continue;
      }
      reference_significant(v, nd, rq, rx);
      if ((q != rq || x != rx) && ++failures <= 20)
        ADD_FAILURE() << hex(v) << " nd " << nd << ": " << q << "e" << x << " want " << rq << "e" << rx;
    }
  EXPECT_EQ(failures, 0);
}

// Every length from none to 40 (leading zeros beyond 20), at the bounds
// of each length and at random, written in exactly its columns.
TEST(DecimalDigits, WrittenDigitsMatchTheCLibrary) {
  std::mt19937_64 rng(19);
  long failures = 0;
  for (int n = 0; n <= 40; ++n) {
    const int m = std::min(n, 20);
    const std::uint64_t top =
        m == 20 ? ~std::uint64_t{0} : (m == 0 ? 0 : static_cast<std::uint64_t>(std::pow(10.0, m)) - 1);
    std::vector<std::uint64_t> qs = {0, top, top / 10, top / 10 + 1};
    for (int i = 0; i < 2000 && top > 0; ++i) qs.push_back(top == ~std::uint64_t{0} ? rng() : rng() % (top + 1));
    for (std::uint64_t q : qs) {
      if (q > top) continue;
      char buf[64];
      std::memset(buf, '#', sizeof buf);
      char* const end = ffmt::digits::write_digits(buf + 8, q, n);
      std::string want;
      if (n > 0) {
        char ref[64];
        std::snprintf(ref, sizeof ref, "%0*llu", n, static_cast<unsigned long long>(q));
        want = ref;
      }
      const std::string got(buf + 8, static_cast<std::size_t>(n));
      const bool intact = buf[7] == '#' && buf[8 + n] == '#';
      if ((end != buf + 8 + n || got != want || !intact) && ++failures <= 20)
        ADD_FAILURE() << "n " << n << " q " << q << ": [" << got << "] want [" << want << "]";
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
