// TEST SUPPORT ONLY. Counts every operator new of the program that links
// it, and every storage block of the engine's arrays, per thread, so that a test or a benchmark can show that a stretch
// of code allocates nothing. It replaces operator new for the whole program: only the programs that count link it
// (tests/CMakeLists.txt names them).
#pragma once

// Allocations made so far on the calling thread.
long allocations_on_this_thread();
// Of those, the engine's arrays and tables (new[] and array storage),
// which strings and vectors never make.
long array_allocations_on_this_thread();
// Operator news made so far on every thread of the process: a thread of
// the engine's own (a writer behind the step) shows here.
long allocations_in_process();
