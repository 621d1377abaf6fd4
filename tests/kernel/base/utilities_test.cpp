#include "kernel/base/utilities.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

namespace { namespace KAVEL_TEST_FILE {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Local time is the zone's; each test names the zone it means.
void SetZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

TEST(BuildTime, ReadsTheCompilersDateAndTimeAsLocalTime) {
  // Expected values: calendar.timegm of the same instants in UTC.
  SetZone("UTC");
  EXPECT_EQ(BUILD_TIME("May 30 2011", "13:45:10"), 1306763110);
  // Central European summer time is two hours ahead of UTC in July and one
  // in January: daylight saving comes from the zone, not the caller.
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(BUILD_TIME("Jul  1 2011", "12:00:00"), 1309514400);
  EXPECT_EQ(BUILD_TIME("Jan 15 2011", "12:00:00"), 1295089200);
}

TEST(BuildStamp, IsBuildAndTheEightDigitDateBlankPadded) {
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* date;
    const char* time;
    const char* stamp;
  };
  const Case cases[] = {
      {"May 30 2011", "12:00:00", "Build# 20110530"},
      {"May  5 2011", "00:00:00", "Build# 20110505"},  // the compiler pads a one-digit day with a blank
      {"Dec 31 1999", "23:59:59", "Build# 19991231"},
      {"Feb 29 2024", "02:30:00", "Build# 20240229"},
      {"Mar 31 2024", "02:30:00", "Build# 20240331"},  // inside the hour the clocks skip
  };
  for (const Case& c : cases) {
    FixedText<32> text("previous contents");
    BUILD_STAMP(text.data(), 32, BUILD_TIME(c.date, c.time));
    EXPECT_EQ(text.view(), std::string(c.stamp) + std::string(32 - 15, ' ')) << c.date;
  }
  // A text shorter than the stamp takes its beginning.
  char shortText[10];
  BUILD_STAMP(shortText, 10, BUILD_TIME("May 30 2011", "12:00:00"));
  EXPECT_EQ(std::string(shortText, 10), "Build# 201");
}

TEST(BuildStamp, UnknownMonthIsWarnedAboutAndTakenAsJanuary) {
  SetZone("UTC");
  FixedText<32> text;
  CaptureStderr();
  BUILD_STAMP(text.data(), 32, BUILD_TIME("may 30 2011", "12:00:00"));
  EXPECT_EQ(GetCapturedStderr(), "WARNING: wrong time stamp 'may 30 2011' in code!\n");
  EXPECT_EQ(text.trimmed(), "Build# 20110130");
}

TEST(BuildStamp, OfThisBuild) {
  FixedText<32> text;
  CaptureStderr();
  BUILD_STAMP(text);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_TRUE(std::regex_match(std::string(text.view()), std::regex("Build# 20[0-9]{2}(0[1-9]|1[0-2])[0-3][0-9] {17}")))
      << text.view();
}

TEST(DateTime, IsThePresentLocalTime) {
  SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  const std::time_t before = std::time(nullptr);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  DATE_TIME(y, mo, d, h, mi, s);
  const std::time_t after = std::time(nullptr);
  // Back to an instant through the zone's own rules, read as local time.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_GE(y, 2024);
  EXPECT_TRUE(mo >= 1 && mo <= 12);
  EXPECT_TRUE(d >= 1 && d <= 31);
}

// Against the system's own account of the process's processor time, read
// before and after: a busy loop of a quarter second or more must show.
TEST(CpuTime, IsTheProcessorTimeOfTheProcess) {
  const auto rusage_ms = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  };
  const double start = rusage_ms();
  volatile double x = 0.0;
  while (rusage_ms() - start < 250.0) x = x + std::sqrt(x + 1.0);
  const double before = rusage_ms();
  int h = -1, m = -1, s = -1, ms = -1;
  CPU_TIME(h, m, s, ms);
  const double after = rusage_ms();
  EXPECT_TRUE(h >= 0 && m >= 0 && m < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000) << h << ":" << m << ":" << s;
  const double total = ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
  // The two accounts may differ by a clock tick of the system.
  EXPECT_GE(total, before - 20.0);
  EXPECT_LE(total, after + 20.0);
  EXPECT_GE(total, 250.0);
}

TEST(TextHelpers, BlankLinesAndTrailingBlanks) {
  EXPECT_EQ(BLANK72().view(), std::string(72, ' '));
  Text72 line = BLANK72();
  EXPECT_FALSE(NONBLANK72(line));
  line[71] = 'x';
  EXPECT_TRUE(NONBLANK72(line));
  EXPECT_EQ(NONBLANK72(line).v, -1);

  EXPECT_EQ(TRIMMED("AB  "), "AB");
  EXPECT_EQ(TRIMMED(" A B "), " A B");
  EXPECT_EQ(TRIMMED("    ").size(), 0u);
  EXPECT_EQ(TRIMMED("").size(), 0u);
}

TEST(TextCopies, BetweenBlankPaddedAndNulTerminated) {
  char f[8];
  std::memset(f, '#', sizeof f);
  FSTR_FROM_C(f, "AB", 4);
  EXPECT_EQ(std::string(f, 8), "AB  ####");
  FSTR_FROM_C(f, "ABCDEFG", 4);
  EXPECT_EQ(std::string(f, 8), "ABCD####");
  FSTR_FROM_C(f, "XY", 0);
  EXPECT_EQ(std::string(f, 3), std::string("XY\0", 3));

  struct Case {
    std::string fixed;
    int n;
    const char* c;
  };
  const Case cases[] = {
      {"AB  ", 4, "AB"}, {std::string("AB\0 ", 4), 4, "AB"},  {" A  ", 4, " A"}, {"    ", 4, ""},
      {"ABCD", 2, "AB"}, {std::string("AB \0", 4), 0, "AB "},
  };
  for (const Case& k : cases) {
    char c[16];
    std::memset(c, '#', sizeof c);
    CSTR_FROM_F(c, k.fixed.data(), k.n);
    EXPECT_STREQ(c, k.c) << '"' << k.fixed << "\" " << k.n;
  }
}

TEST(RoundSig7, KeepsSevenSignificantDigits) {
  // Exact decimal rounding of each double (tests/reference/round_sig7.py):
  // the place follows the rounded logarithm (one digit fewer just above
  // the square root of ten), halves go away from zero, magnitudes below
  // 1e-30 are kept.
  const std::pair<double, double> cases[] = {
      {3.14159265358979, 3.1415927},
      {123456789.0, 123456790.0},
      {0.000123456789, 0.00012345679},
      {-9.87654321, -9.876543},
      {0.6666666666666666, 0.6666667},
      {6.02214076e+23, 6.022141e+23},
      {1.602176634e-19, 1.6021766e-19},
      {3.16227761234, 3.1622776},
      {3.16227771234, 3.162278},
      {12345678.5, 12345679.0},
      {-12345678.5, -12345679.0},
      {0.15, 0.15},
      {1e-30, 1e-30},
      {-2.5e-31, -2.5e-31},
      {9.9999e-31, 9.9999e-31},
      {0.0, 0.0},
  };
  for (const auto& [x, want] : cases) EXPECT_DOUBLE_EQ(ROUND_SIG7(x), want) << x;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
