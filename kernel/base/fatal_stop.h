// The one fatal stop of the program and the abort point it returns to.
#pragma once

#include <string_view>

#include "kernel/base/fixed_text.h"

// Thrown by the fatal stop and caught only by the process entry (the abort
// point). status is the full status the process reports in its status line:
// 2000 after ERRSTOP, 2000 + number after a fatal template message. Any
// FatalStop ends the process with exit code 2, so that no fatal stop looks
// like success; a run without the front end has released its arrays and
// closed its files before it is thrown, a linked run closes its files and
// makes its closing exchange after catching it.
struct FatalStop {
  int status;
};

// Fatal-stop kinds: what the report shows besides the routine's name. A
// type of its own, so that a bare number does not compile where a kind is
// asked for.
namespace stopkind {
enum Kind : int { GENERAL = 0, DATA_FILE = 1, MAP_FILE = 2, BOTH_FILES = 3 };
}

// Prints the report (the last line read and the file names as the kind
// asks, then the routine's 12-character name), tells the front end that the
// run was aborted, and ends the run. Never returns.
[[noreturn]] void ERRSTOP(std::string_view name, stopkind::Kind kind);

// Linked: tells the front end that the run was aborted and has ended (the
// console's output goes out first). Without the front end it does nothing
// more.
void TELL_RUN_ABORTED();

// Memory that cannot be had ends the run through the fatal stop, so that a
// front end still hears that the run was aborted.
[[noreturn]] void OUT_OF_MEMORY(std::string_view routine, std::string_view what);

// Leaves every routine up to the abort point with the given status. In a
// run without the front end it first closes the open files and releases
// the arrays, through the routines their owners registered.
[[noreturn]] void RETURN_TO_ABORT_POINT(int status);

// What a fatal stop without the front end undoes, registered by the layer
// that holds it, usually once when the program starts: the owners of open
// files (the file-unit stack, the output-channel files, the recorders)
// register a routine that closes every file they hold, the owners of the
// dimension-sized arrays and the subsystem matrices one that releases them.
// The stop calls the closers, then the releases, each once, in the order
// registered. Registering a routine again does nothing; more than 8 of a
// kind is a fault of the program, which then aborts with a message.
using StopCleanup = void (*)();
void REGISTER_FILE_CLOSER(StopCleanup close_all);
void REGISTER_ARRAY_RELEASE(StopCleanup release_all);
void CLOSE_ALL_FILES();

// The texts the report shows by kind: the line read last, the data file's
// name and the map or snapshot file's name, and the line the file reader
// read last with the file it came from. The case readers keep them and
// register where; until then those report lines show blanks. The data file
// line names the file the line shown came from when it is the line read
// last (the map file is read on after its "MAP:" lines have named the
// pages), and the data file when a reader has put back an earlier line.
void REGISTER_STOP_TEXTS(const Text72* last_line, const Text72* data_file, const Text34* map_file,
                         const Text72* read_line, const Text72* read_file);

// What a stop's report has shown of its files: the data file's and the map
// or snapshot file's names as the report took them, empty where its kind
// shows none.
struct StopShown {
  std::string_view data_file;
  std::string_view map_file;
};

// A note from the layer that knows how the run came to the stop, printed as
// the report's last line before the routine's name when it has something
// to add to what the report has shown (it prints through the console
// formatter itself, or nothing). One note: registering another replaces
// it, and nullptr leaves the report without one.
using StopNote = void (*)(const StopShown& shown);
void REGISTER_STOP_NOTE(StopNote note);

// Runs a registration when the program starts, from the owner's own file:
//   const AtProgramStart kUnits([] { REGISTER_FILE_CLOSER(CLOSE_ALL_UNITS); });
// The registries are set before any such object is made.
struct AtProgramStart {
  explicit AtProgramStart(void (*registration)()) { registration(); }
};
