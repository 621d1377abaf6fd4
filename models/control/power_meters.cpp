#include "models/control/power_meters.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "kernel/base/message_catalogue.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/store_blocks.h"

namespace {

constexpr double kSpreadToRms = 0.7407;
constexpr double kInvSqrt3 = 0.577350269189626;
// The older reactive meter's own five-digit value.
constexpr double kInvSqrt3Old = 0.57735;

// The branch a signed branch argument names.
int branch_of(int b) { return b >= 0 ? b : (b == INT_MIN ? INT_MAX : -b); }

double volts(int SS, int n) { return n == 0 ? 0.0 : VNODE(n, SS); }

// Nodes other than ground must lie in the subsystem.
void check_nodes(std::string_view name, int SS, int N1, int N2, int N3) {
  for (const int n : {N1, N2, N3})
    if (n != 0) CHKNODE(name, n, SS);
}

enum class Power { REAL, REACTIVE };

// The voltages at the metered ends of three branches and their currents.
struct ThreeBranchReading {
  double v1, v2, v3, i1, i2, i3;
};

// A group's branches are checked at time zero under the meter's name,
// before they are read.
void check_three_branches(std::string_view name, int SS, int B1, int B2, int B3) {
  for (const int b : {branch_of(B1), branch_of(B2), branch_of(B3)}) CHKBRANCH(name, b, SS);
}

// Compiled into each meter: its six values then stay in registers.
[[gnu::always_inline]] inline ThreeBranchReading read_three_branches(int SS, int B1, int B2, int B3, int REV) {
  const int b1 = branch_of(B1), b2 = branch_of(B2), b3 = branch_of(B3);
  // A negative first branch meters from the other end of all three.
  const bool at_to_node = (B1 >= 0) == (REV != 0);
  const auto ends = column(at_to_node ? IET : IEF, SS);
  const auto v = column(VNODE, SS), cbr = column(CBR, SS);
  const auto volts_at = [&v](int n) { return n == 0 ? 0.0 : v[n]; };
  return {volts_at(ends[b1]), volts_at(ends[b2]), volts_at(ends[b3]), cbr[b1], cbr[b2], cbr[b3]};
}

double real_power(const ThreeBranchReading& r) { return r.v1 * r.i1 + r.v2 * r.i2 + r.v3 * r.i3; }
double reactive_power(const ThreeBranchReading& r) {
  return kInvSqrt3 * ((r.v2 - r.v3) * r.i1 + (r.v3 - r.v1) * r.i2 + (r.v1 - r.v2) * r.i3);
}

// The lag's two slots from s, then this step's signed power.
double lagged_power(int s, int B1, double T, double value) {
  if (B1 < 0) value = -value;
  const double y = REAL_POLE_AT(s, 1.0, T, value);
  STOR(s + 2) = value;
  return y;
}

// P3PH3 and Q3PH3: the lag's two slots, then this step's signed power.
double three_branch_power(Power kind, std::string_view name, int SS, int B1, int B2, int B3, double T, int REV) {
  const int s = TAKE_STOR(3);
  if (TIMEZERO) check_three_branches(name, SS, B1, B2, B3);
  const ThreeBranchReading r = read_three_branches(SS, B1, B2, B3, REV);
  return lagged_power(s, B1, T, kind == Power::REAL ? real_power(r) : reactive_power(r));
}

// P3PH3 then Q3PH3 of one group, as the two calls one after the other
// would give them (slots, checks and values), from one reading of the
// branches: the reading is the same for both.
void three_branch_pq(int SS, int B1, int B2, int B3, double T, int REV, double& P, double& Q) {
  const int sp = TAKE_STOR(3);
  if (TIMEZERO) check_three_branches("P3PH3", SS, B1, B2, B3);
  const ThreeBranchReading r = read_three_branches(SS, B1, B2, B3, REV);
  P = lagged_power(sp, B1, T, real_power(r));
  const int sq = TAKE_STOR(3);
  if (TIMEZERO) check_three_branches("Q3PH3", SS, B1, B2, B3);
  Q = lagged_power(sq, B1, T, reactive_power(r));
}

// P3PH2 and Q3PH2: the currents by node pairs through CDC.
double node_pair_power(Power kind, int message, std::string_view name, int SS, int N1, int N2, int N3, int M1, int M2,
                       int M3, double T) {
  const int s = TAKE_STOR(2);
  if (TIMEZERO) {
    if (N1 == 0 || N2 == 0 || N3 == 0) OUTMSG(message);
    check_nodes(name, SS, N1, N2, N3);
  }
  const double v1 = volts(SS, N1), v2 = volts(SS, N2), v3 = volts(SS, N3);
  double i1, i2, i3;
  if (M1 != 0 && M2 != 0 && M3 != 0) {
    i1 = CDC(N1, M1, SS);
    i2 = CDC(N2, M2, SS);
    i3 = CDC(N3, M3, SS);
  } else {
    i1 = -CDC(N1, N1, SS);
    i2 = -CDC(N2, N2, SS);
    i3 = -CDC(N3, N3, SS);
  }
  const double value = kind == Power::REAL ? v1 * i1 + v2 * i2 + v3 * i3
                                           : kInvSqrt3Old * ((v2 - v3) * i1 + (v3 - v1) * i2 + (v1 - v2) * i3);
  return REAL_POLE_AT(s, 1.0, T, value);
}

}  // namespace

