// The compiled case through every fault the operator can choose: each of
// the nine locations (CX 19) with each of the eleven fault types (CX 20),
// lasting 0.1 s, the run ending at 0.75 s, under four sets of trips: those
// shipped (breakers 1 and 2 at 0.65 s; the fault from 0.6 s), breaker 1's
// left out with the machine on the network (from 0.6025 s), breaker 2's
// left out (from 0.605 s), and both moved after the fault's end with the
// machine on the network (from 0.61 s). Faults at Bus B and the points next
// to it drive the transformer bank far into saturation when they clear.
// Every run ends normally with every channel finite, the phase voltages
// below 3 per unit (563 kV) and the currents below 200 kA, which even the
// strongest three-phase fault with its full offset stays well under.
//
// Each run's summary (scripts/case_plots.py) is held to the channels as
// read here, with none of the summary's own reasoning: a breaker it says
// still feeds the fault carries a fault current of its own (its current
// less that of the same run without a fault, over the fault's last
// cycle), and a breaker that carries one of 0.5 kA or more is among those
// it names; at the points where a fault location has a voltage channel
// (points 1 to 4) the fault's own current, the faulted phases' voltages
// over the fault's resistance, is there when the summary says the fault is
// fed and gone when it says it is isolated; each current it gives is the
// channel's peak, and each time one at which the channels show it. The
// sanitizer build, ten times slower, runs the faults that once made the
// bank's saturation run away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/case_channels.h"
#include "tests/support/case_data_set.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

constexpr double kPhaseLimit = 563.0;    // kV: 3 pu of 230 kV line to line
constexpr double kCurrentLimit = 200.0;  // kA
constexpr double kCycle = 1.0 / 60.0;    // s
constexpr double kRon = 0.01;            // ohm: the fault's resistance as shipped (CX 18)
constexpr double kDuration = 0.1;        // s: the fault's duration as shipped (CX 29)
constexpr double kFinish = 0.75;         // s

// The trips and the machine around the fault: controls set after the
// shipped ones (a later line of the "CX:" section counts), and the fault's
// start.
struct Trips {
  const char* what;
  const char* start;
  const char* controls;
  bool machine_on;
};
const Trips kTrips[] = {
    {"the shipped trips", "0.6", "", false},
    {"breaker 1's trip left out, the machine on the network", "0.6025", " 21 10\n 7 0\n", true},
    {"breaker 2's trip left out", "0.605", " 24 10\n", false},
    {"the trips after the fault's end, the machine on the network", "0.61", " 21 0.72\n 24 0.72\n 7 0\n", true},
};
constexpr int kNoFault = 12;  // a location that selects none: the trips alone

const char* const kFaultTypes[] = {"A-G", "B-G",   "C-G", "A-B-G", "A-C-G", "B-C-G",
                                   "A-B-C-G", "A-B", "C-A", "B-C",   "A-B-C"};

struct Fault {
  int trips, location, type;
  const char* start;
};

std::string label(const Fault& f) {
  return std::string(kTrips[f.trips].what) + ": location " + std::to_string(f.location) + ", type " +
         std::to_string(f.type) + ", from " + f.start + " s";
}

// The faults under one set of trips, after the run without a fault that
// they are read against.
std::vector<Fault> faults(int trips) {
  std::vector<Fault> out = {{trips, kNoFault, 1, kTrips[trips].start}};
#if defined(__SANITIZE_ADDRESS__)
  if (trips != 0) return {};
  const Fault once[] = {{0, 0, 8, "0.6"}, {0, 0, 9, "0.6025"}, {0, 0, 10, "0.605"}, {0, 0, 9, "0.61"}};
  for (const Fault& f : once)
    for (int location : {3, 4, 7}) out.push_back({0, location, f.type, f.start});
#else
  for (int location = 1; location <= 9; ++location)
    for (int type = 1; type <= 11; ++type) out.push_back({trips, location, type, kTrips[trips].start});
#endif
  return out;
}

// One run in a folder of its own, started and then checked.
struct SweepRun {
  Fault fault;
  fs::path dir;
  std::unique_ptr<ChildProcess> child;
};

// The line of the map file's "CX:" section that sets control cx.
std::string cx_line(int cx, std::string_view value) {
  std::string l = "\n ";
  l += std::to_string(cx);
  l += ' ';
  l += value;
  l += '\n';
  return l;
}

