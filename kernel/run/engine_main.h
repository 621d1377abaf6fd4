// The top of the engine: the run parameters, the banner, the runs of a
// single or multiple run (each read from the case data or a start snapshot,
// set up and stepped through time), the finish report and the release of
// every shared array; and the small routines user-written code may call to
// learn the run number or to end a run.
#pragma once

#include <cstdint>
#include <string_view>

// A local calendar date and time (month 1-12, four-digit year).
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// A length of time as the reports show it.
struct Duration {
  int hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
};

// Taken when the process's first run starts and when the last has ended;
// the elapsed time between them, and the processor time (not measured: 0).
extern DateTime RUN_START_DT, RUN_STOP_DT;
extern Duration RUN_ELAPSED, RUN_CPU;

// The whole simulation: run parameters from the front end (linkFlag) or
// the console dialogue, then every run. host and port are not used: the
// process entry has connected already. A fatal stop leaves it by FatalStop.
void ENGINE_MAIN(bool& protocolFlag, bool& linkFlag, std::string_view host, uint16_t port);

// The version and the start date and time, to the front end or the console.
void RUN_START_REPORT(DateTime& start, bool linkFlag);
// Input file, output files, snapshots, multiple-run output and the times.
void RUN_FINISH_REPORT(bool linkFlag, const DateTime& start);
// Per-run set-up after the run's case or snapshot has been read: run flags,
// time step, step count, snapshot counts and the per-subsystem counters.
void RUN_SETUP();

// Hours, minutes and seconds from start to stop on the clock alone: the
// date is not looked at, so a run past midnight is counted across it and
// one longer than a day modulo 24 hours.
Duration ELAPSED_TIME(const DateTime& start, const DateTime& stop);

// For user-written code: the present run number and the number of runs.
int CURRENT_RUN();
int NUMBER_OF_RUNS();
// For user-written code: the run ends after one more step, flagged as its
// last, and a multiple run goes on with its next run.
void END_RUN_REQUEST();
// For user-written code: ends the simulation with a fatal stop.
[[noreturn]] void KAVEL_STOP();
