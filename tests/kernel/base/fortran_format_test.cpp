/*
 * Checks the formatter that writes Fortran edit descriptors, list-directed records and C
 * conversions as text, mostly by comparing it with another source of the same fields. Lines of a
 * gfortran fixture are taken apart into descriptor and value, formatted and compared with the
 * recorded field, first under the starting locale and then under one with a decimal comma. Other
 * tests set the in-place writers against the appending ones, the fast digit path against the
 * general one, and the printf forms against the C library. The digit path hangs on a global flag,
 * which the tests that change it set back to true at their end for those that follow.
 */
#include "kernel/base/fortran_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "kernel/base/decimal_digits.h"
#include "tests/support/alloc_counter.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// An edit descriptor: kind letter, width w (-1: none), d or m after the
// point (-1: none), exponent digits e (0: none).
struct Descriptor {
  char kind = 0;
  int w = -1;
  int d = -1;
  int e = 0;
};

// Reads the letter and then up to three numbers in order. A missing number keeps its default, so
// "I" has width -1 while "I0" has width 0; "E15.6E3" gives w 15, d 6 and e 3.
Descriptor parse_descriptor(const std::string& s) {
  Descriptor r;
  r.kind = s[0];
  std::size_t i = 1;
  auto number = [&](int& v) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  };
  number(r.w);
  if (i < s.size() && s[i] == '.') {
    ++i;
    number(r.d);
  }
  if (i < s.size() && s[i] == 'E') {
    ++i;
    number(r.e);
  }
  return r;
}

// Takes the bit pattern in hexadecimal rather than a decimal number, so that -0.0, NaN and
// subnormal values arrive exactly; 3ff0000000000000 is 1.0.
double from_bits(const std::string& hex) { return std::bit_cast<double>(std::stoull(hex, nullptr, 16)); }

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> r;
  std::size_t a = 0;
  for (;;) {
    const std::size_t b = s.find(sep, a);
    // For the last field b is npos, and substr cuts the huge count at the end of the string. Empty
    // fields are kept: "a||b" gives three.
    r.push_back(s.substr(a, b - a));
    if (b == std::string::npos) return r;
    a = b + 1;
  }
}

// The text between the brackets of "[...]".
std::string bracketed(const std::string& s) { return s.substr(1, s.size() - 2); }

// The value is read according to the kind: a bit pattern for F, E and G, a decimal integer for I,
// plain text for A, and for L "T" as true and anything else as false. A kind not listed returns an
// empty field.
std::string format_one(const Descriptor& f, const std::string& value) {
  std::string out;
  switch (f.kind) {
    case 'F':
      ffmt::put_F(out, from_bits(value), f.w, f.d);
      break;
    case 'E':
      ffmt::put_E(out, from_bits(value), f.w, f.d, f.e);
      break;
    case 'G':
      ffmt::put_G(out, from_bits(value), f.w, f.d, f.e);
      break;
    case 'I':
      ffmt::put_I(out, std::stoll(value), f.w, f.d);
      break;
    case 'A':
      ffmt::put_A(out, value, f.w);
      break;
    case 'L':
      ffmt::put_L(out, value == "T", f.w);
      break;
  }
  return out;
}

std::string format_list(const std::vector<std::string>& items) {
  ffmt::FreeRecord r;
  // Item 0 is the word LIST, so the values start at 1.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::string& it = items[i];
    // The split is at the first colon, so a text value may hold further colons.
    const std::size_t c = it.find(':');
    const std::string tag = it.substr(0, c), v = it.substr(c + 1);
    // The tag picks the C++ type and with it the overload of <<: i4 and i8 go in as int and long
    // long even when the number is the same.
    if (tag == "i4")
      r << static_cast<int>(std::stoll(v));
    else if (tag == "i8")
      r << static_cast<long long>(std::stoll(v));
    else if (tag == "r")
      r << from_bits(v);
    else if (tag == "l")
      r << (v == "T");
    else
      r << std::string_view(v);
  }
  return r.str();
}

struct TableCheck {
  int cases = 0;
  std::vector<std::string> failures;
};

