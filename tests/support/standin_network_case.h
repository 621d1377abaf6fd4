// TEST SUPPORT ONLY. A small stand-in case for the network solution: the
// test builds a network in the shared arrays with the network fixture, names
// the branches whose source voltage the case drives and the switch branches
// it operates, installs the case, and runs it with the step driver. The case
// records the node voltages and branch currents of every step.
//
//   net_setup({.nodes = 3, .branches = 6});
//   const int src = net_add_ideal_source(1, 0, 1, 0.0);
//   net_add_rlc(1, 1, 2, 2.0, 0.01, 0.0);
//   const int sw = net_add_switch(1, 2, 3, 0.0, 0.0, false);
//   ...
//   reset_standin_network();
//   standin_network().sources.push_back({.branch = src, .kv = [](double t) { return 10.0 * std::sin(377.0 * t); }});
//   standin_network().switches.push_back({.branch = sw, .ron = 0.01, .roff = 1.0e6, .toggles = {0.01, 0.02}});
//   install_standin_network(400);
//   drive_run(400);
//   standin_record().v(200, 2);   // kV at node 2 after step 200
//
// At time zero (DSDYN_BEGIN) every switch is set up with SWITCH_INIT (it
// starts open) and closed when it is to start closed. Every step (DSDYN) the
// case writes each source's voltage at TIME into EBR, then operates the
// switches: in a subsystem without INTERPOLATE it toggles a switch with
// BRANCH_ON or BRANCH_OFF in the first step whose TIME has reached the next
// toggle instant; with INTERPOLATE it leaves the next toggle to the solution
// as a timed event (IORV swkind::TIMED, SWTHR the instant), which the solution executes
// inside the step at that instant (at its end when the instant is on the
// step grid); at most one toggle per switch and step.
#pragma once

#include <functional>
#include <vector>

struct StandinSource {
  int ss = 1;
  int branch = 0;
  std::function<double(double)> kv = {};  // source voltage (kV) at a time (s)
};

struct StandinSwitch {
  int ss = 1;
  int branch = 0;  // a switch branch made by net_add_switch
  double ron = 0.01;
  double roff = 1.0e6;  // ohms
  bool closed_at_start = false;
  std::vector<double> toggles = {};  // s, increasing
  std::size_t next = 0;              // the next toggle (kept by the case)
};

// Node voltages and branch currents after every step, of every subsystem
// as it stands when the case is installed.
struct StandinRecord {
  std::vector<int> node_base, branch_base;  // per subsystem, offsets into a row
  int nodes_per_row = 0, branches_per_row = 0;
  std::vector<double> time, tsolve;  // per step
  std::vector<double> volts, amps;   // step-major rows
  std::vector<int> ntriang;          // per step and subsystem
  int steps() const { return static_cast<int>(time.size()); }
  // The k-th recorded step (from 0), node j / branch b of subsystem ss.
  double v(int k, int j, int ss = 1) const;
  double i(int k, int b, int ss = 1) const;
  int factorisations(int k, int ss = 1) const;
};

struct StandinNetworkCase {
  std::vector<StandinSource> sources;
  std::vector<StandinSwitch> switches;
  // Runs every step after the sources and switches (e.g. Norton terms).
  std::function<void()> dsdyn_extra = {};
  bool record = true;
};

StandinNetworkCase& standin_network();
void reset_standin_network();

// Hooks the case into the stand-in case routines and makes room for the
// record of steps + 1 steps, so that recording allocates nothing.
void install_standin_network(int steps);

const StandinRecord& standin_record();
