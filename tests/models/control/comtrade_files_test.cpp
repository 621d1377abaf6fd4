#include "models/control/comtrade_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/run_state.h"
#include "models/control/recorder_units.h"
#include "tests/models/control/comtrade_reader.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

constexpr int kScratch = 50;

void set(StrippedText& t, std::string_view s) {
  t.text = s;
  COPY_STRIPPED(t.text.view(), std::span<char>(t.text.data(), t.text.size()), t.len);
}

// Opens the scratch file as the recorder holds it: on the unit IUNIT
// stands at, so the writers take the unit above.
void open_scratch(const std::string& name) {
  IUNIT = kScratch;
  ASSERT_TRUE(REC_UNIT_OPEN(kScratch, name, recopen::UNKNOWN));
}

void close_scratch(const std::string& name) {
  EXPECT_TRUE(REC_UNIT_CLOSE(kScratch, name, false));
  IUNIT = 49;
}

// A recording of na analog and nd digital channels, one row per sample.
struct Recording {
  std::vector<std::vector<double>> ana, dig;
};

void write_scratch(const Recording& r) {
  for (std::size_t k = 0; k < r.ana.size(); ++k) ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[k], r.dig[k]));
}

// The recording of the gfortran fixtures (tests/reference/comtrade_golden.f90).
Recording golden_recording() {
  Recording r;
  const double a1[] = {2048.0, -2048.0, 0.0, 1000.5, -1000.5};
  const double a2[] = {0.5, -0.25, 0.1, 0.2, 0.0};
  const double d1[] = {0.0, 0.0, 1.0, 1.0, 1.0};
  for (int k = 0; k < 5; ++k) {
    r.ana.push_back({a1[k], a2[k]});
    r.dig.push_back({d1[k], 0.0});
  }
  return r;
}

ComtradeJob golden_job(int form, std::string_view base) {
  ComtradeJob job;
  job.base = base;
  job.form = form;
  job.na = 2;
  job.nd = 2;
  job.step_us = 50;
  job.freq = 60;
  job.recno = 4;
  job.title = "KAVEL_Simulation ";
  job.tstart = 0.1;
  job.tstop = 0.3;
  job.year = 2024;
  job.month = 3;
  job.day = 7;
  job.hour = 9;
  job.minute = 5;
  job.second = 2;
  job.filtered = form == recform::C1999;
  job.cutoff_hz = 1000.0;
  job.nhdrlines = form == recform::C1999 ? 2 : 0;
  job.codemin = 0;
  job.codemax = 4096;
  job.pbkdevice = 20;
  job.scratch_unit = kScratch;
  job.kind = {0, 1};
  job.phase = {0, 1};
  job.ratio = {1.0, 2.5};
  job.dig_normal = {0, 1};
  RecNames& n = job.names;
  for (auto* group : {&n.ana_name, &n.ana_comp, &n.ana_unit, &n.ana_desc})
    for (StrippedText& t : *group) set(t, "");
  for (auto* group : {&n.dig_name, &n.dig_desc})
    for (StrippedText& t : *group) set(t, "");
  for (StrippedText& t : n.extra) set(t, "");
  set(n.ana_name[0], "V2a ");
  set(n.ana_name[1], " I2a");
  for (int i = 0; i < 2; ++i) {
    set(n.ana_comp[static_cast<std::size_t>(i)], "Bus1");
    set(n.ana_unit[static_cast<std::size_t>(i)], "A3");
    set(n.ana_desc[static_cast<std::size_t>(i)], i == 0 ? "   A1 " : "A2");
  }
  set(n.dig_name[0], "D1");
  set(n.dig_name[1], "D2");
  set(n.dig_desc[0], "Trip");
  set(n.dig_desc[1], "Flat");
  set(n.extra[0], "  Extra_Line_1");
  set(n.extra[1], "Extra_Line_2");
  set(n.extra[2], "not copied");
  return job;
}

// Scans the scratch file and sets the scales, as the recorder does
// before it writes.
void prepare(ComtradeJob& job) {
  job.nsamples = REC_SCRATCH_SCAN(job);
  COMTRADE_SCALES(job);
  for (int i = 0; i < job.na; ++i) {
    const auto k = static_cast<std::size_t>(i);
    job.scale[k] = PLAYBACK_SCALE(std::max(std::fabs(job.ana_max[k]), std::fabs(job.ana_min[k])), job.pbkdevice);
  }
}

std::string fixture(const std::string& name) {
  return ScratchDir::read(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/comtrade/" + name);
}

TEST(ComtradeFiles, ScratchRecordsHoldSixAndTwoSignificantDigits) {
  ScratchDir dir;
  open_scratch("s.tmp");
  const std::vector<double> ana = {2048.0, -2048.0, 1.0 / 3.0}, dig = {1.0, 0.0};
  ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, ana, dig));
  ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, std::vector<double>{}, dig));
  ASSERT_TRUE(UNIT_FLUSH(kScratch));
  EXPECT_EQ(ScratchDir::read("s.tmp"),
            " 0.204800E+04 -.204800E+04 0.333333E+00 0.10E+01 0.00E+00\r\n 0.10E+01 0.00E+00\r\n");
  ASSERT_TRUE(UNIT_REWIND(kScratch));
  std::vector<double> a(3), d(2);
  ASSERT_EQ(REC_SCRATCH_READ(kScratch, a, d), ReadStatus::OK);
  EXPECT_EQ(a, (std::vector<double>{2048.0, -2048.0, 0.333333}));
  EXPECT_EQ(d, (std::vector<double>{1.0, 0.0}));
  close_scratch("s.tmp");
  EXPECT_FALSE(fs::exists("s.tmp"));
}

