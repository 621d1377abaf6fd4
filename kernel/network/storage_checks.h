// Guards of the storage arrays: every model takes its slots through a
// running pointer that must advance by the same count at every step and
// must never run past the store it points into.
#pragma once

#include <string_view>

#include "kernel/base/array.h"
#include "kernel/base/dimensions.h"
#include "kernel/network/storage_arrays.h"

// First step of every run: records the amounts used in ND and stops when
// STOR, STORL, STORI, STORF or STORC needs more than is allocated.
void CHKSTOR();
// Every step: compares the storage and case pointers (CHKNEXC) and the
// run-time-constant pointers (CHKNRTC) with the totals of their first call
// in the process, and stops with the pointer report when any differs.
void CHKNEXC();
void CHKNRTC();
// A run from the start snapshot `name`: the checks before its first step
// record the pointers the snapshot brought, and a first step of the case
// that disagrees with them reports the snapshot as written by another
// program or case.
void POINTERS_OF_SNAPSHOT(std::string_view name);
// Forgets the recorded totals and the snapshot, as a new process starts
// without them.
void RESET_POINTER_CHECKS();

// Component records in STORI: the header of the record at NSTORB (counts
// of its reals, logicals and texts); NSTORI and firstInteger then point at
// its first integer.
void STORREC_HEAD(int& nTexts, int& nReals, int& firstInteger, int& nLogicals);
// Moves every pointer past the record and starts the next one there;
// returns the new NSTORI.
int STORREC_SKIP(int nTexts, int nReals, int nIntegers, int nLogicals);

// The dimension-exceeded report for the store of dimension number k, which
// would need `required` slots, then the fatal stop.
[[noreturn]] void STORE_OVERFLOW(int k, long long required);

namespace storage_detail {
// Takes n slots of a store: `ptr` is its running pointer, base 1 when the
// pointer names the next free slot (NSTORF...), 0 when it counts the slots
// used (NEXC). The check comes before the pointer moves, so a model never
// gets a slot outside the allocated array; a pointer driven below its
// start fails the same way.
template <class T>
inline int take_slots(int& ptr, int base, int n, const Array<T, 1>& store, int k) {
  const long long used = static_cast<long long>(ptr) - base + n;
  if (static_cast<unsigned long long>(used) > static_cast<unsigned long long>(store.extent(1))) [[unlikely]]
    STORE_OVERFLOW(k, used);
  const int first = ptr - base + 1;
  ptr = static_cast<int>(used) + base;
  return first;
}
}  // namespace storage_detail

// Each takes n slots of its store for the calling model, advances the
// store's pointer by n and returns the first of the n slots:
//   const int f = TAKE_STORF(3);   // STORF(f), STORF(f + 1), STORF(f + 2)
// A set-up half writes its constants through TAKE_RTCF and its per-step
// half reads them back through the same calls in the same order.
inline int TAKE_STOR(int n) { return storage_detail::take_slots(NEXC, 0, n, STOR, dim::STOR); }
inline int TAKE_STORF(int n) { return storage_detail::take_slots(NSTORF, 1, n, STORF, dim::STORF); }
inline int TAKE_STORI(int n) { return storage_detail::take_slots(NSTORI, 1, n, STORI, dim::STORI); }
inline int TAKE_STORL(int n) { return storage_detail::take_slots(NSTORL, 1, n, STORL, dim::STORL); }
inline int TAKE_STORC(int n) { return storage_detail::take_slots(NSTORC, 1, n, STORC, dim::STORC); }
inline int TAKE_RTCF(int n) { return storage_detail::take_slots(NRTCF, 1, n, RTCF, dim::RTCF); }
inline int TAKE_RTCI(int n) { return storage_detail::take_slots(NRTCI, 1, n, RTCI, dim::RTCI); }
inline int TAKE_RTCL(int n) { return storage_detail::take_slots(NRTCL, 1, n, RTCL, dim::RTCL); }
inline int TAKE_RTCC(int n) { return storage_detail::take_slots(NRTCC, 1, n, RTCC, dim::RTCC); }