void start(SweepRun& r) {
  fs::create_directory(r.dir);
  const InFolder in(r.dir);
  copy_case_data_set({{cx_line(19, "1"), cx_line(19, std::to_string(r.fault.location))},
                      {cx_line(20, "1"), cx_line(20, std::to_string(r.fault.type))},
                      {cx_line(27, "0.6"), cx_line(27, r.fault.start)},
                      {"\nCXMAP:", std::string("\n") + kTrips[r.fault.trips].controls + "CXMAP:"},
                      {"FINISH_TIME = 1.0", "FINISH_TIME = 0.75"}},
                     false);
  ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n1\nout\n0\n");
  // The program, then the summary of its run.
  r.child = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/bin/sh", "-c", "cd \"$0\" && \"$1\" < answers.txt > /dev/null && exec /usr/bin/python3 \"$2\" --summary case.map out",
      r.dir.string(), std::string(KAVEL_BINARY_DIR) + "/kavel", std::string(KAVEL_SOURCE_DIR) + "/scripts/case_plots.py"});
}

void check_bounds(const Channels& c) {
  ASSERT_EQ(c.names.size(), 70u);
  ASSERT_EQ(c.t.size(), 7501u);
  for (const std::string& n : c.names) {
    double worst = 0.0;
    for (const double x : c.v.at(n)) {
      ASSERT_TRUE(std::isfinite(x)) << n;
      // The formatter's clip of a value beyond its field.
      ASSERT_LT(std::fabs(x), 1.0e98) << n;
      worst = std::max(worst, std::fabs(x));
    }
    const bool phase_voltage = n.size() == 3 && n[0] == 'V';
    if (phase_voltage) {
      EXPECT_LT(worst, kPhaseLimit) << n;
    }
    if (n[0] == 'I') {
      EXPECT_LT(worst, kCurrentLimit) << n;
    }
  }
}

// ---- The channels as read here ------------------------------------------------

std::vector<char> faulted_phases(int type) {
  std::vector<char> p;
  for (const char c : std::string_view(kFaultTypes[type - 1]))
    if (c >= 'A' && c <= 'C' && std::find(p.begin(), p.end(), c) == p.end()) p.push_back(c);
  std::sort(p.begin(), p.end());
  return p;
}
bool grounded(int type) { return std::string_view(kFaultTypes[type - 1]).ends_with("G"); }

std::string channel(char what, int k, char phase) { return std::string(1, what) + std::to_string(k) + phase; }
std::string pole(int b, char phase) { return "BR" + std::to_string(b) + phase; }

// The last sample at or before t.
std::size_t at_or_before(const Channels& c, double t) {
  std::size_t k = 0;
  while (k + 1 < c.t.size() && c.t[k + 1] <= t + 1e-9) ++k;
  return k;
}

// The fundamental's magnitude over the cycle that ends at sample `end`.
double fundamental(const std::vector<double>& x, std::size_t end, double dt) {
  const int n = static_cast<int>(std::lround(kCycle / dt));
  std::complex<double> s = 0.0;
  for (int j = 0; j < n; ++j)
    s += x[end - static_cast<std::size_t>(j)] * std::polar(1.0, 2.0 * std::numbers::pi * j / n);
  return 2.0 * std::abs(s) / n;
}

// The last instant within [from, to] at which a pole of breakers 1 to 5
// changed, or `from`.
double last_pole_change(const Channels& c, double from, double to) {
  double last = from;
  for (int b = 1; b <= 5; ++b)
    for (const char p : {'A', 'B', 'C'}) {
      const std::vector<double>& s = c.v.at(pole(b, p));
      for (std::size_t k = 1; k < c.t.size(); ++k)
        if (c.t[k] >= from && c.t[k] <= to + 1e-9 && s[k] != s[k - 1]) last = std::max(last, c.t[k]);
    }
  return last;
}

// What the summary says of how the fault is fed at its end.
struct Feeding {
  bool said = false, fed = false;
  double from = -1.0;  // the instant it says the last state began; -1: the fault's start
  std::string by;      // the sources it names, "by ..."
  std::map<int, double> through;  // breaker: its peak current, kA
  std::optional<double> until, run_end, isolated_at;
};