// The scratch file is read back by its fixed fields; every double must be
// the one the list-directed reader gives for the same text, bit for bit.
// Records as the recorder writes them, of values drawn over the whole
// double range (random bit patterns, subnormals among them), over the
// magnitudes a network gives, at the ties of the six-digit rounding, and at
// the edges of the exactly held powers of ten; then field texts built by
// hand for every mantissa of a set and every exponent of two and three
// digits.
TEST(ComtradeFiles, FixedFieldsReadTheSameDoublesAsTheListDirectedReader) {
  std::mt19937_64 rng(20240307);
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                0.1,
                                2048.0,
                                187.794,
                                std::numeric_limits<double>::min(),
                                -std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                9007199254740993.0,
                                0.9999995,
                                9.9999995,
                                999999.5,
                                1.0e22,
                                1.0e23,
                                9.999995e27,
                                1.0e28,
                                1.0e29,
                                1.0e-16,
                                1.0e-17,
                                9.999995e-17,
                                1.0e-20,
                                1.0e99,
                                1.0e100,
                                1.0e-99,
                                1.0e-100};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 60000; ++k) {
    // Any finite double.
    double x = 0.0;
    do {
      x = std::bit_cast<double>(rng());
    } while (!std::isfinite(x));
    values.push_back(x);
    // A network's magnitudes, either sign.
    const double m = std::pow(10.0, -25.0 + 55.0 * unit(rng));
    values.push_back(rng() % 2 == 0 ? m : -m);
    // A tie of the sixth digit, as near as a double comes to it.
    const double tie =
        (100000.0 + static_cast<double>(rng() % 900000) + 0.5) * std::pow(10.0, static_cast<int>(rng() % 50) - 32);
    values.push_back(rng() % 2 == 0 ? tie : -tie);
  }
  // Power of ten edges: 10^k, one ulp either side, for k across the range.
  for (int k = -40; k <= 40; ++k) {
    const double p = std::pow(10.0, k);
    for (const double x : {p, std::nextafter(p, 0.0), std::nextafter(p, 1.0e300)}) values.push_back(x);
  }
  while (values.size() % 7 != 0) values.push_back(0.25);

  ScratchDir dir;
  open_scratch("many.tmp");
  // Six analog and one digital value a record, as the case records.
  for (std::size_t k = 0; k < values.size(); k += 7)
    ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, std::span<const double>(values.data() + k, 6),
                                  std::span<const double>(values.data() + k + 6, 1)));
  ASSERT_TRUE(UNIT_REWIND(kScratch));
  std::size_t records = 0, fixed = 0;
  std::string_view rec;
  std::array<double, 6> a{}, la{};
  std::array<double, 1> d{}, ld{};
  auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  while (UNIT_READ_RECORD(kScratch, rec) == ReadStatus::OK) {
    ++records;
    ASSERT_EQ(READ_LIST_FROM(rec, {ListItem(la.data(), 6), ListItem(ld.data(), 1)}), ReadStatus::OK) << rec;
    if (!REC_SCRATCH_FIELDS(rec, a, d)) continue;
    ++fixed;
    for (std::size_t i = 0; i < 6; ++i) ASSERT_EQ(bits(a[i]), bits(la[i])) << rec << " field " << i + 1;
    ASSERT_EQ(bits(d[0]), bits(ld[0])) << rec;
  }
  close_scratch("many.tmp");
  EXPECT_EQ(records, values.size() / 7);
  // Only a value beyond the double range falls to the list-directed reader
  // (a field that rounds to a subnormal or to no value at all).
  EXPECT_GT(fixed, records * 9 / 10);

  // Hand-built fields: "0.ddddddE+ee", "-.ddddddE-ee", "0.dddddd+eee", and
  // the digital form "0.ddE+ee".
  std::vector<int> mantissas = {0, 1, 9, 10, 99999, 100000, 123456, 500000, 999999};
  for (int k = 0; k < 40; ++k) mantissas.push_back(static_cast<int>(rng() % 1000000));
  std::vector<int> exponents;
  for (int e = -99; e <= 99; ++e) exponents.push_back(e);
  for (const int e :
       {100, 290, 307, 308, 309, 310, 400, 999, -100, -290, -307, -308, -309, -320, -323, -324, -325, -999})
    exponents.push_back(e);
  std::size_t built = 0, built_fixed = 0;
  for (const int m : mantissas)
    for (const int e : exponents)
      for (const bool neg : {false, true}) {
        // n digits of v, leading zeros included.
        auto digits = [](int v, int n) {
          std::string t(static_cast<std::size_t>(n), '0');
          for (int k = n - 1; k >= 0; --k, v /= 10) t[static_cast<std::size_t>(k)] = static_cast<char>('0' + v % 10);
          return t;
        };
        auto field = [&](int d) {
          const int ae = e < 0 ? -e : e;
          std::string f(neg ? "-." : "0.");
          f += digits(m % (d == 6 ? 1000000 : 100), d);
          if (ae < 100) f += 'E';
          f += e < 0 ? '-' : '+';
          f += digits(ae, ae < 100 ? 2 : 3);
          return f;
        };
        std::string text(1, ' ');
        text += field(6);
        text += ' ';
        text += field(2);
        std::array<double, 1> x{}, y{}, lx{}, ly{};
        ASSERT_EQ(READ_LIST_FROM(text, {ListItem(lx.data(), 1), ListItem(ly.data(), 1)}), ReadStatus::OK) << text;
        ++built;
        if (!REC_SCRATCH_FIELDS(text, x, y)) continue;
        ++built_fixed;
        ASSERT_EQ(bits(x[0]), bits(lx[0])) << text;
        ASSERT_EQ(bits(y[0]), bits(ly[0])) << text;
      }
  EXPECT_GT(built_fixed, built * 9 / 10);
}