double VMAXMIN3(int SS, int N1, int N2, int N3, double T) {
  const int s = TAKE_STOR(2);
  if (TIMEZERO) check_nodes("VMAXMIN3", SS, N1, N2, N3);
  const double v1 = volts(SS, N1), v2 = volts(SS, N2), v3 = volts(SS, N3);
  const double d = std::max({v1, v2, v3}) - std::min({v1, v2, v3});
  return REAL_POLE_AT(s, kSpreadToRms, T, d);
}

double P3PH3(int SS, int B1, int B2, int B3, double T, int REV) {
  return three_branch_power(Power::REAL, "P3PH3", SS, B1, B2, B3, T, REV);
}

double Q3PH3(int SS, int B1, int B2, int B3, double T, int REV) {
  return three_branch_power(Power::REACTIVE, "Q3PH3", SS, B1, B2, B3, T, REV);
}

double P3PH2(int SS, int N1, int N2, int N3, int M1, int M2, int M3, double T) {
  return node_pair_power(Power::REAL, 421, "P3PH2", SS, N1, N2, N3, M1, M2, M3, T);
}

double Q3PH2(int SS, int N1, int N2, int N3, int M1, int M2, int M3, double T) {
  return node_pair_power(Power::REACTIVE, 420, "Q3PH2", SS, N1, N2, N3, M1, M2, M3, T);
}

void PQ3PH_METER(int SS, int B1, int B2, int B3, int B4, int B5, int B6, int& VALID, double T, double& P, double& Q) {
  VALID = 1;
  const int k = TAKE_STORI(1);
  if (TIMEZERO) {
    // The end flag reads the branches' from-nodes, so they are checked
    // first, as the real-power meter would check them.
    for (const int b : {B1, B2, B3}) CHKBRANCH("P3PH3", branch_of(b), SS);
    const int from_sum = IEF(branch_of(B1), SS) + IEF(branch_of(B2), SS) + IEF(branch_of(B3), SS);
    STORI(k) = from_sum == 0 ? 1 : 0;
  }
  const int flag = STORI(k);
  three_branch_pq(SS, B1, B2, B3, T, flag, P, Q);
  if (B4 != 0 && B5 != 0 && B6 != 0) {
    double p2 = 0.0, q2 = 0.0;
    three_branch_pq(SS, B4, B5, B6, T, flag, p2, q2);
    P += p2;
    Q += q2;
  } else {
    // The same layout with or without the second group.
    TAKE_STOR(6);
  }
}
