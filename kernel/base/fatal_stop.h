// The one fatal stop of the program and the abort point it returns to.
#pragma once

#include <string_view>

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

// Fatal-stop kinds: what the report shows besides the routine's name.
namespace stopkind {
enum : int { GENERAL = 0, DATA_FILE = 1, MAP_FILE = 2, BOTH_FILES = 3 };
}

// Prints the report (the last line read and the file names as the kind
// asks, then the routine's 12-character name), tells the front end that the
// run was aborted, and ends the run. Never returns.
[[noreturn]] void ERRSTOP(std::string_view name, int kind);

// Leaves every routine up to the abort point with the given status. In a
// run without the front end it first closes the open files and releases
// every dimension-sized array and the subsystem matrices.
[[noreturn]] void RETURN_TO_ABORT_POINT(int status);

// Owners of open files (the file-unit stack, the output-channel files, the
// recorders) register a routine that closes every file they hold; the fatal
// stop calls each once, in the order registered. Registering a routine again
// does nothing. Returns false when the registry (8 routines) is full.
using FileCloser = void (*)();
bool REGISTER_FILE_CLOSER(FileCloser close_all);
void CLOSE_ALL_FILES();