// What is not in the recorder's fixed form is read by the list-directed
// reader: values not finite, asterisks, a short or a long line.
TEST(ComtradeFiles, RecordsOfAnotherLayoutAreReadByTheListDirectedReader) {
  struct Case {
    const char* rec;
    ReadStatus st;
    double a, d;  // the values read (NaN: any NaN)
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {" 0.123456E+01 0.10E+01", ReadStatus::OK, 1.23456, 1.0},
      {"          NaN 0.10E+01", ReadStatus::OK, kNaN, 1.0},
      {"    -Infinity     -Inf", ReadStatus::OK, -kInf, -kInf},
      {" 0.123456E+01 Infinity", ReadStatus::OK, 1.23456, kInf},
      {"  0.12345E+01 0.10E+01", ReadStatus::OK, 1.2345, 1.0},
      {" 0.123456E+01  0.1E+01 ", ReadStatus::OK, 1.23456, 1.0},
      {" 0.123456E+01", ReadStatus::END_OF_FILE, 1.23456, 7.0},
      {" ************ 0.10E+01", ReadStatus::READ_ERROR, 7.0, 7.0},
      {" 0.123456e+01 0.10D+01", ReadStatus::OK, 1.23456, 1.0},
  };
  for (const Case& c : cases) {
    std::array<double, 1> a{7.0}, d{7.0};
    EXPECT_EQ(REC_SCRATCH_PARSE(c.rec, a, d), c.st) << c.rec;
    if (c.st == ReadStatus::READ_ERROR) continue;
    for (const auto& [got, want] : {std::pair{a[0], c.a}, std::pair{d[0], c.d}}) {
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << c.rec;
      else
        EXPECT_EQ(got, want) << c.rec;
    }
  }
}

TEST(ComtradeFiles, FilesMatchTheFortranLayoutByteForByte) {
  struct Case {
    int form;
    const char* base;
    int device;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {recform::C1999, "stn4", 20, {"stn4.hdr", "stn4.cfg", "stn4.dat"}},
      {recform::C1991, "stn5", 20, {"stn5.cfg"}},
      {recform::PLAYBACK, "stn6", 20, {"stn6.pbk"}},
      {recform::PLAYBACK, "stn7", 12, {"stn7.pbk"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    open_scratch("golden.tmp");
    write_scratch(golden_recording());
    ComtradeJob job = golden_job(c.form, c.base);
    job.pbkdevice = c.device;
    prepare(job);
    ASSERT_EQ(job.nsamples, 5);
    if (c.form == recform::PLAYBACK) {
      EXPECT_TRUE(WRITE_PLAYBACK(job));
    } else {
      EXPECT_TRUE(WRITE_COMTRADE_HDR(job));
      EXPECT_TRUE(WRITE_COMTRADE_CFG(job));
      EXPECT_TRUE(WRITE_COMTRADE_DAT(job));
    }
    EXPECT_EQ(IUNIT, kScratch) << "the writers leave the unit counter as they found it";
    for (const std::string& f : c.files) EXPECT_EQ(ScratchDir::read(f), fixture(f)) << f;
    close_scratch("golden.tmp");
  }
}

// A recording of three analog channels (a sine around an offset, a current
// sine, a constant) and two digital ones (a trip at a quarter of the
// recording, a flat channel), written and read back by the standard's
// reader.
TEST(ComtradeFiles, StandardReaderRebuildsEverySampleWithinHalfACodeStep) {
  ScratchDir dir;
  open_scratch("stn1.tmp");
  constexpr int n = 400;
  Recording r;
  for (int k = 0; k < n; ++k) {
    const double t = k * 50.0e-6;
    r.ana.push_back({25.0 + 187.8 * std::sin(2.0 * std::numbers::pi * 60.0 * t + 0.4),
                     -3.21 * std::cos(2.0 * std::numbers::pi * 60.0 * t), 13.8});
    r.dig.push_back({k >= n / 4 ? 1.0 : 0.0, 1.0});
  }
  write_scratch(r);
  ComtradeJob job = golden_job(recform::C1999, "stn1");
  job.na = 3;
  job.kind = {0, 1, 7};
  job.phase = {2, 3, 0};
  job.ratio = {1.0, 400.0, 1.0};
  set(job.names.ana_name[2], "Vdc");
  set(job.names.ana_unit[2], "p.u.");
  set(job.names.ana_desc[2], "Bus 1, field");
  prepare(job);
  ASSERT_EQ(job.nsamples, n);
  ASSERT_TRUE(WRITE_COMTRADE_CFG(job));
  ASSERT_TRUE(WRITE_COMTRADE_DAT(job));

  const comtrade::Config c = comtrade::read_cfg(ScratchDir::read("stn1.cfg"));
  EXPECT_EQ(c.rev, 1999);
  EXPECT_EQ(c.station, "KAVEL_Simulation");
  EXPECT_EQ(comtrade::integer(c.device), 4);
  EXPECT_EQ(c.na, 3);
  EXPECT_EQ(c.nd, 2);
  ASSERT_EQ(c.ana.size(), 3u);
  EXPECT_EQ(c.ana[0].ph, "C");
  EXPECT_EQ(c.ana[1].ph, "N");
  EXPECT_EQ(c.ana[0].uu, "kV");
  EXPECT_EQ(c.ana[1].uu, "kA");
  EXPECT_EQ(c.ana[2].uu, "p.u.");
  // The comma of the description would have moved every later field.
  EXPECT_EQ(c.ana[2].id, " Vdc: Bus 1  field");
  EXPECT_EQ(c.ana[1].primary, 400.0);
  EXPECT_EQ(c.ana[1].secondary, 1.0);
  EXPECT_EQ(c.dig[1].y, 1);
  EXPECT_EQ(c.lf, 60.0);
  EXPECT_EQ(c.samp, 20000.0);
  EXPECT_EQ(c.endsamp, n);
  for (const comtrade::Stamp& s : {c.start, c.trigger}) {
    EXPECT_EQ(s.day, 7);
    EXPECT_EQ(s.month, 3);
    EXPECT_EQ(s.year, 2024);
    EXPECT_EQ(s.hour, 9);
    EXPECT_EQ(s.minute, 5);
    EXPECT_EQ(s.second, 2.0);
  }
  EXPECT_EQ(c.timemult, 1.0);

  const auto rows = comtrade::read_dat(ScratchDir::read("stn1.dat"), c);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const comtrade::Sample& s = rows[static_cast<std::size_t>(k)];
    ASSERT_EQ(s.n, k + 1);
    ASSERT_EQ(s.t, 50LL * k);
    for (int i = 0; i < 3; ++i) {
      const auto& ch = c.ana[static_cast<std::size_t>(i)];
      const double x = r.ana[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)];
      // Half a code step, and half a unit of the sixth digit the scratch
      // file keeps.
      ASSERT_NEAR(ch.a * static_cast<double>(s.ana[static_cast<std::size_t>(i)]) + ch.b, x,
                  0.5 * ch.a * (1.0 + 1e-9) + 5.0e-6 * std::fabs(x))
          << "sample " << k + 1 << " channel " << i + 1;
    }
    EXPECT_EQ(s.dig[0], k >= n / 4 ? 1 : 0);
    EXPECT_EQ(s.dig[1], 1) << "a flat channel carries its normal state";
  }
  // The codes span the whole range; the constant channel sits in its middle.
  for (std::size_t i = 0; i < 2; ++i) {
    long long lo = 1 << 20, hi = -lo;
    for (const auto& s : rows) {
      lo = std::min(lo, s.ana[i]);
      hi = std::max(hi, s.ana[i]);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 4096);
  }
  EXPECT_EQ(rows[0].ana[2], 2048);
  close_scratch("stn1.tmp");
}

