// The main page's two begin routines: at time zero of a run from data,
// every component with a time-zero part is set up in the order in which
// the per-step walks later read its run-time constants back. Every value
// here is a constant of the case's drawing.
#include <array>
#include <span>

#include "case/case_modules.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/current_transformer.h"
#include "models/control/voltage_transformers.h"
#include "models/machines/sync_machine_data.h"
#include "models/sources/branch_rlc.h"
#include "models/sources/breaker.h"
#include "models/sources/three_phase_source.h"
#include "models/transformers/three_phase_saturation.h"
#include "models/transformers/transformer_variants.h"

namespace {

// Component ids the drawing gave its components.
constexpr int kSource1Id = 1888461397;
constexpr int kMachineId = 1651809296;
constexpr int kBreakerIds1[] = {1176654993, 1521349187, 60920807, 610470200, 1855099541};  // breakers 5, 4, 3, 2, 1
constexpr int kSource2Id = 2008336730;
constexpr int kSw1Id = 1800172361;
constexpr int kBreakerIds2[] = {315372865, 1817630898, 1871631878};  // breakers 8, 7, 6
constexpr int kTransformerGroupId = 1530483659;
constexpr int kCcvtId = 212292157;

// The sources' angular frequency, and the transformer group's ratings as
// the drawing holds them (the rating is not 725/3 to the last digit).
constexpr double kSourceOmega = 376.99111843077515;
constexpr double kGroupMva = 241.6666666666664;
constexpr double kGroupKv1 = 132.72878543481067;
constexpr double kGroupKv2 = 22.8;

// The machine's saturation curve: its points are the pairs (X(k), Y(k));
// the first X below -0.001 ends it. Kept with the routine, rewritten in
// full at every set-up.
std::array<double, 10> RVD10_1{};
std::array<double, 10> RVD10_2{};

// A run-time constant the case itself reads back.
void put_rtcf(double v) { RTCF(TAKE_RTCF(1)) = v; }

// Three-phase source behind its sequence impedances: the pair the source
// block reads (its frequency and magnitude time constant), then the
// impedance conversion and the source's set-up on its six branches (three
// phases from br, the zero-sequence couplings after them).
void three_phase_source(int ipage, int id, int ss, int br, double r1, double x1, double r0, double x0) {
  SETCOMPID(ipage, id);
  put_rtcf(kSourceOmega);
  put_rtcf(0.05);
  double rs = 0.0, l = 0.0, rz = 0.0, lz = 0.0;
  SOURCE3R(0, 1, r1, x1, r0, x0, 60.0, rs, l, rz, lz);
  ESYS65_B_SETUP(3, 4, 0, 1, 0, ss, br, br + 1, br + 2, br + 3, br + 4, br + 5, 60.0, 60.0, 0.0, 1.0, 0.0, 0.0, 100.0,
                 230.0, 230.0, 1.0, 80.0, 2.0, rs, 1.0e10, l, 1.0, 80.0, rz, lz);
}

// A three-phase breaker's chopping current, read back by its block.
void breaker(int ipage, int id) {
  SETCOMPID(ipage, id);
  put_rtcf(0.0);
}

void fault_blocks(int n) {
  for (int k = 0; k < n; ++k) FAULT3_SETUP(1.0e6, 0.0);
}

void synchronous_machine(int ipage) {
  SETCOMPID(ipage, kMachineId);
  RVD10_1 = {0.0, 1.0, -1.0};
  RVD10_2 = {0.0, 0.8035304331665313, 0.0};
  double ra = 0.0, xl = 0.0, rn = 0.0;
  SM_DATA_CHECK(1, 0, 1, 376.992, 0.00287, 0.13, 1.0, 1.89, 0.1775, 0.23, 1.0e-6, 1.8, 0.29, 0.228, ra, xl, rn);
  // The rated RMS phase voltage and current stand in the set-up's tenth and
  // eleventh places.
  SM_BEGIN(1, 1, 0, 1, 1, 1, 1, 1, 1, 35.283, 10.392, 376.992, 100000.0, 0.0, 2.445, 0.0, 300.0, ra, xl, 1.89, 0.1775,
           0.031, 0.23, 4.2, 1.0e6, 1.0e6, 1.8, 0.29, 0.063, 1.0e6, 1.0e6, std::span<const double, 10>(RVD10_1),
           std::span<const double, 10>(RVD10_2), 1.0, -0.095993, 0.0, 0.0, 0.0, 0.1, 100.0, 0.2, 1.0, -0.095993);
}

// Three single-phase transformers, their delta side's former branches
// emptied, and the saturation across their 132.7 kV windings.
void transformer_group(int ipage, int ixfmr, int ss, int ibrch) {
  SETCOMPID(ipage, kTransformerGroupId);
  for (int t = 1; t <= 3; ++t) TF_2WDG(ixfmr + t, 0, kGroupMva, 60.0, 0.091, 0.00184, kGroupKv1, kGroupKv2, 1.0);
  for (int n = 7; n <= 12; ++n) SET_BRANCH_RLC(ibrch + n, ss, 0, 0, 0, 0.0, 0.0, 0.0);
  SAT3PH_SETUP(ibrch + 13, ibrch + 14, ibrch + 15, ss, kGroupMva, kGroupKv1, 0.2, 1.25, 60.0, 1.0, 1.0, 0.1);
}

}  // namespace

