/*
 * Drives a small network from lists of sources and switches and records its solved state.
 * Installing fixes the row layout and hooks in three functions: one sets up at time zero, one
 * writes voltages and handles switching before the solution, one appends results after it. The
 * accessors read the flat record through the same offsets.
 */
#include "tests/support/standin_network_case.h"

#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/switch_services.h"
#include "tests/support/standin_case.h"

namespace {

StandinRecord g_record;

// Instants within this share of a step count as reached.
constexpr double kTimeTol = 1.0e-9;

void toggle(const StandinSwitch& s) {
  if (OPENBR(s.branch, s.ss))
    BRANCH_ON(s.ss, s.branch, swkind::OPERATED, 0.0);
  else
    BRANCH_OFF(s.ss, s.branch, swkind::OPERATED, 0.0);
}

void case_begin() {
  for (StandinSource& s : standin_network().sources) {
    SOURCE(s.branch, s.ss) = true;
    EBR(s.branch, s.ss) = EBRD(s.branch, s.ss) = s.kv(0.0);
  }
  for (StandinSwitch& s : standin_network().switches) {
    s.next = 0;
    SWITCH_INIT(s.ss, s.branch, s.ron, s.roff, 0.0, 0.0, "STANDIN_CASE");
    if (s.closed_at_start) BRANCH_ON(s.ss, s.branch, swkind::OPERATED, 0.0);
  }
}

void case_step() {
  for (const StandinSource& s : standin_network().sources) EBR(s.branch, s.ss) = s.kv(TIME);
  // Absorbs rounding in TIME: with a 50e-6 s step it is 5e-14 s, so a toggle on the step grid is
  // not taken one step late.
  const double tol = kTimeTol * DELT;
  for (StandinSwitch& s : standin_network().switches) {
    if (!INTERP(s.ss)) {
      while (s.next < s.toggles.size() && s.toggles[s.next] <= TIME + tol) {
        toggle(s);
        ++s.next;
      }
      continue;
    }
    // Toggles up to the start of the step were executed in earlier steps.
    const double t0 = (ISTEP - 1) * DELT;
    while (s.next < s.toggles.size() && s.toggles[s.next] <= t0 + tol) ++s.next;
    // Posting does not advance next; a later step passes the instant once its start has reached
    // it. With a 1 s step and a toggle at 2.5 s, step 3 posts it and step 4, starting at 3 s,
    // skips it.
    if (s.next < s.toggles.size()) {
      IORV(s.branch, s.ss) = swkind::TIMED;
      SWTHR(s.branch, s.ss) = s.toggles[s.next];
    }
  }
  if (standin_network().dsdyn_extra) standin_network().dsdyn_extra();
}

void case_output() {
  if (!standin_network().record) return;
  StandinRecord& r = g_record;
  r.time.push_back(TIME);
  r.tsolve.push_back(TSOLVE);
  for (int s = 1; s <= NSUBSYS; ++s) {
    for (int j = 1; j <= NBUS(s); ++j) r.volts.push_back(VNODE(j, s));
    for (int b = 1; b <= NBRANCH(s); ++b) r.amps.push_back(CBR(b, s));
    r.ntriang.push_back(NTRIANG(s));
  }
}

}  // namespace

double StandinRecord::v(int k, int j, int ss) const {
  // With subsystems of 3 and 2 nodes, node_base is 0, 3 and a row holds 5 values, so v(2, 1, 2)
  // reads index 2 * 5 + 3 + 1 - 1 = 13.
  return volts.at(static_cast<std::size_t>(k * nodes_per_row + node_base.at(ss - 1) + j - 1));
}

double StandinRecord::i(int k, int b, int ss) const {
  return amps.at(static_cast<std::size_t>(k * branches_per_row + branch_base.at(ss - 1) + b - 1));
}

int StandinRecord::factorisations(int k, int ss) const {
  return ntriang.at(static_cast<std::size_t>(k * static_cast<int>(node_base.size()) + ss - 1));
}

StandinNetworkCase& standin_network() {
  static StandinNetworkCase c;
  return c;
}

void reset_standin_network() {
  standin_network() = StandinNetworkCase{};
  g_record = StandinRecord{};
}

// Call once the network is complete: the bus and branch counts are read here, and nodes added
// later would shift the recorded rows against these offsets.
void install_standin_network(int steps) {
  StandinRecord& r = g_record;
  r = StandinRecord{};
  for (int s = 1; s <= NSUBSYS; ++s) {
    r.node_base.push_back(r.nodes_per_row);
    r.branch_base.push_back(r.branches_per_row);
    r.nodes_per_row += NBUS(s);
    r.branches_per_row += NBRANCH(s);
  }
  const auto rows = static_cast<std::size_t>(steps + 1);
  r.time.reserve(rows);
  r.tsolve.reserve(rows);
  r.volts.reserve(rows * static_cast<std::size_t>(r.nodes_per_row));
  r.amps.reserve(rows * static_cast<std::size_t>(r.branches_per_row));
  r.ntriang.reserve(rows * static_cast<std::size_t>(NSUBSYS));

  reset_standin_case();
  standin_case().dsdyn_begin = case_begin;
  standin_case().dsdyn = case_step;
  standin_case().dsout = case_output;
}

const StandinRecord& standin_record() { return g_record; }