TEST(ComtradeFiles, DataFileSplitsPastTheSizeLimit) {
  // One analog channel: 29 bytes a line by the limit's count, 50000 samples
  // a file.
  struct Case {
    int n;
    bool split;
    std::vector<std::pair<std::string, int>> files;  // name, samples
  };
  const Case cases[] = {
      {100001, false, {{"stn4.dat", 100001}}},
      {50000, true, {{"stn4.dat", 50000}}},
      {100001, true, {{"stn4.d00", 50000}, {"stn4.d01", 50000}, {"stn4.d02", 1}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    open_scratch("stn4.tmp");
    for (int k = 0; k < c.n; ++k)
      ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, std::vector<double>{std::sin(0.001 * k)}, std::vector<double>{}));
    ComtradeJob job = golden_job(recform::C1999, "stn4");
    job.na = 1;
    job.nd = 0;
    job.split = c.split;
    prepare(job);
    ASSERT_EQ(job.nsamples, c.n);
    ASSERT_TRUE(WRITE_COMTRADE_DAT(job));
    long long next = 1;
    std::size_t files = 0;
    for (const auto& [name, samples] : c.files) {
      const auto lines = comtrade::crlf_lines(ScratchDir::read(name));
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(samples)) << name;
      const auto first = comtrade::fields(lines.front());
      EXPECT_EQ(comtrade::integer(first[0]), next) << name;
      EXPECT_EQ(comtrade::integer(first[1]), (next - 1) * 50) << name;
      next += samples;
      ++files;
    }
    std::size_t written = 0;
    for (const auto& e : fs::directory_iterator(fs::current_path()))
      if (e.path().filename().string().rfind("stn4.d", 0) == 0) ++written;
    EXPECT_EQ(written, files);
    close_scratch("stn4.tmp");
  }
}

TEST(ComtradeFiles, SplitFileNames) {
  struct Case {
    const char* dat;
    int k;
    const char* name;
  };
  const Case cases[] = {
      {"stn4.dat", 0, "stn4.d00"},
      {"stn4.dat", 7, "stn4.d07"},
      {"statio01.dat", 99, "statio01.d99"},
      // Past 99 the number takes three digits rather than starting again.
      {"stn4.dat", 123, "stn4.d123"},
  };
  for (const Case& c : cases) {
    RecFileName name;
    SPLIT_FILE_NAME(RecFileName(c.dat), c.k, name);
    EXPECT_EQ(name.trimmed(), c.name);
  }
}

TEST(ComtradeFiles, NumbersTooWideForTheirFieldTakeTheLeastWidth) {
  ScratchDir dir;
  open_scratch("wide.tmp");
  write_scratch(golden_recording());
  ComtradeJob job = golden_job(recform::C1999, "wide");
  job.step_us = 1;
  job.recno = 123;
  job.tstart = 0.0;
  job.tstop = 100.0;
  job.ratio = {2.0e6, -15.0};
  job.cutoff_hz = 5.0e7;
  prepare(job);
  ASSERT_TRUE(WRITE_COMTRADE_HDR(job));
  ASSERT_TRUE(WRITE_COMTRADE_CFG(job));
  const std::string hdr = ScratchDir::read("wide.hdr"), cfg = ScratchDir::read("wide.cfg");
  EXPECT_EQ(hdr.find('*'), std::string::npos);
  EXPECT_EQ(cfg.find('*'), std::string::npos);
  EXPECT_NE(hdr.find("Length of the simulation data      : 100.0 Second\r\n"), std::string::npos);
  EXPECT_NE(hdr.find("frequency of 50000000. Hz.\r\n"), std::string::npos);
  const comtrade::Config c = comtrade::read_cfg(cfg);
  EXPECT_EQ(comtrade::integer(c.device), 123);
  EXPECT_EQ(c.samp, 1.0e6);
  ASSERT_EQ(c.ana.size(), 2u);
  EXPECT_EQ(c.ana[0].primary, 2.0e6);
  EXPECT_EQ(c.ana[1].primary, -15.0);
  close_scratch("wide.tmp");
}

