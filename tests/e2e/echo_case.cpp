// The case of the kavel_echo program: no components of its own, a network
// read from its data files, and an output routine that copies operator
// controls and the solution into the output channels, so that a front end
// watching those channels sees what its controls did:
//   PGB(1) = CX(1), PGB(2) = CX(2), PGB(3) = VNODE(2, 1), PGB(4) = CBR(2, 1).
// It also sends CX(2) as a named integer on the first step and whenever it
// changes, as the compiled case sends breaker states.
#include <cmath>

#include "kernel/base/run_state.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/run/case_routines.h"

namespace {

// The value of CX(2) the front end was last told.
double g_told = 0.0;

// The next output channel of the walk, when the case has one.
void channel(double value) {
  ++NPGB;
  if (NPGB <= PGB.extent(1)) PGB(NPGB) = value;
}

}  // namespace

void DSDYN_BEGIN() {}
void DSOUT_BEGIN() {}
void DSDYN() {}

void DSOUT() {
  const double cx1 = CX.extent(1) >= 1 ? CX(1) : 0.0;
  const double cx2 = CX.extent(1) >= 2 ? CX(2) : 0.0;
  channel(cx1);
  channel(cx2);
  channel(VNODE.extent(1) >= 2 ? VNODE(2, 1) : 0.0);
  channel(CBR.extent(1) >= 2 ? CBR(2, 1) : 0.0);
  if (FIRSTSTEP || cx2 != g_told) {
    g_told = cx2;
    SEND_INT_VALUE(2, static_cast<int>(std::lround(cx2)), "Button2");
  }
}
