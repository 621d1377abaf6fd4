/*
 * Words the warnings about a block's bad values and hands each to MODEL_WARNING. Every routine
 * first asks FIRST_IN_RUN about its key, so a repeat returns before any string is built. The
 * sentence then grows in order: block, offending value, time, consequence. Deciding that a value
 * is wrong is left to the caller.
 */
#include "models/control/block_checks.h"

#include <cmath>
#include <string>

#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/stability_warning.h"

namespace {

// Ends in "its ", so names passed in must read on from there: "LIMITED_PI: its input X".
std::string opening(std::string_view block) {
  std::string t(block);
  t += ": its ";
  return t;
}

void at_time(std::string& t) { ffmt::put_printf(t, " at %.6g s", TIME); }

}  // namespace

[[gnu::cold]] void BLOCK_NOT_A_NUMBER(std::string_view block, const double* key,
                                      std::initializer_list<BlockValue> inputs) {
  if (!FIRST_IN_RUN(key)) return;
  std::string t = opening(block);
  const BlockValue* culprit = nullptr;
  for (const BlockValue& v : inputs)
    if (std::isnan(v.value)) {
      culprit = &v;
      break;
    }
  // No NaN among the inputs now means it sits in the stored state, perhaps from an input that has
  // since recovered.
  if (culprit != nullptr) {
    t += culprit->name;
    t += " is not a number";
    at_time(t);
    t += "; its state keeps it, and its output is not a number as long as it does";
  } else {
    t += "state is not a number";
    at_time(t);
    t += "; its output is not a number as long as it keeps it";
  }
  MODEL_WARNING(t);
}

[[gnu::cold]] void BLOCK_LIMIT_NOT_A_NUMBER(std::string_view block, const double* key,
                                            std::initializer_list<BlockValue> limits) {
  if (!FIRST_IN_RUN(key)) return;
  std::string t = opening(block);
  // Needs at least one NaN in the list, or the sentence names nothing.
  for (const BlockValue& v : limits)
    if (std::isnan(v.value)) {
      t += v.name;
      break;
    }
  t += " is not a number";
  at_time(t);
  t += "; it limits nothing";
  MODEL_WARNING(t);
}

[[gnu::cold]] void BLOCK_LIMITS_CROSSED(std::string_view block, const double* key, BlockValue lo, BlockValue hi,
                                        std::string_view outcome) {
  if (!FIRST_IN_RUN(key)) return;
  std::string t = opening(block);
  t += lo.name;
  // Six significant digits: 1.0000001 above 1 prints as 1 above 1.
  ffmt::put_printf(t, " = %.6g is above its ", lo.value);
  t += hi.name;
  ffmt::put_printf(t, " = %.6g", hi.value);
  at_time(t);
  t += "; ";
  t += outcome;
  MODEL_WARNING(t);
}

[[gnu::cold]] void BLOCK_TIME_CONSTANT_AS_STEP(std::string_view block, const double* key, BlockValue t_const) {
  if (!FIRST_IN_RUN(key)) return;
  std::string t = opening(block);
  t += t_const.name;
  ffmt::put_printf(t, " = %.6g s", t_const.value);
  // DELT is read here, so the caller must have compared with that same step.
  ffmt::put_printf(t, " is below the step %.6g s", DELT);
  at_time(t);
  t += "; the block takes it as one step";
  MODEL_WARNING(t);
}
