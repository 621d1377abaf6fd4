// A network held directly in the shared arrays, as the branch reader and the
// time-zero step leave it, for tests and benchmarks of the network solution.
//
//   net_setup({.nodes = 5, .branches = 8});
//   net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);   // 10 ohm from node 1 to ground
//   net_add_ideal_source(1, 0, 2, 5.0);     // v(2) = 5 kV
//   net_time_zero_diagonal();
//   ITRIANG(1);
//
// Branches are numbered per subsystem in the order they are added. Node
// numbers are subsystem-local; NBUS grows with the highest node used.
#pragma once

#include <utility>
#include <vector>

struct NetDims {
  int nodes = 4;
  int branches = 8;
  int subsys = 1;
  int sparsity = 0;       // 0: what the "NODES" key gives, (n*n - n)/2 + 1
  int storage = 64;       // STORI, STORF, STORL, STOR and RTC sizes
  double delt = 50.0e-6;  // s
  int windings = 1;       // per transformer
  int trafos = 1;
};

// Releases whatever an earlier test left (a fatal stop releases it too),
// allocates every array for the dimensions in the global matrix mode and
// sets the run state of the time-zero step of a first run started from
// data: ISTEP 0, TIMEZERO and FIRSTSTEP set, MXINV 1, NTRIANG 0.
void net_setup(const NetDims& d);
void net_release();
// The run state of the time-zero step of a first run from data, for the
// time step DELT (net_setup ends with it; a case read from files needs it
// too).
void net_time_zero_state();

// A series R-L-C branch (ohms, henries, microfarads; 0 leaves a part out)
// with an optional series source E, from node p to node q: companion model,
// coefficients and section voltages from VNODE, its conductance added to
// SSG. A branch of no impedance becomes ideal, as the reader makes it.
int net_add_rlc(int ss, int p, int q, double r, double l, double c_uf, double e = 0.0);
// An ideal (zero-impedance) branch without and with a source voltage e
// (v(q) - v(p) = e).
int net_add_ideal(int ss, int p, int q);
int net_add_ideal_source(int ss, int p, int q, double e);
// A switch branch with ON and OFF conductances (gon 0.0: ideal when ON),
// open or closed; it enters the pattern, not SSG.
int net_add_switch(int ss, int p, int q, double gon, double goff, bool closed);
// Closes or opens a switch branch made by net_add_switch and marks the
// row for re-triangularisation.
void net_set_switch(int ss, int b, bool closed);
// A transformer in the resistance-inductance form, as the transformer
// reader enters it: winding w from node windings[w].first to .second, the
// full symmetric winding resistance (ohms) and inductance (H) matrices by
// rows; its companion matrices are formed and stamped into SSG. Returns its
// number.
int net_add_transformer(int ss, const std::vector<std::pair<int, int>>& windings,
                        const std::vector<std::vector<double>>& r, const std::vector<std::vector<double>>& l);
// A Norton conductance and current at node j (a Norton bus for the run).
void net_add_norton(int ss, int j, double g, double c);
// New conductance of a non-switch branch, kept in SSG (the time-zero
// diagonal included) and marked for re-triangularisation.
void net_change_conductance(int ss, int b, double g);

// The time-zero step's diagonal: each diagonal entry of SSG becomes the
// full column sum (the old diagonal kept in GDIAG0).
void net_time_zero_diagonal();

// After the time-zero step: ISTEP 1, TIMEZERO and FIRSTSTEP off.
void net_next_step();
