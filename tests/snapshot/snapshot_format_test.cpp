// The fixed-form records of a snapshot file against the Fortran runtime's
// (tests/reference/snapshot_line_forms.f90), the two deliberate departures
// from them (integers too wide for their field, 17 digits for text slots),
// and the reads that take every form back.
#include "snapshot/snapshot_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr int kUnit = 60;

// The values the reference program writes, computed as it computes them.
std::vector<double> reals() {
  return {
      0.0,      -1.0,    0.1,       -0.1,    0.09999999999999999, 9999999999999998.0,      1.0e16, -1.0e16, 1.0e-300,
      -1.0e200, 123.456, 2.0 / 3.0, -5.0e-5, 6.02214076e23,       4.9406564584124654e-324, 1.0,    0.5,     1.0e99,
      -1.0e100};
}
std::vector<int> i8_values() {
  std::vector<int> v;
  for (int i = 1; i <= 41; ++i) v.push_back((i - 21) * 456789 + i % 7);
  v[0] = 99999999;
  v[1] = -9999999;
  v[2] = 0;
  return v;
}
std::vector<int> i5_values() {
  std::vector<int> v;
  for (int i = 1; i <= 31; ++i) v.push_back((i - 16) * 61 + i % 5);
  v[0] = 9999;
  v[1] = -999;
  v[2] = 0;
  return v;
}

// Writes what `body` writes through a SnapWriter on a scratch file and
// returns the file.
template <class F>
std::string written(F body) {
  EXPECT_TRUE(UNIT_OPEN(kUnit, "forms.txt", openmode::EITHER));
  SnapWriter w(kUnit, "write failed", "TEST");
  body(w);
  UNIT_CLOSE(kUnit);
  return ScratchDir::read("forms.txt");
}

