#include "kernel/network/stability_warning.h"

#include <algorithm>
#include <array>
#include <string>

#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"

void STABILITY_WARNING(std::string_view model, std::string_view quantity, double value, std::string_view relation,
                       double bound, std::string_view why, std::string_view outcome) {
  std::string t(model);
  t += ": ";
  t += quantity;
  ffmt::put_printf(t, " = %.6g", value);
  ffmt::put_printf(t, " at the step %.6g s is outside its stable range ", DELT);
  t += quantity;
  t += ' ';
  t += relation;
  ffmt::put_printf(t, " %.6g", bound);
  t += " (";
  t += why;
  t += "); ";
  t += outcome.empty() ? std::string_view("left so, its state grows without bound") : outcome;
  MODEL_WARNING(t);
}

void MODEL_WARNING(std::string_view text) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::WARNING, text);
  NONSTD_CLOSE();
  // Unlinked the message itself is the console line; linked it goes to the
  // front end, and the console gets it as well.
  if (LINKED) ffmt::console(text);
}

namespace {

// The models told in this run, by their first storage slot.
std::array<const double*, 1024> told;
int ntold = 0;

// The conditions timed in this run, by their keys, and when each began.
std::array<const double*, 1024> timed;
std::array<double, 1024> began;
int ntimed = 0;

}  // namespace

bool FIRST_IN_RUN(const double* state) {
  const auto end = told.begin() + ntold;
  if (std::find(told.begin(), end, state) != end || ntold == static_cast<int>(told.size())) return false;
  told[ntold++] = state;
  return true;
}

void FIRST_IN_RUN_START() {
  ntold = 0;
  ntimed = 0;
}

double STANDING_SINCE(const double* state, bool begins) {
  const double start = TIME - DELT;
  const auto end = timed.begin() + ntimed;
  const auto at = std::find(timed.begin(), end, state);
  if (at == end) {
    if (ntimed == static_cast<int>(timed.size())) return start;
    timed[ntimed] = state;
    began[ntimed++] = start;
    return start;
  }
  double& t = began[static_cast<std::size_t>(at - timed.begin())];
  if (begins) t = start;
  return t;
}
