// Switch branches: their time-zero set-up, opening and closing, the
// execution of the switch events found inside a step, and the marking of
// matrix rows for re-triangularisation. A switch branch's present state
// lives in the branch arrays; its ON and OFF values in GON, GOFF, EON, EOFF.
#pragma once

#include <string>
#include <string_view>

// Lowers MXINV(i) for a change between nodes p and q (0 is ground) to the
// smaller non-zero node, so that the next factorisation starts there.
void MARK_REFACTOR(int i, int p, int q);
// The same for a model that renewed the linearisation of a non-linear
// branch and matched its history current to it (MXLIN): the rows are
// factorised again, but the network has not switched, so the solution
// neither solves the step's start again nor halves the interval.
void MARK_RELINEARISED(int i, int p, int q);

// Open / close switch branch b of subsystem i and leave switching kind
// code (an IORV kind, swkind::) with threshold thr for the network solution.
void BRANCH_OFF(int i, int b, int code, double thr);
void BRANCH_ON(int i, int b, int code, double thr);

// Time-zero set-up of switch branch |b| (resistances in ohms, source
// voltages in kV); failures stop under the caller's routine name. Every
// switch starts open.
void SWITCH_INIT(int i, int b, double Ron, double Roff, double Eon, double Eoff, std::string_view name);

// A surge arrester's characteristic as its switch branch b of subsystem i
// keeps it: nseg segments (EOFF), the start k0 of its table in STOR (GOFF)
// and its present segment s, signed by the voltage's polarity (SWTHR). The
// table, STOR(k0 + 1) .. STOR(k0 + 3 nseg + 1), lies inside STOR; values
// that give no such record stop the run.
struct ArresterRecord {
  int nseg, k0, s;
};
ArresterRecord ARRESTER_RECORD(int i, int b);
// The same record into r; false, with what is wrong in why, when the
// values give none (for the snapshot reader, which refuses them).
bool ARRESTER_RECORD_OF(int i, int b, ArresterRecord& r, std::string& why);

// Executes the switch events of subsystem i due at interval fraction F.
void SWITCHBR(int i, double F);
