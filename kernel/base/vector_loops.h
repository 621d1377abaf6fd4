// Loops of the time step that the compiler runs on several branches or
// nodes at once.
//
// KAVEL_IVDEP before such a loop says that no pass of it reads what another
// pass writes (each touches only its own branch's or node's entries of the
// arrays it writes), which the compiler cannot see through the shared
// arrays. Only GCC is told; other compilers (the fuzzing build's) build
// the loop as written.
//
// The routines with such loops are built twice, for the basic x86-64
// instruction set and for AVX2, and the processor's own is chosen when the
// program starts. Neither build fuses a multiplication with an addition
// (AVX2 does not bring that instruction), so both round every operation
// alike and the results do not depend on the processor. KAVEL_VECTOR_CLONES
// goes before such a routine; KAVEL_VECTOR_CLONES_FLAT also builds what the
// routine calls into each of its two builds. Other compilers build the
// routine once, and so does a sanitized build (KAVEL_SANITIZED), which
// checks what the code does rather than how fast: two builds of a routine
// with all it calls built in, instrumented, take it ten times as long to
// compile.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define KAVEL_IVDEP _Pragma("GCC ivdep")
#else
#define KAVEL_IVDEP
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && !defined(KAVEL_SANITIZED)
#define KAVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define KAVEL_VECTOR_CLONES_FLAT __attribute__((target_clones("avx2", "default"), flatten))
#else
#define KAVEL_VECTOR_CLONES
#define KAVEL_VECTOR_CLONES_FLAT
#endif