TEST(ComtradeFiles, SamplesThatAreNotFiniteStayOutOfTheRangeAndTakeTheEndCodes) {
  ScratchDir dir;
  open_scratch("nf.tmp");
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A 1 mixed, A 2 never finite; D 1 mixed.
  Recording r;
  const double a1[] = {1.0, kNaN, -2.0, kInf, -kInf}, d1[] = {0.0, kNaN, 1.0, kInf, -kInf};
  for (int k = 0; k < 5; ++k) {
    r.ana.push_back({a1[k], kNaN});
    r.dig.push_back({d1[k]});
  }
  write_scratch(r);
  ComtradeJob job = golden_job(recform::C1999, "nf");
  job.nd = 1;
  prepare(job);
  ASSERT_EQ(job.nsamples, 5);
  EXPECT_EQ(job.ana_max[0], 1.0);
  EXPECT_EQ(job.ana_min[0], -2.0);
  EXPECT_EQ(job.ana_nonfinite[0], 3);
  EXPECT_EQ(job.ana_first_nonfinite[0], 2);
  // With nothing finite the channel ranges over 0 alone, a flat channel.
  EXPECT_EQ(job.ana_max[1], 0.0);
  EXPECT_EQ(job.ana_min[1], 0.0);
  EXPECT_EQ(job.ana_nonfinite[1], 5);
  EXPECT_EQ(job.ana_first_nonfinite[1], 1);
  EXPECT_EQ(job.dig_max[0], 1.0);
  EXPECT_EQ(job.dig_min[0], 0.0);
  EXPECT_EQ(job.dig_nonfinite[0], 3);
  EXPECT_EQ(job.dig_first_nonfinite[0], 2);
  EXPECT_EQ(job.a[1], 1.0);

  ASSERT_TRUE(WRITE_COMTRADE_DAT(job));
  ASSERT_TRUE(WRITE_PLAYBACK(job));
  const auto dat = comtrade::crlf_lines(ScratchDir::read("nf.dat"));
  const auto pbk = comtrade::crlf_lines(ScratchDir::read("nf.pbk"));
  ASSERT_EQ(dat.size(), 5u);
  ASSERT_EQ(pbk.size(), 2u + 3u + 5u + 1u);
  // Codes 0 .. 4096 span -2 .. 1; A 2 has every sample at its lowest code.
  const long long data[5][3] = {{4096, 0, 0}, {0, 0, 0}, {0, 0, 1}, {4096, 0, 1}, {0, 0, 0}};
  // Full scale 32767 for the peak 2, and at either end for what is not
  // finite.
  const long long playback[5][3] = {
      {16384, -32767, 0}, {-32767, -32767, 0}, {-32767, -32767, 1}, {32767, -32767, 1}, {-32767, -32767, 0}};
  for (std::size_t k = 0; k < 5; ++k) {
    const auto f = comtrade::fields(dat[k]);
    ASSERT_EQ(f.size(), 5u) << dat[k];
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(comtrade::integer(f[2 + i]), data[k][i]) << dat[k];
    std::istringstream row(pbk[5 + k]);
    for (std::size_t i = 0; i < 3; ++i) {
      long long v = 0;
      row >> v;
      EXPECT_EQ(v, playback[k][i]) << pbk[5 + k];
    }
  }
  close_scratch("nf.tmp");
}

TEST(ComtradeFiles, ChannelValueRules) {
  struct Digital {
    double x, hi, lo;
    int normal, state;
  };
  const Digital dig[] = {
      {0.3, 1.0, 0.0, 1, 0},    // 0.3 of the range is still 0
      {0.31, 1.0, 0.0, 0, 1},   //
      {5.0, 5.0, 5.0, 1, 1},    // flat: the normal state
      {0.0, 0.004, 0.0, 0, 0},  // a range below half a hundredth is flat
      {0.004, 0.004, 0.0, 1, 1},
      {0.0, 0.006, 0.0, 1, 0},  // one that rounds to a hundredth is not
      // Not finite, flat or not: plus infinity 1, NaN and minus infinity 0.
      {std::numeric_limits<double>::quiet_NaN(), 1.0, 0.0, 1, 0},
      {std::numeric_limits<double>::infinity(), 5.0, 5.0, 0, 1},
      {-std::numeric_limits<double>::infinity(), 5.0, 5.0, 1, 0},
  };
  for (const Digital& d : dig) EXPECT_EQ(DIGITAL_STATE(d.x, d.hi, d.lo, d.normal), d.state) << d.x << " " << d.hi;

  EXPECT_DOUBLE_EQ(PLAYBACK_SCALE(2.0, 121), 2047.0 / 2.0);
  EXPECT_DOUBLE_EQ(PLAYBACK_SCALE(2.0, 20), 32767.0 / 2.0);
  EXPECT_EQ(PLAYBACK_SCALE(0.5e-20, 20), 999999.0);

  EXPECT_EQ(REC_KIND_TEXT(0), "Voltage");
  EXPECT_EQ(REC_KIND_TEXT(1), "Current");
  EXPECT_EQ(REC_KIND_TEXT(-4), "Other  ");
  EXPECT_EQ(REC_PHASE_TEXT(3), "N");
  EXPECT_EQ(REC_PHASE_TEXT(4), "");

  // A channel that never moves: a = 1 and its samples in the middle.
  ComtradeJob job;
  job.na = 1;
  job.codemin = -100;
  job.codemax = 4000;
  job.ana_max[0] = job.ana_min[0] = 7.5;
  COMTRADE_SCALES(job);
  EXPECT_EQ(job.a[0], 1.0);
  EXPECT_EQ(job.b[0], 7.5 - 4000.0 + 0.5 * 4100.0);
  EXPECT_EQ((7.5 - job.b[0]) / job.a[0], 1950.0);
}

// ---- Scratch files written behind the step ----------------------------------

