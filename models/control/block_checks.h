// What a control block is given that makes its output wrong without a
// word, said once in a run under the block's name as the component's
// warning (COMPID): a value that is not a number among its inputs, limits
// or state, which a block's state keeps from then on and its limits do not
// catch (a comparison with a NaN is false); limits given the wrong way
// round, which some blocks settle for the lower and others for the upper;
// a time constant the block takes as one step. The blocks look at their
// values on every call, at time zero as at any step a value that comes
// from a signal gets there, and call these only when one is wrong, so
// that a block in order pays a comparison. Each is told once by a key,
// a slot of its own: the first for its data, the last for a NaN (so that
// a block warned of one is still told of the other).
#pragma once

#include <initializer_list>
#include <string_view>

// A value of a block by the name its data give it.
struct BlockValue {
  std::string_view name;
  double value;
};

// The block's output (or state) is not a number: names the first of the
// inputs that is not a number, or else the state, e.g.
//   "INTEGRATOR_LIM: its input X is not a number at 0.0012 s; its state
//    keeps it, and its output is not a number as long as it does"
void BLOCK_NOT_A_NUMBER(std::string_view block, const double* key, std::initializer_list<BlockValue> inputs);

// A limit of the block is not a number:
//   "INTEGRATOR_LIM: its upper limit HI is not a number at 0 s; it limits
//    nothing"
void BLOCK_LIMIT_NOT_A_NUMBER(std::string_view block, const double* key, std::initializer_list<BlockValue> limits);

// The limits are the wrong way round, the lower above the upper; outcome
// says what the block makes of them:
//   "LIMITED_LAG: its lower limit LO = 5 is above its upper limit HI = 1
//    at 0 s; its output stays at LO"
void BLOCK_LIMITS_CROSSED(std::string_view block, const double* key, BlockValue lo, BlockValue hi,
                          std::string_view outcome);

// A time constant below the step, taken as one step:
//   "DERIVLAG_M: its time constant T = 2e-05 s is below the step 5e-05 s
//    at 0 s; the block takes it as one step"
void BLOCK_TIME_CONSTANT_AS_STEP(std::string_view block, const double* key, BlockValue t);

// The block's limits, looked at on every call: a NaN among them, or the
// lower above the upper, said once (outcome as above).
inline void CHECK_BLOCK_LIMITS(std::string_view block, const double* data_key, const double* nan_key, BlockValue lo,
                               BlockValue hi, std::string_view outcome) {
  if (lo.value > hi.value) BLOCK_LIMITS_CROSSED(block, data_key, lo, hi, outcome);
  if (lo.value != lo.value || hi.value != hi.value) BLOCK_LIMIT_NOT_A_NUMBER(block, nan_key, {lo, hi});
}