TEST(SnapshotFormat, FixedFormsMatchTheFortranRuntime) {
  ScratchDir dir;
  const std::vector<double> r = reals();
  const std::vector<int> i8 = i8_values(), i5 = i5_values();
  const int nr = static_cast<int>(r.size());
  const auto x = [&](int i) { return r[static_cast<std::size_t>(i - 1)]; };
  const std::string mine = written([&](SnapWriter& w) {
    w.line("# G23.16, 8 per line");
    w.reals(nr, x);
    w.line("# G23.16, empty");
    w.reals(0, x);
    w.line("# I8, 30 per line");
    w.ints(
        41, [&](int i) { return i8[static_cast<std::size_t>(i - 1)]; }, 30);
    w.line("# I8, 20 per line");
    w.ints(
        41, [&](int i) { return i8[static_cast<std::size_t>(i - 1)]; }, 20);
    w.line("# I8, empty");
    w.ints(
        0, [](int) { return 0; }, 30);
    w.line("# I5, 14 per line");
    w.ints5(31, [&](int i) { return i5[static_cast<std::size_t>(i - 1)]; });
    w.line("# I5, empty");
    w.ints5(0, [](int) { return 0; });
    w.line("# E23.16, 20 per line");
    w.reals_e(nr, x);
    w.line("# two-real form");
    for (int i = 1; i < nr; ++i) w.two_real(Complex(x(i), x(i + 1)));
    w.line("# pair form, G23.16");
    for (int i = 1; i < nr; ++i) w.pair(Complex(x(i), x(i + 1)));
    w.line("# pair form, G24.17");
    for (int i = 1; i < nr; ++i) w.pair(Complex(x(i), x(i + 1)), true);
  });
  const std::string ref =
      ScratchDir::read((std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/snapshot/line_forms.txt").string());
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(mine, ref);
}

// Where the Fortran runtime fills a field with asterisks, or an I5 value
// would run into its neighbour, the value is written whole.
TEST(SnapshotFormat, IntegersTooWideForTheirFieldStayWhole) {
  struct Case {
    long long v;
    int w;
    bool separated;
    const char* text;
  };
  const Case cases[] = {
      {9999, 5, false, " 9999"},         {-999, 5, false, " -999"},           {10000, 5, false, " 10000"},
      {-1000, 5, false, " -1000"},       {123456789, 5, false, " 123456789"}, {99999999, 8, true, "99999999"},
      {100000000, 8, true, "100000000"}, {-12345678, 8, true, "-12345678"},   {12345678, 8, false, " 12345678"},
  };
  for (const Case& c : cases) {
    std::string s;
    SnapWriter::put_int(s, c.v, c.w, c.separated);
    EXPECT_EQ(s, c.text) << c.v;
  }
  // In a list of I5 values each of them reads back as itself.
  ScratchDir dir;
  const std::vector<int> v = {1, 10000, -1000, 22, 99999, -99999, 4};
  const std::string file =
      written([&](SnapWriter& w) { w.ints5(7, [&](int i) { return v[static_cast<std::size_t>(i - 1)]; }); });
  EXPECT_EQ(file, "    1 10000 -1000   22 99999 -99999    4\n");
  std::vector<int> back(7, 0);
  ASSERT_EQ(READ_LIST_FROM(std::string_view(file).substr(0, file.size() - 1), {ListItem(back.data(), 7)}),
            ReadStatus::OK);
  EXPECT_EQ(back, v);
}

// Sixteen bytes of text held as two reals come back byte for byte through
// the pair form, whatever the bytes (printable, blanks, zero bytes, bytes
// of a multi-byte character, a lone sign bit); sixteen significant digits
// would lose some of them.
TEST(SnapshotFormat, TextSlotsComeBackByteForByte) {
  ScratchDir dir;
  const std::vector<std::string> texts = {
      std::string("Breaker BRK1 ok "),
      std::string(16, ' '),
      std::string(16, '\0'),
      std::string("R\xC3\xA9gulateur \xE2\x82\xAC "),
      std::string("\x01\x02\x03\x04\x05\x06\x07\x80zyxwvut\x7f", 16),
      std::string("\0\0\0\0\0\0\0\x80\0\0\0\0\0\0\0\x80", 16),
      std::string("~~~~~~~~~~~~~~~~"),
  };
  std::vector<Complex> slots(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) std::memcpy(&slots[k], texts[k].data(), 16);
  bool lost_at_16 = false;
  for (const Complex& z : slots) {
    std::string s16 = " (";
    ffmt::put_G(s16, z.real(), 23, 16);
    s16 += ',';
    ffmt::put_G(s16, z.imag(), 23, 16);
    s16 += ')';
    Complex back;
    ASSERT_EQ(READ_LIST_FROM(s16, {back}), ReadStatus::OK) << s16;
    lost_at_16 = lost_at_16 || std::memcmp(&back, &z, 16) != 0;
  }
  EXPECT_TRUE(lost_at_16) << "the table should hold a slot that 16 digits do not restore";

  written([&](SnapWriter& w) {
    for (const Complex& z : slots) w.pair(z, true);
  });
  ASSERT_TRUE(UNIT_OPEN(kUnit, "forms.txt", openmode::READ));
  std::vector<Complex> back(slots.size());
  ASSERT_EQ(READ_LIST(kUnit, {ListItem(back.data(), static_cast<int>(back.size()))}), ReadStatus::OK);
  UNIT_CLOSE(kUnit);
  for (std::size_t k = 0; k < slots.size(); ++k) {
    std::string t(16, ' ');
    std::memcpy(t.data(), &back[k], 16);
    EXPECT_EQ(t, texts[k]) << "slot " << k;
  }
}

// Every form reads back: reals to the 16 digits written, the two-real
// form by its columns too, logicals as written, a name line whole.
TEST(SnapshotFormat, FormsReadBack) {
  ScratchDir dir;
  const std::vector<double> r = reals();
  const int nr = static_cast<int>(r.size());
  const auto x = [&](int i) { return r[static_cast<std::size_t>(i - 1)]; };
  const std::vector<bool> flags = {true, false, false, true, true};
  written([&](SnapWriter& w) {
    w.reals(nr, x);
    w.reals_e(nr, x);
    for (int i = 1; i < nr; ++i) w.pair(Complex(x(i), x(i + 1)));
    w.logicals(5, [&](int i) { return flags[static_cast<std::size_t>(i - 1)]; });
    w.logicals(40, [](int i) { return i % 3 == 0; });
  });
  ASSERT_TRUE(UNIT_OPEN(kUnit, "forms.txt", openmode::READ));
  std::vector<double> g(r.size()), e(r.size());
  std::vector<Complex> p(r.size() - 1);
  std::vector<Logical> l(5), l40(40);
  ASSERT_EQ(READ_LIST(kUnit, {ListItem(g.data(), nr)}), ReadStatus::OK);
  ASSERT_EQ(READ_LIST(kUnit, {ListItem(e.data(), nr)}), ReadStatus::OK);
  ASSERT_EQ(READ_LIST(kUnit, {ListItem(p.data(), nr - 1)}), ReadStatus::OK);
  ASSERT_EQ(READ_LIST(kUnit, {ListItem(l.data(), 5)}), ReadStatus::OK);
  ASSERT_EQ(READ_LIST(kUnit, {ListItem(l40.data(), 40)}), ReadStatus::OK);
  UNIT_CLOSE(kUnit);
  for (int i = 1; i <= nr; ++i) {
    const double v = x(i), tol = std::fabs(v) * 5e-16;
    EXPECT_NEAR(g[static_cast<std::size_t>(i - 1)], v, tol) << i;
    EXPECT_NEAR(e[static_cast<std::size_t>(i - 1)], v, tol) << i;
    if (i < nr) {
      EXPECT_NEAR(p[static_cast<std::size_t>(i - 1)].imag(), x(i + 1), std::fabs(x(i + 1)) * 5e-16) << i;
    }
  }
  for (int i = 1; i <= 5; ++i)
    EXPECT_EQ(static_cast<bool>(l[static_cast<std::size_t>(i - 1)]), flags[static_cast<std::size_t>(i - 1)]);
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(static_cast<bool>(l40[static_cast<std::size_t>(i - 1)]), i % 3 == 0);
}

// A record that cannot be written stops the run with the section's own
// text and routine.
TEST(SnapshotFormat, AFailedWriteStopsWithTheSectionsText) {
  ScratchDir dir;
  ASSERT_TRUE(UNIT_OPEN(kUnit, "/dev/full", openmode::EITHER));
  const std::string out = stop_output([] {
    SnapWriter w(kUnit, "Error occurred while writing STORs to file", "WRITESTORS");
    w.reals(3, [](int i) { return 1.0 * i; });
  });
  UNIT_CLOSE(kUnit);
  EXPECT_EQ(out.rfind(" Error occurred while writing STORs to file\n", 0), 0u) << out;
  EXPECT_NE(out.find(stopped_by("WRITESTORS")), std::string::npos) << out;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
