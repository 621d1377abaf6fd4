// A small network in the shared arrays for the tests of the switch and
// branch services: one subsystem of a few nodes and branches, storage
// arrays with room for a component record or two. Values are set by hand
// in each test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/network_fixture.h"

namespace swtest {

inline void make_network(int nodes, int branches) {
  net_setup({.nodes = nodes, .branches = branches, .storage = 200});
  NBUS(1) = nodes;
  NBRANCH(1) = branches;
  MXINV(1) = nodes + 1;
}

inline void release_network() { net_release(); }

// Branch b from node p to node q (0 ground) of subsystem 1.
inline void branch(int b, int p, int q) {
  IEF(b, 1) = p;
  IET(b, 1) = q;
}

// A switch branch in the subsystem's switch list, pending in this step.
inline void switch_branch(int b, int p, int q) {
  branch(b, p, q);
  SWITCH(b, 1) = true;
  NSWITCH(1) += 1;
  SWLIST(NSWITCH(1), 1) = b;
  SWPEND(b) = true;
  SWEVENT(b, 1) = kNoEvent;
}

// Line k (from 1) of the console lines that a Fortran list-directed WRITE
// gives for the services' messages (tests/reference/switch_messages.f90),
// with its line end.
inline std::string reference_line(int k) {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/switch_messages.txt");
  if (!in) ADD_FAILURE() << "reference lines not found";
  std::string line;
  for (int n = 0; n < k && std::getline(in, line); ++n) {
  }
  return line + "\n";
}

}  // namespace swtest