Feeding read_summary(const std::string& out) {
  Feeding f;
  const std::size_t at = out.find("The fault: ");
  if (at == std::string::npos) return f;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  std::smatch m;
  if (std::regex_search(line, m, std::regex("; the fault is isolated at ([0-9.]+) s$"))) {
    f.said = true;
    f.isolated_at = std::stod(m[1]);
    return f;
  }
  if (!std::regex_search(line, m,
                         std::regex("; (from ([0-9.]+) s )?the fault stays fed (by (.*?)( and through breakers? (.*?))?"
                                    "|through breakers? (.*?)) (until it ends at ([0-9.]+) s|to the run's end at "
                                    "([0-9.]+) s)$")))
    return f;
  f.said = f.fed = true;
  if (m[2].matched) f.from = std::stod(m[2]);
  if (m[4].matched) f.by = m[4];
  const std::string list = m[6].matched ? m[6].str() : m[7].str();
  const std::regex item("([1-5]) \\(([0-9.e+-]+) kA peak\\)");
  for (auto i = std::sregex_iterator(list.begin(), list.end(), item); i != std::sregex_iterator(); ++i)
    f.through[std::stoi((*i)[1])] = std::stod((*i)[2]);
  if (m[9].matched) f.until = std::stod(m[9]);
  if (m[10].matched) f.run_end = std::stod(m[10]);
  return f;
}

// The figure as the summary writes it, three significant digits.
double three_digits(double x) {
  if (x == 0.0) return 0.0;
  const double scale = std::pow(10.0, 2 - static_cast<int>(std::floor(std::log10(std::fabs(x)))));
  return std::round(x * scale) / scale;
}

void check_summary(const Fault& f, const std::string& out, const Channels& c, const Channels& ref) {
  const double on = std::stod(f.start), off = on + kDuration, end = std::min(off, c.t.back());
  const Feeding said = read_summary(out);
  ASSERT_TRUE(said.said) << "no word of how the fault is fed at its end:\n" << out;
  const std::vector<char> phases = faulted_phases(f.type);

  // Until when.
  if (said.fed) {
    ASSERT_TRUE(said.until) << out;
    EXPECT_NEAR(*said.until, off, 1e-9) << out;
    EXPECT_FALSE(said.run_end) << out;
  }
  // The instant a state began is one at which a pole moved.
  for (const double t : {said.from, said.isolated_at.value_or(-1.0)}) {
    if (t < 0.0) continue;
    EXPECT_GE(t, on);
    EXPECT_LE(t, end);
    const std::size_t k = at_or_before(c, t);
    bool moved = false;
    for (int b = 1; b <= 5; ++b)
      for (const char p : {'A', 'B', 'C'}) moved = moved || c.v.at(pole(b, p))[k] != c.v.at(pole(b, p))[k - 1];
    EXPECT_TRUE(moved) << "no pole moves at " << t << " s:\n" << out;
  }
  // Each current given is the channel's peak on the faulted phases the
  // breaker keeps closed, from the state's start, or the fault's last
  // cycle when that is longer, to the fault's end.
  const double from = std::max(on, std::min(said.from >= 0.0 ? said.from : on, end - kCycle));
  for (const auto& [b, peak] : said.through) {
    double most = 0.0;
    for (const char p : phases) {
      if (c.v.at(pole(b, p))[at_or_before(c, end)] > 1.0) continue;
      most = std::max({most, c.max(channel('I', b, p), from - 1e-9, end + 1e-9),
                       -c.min(channel('I', b, p), from - 1e-9, end + 1e-9)});
    }
    EXPECT_EQ(peak, three_digits(most)) << "breaker " << b << ":\n" << out;
  }
  // A source the fault reaches through no metered breaker: source 1 at
  // bus A itself; the machine at bus B and on breaker 5's line side, which
  // the 80 km line joins to bus B with no breaker at its end.
  if (said.fed) {
    EXPECT_EQ(said.by.find("source 1 at bus A") != std::string::npos, f.location == 2) << out;
    EXPECT_EQ(said.by.find("the machine through breaker 6") != std::string::npos,
              kTrips[f.trips].machine_on && (f.location == 4 || f.location == 8))
        << out;
  }

  // The physics over the fault's last cycle, once every pole has stayed
  // put a cycle before it (in this run and in the one without the fault).
  const double settled = std::max(last_pole_change(c, on, end), last_pole_change(ref, on, end)) + kCycle;
  const double dt = c.t[1] - c.t[0];
  // The last sample before the fault's end: its switches open within the
  // step that holds it.
  const std::size_t k = at_or_before(c, end - 0.5 * dt);
  if (c.t[k] - settled < kCycle) return;
  const std::size_t n = static_cast<std::size_t>(std::lround(kCycle / dt));
  // Each breaker's share of the fault's current on a faulted phase its
  // poles keep closed: its current less that of the run without the fault.
  std::map<int, std::map<char, double>> share;
  for (int b = 1; b <= 5; ++b)
    for (const char p : phases) {
      if (c.v.at(pole(b, p))[k] > 1.0 || ref.v.at(pole(b, p))[k] > 1.0) continue;
      std::vector<double> d(k + 1);
      for (std::size_t i = k - n; i <= k; ++i) d[i] = c.v.at(channel('I', b, p))[i] - ref.v.at(channel('I', b, p))[i];
      share[b][p] = fundamental(d, k, dt);
    }
  for (const auto& [b, peak] : said.through) {
    double most = 0.0;
    for (const auto& [p, x] : share[b]) most = std::max(most, x);
    EXPECT_GT(most, 0.1) << "breaker " << b << " is said to feed the fault:\n" << out;
  }
  // Where a voltage channel stands at the fault's place, its own current on
  // each phase: the voltages across its closed switches over their
  // resistance. Isolated, it is gone; fed, the breakers named carry it
  // all between them.
  const std::map<int, int> point = {{1, 1}, {3, 2}, {5, 3}, {7, 4}};
  if (!point.contains(f.location)) return;
  const int pt = point.at(f.location);
  for (const char p : phases) {
    std::vector<double> fault_current(k + 1);
    double peak = 0.0;
    for (std::size_t i = k - n; i <= k; ++i) {
      const double v = c.v.at(channel('V', pt, p))[i];
      double x = 0.0;
      if (grounded(f.type)) x = v / kRon;
      for (const char q : phases)
        if (!grounded(f.type) && q != p) x += (v - c.v.at(channel('V', pt, q))[i]) / kRon;
      fault_current[i] = x;
      peak = std::max(peak, std::fabs(x));
    }
    if (!said.fed) {
      EXPECT_LT(peak, 0.2) << "phase " << p << " of the fault carries " << peak << " kA:\n" << out;
      continue;
    }
    const double own = fundamental(fault_current, k, dt);
    if (own < 0.5) continue;
    double named = 0.0;
    for (const auto& [b, x] : said.through) named += share[b].contains(p) ? share[b][p] : 0.0;
    EXPECT_GT(named, 0.8 * own) << "phase " << p << " of the fault carries " << own
                                << " kA, the breakers named " << named << " kA between them:\n"
                                << out;
  }
}