// A recording of na analog and nd digital channels: values over a
// network's magnitudes and either sign, with exact zeros and, when asked,
// values the fixed fields cannot hold (not finite, beyond the range).
Recording random_recording(int na, int nd, int rows, std::uint64_t seed, bool specials) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto value = [&](bool digital) {
    const std::uint64_t r = rng() % 64;
    if (specials && r == 0) return std::numeric_limits<double>::quiet_NaN();
    if (specials && r == 1) return (rng() & 1) != 0 ? HUGE_VAL : -HUGE_VAL;
    if (specials && r == 2) return std::numeric_limits<double>::denorm_min();
    if (r == 3) return 0.0;
    if (digital) return static_cast<double>(rng() % 2);
    const double m = std::pow(10.0, -8.0 + 16.0 * unit(rng));
    return (rng() & 1) != 0 ? -m : m;
  };
  Recording rec;
  for (int k = 0; k < rows; ++k) {
    rec.ana.emplace_back();
    rec.dig.emplace_back();
    for (int i = 0; i < na; ++i) rec.ana.back().push_back(value(false));
    for (int j = 0; j < nd; ++j) rec.dig.back().push_back(value(true));
  }
  return rec;
}

// A scratch file written and scanned as the recorder does: its bytes, the
// scan's count and the job the scan filled in.
struct Scanned {
  std::string bytes;
  int n = 0;
  ComtradeJob job;
};

// Writes the recording to a scratch file, its first 'before' records on
// the step and the rest handed over to the writer when behind (else on the
// step too), and scans it.
void write_and_scan(const Recording& r, int na, int nd, bool behind, std::size_t before, Scanned& out) {
  open_scratch("w.tmp");
  for (std::size_t k = 0; k < before; ++k) ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[k], r.dig[k]));
  if (behind) {
    ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch, na, nd));
  }
  for (std::size_t k = before; k < r.ana.size(); ++k) ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[k], r.dig[k]));
  out.job.na = na;
  out.job.nd = nd;
  out.job.scratch_unit = kScratch;
  out.n = REC_SCRATCH_SCAN(out.job);
  out.bytes = ScratchDir::read("w.tmp");
  close_scratch("w.tmp");
}

void expect_same_scan(const Scanned& got, const Scanned& want, const char* what) {
  EXPECT_EQ(got.n, want.n) << what;
  EXPECT_EQ(got.job.fixed_records, want.job.fixed_records) << what;
  EXPECT_EQ(got.job.ana_max, want.job.ana_max) << what;
  EXPECT_EQ(got.job.ana_min, want.job.ana_min) << what;
  EXPECT_EQ(got.job.dig_max, want.job.dig_max) << what;
  EXPECT_EQ(got.job.dig_min, want.job.dig_min) << what;
  EXPECT_EQ(got.job.ana_nonfinite, want.job.ana_nonfinite) << what;
  EXPECT_EQ(got.job.ana_first_nonfinite, want.job.ana_first_nonfinite) << what;
  EXPECT_EQ(got.job.dig_nonfinite, want.job.dig_nonfinite) << what;
  EXPECT_EQ(got.job.dig_first_nonfinite, want.job.dig_first_nonfinite) << what;
}

