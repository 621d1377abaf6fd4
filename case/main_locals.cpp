#include "case/main_locals.h"

#include <cstring>

#include "kernel/network/case_arrays.h"

namespace {

char* ints_of(MainLocals& L) { return reinterpret_cast<char*>(&L) + offsetof(MainLocals, BR4C); }
const char* ints_of(const MainLocals& L) { return reinterpret_cast<const char*>(&L) + offsetof(MainLocals, BR4C); }

}  // namespace

void MAIN_RESTORE(MainLocals& L, int ISTOF, int ISTOI) {
  // Both ends of each block are indexed, so a bounds-checked build sees
  // the whole block inside its array.
  (void)STOF(ISTOF + MAIN_STOF);
  (void)STOI(ISTOI + MAIN_STOI);
  std::memcpy(&L, &STOF(ISTOF + 1), MAIN_STOF * sizeof(double));
  std::memcpy(ints_of(L), &STOI(ISTOI + 1), MAIN_STOI * sizeof(int));
}

void MAIN_SAVE(const MainLocals& L, int ISTOF, int ISTOI) {
  (void)STOF(ISTOF + MAIN_STOF);
  (void)STOI(ISTOI + MAIN_STOI);
  std::memcpy(&STOF(ISTOF + 1), &L, MAIN_STOF * sizeof(double));
  std::memcpy(&STOI(ISTOI + 1), ints_of(L), MAIN_STOI * sizeof(int));
}
