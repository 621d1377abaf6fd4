// The saturation enable ramp: an integer enable E (1 on, any other value
// off) switches the saturation of transformer T in or out linearly over
// half a period of the network frequency f (Hz) after every change of E,
// so that the magnetising current does not jump. It writes XFMR_SATRAMP(T),
// the fraction of the saturation current applied, and XFMR_SATRAMP_DONE(T),
// 1 while that fraction is at least 1e-10. A transformer number outside the
// transformers read stops the run.
#pragma once

// Every step from time zero, with its state in 5 slots of STOR; E = 1 at
// time zero applies the saturation at once. A frequency below 0.01 Hz is
// taken as 50 Hz (a ramp of 0.01 s) with a console warning.
void SATRAMP(int E, int T, double f);

// The two-half form: the set-up keeps the ramp's rate and duration in two
// run-time constants (a frequency below 0.01 Hz is taken as 60 Hz, with a
// message); the run half keeps the last enable in STORI and the ramp's
// start and end in STORF. E = 1 at time zero ramps in from 0.
void SATRAMP_SETUP(double f);
void SATRAMP_RUN(int E, int T);
