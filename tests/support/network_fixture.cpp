/*
 * Builds a small network straight in the kernel's shared arrays, so that a solver can be exercised
 * without reading a case. net_setup comes first: it sizes and allocates the arrays that the adding
 * functions then fill. Branches of every kind pass through new_branch, which checks the limits and
 * wires the end nodes, before their own values are set. Node-pair conductances are stored with a
 * positive sign, and the diagonal is completed by net_time_zero_diagonal once the network stands.
 * Exceeding a dimension or failing to allocate throws std::runtime_error.
 */
#include "tests/support/network_fixture.h"

#include <cmath>
#include <stdexcept>

#include "input/alloc_arrays.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/step_resets.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/switch_services.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_matrices.h"

namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Both checks come before the count is raised, so a refused branch leaves NBRANCH unchanged. Flags
// and coefficients are cleared here, which lets callers set only what applies to their kind of
// branch.
int new_branch(int ss, int p, int q) {
  require(NBRANCH(ss) < NDA(dim::BRANCHES), "network fixture: more branches than dimensioned");
  require(p <= NDA(dim::NODES) && q <= NDA(dim::NODES), "network fixture: node beyond the dimension");
  const int b = ++NBRANCH(ss);
  if (p > NBUS(ss)) NBUS(ss) = p;
  if (q > NBUS(ss)) NBUS(ss) = q;
  IEF(b, ss) = p;
  IET(b, ss) = q;
  NLISTBR(ss) = -1;
  for (auto* a : {&RESISTOR, &INDUCTOR, &CAPACITR, &SOURCE, &SWITCH, &IDEALBR, &DEFRDBR, &FLIPIDLBR, &OPENBR})
    (*a)(b, ss) = false;
  for (auto* a :
       {&GEQ,      &GEQD, &CCBR, &CCBRD, &EBR,  &EBRD, &CBR,  &SWTHR, &GON,  &GOFF, &EON, &EOFF, &BRANCH_R, &BRANCH_L,
        &BRANCH_C, &G2L,  &G2C,  &CCL,   &CCLD, &CCC,  &CCCD, &V12L,  &V20L, &RLG,  &RCG, &RCL,  &RSC,      &RSL})
    (*a)(b, ss) = 0.0;
  THISBR(b, ss) = 0;
  IORV(b, ss) = swkind::NONE;
  SWEVENT(b, ss) = kNoEvent;
  BRCHG(b) = false;
  // Node 0 is ground and has no row or column, so only a branch between two real nodes enters the
  // pattern, in both halves.
  if (p != 0 && q != 0) {
    const auto gp = SSMAT_GPAT(ss);
    gp(p, q) = true;
    gp(q, p) = true;
  }
  return b;
}

void set_source(int ss, int b, double e) { EBR(b, ss) = EON(b, ss) = EOFF(b, ss) = EBRD(b, ss) = e; }

// Adds conductance g of the branch p-q to SSG as the time-zero diagonal
// sums hold it (both diagonals and the pair entries).
void stamp_summed(int ss, int p, int q, double g) {
  const auto m = SSMAT_G(ss);
  if (p != 0 && q != 0) {
    m(p, q) += g;
    m(q, p) += g;
  }
  if (p != 0) m(p, p) += g;
  if (q != 0) m(q, q) += g;
}

}  // namespace

void net_release() {
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
}

void net_setup(const NetDims& d) {
  net_release();
  ND.fill(0);
  ND(dim::NODES) = d.nodes;
  ND(dim::SUBSYS) = d.subsys;
  ND(dim::BRANCHES) = d.branches;
  ND(dim::WINDINGS) = d.windings;
  ND(dim::TRAFOS) = d.trafos;
  // For 5 nodes the default is (25 - 5) / 2 + 1 = 11 entries.
  ND(dim::SPARSITY) = d.sparsity > 0 ? d.sparsity : (d.nodes * d.nodes - d.nodes) / 2 + 1;
  for (int k : {dim::STOR, dim::STORI, dim::STORF, dim::STORL, dim::STORC, dim::RTCF, dim::RTCI, dim::RTCL, dim::RTCC})
    ND(k) = d.storage;
  int st = 0;
  ALLOC_ALL(st);
  require(st == 0, "network fixture: allocation failed");
  CLEARARRAYS();
  USE_SUBSYSDIM = false;
  SSINDEX_ALLOC(NDA(dim::SUBSYS), st);
  require(st == 0, "network fixture: subsystem index");
  SSMAT_ALLOC(NDA(dim::SUBSYS), SSDIM, st);
  require(st == 0, "network fixture: subsystem matrices");
  NSUBSYS = d.subsys;
  NXFMR = 0;

  DELT = d.delt;
  // This comes last because it writes arrays sized by the allocation above and derives TSOLVE from
  // DELT.
  net_time_zero_state();
}