// Runs every case of the gfortran table and returns the cases that differ.
TableCheck check_table() {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/fortran_format_table.txt");
  TableCheck c;
  if (!in) {
    // A fixture that cannot be opened is recorded as a failure, so it is reported by name beside
    // the failing case count.
    c.failures.push_back("fixture missing");
    return c;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string got, want, what = line;
    if (line.rfind("LIST|", 0) == 0) {
      // The expected record of a LIST case is the whole next line, without brackets. It has to be
      // read here, or the outer loop would take it for a case of its own.
      std::getline(in, want);
      got = format_list(split(line, '|'));
    } else if (line[0] == 'A') {
      // A|descriptor|[text]|[field]: the text may hold anything but "]|[".
      const std::size_t p1 = line.find('|', 2), sep = line.find("]|[", p1);
      // For "A|A5|[abc]|[  abc]" p1 is 4 and sep is 9: the text is the 3 characters from 6, and
      // the field the 18 - 9 - 4 = 5 characters from 12, its closing bracket left off.
      const std::string text = line.substr(p1 + 2, sep - p1 - 2);
      want = line.substr(sep + 3, line.size() - sep - 4);
      got = format_one(parse_descriptor(line.substr(2, p1 - 2)), text);
    } else {
      const std::vector<std::string> f = split(line, '|');
      want = bracketed(f[3]);
      got = format_one(parse_descriptor(f[1]), f[2]);
    }
    ++c.cases;
    if (got != want) c.failures.push_back(what + "  got [" + got + "]");
  }
  return c;
}

TEST(FortranFormat, MatchesGfortranTable) {
  const TableCheck c = check_table();
  // Without a lower bound a shortened fixture would pass with hardly anything compared.
  EXPECT_GT(c.cases, 3000);
  for (const std::string& f : c.failures) ADD_FAILURE() << f;
}

// The table again under a locale whose decimal point is a comma: nothing
// the formatter writes may change.
TEST(FortranFormat, IgnoresTheProcessLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  const char* found = nullptr;
  // setlocale returns null for a locale that is not installed and leaves the current one in force,
  // so the names can be tried in turn.
  for (const char* n : names)
    if (std::setlocale(LC_ALL, n)) {
      found = n;
      break;
    }
  // Build a comma locale of our own where the system has none installed
  // (from the locale sources of the locales package).
  const auto dir = std::filesystem::temp_directory_path() / ("kavel_ffmt_locale_" + std::to_string(getpid()));
  // Declared before the locale is built, so that the destructor also runs when an ASSERT below
  // returns early. The error_code form of remove_all does not throw, and a directory that was not
  // created does no harm.
  struct Cleanup {
    std::filesystem::path d;
    ~Cleanup() {
      std::setlocale(LC_ALL, "C");
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
  } cleanup{dir};
  if (!found) {
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) {
      // The C library looks for compiled locales in LOCPATH, so it has to be set before setlocale
      // is called with the new name.
      setenv("LOCPATH", dir.c_str(), 1);
      if (std::setlocale(LC_ALL, "de_DE.UTF-8")) found = "de_DE.UTF-8";
    }
  }
  ASSERT_NE(found, nullptr) << "no locale with a decimal comma: localedef needs the locales package "
                               "(scripts/install-deps installs it)";
  // If the locale had a decimal point after all, the test would pass without showing anything.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  const TableCheck c = check_table();
  std::string conv;
  ffmt::put_printf(conv, "%.2f|", 4.4);
  // The # flag keeps the trailing zeros, so 0.5 to three significant digits is +0.500, and the
  // minus flag pads it on the right to ten columns.
  ffmt::put_printf(conv, "%#+-10.3g|", 0.5);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(conv, "4.40|+0.500    |");
  EXPECT_GT(c.cases, 3000);
  for (const std::string& f : c.failures) ADD_FAILURE() << f;
}

TEST(FortranFormat, PutFormsAllocateNothingWithCapacity) {
  std::string row;
  row.reserve(400);
  const double values[] = {0.0, -0.0, 1.0 / 3.0, -123456.789, 1e-300, 1e300, 4.9e-324, 9.9999996, -1e-5};
  // The count is taken after reserve, whose allocation is allowed. The fixed-width fields add up
  // to 74 columns a value (23+13+14+10+9+5) besides the list field, and clear() keeps the capacity
  // for the next value.
  const long before = allocations_on_this_thread();
  for (double v : values) {
    ffmt::put_G(row, v, 23, 14);
    ffmt::put_G(row, v, 13, 6);
    ffmt::put_E(row, v, 14, 6);
    ffmt::put_F(row, v, 10, 4);
    ffmt::put_list(row, v);
    ffmt::put_I(row, -12345, 9);
    ffmt::put_A(row, "abc", 5);
    row.clear();
  }
  EXPECT_EQ(allocations_on_this_thread(), before);
}

