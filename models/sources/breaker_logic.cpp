#include "models/sources/breaker_logic.h"

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace {

// TIME as the comparisons with set instants see it: an instant that lies
// on the step grid counts as reached at its step, although the sum that
// gives it (a period start plus a time, the instant of a change plus a
// delay) may come out a rounding above TIME.
double reached_time() { return TIME + 1.0e-6 * DELT; }

// The pole sequencing of the BRK_LOGIC family for n poles. Slots: STORI s
// the command at the last call, s+k the opening count of pole k; STORF f
// the instant of the last change of the command, f+k the current of pole k
// at the last call. Pole k drives two outputs: c1[k] with delay d1[k] and
// c2[k] with delay d2[k].
struct Poles {
  int n;
  bool time_mode;  // the counts step together once dt has passed
  bool note_new;   // a new command notes its instant (else only a fall does)
  double dt;
  const double* cur;
  const double* d1;
  const double* d2;
  int* const* c1;
  int* const* c2;
};

void run_poles(int p, const Poles& q) {
  const int s = TAKE_STORI(q.n + 1);
  const int f = TAKE_STORF(q.n + 1);
  const double t = reached_time();
  if (TIMEZERO) {
    STORI(s) = p;
    STORF(f) = -1.0e10;  // the last change lies far in the past
  }
  if (p != 0) {
    if (STORI(s) != 0) {
      const bool elapsed = q.time_mode && STORF(f) + q.dt <= t;
      for (int k = 1; k <= q.n; ++k) {
        int& count = STORI(s + k);
        if (q.time_mode ? elapsed : q.cur[k - 1] * STORF(f + k) < 0.0) count += 1;
        // A command standing from the start has nothing left to wait for.
        if (TIMEZERO) count = 1;
      }
    } else {
      if (q.note_new) STORF(f) = TIME;
      const int c0 = q.time_mode && STORF(f) + q.dt <= t ? 1 : 0;
      for (int k = 1; k <= q.n; ++k) STORI(s + k) = c0;
    }
    for (int k = 1; k <= q.n; ++k) {
      STORF(f + k) = q.cur[k - 1];
      *q.c1[k - 1] = 0;
      *q.c2[k - 1] = STORI(s + k) == 0 ? 1 : 0;
    }
  } else {
    // Only a fall from 1 starts the delays again.
    if (STORI(s) == 1) STORF(f) = TIME;
    for (int k = 0; k < q.n; ++k) {
      *q.c1[k] = STORF(f) + q.d1[k] <= t ? 1 : 0;
      *q.c2[k] = STORF(f) + q.d2[k] <= t ? 1 : 0;
    }
  }
  STORI(s) = p;
}

[[noreturn]] void same_times() {
  ffmt::console("ERROR: Breaker on/off times are the same");
  ERRSTOP("TBREAK", stopkind::GENERAL);
}

}  // namespace

void TBREAK(double t1, double t2, int mode, int& out) {
  double& B = STOR(TAKE_STOR(1));
  if (TIMEZERO) B = 0.0;
  const double t = reached_time();
  if (t2 == t1) {
    out = 0;
    same_times();
  }
  if (mode != 1) {
    if (t2 > t1)
      out = (t1 <= t && t < t2) ? 1 : 0;
    else
      out = (t < t2 || t >= t1) ? 1 : 0;
    return;
  }
  out = 0;
  if (t2 > t1) {
    if (B + t1 <= t) out = 1;
    if (B + t2 <= t) {
      out = 0;
      B += t2;
    }
  } else {
    if (t < B + t2) out = 1;
    if (B + t1 <= t) {
      out = 1;
      B += t1;
    }
  }
}

void TFAULT(double t1, double t2, int mode, int& out) {
  if (t1 != t2) {
    TBREAK(t1, t2, mode, out);
    out = 1 - out;
    return;
  }
  out = 0;
  if (TIMEZERO) return;
  ffmt::console("ERROR: Fault duration is zero");
  ERRSTOP("TFAULT", stopkind::GENERAL);
}

void BRK_LOGIC1T(int p, int q, double d1, double d2, double dt, double i, int& out1, int& out2) {
  int* o1[] = {&out1};
  int* o2[] = {&out2};
  run_poles(p, {1, q != 0, true, dt, &i, &d1, &d2, o1, o2});
}

void BRK_LOGIC1(int p, double d1, double d2, double i, int& out1, int& out2) {
  int* o1[] = {&out1};
  int* o2[] = {&out2};
  run_poles(p, {1, false, false, 0.0, &i, &d1, &d2, o1, o2});
}

void BRK_LOGIC3T(int p, int q, double d1, double d2, double d3, double d4, double d5, double d6, double dt, double ia,
                 double ib, double ic, int& out1, int& out2, int& out3, int& out4, int& out5, int& out6) {
  const double cur[] = {ia, ib, ic};
  const double da[] = {d1, d2, d3};
  const double db[] = {d4, d5, d6};
  int* o1[] = {&out1, &out2, &out3};
  int* o2[] = {&out4, &out5, &out6};
  run_poles(p, {3, q != 0, true, dt, cur, da, db, o1, o2});
}

void BRK_LOGIC3(int p, double d1, double d2, double d3, double d4, double d5, double d6, double ia, double ib,
                double ic, int& out1, int& out2, int& out3, int& out4, int& out5, int& out6) {
  const double cur[] = {ia, ib, ic};
  const double da[] = {d1, d2, d3};
  const double db[] = {d4, d5, d6};
  int* o1[] = {&out1, &out2, &out3};
  int* o2[] = {&out4, &out5, &out6};
  run_poles(p, {3, false, true, 0.0, cur, da, db, o1, o2});
}