void net_time_zero_state() {
  DELT_RUN = DELT;
  ISTEP = 0;
  TIME = 0.0;
  // The same rule as in net_next_step, (ISTEP - 1) * DELT, taken at ISTEP 0.
  TSOLVE = -DELT;
  TIMEZERO = FIRSTSTEP = true;
  SSG_SUMMED = false;
  LASTSTEP = false;
  FIRSTRUN = LASTRUN = true;
  NSTORB = 1;
  for (int s = 1; s <= NDA(dim::SUBSYS); ++s) {
    MXINV(s) = 1;
    NTRIANG(s) = 0;
    NUNSETTLED(s) = NRESOLVED(s) = 0;
    RETRI(s) = true;
    NIDL_SS(s) = NIDLTOT_SS(s) = 0;
  }
}

int net_add_rlc(int ss, int p, int q, double r, double l, double c_uf, double e) {
  // Trapezoidal companion resistances: at a DELT of 50 us, 1 mH gives 2 * 0.001 / 50e-6 = 40 ohm,
  // and 1 uF gives 50e-6 * 500000 / 1 = 25 ohm, the 500000 joining the half with the microfarad
  // scale.
  const double xl = l != 0.0 ? 2.0 * l / DELT : 0.0;
  const double xc = c_uf != 0.0 ? DELT * 500000.0 / c_uf : 0.0;
  const double x = r + xl + xc;
  // Tested before new_branch, so that the ideal branch takes the only number used and 1 / x below
  // never divides by zero.
  if (std::fabs(x) <= 1.0e-20) return e != 0.0 ? net_add_ideal_source(ss, p, q, e) : net_add_ideal(ss, p, q);
  const int b = new_branch(ss, p, q);
  RESISTOR(b, ss) = r != 0.0;
  INDUCTOR(b, ss) = l != 0.0;
  CAPACITR(b, ss) = c_uf != 0.0;
  SOURCE(b, ss) = e != 0.0;
  BRANCH_R(b, ss) = r;
  BRANCH_L(b, ss) = l;
  BRANCH_C(b, ss) = c_uf * 1.0e-6;
  const double g = 1.0 / x;
  GEQ(b, ss) = GEQD(b, ss) = GON(b, ss) = GOFF(b, ss) = g;
  G2L(b, ss) = (l != 0.0 && std::fabs(xl) > 1.0e-20) ? 1.0 / xl : 0.0;
  G2C(b, ss) = (c_uf != 0.0 && std::fabs(xc) > 1.0e-20) ? 1.0 / xc : 0.0;
  // RLG and RCG are the shares of the branch voltage across the inductor and the capacitor. With r
  // = 10, xl = 40 and xc = 25, g is 1/75, so they are 0.533 and 0.333. RSC is xl in parallel with
  // the rest, 40 * 35 / 75 = 18.67 ohm, and RSL likewise for xc, 25 * 50 / 75 = 16.67 ohm.
  RLG(b, ss) = g * xl;
  RCG(b, ss) = g * xc;
  RCL(b, ss) = g * xl * xc;
  RSC(b, ss) = g * xl * (r + xc);
  RSL(b, ss) = g * xc * (xl + r);
  // The section voltages are taken from VNODE once, here, so starting node voltages must be in
  // place before the branch is added.
  const double vb = (p != 0 ? VNODE(p, ss) : 0.0) - (q != 0 ? VNODE(q, ss) : 0.0);
  V12L(b, ss) = RLG(b, ss) * vb;
  V20L(b, ss) = RCG(b, ss) * vb;
  set_source(ss, b, e);
  // What the reader leaves: pair entries, and the conductance to ground on
  // the diagonal; the time-zero step adds the pair entries to the diagonal.
  const auto m = SSMAT_G(ss);
  if (p != 0 && q != 0) {
    m(q, p) += g;
    m(p, q) = m(q, p);
  } else {
    const int j = p != 0 ? p : q;
    m(j, j) += g;
  }
  return b;
}

int net_add_ideal(int ss, int p, int q) {
  const int b = new_branch(ss, p, q);
  IDEALBR(b, ss) = true;
  IDEALSS(ss) = true;
  return b;
}

int net_add_ideal_source(int ss, int p, int q, double e) {
  const int b = net_add_ideal(ss, p, q);
  SOURCE(b, ss) = true;
  set_source(ss, b, e);
  return b;
}

