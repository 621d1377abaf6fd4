// Process entry: reads the command line, runs the engine linked to the
// front end over TCP or alone on the console, and returns the exit status.
//
//   kavel                               console run (run parameters asked)
//   kavel -v4 HOST PORT [locale=NAME]   linked run
//
// "-v4" (any case) must come first; a following "-v3" or "-v2" cancels it,
// and a host and port without it are refused. A port that does not read
// as a non-zero number makes the run a console run. With "-v4" the last
// line is "<program> exiting.  Status code = <status>".
//
// A program links the engine, its own case routines and a main that
// returns KAVEL_MAIN(argc, argv) (kernel/main.cpp is that main).
#pragma once

#include <functional>

// Statuses as the status line shows them, and the exit codes they become.
namespace exitstatus {
enum : int {
  NORMAL = 0,  // also when the front end stopped the run
  NO_CONNECTION = 1,
  FAILED = 2,         // exit code of every fatal stop, a refused protocol and a failed link
  INTERRUPTED = 130,  // a run interrupted by Ctrl-C; the process then ends by SIGINT, which shells show as 130
  FATAL = 2000,       // a fatal stop; 2000 + number for a fatal template message
};
}

// The process's main routine: the argument scan, the run and the status
// line. Returns the exit code: 0 normal end, 1 no connection, 2 anything
// that ended the run as a failure. A run interrupted by Ctrl-C ends the
// process by SIGINT instead, after its status line.
int KAVEL_MAIN(int argc, char** argv);

// The exit code of a status: 0, 1 and INTERRUPTED stand, everything else
// is 2.
int EXIT_CODE(int status);

// Runs the engine routine up to its end or to the abort point: NORMAL, or
// the status of the fatal stop that ended it. Memory that cannot be had
// anywhere below, or any other failure that would leave as an exception,
// ends the run through the fatal stop too, with a message saying so.
int RunEngine(const std::function<void()>& engine);

// The run without the front end: the engine on the console, no link object
// and no message table. Returns 0, or the status of a fatal stop.
int RunStandalone(int argc, char** argv);

// The run linked to the front end: locale, message table, link object and
// connection, the engine, the closing exchange. Returns 0, 1 when the
// connection failed, the status of a fatal stop, or 2 when the link failed
// during the run.
int RunLinked(int argc, char** argv);

// The user's default locale, then the one an argument "locale=NAME" names,
// each reported on the console; a name the platform does not know is
// warned about and the default stays.
void SetLocaleFromArgs(int argc, char** argv);
