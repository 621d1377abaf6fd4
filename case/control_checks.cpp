#include "case/control_checks.h"

#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "case/case_modules.h"
#include "input/storage_sections.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"

namespace {

// "WARNING: CX 19 = 12 selects no fault location: no fault is applied",
// naming the control by its place in the map file's "CX:" section.
void warn(const ModuleBases& b, int n, std::string_view problem, std::string_view outcome) {
  std::string line = "WARNING: CX ";
  line += ffmt::I(CXMAP(b.ICX + n), 0);
  line += " = ";
  ffmt::put_printf(line, "%.15g", CASE_CONTROL(b, n));
  line.append(" ").append(problem).append(": ").append(outcome);
  if (LINKED) NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, line);
  ffmt::console(line);
}

// A two-state control (a command, a switch, a selector) that rounds to
// neither state; NaN rounds to 0 without being 0.
bool two_state(double v) { return !std::isnan(v) && (NINT(v) == 0 || NINT(v) == 1); }

// The text of an outcome, from its pieces: built only for a warning.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// A time that is not a number never comes: the outcome, and more of it.
void time_check(const ModuleBases& b, int n, std::string_view outcome, std::string_view more = {}) {
  if (std::isnan(CASE_CONTROL(b, n))) warn(b, n, "is not a time", cat({outcome, more}));
}

struct Named {
  int n;
  std::string_view what;
};

// An open command or a manual switch, 1 open and 0 closed: what it does
// with NaN, which rounds to 0 ("taken as 0, " what if_nan), and with a
// value that rounds to neither (before what otherwise).
void open_close_check(const ModuleBases& b, const Named& c, std::string_view if_nan, std::string_view before,
                      std::string_view otherwise) {
  const double v = CASE_CONTROL(b, c.n);
  if (two_state(v)) return;
  if (std::isnan(v))
    warn(b, c.n, "is not a number", cat({"taken as 0, ", c.what, if_nan}));
  else
    warn(b, c.n, "is neither 1 (open) nor 0 (closed)", cat({before, c.what, otherwise}));
}

// What each control sets and the values it takes, the main page's twenty
// and the switching sequence's seventeen, for a map file's value that
// cannot be read.
constexpr std::string_view kOpenCommand = ", 1 (open) or 0 (closed)";
constexpr std::string_view kTime = ", a time in seconds";
constexpr std::string_view kSelector = ", 1 (record) or 0 (no record)";
struct Meaning {
  std::string_view what, takes;
};
constexpr std::array<Meaning, 20> kMainMeanings = {{
    {"the machine's mechanical torque", ", a number (per unit)"},
    {"source 1's voltage magnitude", ", a number (kV RMS, line to line)"},
    {"source 1's phase angle", ", a number (degrees)"},
    {"the machine's field voltage", ", a number (per unit)"},
    {"breaker 6's open command", kOpenCommand},
    {"breaker SW1's open command", kOpenCommand},
    {"breaker 8's open command", kOpenCommand},
    {"breaker 7's open command", kOpenCommand},
    {"source 2's phase angle", ", a number (degrees)"},
    {"source 2's voltage magnitude", ", a number (kV RMS, line to line)"},
    {"the start of the recordings", kTime},
    {"station 1's selector", kSelector},
    {"station 3's selector", kSelector},
    {"station 5's selector", kSelector},
    {"the end of the recordings", kTime},
    {"station 2's selector", kSelector},
    {"station 4's selector", kSelector},
    {"the fault's ON resistance", ", a number (ohm)"},
    {"the fault location", ", a number 1 to 9"},
    {"the fault type", ", a number 0 to 11"},
}};
constexpr std::array<Meaning, 17> kSwitchingMeanings = {{
    {"breaker 1's trip time", kTime},
    {"breaker 1's manual open switch", kOpenCommand},
    {"breaker 1's second time", kTime},
    {"breaker 2's trip time", kTime},
    {"breaker 2's second time", kTime},
    {"breaker 2's manual open switch", kOpenCommand},
    {"the fault's start", kTime},
    {"breaker 3's manual open switch", kOpenCommand},
    {"the fault's duration", kTime},
    {"breaker 3's trip time", kTime},
    {"breaker 3's second time", kTime},
    {"breaker 4's trip time", kTime},
    {"breaker 4's second time", kTime},
    {"breaker 4's manual open switch", kOpenCommand},
    {"breaker 5's manual open switch", kOpenCommand},
    {"breaker 5's trip time", kTime},
    {"breaker 5's reclose time", kTime},
}};
static_assert(kMainMeanings.size() == MAIN_MODULE.cx && kSwitchingMeanings.size() == CONTROLS_MODULE.cx);

