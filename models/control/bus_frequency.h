// Frequency and voltage of a three-phase bus from its phase voltages.
//
// The frequency comes from the zero crossings: a positive-sequence set
// passes six sign changes per period (A up, C down, B up, A down, C up,
// B down); the meter waits for the next one expected, times it, keeps the
// last six intervals and takes 2 pi over their sum. An interval more than
// 90 % short or 190 % long of the expected sixth of a period is dropped.
// The voltage is the spread between the highest and the lowest phase,
// scaled to a line-to-line RMS value. Every 1 ms (every step when the step
// is longer) both are filtered, and a zero-sequence part above 0.05 per
// unit is reported (catalogue message 263). Below 80 % voltage the
// frequency filters hold and the six intervals restart from the output
// frequency. The TS filter takes the exact first-order step over the update
// interval H, gain 1 - exp(-H/TS), so that it stays bounded for every
// positive TS (forward Euler ran away below TS = H/2); a negative TS, or an
// update interval of 6/W0 or more (the output filter's explicit bound), is
// warned about once at set-up (the first step of the one-routine form).
//
//   routine       slots
//   FWAV22        RTCF 7: VR, W0, TS, H (update interval), H/TS, W0 H, 1/VR
//   FWAV22_RUN    RTCF 7 read back; STORF 15: last crossing time, next
//                 update time, measured, filtered and output angular
//                 frequency, six intervals, filtered voltage, the three
//                 phase voltages of the last step; STORI 7: expected
//                 sector, the six sector flags of the last step
//   FWAV22_STOR   STOR 22: the six flags, expected sector, last crossing,
//                 next update, measured frequency, H/TS, filtered
//                 frequency, W0 H/3, output frequency, six intervals,
//                 W0 H/4, filtered voltage
#pragma once

// Set-up at time zero: VR rated line-to-line voltage (kV), F0 nominal
// frequency (Hz), TS frequency filter time constant (s). Stops under
// "FWAV22" when any of them is 1e-6 or less in magnitude.
void FWAV22(double VR, double F0, double TS);
// Every step: V the three phase voltages (kV); W the angular frequency
// (rad/s), D = TS (filtered frequency - W0), VPU the voltage in per unit of
// VR. The crossing instant is interpolated inside the step.
void FWAV22_RUN(const double (&V)[3], double& W, double& D, double& VPU);

// The one-routine form, crossings taken at the step: F (Hz), W (rad/s),
// D as above and VKV the voltage (kV). W0 in rad/s. A TS, W0 or VR of
// 1e-6 or less in magnitude stops the run on the first step (message 422).
void FWAV22_STOR(double VA, double VB, double VC, double VR, double W0, double TS, double& F, double& W, double& D,
                 double& VKV);
