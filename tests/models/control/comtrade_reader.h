// A small reader of COMTRADE configuration and ASCII data files (IEEE
// C37.111, the 1991 and 1999 revisions) written from the standard's field
// definitions, for tests of the recorder's files. It is strict where a
// reader of the standard relies on the layout: every line ends in CR LF,
// every line has its number of comma-separated fields, channel numbers run
// from 1, TT = A + D, and the data lines carry a sample number, a time
// stamp and one value per channel.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace comtrade {

// Only blanks are stripped, so a tab or a stray CR stays in the text for the number checks to
// reject. For an all-blank input b runs up to e, the second loop stops at once, and the result is
// empty.
inline std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// A line with n commas gives n + 1 fields, and empty ones are kept: "a,,b" gives three, a trailing
// comma adds an empty last field, and an empty line gives one empty field. The exact field counts
// checked by the callers rely on this. Blanks are left in place for the caller to trim.
inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t from = 0;
  for (;;) {
    const std::size_t c = line.find(',', from);
    f.push_back(line.substr(from, c == std::string::npos ? std::string::npos : c - from));
    if (c == std::string::npos) return f;
    from = c + 1;
  }
}

// The lines of a file, each of which must end in CR LF.
inline std::vector<std::string> crlf_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t lf = bytes.find('\n', from);
    if (lf == std::string::npos) {
      ADD_FAILURE() << "last line without a line end";
      break;
    }
    // The test lf == from comes first because an empty line has no byte of its own before the LF,
    // and at the start of the file lf - 1 would wrap. The line is not stored yet, hence the + 1 in
    // its number; the check after push_back needs none.
    if (lf == from || bytes[lf - 1] != '\r') ADD_FAILURE() << "line " << lines.size() + 1 << " does not end in CR LF";
    // A line ended by a bare LF is reported but still kept, so the lines after it hold their
    // places for the parser.
    const std::size_t end = (lf > from && bytes[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back(bytes.substr(from, end - from));
    if (lines.back().find('\r') != std::string::npos) ADD_FAILURE() << "CR inside line " << lines.size();
    from = lf + 1;
  }
  return lines;
}

// The whole trimmed field must be used up by strtoll, so "12x" fails although 12 is returned, and
// an empty field fails and returns 0. The check is an EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value; parsing therefore goes on after a failure.
inline long long integer(const std::string& f) {
  const std::string t = trim(f);
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  EXPECT_TRUE(!t.empty() && *end == '\0') << "not an integer: '" << f << "'";
  return v;
}

inline double real(const std::string& f) {
  const std::string t = trim(f);
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  EXPECT_TRUE(!t.empty() && *end == '\0') << "not a number: '" << f << "'";
  return v;
}

struct Analog {
  int n = 0;
  std::string id, ph, ccbm, uu;
  double a = 0.0, b = 0.0, skew = 0.0;
  long long min = 0, max = 0;
  double primary = 0.0, secondary = 0.0;
  std::string ps;
};

struct Digital {
  int n = 0;
  std::string id, ph, ccbm;
  int y = 0;
};

struct Stamp {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  double second = 0.0;
};

struct Config {
  int rev = 1991;
  std::string station, device;
  int tt = 0, na = 0, nd = 0;
  std::vector<Analog> ana;
  std::vector<Digital> dig;
  double lf = 0.0;
  int nrates = 0;
  double samp = 0.0;
  long long endsamp = 0;
  Stamp start, trigger;
  std::string ft;
  // Keeps 1.0 for a 1991 file, where read_cfg reads no such line.
  double timemult = 1.0;
};

// "dd/mm/yyyy,hh:mm:ss.ssssss" (1999) or "mm/dd/yy,hh:mm:ss.ssssss" (1991).
inline Stamp stamp(const std::string& line, int rev) {
  Stamp s;
  const auto f = fields(trim(line));
  EXPECT_EQ(f.size(), 2u) << line;
  if (f.size() != 2) return s;
  const std::string& d = f[0];
  const std::string& t = f[1];
  EXPECT_EQ(d.size(), rev == 1999 ? 10u : 8u) << line;
  EXPECT_EQ(t.size(), 15u) << line;
  // Looser than the checks above: a date or time of the wrong length is still taken apart,
  // provided the fixed positions read below exist.
  if (d.size() < 8 || t.size() < 15) return s;
  // The revisions swap the first two numbers: "03/04/2024" in 1999 is day 3 of month 4, while
  // "03/04/24" in 1991 is month 3, day 4. The year is kept as written, so the latter gives 24.
  const int p = std::atoi(d.substr(0, 2).c_str()), q = std::atoi(d.substr(3, 2).c_str());
  s.day = rev == 1999 ? p : q;
  s.month = rev == 1999 ? q : p;
  s.year = std::atoi(d.substr(6).c_str());
  EXPECT_EQ(d[2], '/');
  EXPECT_EQ(d[5], '/');
  s.hour = std::atoi(t.substr(0, 2).c_str());
  s.minute = std::atoi(t.substr(3, 2).c_str());
  s.second = std::strtod(t.substr(6).c_str(), nullptr);
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
  return s;
}