// The meaning of the control of a module (its controls from CXMAP entry
// base + 1 on) that reads CX(cx); false when none does.
template <std::size_t N>
bool meaning_in(const std::array<Meaning, N>& meanings, int base, int cx, std::string& out) {
  for (std::size_t n = 0; n < N; ++n) {
    const int entry = base + static_cast<int>(n) + 1;
    if (entry > CXMAP.extent(1) || CXMAP(entry) != cx) continue;
    out = cat({meanings[n].what, meanings[n].takes});
    return true;
  }
  return false;
}

std::string control_meaning(int cx) {
  // The modules claim their controls in the order of every walk: Main,
  // the plot pages, Controls.
  const int switching = MAIN_MODULE.cx + PLOTS_B1_MODULE.cx + PLOTS_B2_MODULE.cx + PLOTS_1_MODULE.cx;
  std::string meaning;
  if (!meaning_in(kMainMeanings, 0, cx, meaning)) meaning_in(kSwitchingMeanings, switching, cx, meaning);
  return meaning;
}

// A value of the map file that cannot be read is refused naming its
// control: the case reader hears of the controls before the case runs.
const AtProgramStart kControlsNamed([] { REGISTER_CONTROL_MEANING(control_meaning); });

}  // namespace

void CHECK_MAIN_CONTROLS(const ModuleBases& b) {
  // Open commands: 1 opens, 0 closes, NaN rounds to 0; any other value
  // leaves the poles as they stand.
  for (const Named& c : {Named{5, "breaker 6"}, {6, "breaker SW1"}, {7, "breaker 8"}, {8, "breaker 7"}})
    open_close_check(b, c, " closed", "", " keeps its poles as they are");
  time_check(b, 11, "taken as 0, the selected stations record from the start of the run");
  for (const Named& c :
       {Named{12, "station 1"}, {13, "station 3"}, {14, "station 5"}, {16, "station 2"}, {17, "station 4"}}) {
    if (!two_state(CASE_CONTROL(b, c.n)))
      warn(b, c.n, "is neither 1 (record) nor 0 (no record)", cat({c.what, " records nothing"}));
  }
  time_check(b, 15, "no station records");
  // The fault's ON resistance: a value that is not finite stops the run
  // where the fault is set up.
  const double ron = CASE_CONTROL(b, 18);
  if (ron < 0.0) warn(b, 18, "is a negative resistance", "taken as it is");
  if (ron > 1.0e4 && std::isfinite(ron)) warn(b, 18, "is above 1.0E4 ohm", "the fault closes on 1.0E4 ohm");
  const double location = CASE_CONTROL(b, 19);
  if (std::isnan(location) || NINT(location) < 1 || NINT(location) > 9)
    warn(b, 19, "selects no fault location", "no fault is applied");
  const double type = CASE_CONTROL(b, 20);
  if (std::isnan(type))
    warn(b, 20, "is not a number", "taken as 0, no fault and no timed trips");
  else if (NINT(type) < 0 || NINT(type) > 11)
    warn(b, 20, "selects no fault type", "no fault is applied; the timed trips stay");
}

void CHECK_SWITCHING_CONTROLS(const ModuleBases& b) {
  for (const Named& c :
       {Named{1, "breaker 1"}, {4, "breaker 2"}, {10, "breaker 3"}, {12, "breaker 4"}, {16, "breaker 5"}})
    time_check(b, c.n, c.what, " never trips");
  // Manual open switches: any value that does not round to 0 opens.
  for (const Named& c :
       {Named{2, "breaker 1"}, {6, "breaker 2"}, {8, "breaker 3"}, {14, "breaker 4"}, {15, "breaker 5"}})
    open_close_check(b, c, " not opened by hand", "taken as 1, ", " open");
  time_check(b, 7, "the fault never comes");
  const double duration = CASE_CONTROL(b, 9);
  if (std::isnan(duration))
    warn(b, 9, "is not a time", "the fault never comes");
  else if (duration <= 0.0)
    warn(b, 9, "is no duration", "the fault never comes");
  // Breaker 5 is open from its trip time until its reclose time.
  const double trip = CASE_CONTROL(b, 16), reclose = CASE_CONTROL(b, 17);
  if (std::isnan(reclose)) {
    warn(b, 17, "is not a time", "breaker 5 never recloses");
  } else if (reclose <= trip) {
    std::string after = "is not after CX ";
    after += ffmt::I(CXMAP(b.ICX + 16), 0);
    after += " = ";
    ffmt::put_printf(after, "%.15g", trip);
    warn(b, 17, after, "breaker 5 never trips");
  }
}
