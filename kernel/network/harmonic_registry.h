// The harmonic registry: one entry per machine, source, impedance,
// compensator and model-driven branch, appended by the set-up halves at
// time zero of a run from data (emptied just before), kept in snapshots.
// A fixed-size store of HARM_MAX entries; NHARM of them are in use.
#pragma once

#include <string_view>

#include "kernel/base/array.h"

constexpr int HARM_MAX = 10000;

extern Array<int, 1> HARM_KIND, HARM_BR, HARM_I2, HARM_I3, HARM_I4, HARM_I5, HARM_I6, HARM_SS;
extern Array<double, 1> HARM_R1, HARM_R2, HARM_R3, HARM_R4, HARM_R5;
extern int NHARM;

// Takes the next entry (NHARM + 1) and returns its number; the caller
// writes the columns it uses, the others keep what they held. A full
// registry stops the run under the caller's routine name.
int HARM_APPEND(std::string_view name);