inline Config read_cfg(const std::string& bytes) {
  Config c;
  const auto lines = crlf_lines(bytes);
  std::size_t k = 0;
  // Past the end it gives an empty line and leaves k alone, so the remaining reads report failures
  // instead of indexing beyond lines.
  auto next = [&]() -> std::string {
    if (k >= lines.size()) {
      ADD_FAILURE() << "configuration file ends early";
      return {};
    }
    return lines[k++];
  };
  auto f = fields(next());
  EXPECT_TRUE(f.size() == 2 || f.size() == 3) << "station line";
  if (f.size() >= 2) {
    c.station = f[0];
    c.device = f[1];
  }
  // Two fields mean the 1991 layout, the default of rev. The value must be known before the
  // channel lines, since their field counts depend on it.
  if (f.size() == 3) c.rev = static_cast<int>(integer(f[2]));
  EXPECT_TRUE(c.rev == 1991 || c.rev == 1999);

  f = fields(next());
  EXPECT_EQ(f.size(), 3u) << "channel counts";
  if (f.size() == 3) {
    c.tt = static_cast<int>(integer(f[0]));
    const std::string a = trim(f[1]), d = trim(f[2]);
    EXPECT_TRUE(!a.empty() && a.back() == 'A') << a;
    EXPECT_TRUE(!d.empty() && d.back() == 'D') << d;
    // The letter is cut off before conversion: "2A" gives 2. For an empty field size() - 1 wraps
    // to the largest value, substr still returns an empty string, and integer reports it.
    c.na = static_cast<int>(integer(a.substr(0, a.size() - 1)));
    c.nd = static_cast<int>(integer(d.substr(0, d.size() - 1)));
  }
  EXPECT_EQ(c.tt, c.na + c.nd);

  for (int i = 1; i <= c.na; ++i) {
    f = fields(next());
    EXPECT_EQ(f.size(), c.rev == 1999 ? 13u : 10u) << "analog channel " << i;
    if (f.size() < 10) continue;
    Analog a;
    a.n = static_cast<int>(integer(f[0]));
    EXPECT_EQ(a.n, i);
    a.id = f[1];
    a.ph = f[2];
    a.ccbm = f[3];
    a.uu = f[4];
    a.a = real(f[5]);
    a.b = real(f[6]);
    a.skew = real(f[7]);
    a.min = integer(f[8]);
    a.max = integer(f[9]);
    EXPECT_LT(a.min, a.max);
    if (f.size() == 13) {
      a.primary = real(f[10]);
      a.secondary = real(f[11]);
      a.ps = trim(f[12]);
      EXPECT_TRUE(a.ps == "P" || a.ps == "S" || a.ps == "p" || a.ps == "s");
    }
    c.ana.push_back(a);
  }
  for (int j = 1; j <= c.nd; ++j) {
    f = fields(next());
    EXPECT_EQ(f.size(), c.rev == 1999 ? 5u : 3u) << "digital channel " << j;
    if (f.size() < 3) continue;
    Digital d;
    d.n = static_cast<int>(integer(f[0]));
    EXPECT_EQ(d.n, j);
    d.id = f[1];
    if (f.size() == 5) {
      d.ph = f[2];
      d.ccbm = f[3];
    }
    // The normal state is the last field in both layouts, the third of three or the fifth of five.
    d.y = static_cast<int>(integer(f.back()));
    EXPECT_TRUE(d.y == 0 || d.y == 1);
    c.dig.push_back(d);
  }
  c.lf = real(next());
  c.nrates = static_cast<int>(integer(next()));
  // Just one rate line is read below; a second would be taken for the start stamp.
  EXPECT_EQ(c.nrates, 1);
  f = fields(next());
  EXPECT_EQ(f.size(), 2u) << "sampling rate";
  if (f.size() == 2) {
    c.samp = real(f[0]);
    c.endsamp = integer(f[1]);
  }
  c.start = stamp(next(), c.rev);
  c.trigger = stamp(next(), c.rev);
  c.ft = trim(next());
  EXPECT_TRUE(c.ft == "ASCII" || c.ft == "ascii");
  if (c.rev == 1999) c.timemult = real(next());
  // Every line taken by next advanced k, so a smaller k here means that text follows the last
  // expected line.
  EXPECT_EQ(k, lines.size()) << "lines after the last field";
  return c;
}

struct Sample {
  long long n = 0, t = 0;
  std::vector<long long> ana;
  std::vector<int> dig;
};

// The data lines of an ASCII data file of the configuration.
inline std::vector<Sample> read_dat(const std::string& bytes, const Config& c) {
  std::vector<Sample> s;
  for (const std::string& line : crlf_lines(bytes)) {
    const auto f = fields(line);
    EXPECT_EQ(f.size(), static_cast<std::size_t>(2 + c.na + c.nd)) << line;
    // With 2 analog and 1 digital channels a row has 5 fields. A row of another length is dropped,
    // so the result is shorter than the file.
    if (f.size() != static_cast<std::size_t>(2 + c.na + c.nd)) continue;
    Sample x;
    x.n = integer(f[0]);
    x.t = integer(f[1]);
    for (int i = 0; i < c.na; ++i) {
      x.ana.push_back(integer(f[static_cast<std::size_t>(2 + i)]));
      // The limits apply to the stored codes; turning a code into a value with the channel's a and
      // b is left to the caller.
      EXPECT_GE(x.ana.back(), c.ana[static_cast<std::size_t>(i)].min) << line;
      EXPECT_LE(x.ana.back(), c.ana[static_cast<std::size_t>(i)].max) << line;
    }
    for (int j = 0; j < c.nd; ++j) {
      // Digital values follow the analog ones: with na = 2 the first is field 4.
      x.dig.push_back(static_cast<int>(integer(f[static_cast<std::size_t>(2 + c.na + j)])));
      EXPECT_TRUE(x.dig.back() == 0 || x.dig.back() == 1) << line;
    }
    s.push_back(x);
  }
  return s;
}

}  // namespace comtrade