// The file a writer behind the step leaves is the one the step would have
// written, byte for byte, and its scan the same: whether the writer's own
// reading back is used (every record of the fixed form, the file handed
// over empty) or the file is read again (values of another form, records
// in the file before it was handed over). Only a file of fixed records
// read to its end can be written by the data files' thread.
TEST(ComtradeFiles, ScratchFilesWrittenBehindTheStepHoldTheSameBytesAndScanTheSame) {
  struct Case {
    const char* what;
    int na, nd, rows;
    std::size_t before;  // records written on the step before the hand-over
    bool specials;
  };
  const Case cases[] = {
      // Several rings of rows and over twenty chunks of the file: the step
      // puts rows far faster than they are written.
      {"the case's channels", 6, 1, 20000, 0, false},
      {"every channel", 12, 16, 3000, 0, false},
      {"no digital channel", 3, 0, 5000, 0, false},
      {"values not finite and beyond the fixed fields", 3, 2, 5000, 0, true},
      {"records written before the hand-over", 2, 1, 5000, 1000, false},
      {"one sample", 1, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const Recording r = random_recording(c.na, c.nd, c.rows, static_cast<std::uint64_t>(c.rows + c.na), c.specials);
    Scanned on_step, behind;
    write_and_scan(r, c.na, c.nd, false, 0, on_step);
    write_and_scan(r, c.na, c.nd, true, c.before, behind);
    EXPECT_EQ(on_step.n, c.rows) << c.what;
    EXPECT_EQ(on_step.job.fixed_records, !c.specials) << c.what;
    EXPECT_TRUE(behind.bytes == on_step.bytes) << c.what;
    expect_same_scan(behind, on_step, c.what);
  }
  // Values that read back alike (six digits, or two, and their ties),
  // zeros of either sign, and magnitudes at the ends of those the writer
  // keeps: the ranges the writer keeps are those of the values read back.
  {
    ScratchDir dir;
    Recording r;
    const double alike[] = {1234.565, 1234.5650000000001, 1234.5649999999998, 1234.56,   1234.57, -0.0,     0.0,
                            1.0e300,  -1.0e300,           1.0e-300,           -1.0e-300, 0.95,    0.949999, 0.94999};
    for (const double a : alike)
      for (const double b : alike) {
        r.ana.push_back({a, -a, b});
        r.dig.push_back({b, a});
      }
    Scanned on_step, behind;
    write_and_scan(r, 3, 2, false, 0, on_step);
    write_and_scan(r, 3, 2, true, 0, behind);
    EXPECT_TRUE(on_step.job.fixed_records);
    EXPECT_TRUE(behind.bytes == on_step.bytes);
    expect_same_scan(behind, on_step, "values that read back alike");
  }
  // While not behind, a file is not handed over.
  REC_SCRATCH_BEHIND = false;
  ScratchDir dir;
  open_scratch("w.tmp");
  EXPECT_FALSE(REC_SCRATCH_HAND_OVER(kScratch, 1, 1));
  close_scratch("w.tmp");
  REC_SCRATCH_BEHIND = true;
}

// The writer's reading back stands for the file only while the file holds
// what it wrote and nothing else: a file written to by others as well is
// read again.
TEST(ComtradeFiles, AScratchFileWrittenToByOthersIsReadAgain) {
  ScratchDir dir;
  // Records of under a chunk stay with the writer until the file is taken
  // back; records put in the file meanwhile, past where the writer's
  // records end, are where the scan finds them: in the ranges, which the
  // writer's records alone (all 5) would not reach.
  Recording r;
  for (int k = 0; k < 100; ++k) {
    r.ana.push_back({5.0, 5.0});
    r.dig.push_back({0.0});
  }
  open_scratch("o.tmp");
  ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch, 2, 1));
  write_scratch(r);
  const std::string extra = " 0.100000E+01 0.200000E+01 0.10E+01\r\n";
  std::string other(extra);
  for (int k = 0; k < 101; ++k) other += extra;
  ScratchDir::write("o.tmp", other);
  ComtradeJob job;
  job.na = 2;
  job.nd = 1;
  job.scratch_unit = kScratch;
  EXPECT_EQ(REC_SCRATCH_SCAN(job), 102);
  EXPECT_EQ(job.ana_min[0], 1.0);
  EXPECT_EQ(job.ana_min[1], 2.0);
  EXPECT_EQ(job.ana_max[0], 5.0);
  EXPECT_EQ(job.dig_max[0], 1.0);
  EXPECT_TRUE(job.fixed_records);
  close_scratch("o.tmp");

  // Two scratch files that are one file: the second's first chunk goes out
  // over the first's before the first is taken back, though the file ends
  // where the first's records end.
  open_scratch("a.tmp");
  fs::create_hard_link("a.tmp", "b.tmp");
  ASSERT_TRUE(REC_UNIT_OPEN(kScratch + 1, "b.tmp", recopen::UNKNOWN));
  ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch, 2, 1));
  ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch + 1, 2, 1));
  for (int k = 0; k < 3000; ++k) {
    ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, std::vector<double>{1.0, 1.0}, std::vector<double>{1.0}));
  }
  for (int k = 0; k < 3000; ++k) {
    ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch + 1, std::vector<double>{2.0, 2.0}, std::vector<double>{0.0}));
  }
  job.scratch_unit = kScratch;
  EXPECT_EQ(REC_SCRATCH_SCAN(job), 3000);
  EXPECT_EQ(job.ana_max[0], 2.0) << "the second file's first chunk";
  EXPECT_EQ(job.ana_min[0], 1.0) << "the first file's last records";
  EXPECT_TRUE(REC_SCRATCH_TAKE_BACK(kScratch + 1));
  EXPECT_TRUE(REC_UNIT_CLOSE(kScratch + 1, "b.tmp", false));
  close_scratch("a.tmp");
}

// A unit handed over and then opened on another file, as a run that left
// its window open has its unit opened again by the next: the writer
// finishes with the first file before the unit lets it go.
TEST(ComtradeFiles, AScratchUnitOpenedAgainIsTakenBackFirst) {
  ScratchDir dir;
  const Recording r = random_recording(2, 1, 40, 3, false);
  open_scratch("a.tmp");
  write_scratch(r);
  ASSERT_TRUE(UNIT_FLUSH(kScratch));
  const std::string want = ScratchDir::read("a.tmp");
  close_scratch("a.tmp");
  open_scratch("a.tmp");
  ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch, 2, 1));
  write_scratch(r);
  ASSERT_TRUE(REC_UNIT_OPEN(kScratch, "b.tmp", recopen::UNKNOWN));
  EXPECT_TRUE(ScratchDir::read("a.tmp") == want);
  // The unit is the step's: its records go to the new file at once.
  ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[0], r.dig[0]));
  ASSERT_TRUE(UNIT_FLUSH(kScratch));
  EXPECT_EQ(ScratchDir::read("b.tmp"), want.substr(0, want.find('\n') + 1));
  close_scratch("b.tmp");
  EXPECT_TRUE(ScratchDir::read("a.tmp") == want);
}

TEST(ComtradeFiles, NoThreadAllocatesPerScratchRecord) {
  ScratchDir dir;
  const Recording r = random_recording(6, 1, 20000, 11, false);
  open_scratch("a.tmp");
  ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch, 6, 1));
  ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[0], r.dig[0]));
  const long before = allocations_in_process();
  for (std::size_t k = 1; k < r.ana.size(); ++k) ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[k], r.dig[k]));
  EXPECT_TRUE(REC_SCRATCH_TAKE_BACK(kScratch));
  EXPECT_EQ(allocations_in_process(), before);
  close_scratch("a.tmp");
}

// A unit taken back is the step's again: a file closed or taken back and
// handed over anew, and a close of all units, which takes every file back
// with all its records written before it closes them.
TEST(ComtradeFiles, ACloseOfAllUnitsWritesEveryScratchRecordFirst) {
  ScratchDir dir;
  const Recording r = random_recording(3, 1, 3000, 5, false);
  std::string want;
  {
    open_scratch("s.tmp");
    write_scratch(r);
    ASSERT_TRUE(UNIT_FLUSH(kScratch));
    want = ScratchDir::read("s.tmp");
    close_scratch("s.tmp");
  }
  open_scratch("s.tmp");
  ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch, 3, 1));
  for (std::size_t k = 0; k < 1000; ++k) ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[k], r.dig[k]));
  EXPECT_TRUE(REC_SCRATCH_TAKE_BACK(kScratch));
  EXPECT_TRUE(REC_SCRATCH_TAKE_BACK(kScratch)) << "a unit not handed over";
  ASSERT_TRUE(REC_SCRATCH_HAND_OVER(kScratch, 3, 1));
  for (std::size_t k = 1000; k < r.ana.size(); ++k) ASSERT_TRUE(REC_SCRATCH_WRITE(kScratch, r.ana[k], r.dig[k]));
  CLOSE_ALL_UNITS();
  EXPECT_TRUE(ScratchDir::read("s.tmp") == want);
  // The unit is no longer handed over: a record for it is the step's, and
  // fails on the closed unit.
  EXPECT_FALSE(REC_SCRATCH_WRITE(kScratch, r.ana[0], r.dig[0]));
  IUNIT = 49;
}