int net_add_switch(int ss, int p, int q, double gon, double goff, bool closed) {
  const int b = new_branch(ss, p, q);
  SWITCH(b, ss) = true;
  NSWITCH(ss) += 1;
  SWLIST(NSWITCH(ss), ss) = b;
  GON(b, ss) = gon;
  GOFF(b, ss) = goff;
  IORV(b, ss) = swkind::OPERATED;
  // Set even for a switch that starts open, because net_set_switch may make it ideal later and
  // does not touch IDEALSS.
  if (gon == 0.0) IDEALSS(ss) = true;
  net_set_switch(ss, b, closed);
  // Must follow net_set_switch, which chooses GEQ from GON or GOFF.
  GEQD(b, ss) = GEQ(b, ss);
  return b;
}

void net_set_switch(int ss, int b, bool closed) {
  OPENBR(b, ss) = !closed;
  GEQ(b, ss) = closed ? GON(b, ss) : GOFF(b, ss);
  IDEALBR(b, ss) = closed && GON(b, ss) == 0.0;
  MARK_REFACTOR(ss, IEF(b, ss), IET(b, ss));
}

int net_add_transformer(int ss, const std::vector<std::pair<int, int>>& windings,
                        const std::vector<std::vector<double>>& r, const std::vector<std::vector<double>>& l) {
  const int nw = static_cast<int>(windings.size());
  require(NXFMR < NDA(dim::TRAFOS), "network fixture: more transformers than dimensioned");
  require(nw >= 1 && nw <= NDA(dim::WINDINGS), "network fixture: more windings than dimensioned");
  const int t = ++NXFMR;
  NXFMR_SS(ss) += 1;
  XFMR_NWDG(t) = nw;
  XFMR_SS(t) = ss;
  XFMR_SATFLAG(t) = 0;
  XFMR_BEGIN_ENTRY(t);
  for (int w = 1; w <= nw; ++w) {
    const auto [p, q] = windings[static_cast<std::size_t>(w - 1)];
    require(p <= NDA(dim::NODES) && q <= NDA(dim::NODES), "network fixture: node beyond the dimension");
    // Windings do not pass through new_branch, so the highest node used is tracked here as well.
    if (p > NBUS(ss)) NBUS(ss) = p;
    if (q > NBUS(ss)) NBUS(ss) = q;
    XFMR_NODE1(w, t) = p;
    XFMR_NODE2(w, t) = q;
    // The winding line: the R and L pairs of row w up to the diagonal.
    for (int k = 1; k <= w; ++k) {
      // Only the lower triangle is read: row 2 fills the buffer with R21, L21, R22, L22. A matrix
      // too short for this throws from at().
      const auto i = static_cast<std::size_t>(w - 1), j = static_cast<std::size_t>(k - 1);
      XFMR_ROWBUF(2 * k - 1) = r.at(i).at(j);
      XFMR_ROWBUF(2 * k) = l.at(i).at(j);
    }
    XFMR_STORE_ROW(t, w, xform::RL);
  }
  XFMR_FORM(t, xform::RL, ss);
  return t;
}

void net_add_norton(int ss, int j, double g, double c) {
  // A second call for the same node replaces its values rather than adding to them, and the early
  // return below keeps the node listed once.
  GNORTON(j, ss) = g;
  CNORTON(j, ss) = c;
  NORTONFLAG(j, ss) = true;
  for (int k = 1; k <= NNORTON(ss); ++k)
    if (NORTONBUS(k, ss) == j) return;
  // The list is in node order.
  int k = ++NNORTON(ss);
  // Insertion from the end: adding node 3 to the list 2, 5 moves 5 to the third place and puts 3
  // in the second.
  while (k > 1 && NORTONBUS(k - 1, ss) > j) {
    NORTONBUS(k, ss) = NORTONBUS(k - 1, ss);
    --k;
  }
  NORTONBUS(k, ss) = j;
}

void net_change_conductance(int ss, int b, double g) {
  // Stamped before GEQ is overwritten, since only the difference is added: going from 0.1 to 0.25
  // adds 0.15. Both diagonals change too, so the diagonal sums must already have been formed.
  stamp_summed(ss, IEF(b, ss), IET(b, ss), g - GEQ(b, ss));
  GEQ(b, ss) = g;
  MARK_REFACTOR(ss, IEF(b, ss), IET(b, ss));
}

void net_time_zero_diagonal() { INIT_DIAG_SUMS(); }

void net_next_step() {
  ISTEP += 1;
  // Computed from the step number, so rounding does not build up over the steps. The first call
  // gives TIME = DELT and TSOLVE = 0.
  TIME = ISTEP * DELT;
  TSOLVE = (ISTEP - 1) * DELT;
  TIMEZERO = FIRSTSTEP = false;
}