// The forms written in place give the appending forms' fields, column for
// column, on both digit paths: the recorder's rows are made of them.
TEST(FortranFormat, InPlaceFormsMatchTheAppendingForms) {
  // Values about 1e99 and 1e-100 lie on both sides of the change to a three-digit exponent. With
  // the leading 0 of the E form 1e99 is 0.1E+100, which needs three digits, while 1e-100 is
  // 0.1E-99, which does not.
  const double reals[] = {0.0,     -0.0,         1.0 / 3.0,  -123456.789, 1e-300, 1e300,     4.9e-324,
                          1.7e308, 9.999995,     -9.9999996, 0.5e-99,     1e99,   -1e100,    1e-100,
                          0.125,   std::nan(""), HUGE_VAL,   -HUGE_VAL,   2.5e-6, -7.0e-101, 123456789012.0};
  // Each row is w, d and e. Among them are fields too narrow for any value, such as E3.1, more
  // digits than a double holds, and zero and negative widths.
  const int widths[][3] = {{12, 6, 0}, {8, 2, 0},  {11, 6, 0},  {10, 6, 0},  {14, 6, 0}, {3, 1, 0}, {9, 0, 0},
                           {15, 6, 3}, {12, 6, 1}, {30, 17, 0}, {40, 20, 0}, {0, 6, 0},  {-2, 6, 0}};
  // The smallest long long is written as a subtraction because its magnitude does not fit the type
  // as a literal. With its sign it fills 20 columns exactly.
  const long long ints[] = {
      0, 7, -7, 99999, -99999, 100000, 123456789, -9223372036854775807LL - 1, 9223372036854775807LL};
  const int iwidths[] = {0, 1, 2, 6, 10, 20, 25, -1};
  for (const bool fast : {true, false}) {
    ffmt::digits::g_fast = fast;
    for (const double v : reals)
      for (const auto& f : widths) {
        std::string expected;
        ffmt::put_E(expected, v, f[0], f[1], f[2]);
        // The in-place writers return the end of the field and the text is taken up to there, so
        // no terminator is needed; 64 bytes hold the widest field, 40.
        char buf[64];
        const char* end = ffmt::write_E(buf, v, f[0], f[1], f[2]);
        EXPECT_EQ(std::string(static_cast<const char*>(buf), end), expected)
            << v << " E" << f[0] << "." << f[1] << "E" << f[2];
      }
    for (const long long v : ints)
      for (const int w : iwidths) {
        std::string expected;
        ffmt::put_I(expected, v, w);
        char buf[64];
        const char* end = ffmt::write_I(buf, v, w);
        EXPECT_EQ(std::string(static_cast<const char*>(buf), end), expected) << v << " I" << w;
      }
  }
  ffmt::digits::g_fast = true;
}

// The in-place fields the fast paths lay out a word at a time (integers of
// up to eight digits, E fields of two to six digits) against the general
// path, over many values and every width about their length: the same
// columns, and not a byte written outside them.
TEST(FortranFormat, InPlaceFastFieldsEqualTheGeneralPathAndStayInTheirColumns) {
  std::mt19937_64 rng(17);
  std::vector<long long> ints = {0,         1,          -1,      9,        -9,       10,        -10,
                                 99,        100,        9999999, 10000000, -9999999, -10000000, 99999999,
                                 100000000, -100000000, 1234567, -1234567, 12345678, -12345678};
  for (int i = 0; i < 100000; ++i) {
    // m is a power of two from 2 to 2^36, and v lies below it. Drawing the size first brings up
    // short and long integers, of 1 to 11 digits; drawing from the full range at once would give
    // nearly all long ones.
    const std::uint64_t m = std::uint64_t{2} << (rng() % 36);
    const auto v = static_cast<long long>(rng() % m);
    ints.push_back((rng() & 1) != 0 ? -v : v);
  }
  std::vector<double> reals = {0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               0.5,
                               9.9999995,
                               0.99999995,
                               -0.099999995,
                               1e99,
                               9.995e99,
                               1e100,
                               -1e-99,
                               1e-100,
                               1e300,
                               -4.9e-324,
                               2.2250738585072014e-308,
                               1.7976931348623157e308};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    // The exponent is drawn evenly from -120 to 120, so small and large magnitudes are equally
    // likely.
    const double m = std::pow(10.0, -120.0 + 240.0 * unit(rng));
    reals.push_back((rng() & 1) != 0 ? -m : m);
    double x = 0.0;
    do {
      // A random bit pattern can be any double, subnormals included; infinities and NaNs are drawn
      // again.
      x = std::bit_cast<double>(rng());
    } while (!std::isfinite(x));
    reals.push_back(x);
  }
  constexpr int kGuard = 8;
  struct Field {
    char buf[64];
    // An offset and not a pointer, because the Field is returned by value and a pointer could
    // refer to the buffer of the copy left behind.
    std::ptrdiff_t end;
  };
  auto integer = [](long long v, int w, bool fast) {
    ffmt::digits::g_fast = fast;
    Field f;
    // The field starts 8 bytes in and the whole buffer is compared, so a byte that one path writes
    // before or after its field shows as a difference from the other.
    std::memset(f.buf, '#', sizeof f.buf);
    f.end = ffmt::write_I(f.buf + kGuard, v, w) - f.buf;
    return f;
  };
  auto real = [](double v, int w, int d, bool fast) {
    ffmt::digits::g_fast = fast;
    Field f;
    std::memset(f.buf, '#', sizeof f.buf);
    f.end = ffmt::write_E(f.buf + kGuard, v, w, d) - f.buf;
    return f;
  };
  long failures = 0;
  for (const long long v : ints)
    for (int w = -1; w <= 21; ++w) {
      const Field fast = integer(v, w, true), general = integer(v, w, false);
      // Differences are all counted but only the first 20 are printed; the check at the end gives
      // the total.
      if ((fast.end != general.end || std::memcmp(fast.buf, general.buf, sizeof fast.buf) != 0) && ++failures <= 20)
        ADD_FAILURE() << "I" << w << " " << v << ": [" << std::string(fast.buf, sizeof fast.buf) << "] want ["
                      << std::string(general.buf, sizeof general.buf) << "]";
    }
  // Digits 1 and 7 lie just outside the word-at-a-time range. A full field with sign and leading
  // zero takes d + 7 columns, so the widths run from too narrow (d + 3) to two or more blanks on
  // the left (d + 9).
  for (const double v : reals)
    for (int d = 1; d <= 7; ++d)
      for (int w = d + 3; w <= d + 9; ++w) {
        const Field fast = real(v, w, d, true), general = real(v, w, d, false);
        if ((fast.end != general.end || std::memcmp(fast.buf, general.buf, sizeof fast.buf) != 0) && ++failures <= 20)
          ADD_FAILURE() << "E" << w << "." << d << " " << v << ": [" << std::string(fast.buf, sizeof fast.buf)
                        << "] want [" << std::string(general.buf, sizeof general.buf) << "]";
      }
  ffmt::digits::g_fast = true;
  EXPECT_EQ(failures, 0);
}