// ---- Data files written behind the step ------------------------------------

// The scanned job of a recording, as the recorder has it before it writes:
// its scratch file, on the given unit (IUNIT standing there), scanned and
// still open.
ComtradeJob scanned_job(const Recording& r, int na, int nd, const std::string& scratch, int unit = kScratch) {
  IUNIT = unit;
  EXPECT_TRUE(REC_UNIT_OPEN(unit, scratch, recopen::UNKNOWN));
  for (std::size_t k = 0; k < r.ana.size(); ++k) EXPECT_TRUE(REC_SCRATCH_WRITE(unit, r.ana[k], r.dig[k]));
  ComtradeJob job = golden_job(recform::C1999, "d");
  job.na = na;
  job.nd = nd;
  job.scratch_unit = unit;
  prepare(job);
  return job;
}

// A data file written behind the step holds the bytes the step writes,
// for the fixture's recording and for one of many chunks of every channel,
// and takes its scratch file, which goes once the data file is whole (or
// stays, when the station's other files failed); two files of one name,
// the longer first, leave the second alone. The files it does not take
// are left to the step, with their scratch files.
TEST(ComtradeFiles, DataFilesWrittenBehindTheStepHoldTheBytesTheStepWrites) {
  ScratchDir dir;
  struct Case {
    const char* what;
    Recording r;
    int na, nd;
    bool keep_scratch;
  };
  const Case cases[] = {
      {"the fixture's recording", golden_recording(), 2, 2, false},
      {"many chunks", random_recording(12, 16, 9000, 11, false), 12, 16, false},
      {"the station's other files failed", golden_recording(), 2, 2, true},
  };
  for (const Case& c : cases) {
    ComtradeJob job = scanned_job(c.r, c.na, c.nd, "d.tmp");
    ASSERT_TRUE(job.fixed_records) << c.what;
    job.base = "on";
    ASSERT_TRUE(WRITE_COMTRADE_DAT(job));
    job.base = "behind";
    ASSERT_EQ(REC_DAT_HAND_OVER(job, RecFileName("d.tmp"), c.keep_scratch), recdat::BEHIND) << c.what;
    EXPECT_EQ(IUNIT, kScratch) << c.what;
    EXPECT_FALSE(UNIT_IS_OPEN(kScratch)) << "the scratch file's unit is closed: " << c.what;
    RUN_END_FINISH();
    EXPECT_TRUE(ScratchDir::read("behind.dat") == ScratchDir::read("on.dat")) << c.what;
    EXPECT_EQ(fs::exists("d.tmp"), c.keep_scratch) << c.what;
    fs::remove("d.tmp");
  }
  {
    const Recording lr = random_recording(3, 1, 40000, 12, false), sr = random_recording(3, 1, 100, 13, false);
    ComtradeJob longer = scanned_job(lr, 3, 1, "l.tmp", kScratch);
    ComtradeJob shorter = scanned_job(sr, 3, 1, "s.tmp", kScratch + 1);
    shorter.base = "on";
    ASSERT_TRUE(WRITE_COMTRADE_DAT(shorter));
    longer.base = shorter.base = "twice";
    ASSERT_EQ(REC_DAT_HAND_OVER(longer, RecFileName("l.tmp"), false), recdat::BEHIND);
    ASSERT_EQ(REC_DAT_HAND_OVER(shorter, RecFileName("s.tmp"), false), recdat::BEHIND);
    RUN_END_FINISH();
    EXPECT_TRUE(ScratchDir::read("twice.dat") == ScratchDir::read("on.dat"));
    EXPECT_FALSE(fs::exists("l.tmp"));
    EXPECT_FALSE(fs::exists("s.tmp"));
  }
  struct Left {
    const char* what;
    std::function<void(ComtradeJob&)> set;
    recdat::Handed handed;
  };
  fs::create_directory("unopened.dat");
  const Left left[] = {
      {"a data file to split", [](ComtradeJob& j) { j.split = true; }, recdat::ON_STEP},
      {"records not all of the fixed form", [](ComtradeJob& j) { j.fixed_records = false; }, recdat::ON_STEP},
      {"not behind", [](ComtradeJob&) { REC_DAT_BEHIND = false; }, recdat::ON_STEP},
      {"a data file that cannot be opened", [](ComtradeJob& j) { j.base = "unopened"; }, recdat::FAILED},
  };
  for (const Left& l : left) {
    ComtradeJob job = scanned_job(golden_recording(), 2, 2, "d.tmp");
    job.base = "left";
    l.set(job);
    (void)run_output([&] { EXPECT_EQ(REC_DAT_HAND_OVER(job, RecFileName("d.tmp"), false), l.handed) << l.what; });
    REC_DAT_BEHIND = true;
    EXPECT_TRUE(UNIT_IS_OPEN(kScratch)) << "the scratch file stays the step's: " << l.what;
    EXPECT_EQ(IUNIT, kScratch) << l.what;
    close_scratch("d.tmp");
  }
  EXPECT_FALSE(fs::exists("left.dat"));
  IUNIT = 49;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