struct Done {
  Channels channels;
  std::string summary;
};

std::optional<Done> finish(SweepRun& r) {
  SCOPED_TRACE(label(r.fault));
  EXPECT_TRUE(r.child->Started());
  if (!r.child->Started()) return std::nullopt;
  const std::optional<int> status = r.child->Wait(std::chrono::seconds(600));
  EXPECT_EQ(status, 0) << r.child->Stdout() << r.child->Stderr();
  if (status != 0) return std::nullopt;
  Done d{read_channels(r.dir), r.child->Stdout()};
  fs::remove_all(r.dir);
  check_bounds(d.channels);
  return d;
}

class FaultSweep : public testing::TestWithParam<int> {};

TEST_P(FaultSweep, EveryFaultLeavesEveryChannelBoundedAndItsSummaryTrue) {
  const std::vector<Fault> all = faults(GetParam());
  if (all.empty()) GTEST_SKIP() << "the sanitizer build sweeps the shipped trips alone";
  const ScratchDir scratch;
  const std::size_t parallel = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<SweepRun> runs;
  for (const Fault& f : all) {
    fs::path dir = scratch.path() / "r";
    dir += std::to_string(runs.size());
    runs.push_back({f, dir, nullptr});
  }
  std::optional<Channels> without_fault;
  // A window of runs in flight: each is checked in order once started.
  std::size_t next = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    while (next < runs.size() && next < k + parallel) start(runs[next++]);
    const Fault& f = runs[k].fault;
    std::optional<Done> d = finish(runs[k]);
    if (!d) continue;
    if (f.location == kNoFault) {
      without_fault = std::move(d->channels);
      continue;
    }
    SCOPED_TRACE(label(f));
    ASSERT_TRUE(without_fault);
    check_summary(f, d->summary, d->channels, *without_fault);
  }
}

std::string trips_name(const testing::TestParamInfo<int>& i) {
  const char* const names[] = {"ShippedTrips", "Breaker1sTripLeftOutMachineOn", "Breaker2sTripLeftOut",
                               "TripsAfterTheFaultMachineOn"};
  return names[i.param];
}
INSTANTIATE_TEST_SUITE_P(UnderEachSetOfTrips, FaultSweep, testing::Range(0, 4), trips_name);

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
