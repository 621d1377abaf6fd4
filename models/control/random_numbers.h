// Random values between two limits, uniform or Gaussian, from a minimal-
// standard multiplicative congruential generator (multiplier 16807,
// modulus 2^31 - 1). The generator state, and the spare value of the
// Gaussian pairs, are process-wide: seeded from the date and time at the
// first use in the process, then run on through every later call and run,
// and not part of snapshots.
#pragma once

// KIND 0: uniform in (LO, HI); KIND 1: Gaussian with its mean in the middle
// of [LO, HI] and the limits CLIP standard deviations away, values beyond
// them drawn again; any other KIND leaves OUT as it is.
void RANDOM_VALUE(int KIND, double LO, double HI, double CLIP, double& OUT);

// The next value in (0, 1), advancing STATE (1 to 2147483646).
double RANDOM_UNIFORM(int& STATE);
// A normal value over CLIP (held to [1, 10]) standard deviations, drawn
// again until it lies within them: a value in [-1, 1]. Uses and refills
// the process-wide spare.
double RANDOM_GAUSS(int& STATE, double CLIP);
// An odd seed from the present date and time, to the millisecond.
void RANDOM_SEED(int& STATE);
// The seed of a date and time (month 1-12, day 1-31, hour 0-23, minutes
// and seconds 0-59, milliseconds 0-999).
int RANDOM_SEED_OF(int month, int day, int hour, int minute, int second, int millisecond);

// For tests: the generator state set (as if seeded) and the spare dropped.
void RANDOM_RESTART(int state);
// The generator state as it stands.
int RANDOM_STATE();