void MAIN_DSDYN_BEGIN() {
  CASE_CHECK_DIMENSIONS();
  ModuleBases b;
  CASE_BEGIN_ENTRY(MAIN_MODULE, b);
  PLOTS_B1DYN_BEGIN();
  PLOTS_B2DYN_BEGIN();
  PLOTS_1DYN_BEGIN();
  // Every station's recorder is chosen by a selector of 1.
  const int k = TAKE_RTCI(5);
  for (int n = 0; n < 5; ++n) RTCI(k + n) = 1;

  three_phase_source(b.IPAGE, kSource1Id, b.SS[3], b.IBRCH[3] + 25, 6.1, 16.7, 2.7, 8.37);
  synchronous_machine(b.IPAGE);
  CONTROLSDYN_BEGIN();
  for (int id : kBreakerIds1) breaker(b.IPAGE, id);
  fault_blocks(1);  // fault 8
  three_phase_source(b.IPAGE, kSource2Id, b.SS[5], b.IBRCH[5] + 10, 0.69, 4.12, 0.34, 4.77);
  fault_blocks(1);  // fault 9
  breaker(b.IPAGE, kSw1Id);
  // The current transformer records no id of its own: SW1's stays in force.
  CT_SETUP(1, 400, 0.5, 0.0008, 0.75, 1.0e-5, 0.0035, 0.00117, 3.6e-8, 9, 35, 0.1, 0.1, 0.11, 3.0e-5, 1.0, 60.0, 0.0065,
           0.5, 0.0, 0.0);
  fault_blocks(3);  // faults 7, 5, 4
  for (int id : kBreakerIds2) breaker(b.IPAGE, id);
  fault_blocks(4);  // faults 1, 3, 2, 6
  transformer_group(b.IPAGE, b.IXFMR, b.SS[2], b.IBRCH[2]);
}

void MAIN_DSOUT_BEGIN() {
  ModuleBases b;
  CASE_BEGIN_ENTRY(MAIN_MODULE, b);
  PLOTS_B1OUT_BEGIN();
  PLOTS_B2OUT_BEGIN();
  SETCOMPID(b.IPAGE, kCcvtId);
  CCVT_RL(8, 32, 57.252, 0.6, 0.03, 1.0e-7, 115.0, 0.8, 60.0, 0.0, 5.0, 0.05, 2.5, 0.18, 785.0, 301.0, 3.9, 5.5, 40.0,
          42.0, 0.00047, 0.00047, 2.4, 0.394, 0.01, 2920.0, 82000.0, 1.0e-16, 2.5e-16, 8.0e-6);
  PLOTS_1OUT_BEGIN();
  // Gains of the line-voltage readings: three before the Controls module,
  // two after it.
  for (int n = 0; n < 3; ++n) put_rtcf(1.0);
  CONTROLSOUT_BEGIN();
  for (int n = 0; n < 2; ++n) put_rtcf(1.0);
}