// The C conversions of the message templates against the C library's own
// printf in the "C" locale.
TEST(FortranFormat, CConversionsMatchTheCLibrary) {
  const char* int_formats[] = {"%d",   "%02d",  "%03d", "%04d", "%2d", "%3d", "%-5d|", "%+d",   "% d",
                               "%.3d", "%5.0d", "%x",   "%#X",  "%#o", "%u",  "%c",    "[%d%%]"};
  const int ints[] = {0, 7, -7, 42, 65, 999, -1000, 123456, 2147483647, -2147483647 - 1};
  const char* real_formats[] = {"%g",      "%.2f",     "%11.6f", "%#+-10.3g", "%e",    "%.3E", "%G",   "%#.0f", "%#.0e",
                                "%010.3f", "%-12.4g|", "% .5g",  "%+.0f",     "%.10g", "%#g",  "%.0g", "%15.8e"};
  // 0.5, 1.5 and 2.5 are exact ties when no decimals are kept, while 2.675 is stored slightly
  // below its decimal value, so two decimals give 2.67.
  const double reals[] = {0.0,       -0.0,   4.4,   0.5,      1.5,      2.5,       -0.000123456, 123456.0,
                          1234567.0, 1e-300, 1e300, 1.0 / 3,  0.0001,   1e-5,      99999.95,     -9.9999996,
                          0.125,     2.675,  1e16,  4.9e-324, HUGE_VAL, -HUGE_VAL, NAN};
  const char* text_formats[] = {"%s", "%10s|", "%-10s|", "%.3s", "%8.2s|"};
  const char* texts[] = {"", "abc", "a longer text"};
  // 1e300 has 301 digits before the point under the f conversions, so a buffer of ordinary size
  // would cut it off.
  char want[2000];
  for (const char* f : int_formats)
    for (int v : ints) {
      std::string got;
      ffmt::put_printf(got, f, v);
      const int n = std::snprintf(want, sizeof want, f, v);
      // The length from snprintf is used because "%c" with 0 writes a NUL, at which a plain C
      // string would end.
      EXPECT_EQ(got, std::string(want, static_cast<std::size_t>(n))) << f << " " << v;
    }
  for (const char* f : real_formats)
    for (double v : reals) {
      std::string got;
      ffmt::put_printf(got, f, v);
      const int n = std::snprintf(want, sizeof want, f, v);
      EXPECT_EQ(got, std::string(want, static_cast<std::size_t>(n))) << f << " " << v;
    }
  for (const char* f : text_formats)
    for (const char* t : texts) {
      std::string got;
      ffmt::put_printf(got, f, std::string_view(t));
      const int n = std::snprintf(want, sizeof want, f, t);
      EXPECT_EQ(got, std::string(want, static_cast<std::size_t>(n))) << f << " [" << t << "]";
    }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
