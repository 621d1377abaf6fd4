// The one fatal stop of the program and the abort point it returns to.
#pragma once

#include <string_view>

// Thrown by the fatal stop and caught only by the process entry (the abort
// point): in a run without the front end after the arrays are released,
// in a linked run before the closing exchange. status is the full status
// the process reports (0 on the console, 2000 or 2000 + message number
// when linked).
struct FatalStop {
  int status;
};

// Fatal-stop kinds: what the report shows besides the routine's name.
namespace stopkind {
enum : int { GENERAL = 0, DATA_FILE = 1, MAP_FILE = 2, BOTH_FILES = 3 };
}

// Prints the report (the last line read and the file names as the kind
// asks, then the routine's 12-character name) and ends the run. Never returns.
[[noreturn]] void ERRSTOP(std::string_view name, int kind);
