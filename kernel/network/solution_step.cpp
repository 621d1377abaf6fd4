#include "kernel/network/solution_step.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/base/vector_loops.h"
#include "kernel/network/branch_lists.h"
#include "kernel/network/injections.h"
#include "kernel/network/interpolated_solution.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/switch_interpolation.h"
#include "kernel/network/switch_services.h"
#include "kernel/network/triangularise.h"
#include "kernel/network/variable_branches.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"

namespace {

// Events this close (fraction of a step) to the step end count as at the end.
constexpr double kStepEndTol = 1.0e-9;
// A conductance that moved by no more than this share of its previous value
// was recomputed, not changed.
constexpr double kChangeTol = 1.0e-10;
// Injections this small do not make a node a Norton bus.
constexpr double kNortonMin = 1.0e-20;

bool changed(double before, double now) { return std::fabs(before - now) > kChangeTol * std::fabs(before); }

// The Norton buses of the run: every node that receives Norton terms at the
// time-zero step or that its model flagged, in node order.
void list_norton_buses() {
  for (int i = 1; i <= NSUBSYS; ++i) {
    int n = 0;
    for (int j = 1; j <= NBUS(i); ++j) {
      CNORTOND(j, i) = CNORTON(j, i);
      GNORTOND(j, i) = GNORTON(j, i);
      if (std::fabs(GNORTON(j, i)) > kNortonMin || std::fabs(CNORTON(j, i)) > kNortonMin || NORTONFLAG(j, i))
        NORTONBUS(++n, i) = j;
    }
    NNORTON(i) = n;
  }
}

// What changed since the last step, and which switch branches the
// interpolation is to watch in this step.
void mark_changes(int i) {
  for (int k = 1; k <= NNORTON(i); ++k) {
    const int j = NORTONBUS(k, i);
    NODECHG(j) = changed(GNORTOND(j, i), GNORTON(j, i));
    if (NODECHG(j) && j < MXINV(i)) MXINV(i) = j;
  }
  std::fill_n(&BRCHG(1), NBRANCH(i), Logical(false));
  // The models have written the step's branch data: what kind each branch
  // is may have changed since the last step.
  BRANCH_LISTS_CHECK(i);
  // Every switch branch, its state read and written without a branch in
  // the code. The switching services lower MXINV themselves.
  const bool interp = INTERP(i);
  const auto swlist = column(SWLIST, i), iorv = column(IORV, i);
  const auto swevent = column(SWEVENT, i), geqd = column(GEQD, i), geq = column(GEQ, i);
  const auto swpend = column(SWPEND), brchg = column(BRCHG);
  const auto swcount = column(SWCOUNT);
  const int ns = NSWITCH(i);
  for (int k = 1; k <= ns; ++k) {
    const int b = swlist[k];
    const int kind = std::abs(iorv[b]);
    swpend[b] = interp & (kind != swkind::NONE) & (kind != swkind::OPERATED);
    swevent[b] = kNoEvent;
    swcount[b] = ((kind == swkind::ARRESTER) | (kind == swkind::PIECEWISE)) ? 0 : 10;
    brchg[b] = changed(geqd[b], geq[b]);
  }
}

// The branch histories of the instant reached; a transformer whose
// saturation renewed its companion there is factorised again at once.
void branch_histories(int i) {
  BRHIST(i);
  if (MXLIN(i) >= 1) ITRIANG(i);
}

// Solutions of one interval at most while a magnetising branch's solved
// point leaves the characteristic its companion was linearised on (eight
// left a few steps of a small air core at 200 us off the tighter
// tolerance of a network whose every state the solution holds).
constexpr int kSettlePasses = 12;

// A magnetising branch's companion (of those `magnetising` says subsystem i
// has for this step) is linearised about the point its flux
// was predicted to reach; a solution that lands elsewhere on its
// characteristic is solved again about the point it reached, until the
// companion holds there (the trapezoidal rule iterated to convergence) or
// the passes run out, when the last is kept and counted. A saturable
// transformer's core whose solution reached other segments of its curve
// is settled the same way over the interval from the step's start (its
// fluxes integrate from there; after a cut inside the step it is solved
// once): without it a core predicted on the wrong side of a knee carried
// the companion's error into the next step, and with the chatter removal
// off the alternation this fed grew to a hundred times the source's peak.
void settle_saturation(int i, double E, bool interpolate, bool magnetising) {
  const bool cores = E == 0.0 && NXFMR_SS(i) > 0;
  if (!magnetising && !cores) return;
  for (int pass = 1;; ++pass) {
    const bool last = pass == kSettlePasses;
    const bool banks = magnetising && SAT_SETTLE(i, !last);
    const bool core = cores && XFMR_SETTLE(i, !last);
    if (!banks && !core) return;
    if (last) {
      ++NUNSETTLED(i);
      return;
    }
    ++NRESOLVED(i);
    ITRIANG(i);
    INJECT_SUBSYS_CURRENTS(i, E, interpolate, false, false);
    FORMRHS(i, E, interpolate, false, false);
  }
}

// The held re-solve of a knee's step end is the network at the end of a
// backward Euler half step from it: its states have gone on by half a step
// there, and through the resistances (the sources', the loads', a core's
// loss) the voltages with them. The trapezoidal rule's next step takes
// those voltages as the step end's, and every knee took that share of a
// half step's change out of the states' next integrals: over an inrush's
// cycles it drained the offset of a bank without zero sequence beside a
// machine alone on its load by 0.24 % of the rated flux at 100 us. The
// solution is taken back to the step's end to first order in the half
// step's length: less the solution of the injections of each state's move
// over it (a branch's current by the derivative of its companion with
// that length, a model's and a kinked core's by their own moves). Where a
// knee collapses the voltage inside the step that first order fails (the
// move is no straight line): the correction is cut to kHeldBackShare of
// the cores' rated peak voltage. Left as it is where the subsystem holds
// an ideal branch or a transformer, whose moves are not taken.
constexpr double kHeldBackShare = 0.02;

void held_back_to_step_end(int i) {
  if (IDEALSS(i) || NXFMR_SS(i) > 0) return;
  const int n = NBUS(i);
  const auto rhs = column(RHS), vsol = column(VSOL);
  for (int j = 1; j <= n; ++j) rhs[j] = 0.0;
  const auto vnode = column(VNODE, i);
  auto across = [&](auto v, int b) {
    return (IEF(b, i) != 0 ? v[IEF(b, i)] : 0.0) - (IET(b, i) != 0 ? v[IET(b, i)] : 0.0);
  };
  for (int b = 1; b <= NBRANCH(i); ++b) {
    // A model's branch that says nothing of how it is held (the held pass
    // says it for every other that carries a current source) is a
    // magnetising bank's, whose move SAT_HELD_CHANGE takes, or one held at
    // its companion, a conductance alone.
    if (IDEALBR(b, i) || (DEFRDBR(b, i) && !MODEL_BRANCH_HELD_NOW(i, b))) continue;
    // A model's branch (held, past the test above) whose held current does
    // not go on from its own holds no state of its own: it moves with the
    // voltages alone.
    const bool ind = INDUCTOR(b, i), cap = CAPACITR(b, i), model = DEFRDBR(b, i) && HELDA(b, i) != 0.0;
    if (!ind && !cap && !model) continue;
    // The branch's history in the held solution, as the held pass set it.
    double h = (ind ? RLG(b, i) * CBR(b, i) : 0.0) - (cap ? RCG(b, i) * G2C(b, i) * V20L(b, i) : 0.0);
    if (model)
      h += HELDA(b, i) * CBR(b, i) + HELDV(b, i) * across(vnode, b) + HELDC(b, i) - ((ind || cap) ? CCBR(b, i) : 0.0);
    const double held =
        GEQ(b, i) * (across(vsol, b) + HELD_SOURCE_VOLTAGE(b, i)) + h + (model ? PORTEXTRA(b, i) : 0.0);
    // A series R-L-C branch's current over a backward Euler step of length
    // k times the half step, (v + xL/k i - vC) / (R + xL/k + k xC), moves
    // with k by RLG (i - i0) - RCG i at k = 1.
    const double move =
        model ? held - CBR(b, i) : (ind ? RLG(b, i) * (held - CBR(b, i)) : 0.0) - (cap ? RCG(b, i) * held : 0.0);
    if (IEF(b, i) != 0) rhs[IEF(b, i)] -= move;
    if (IET(b, i) != 0) rhs[IET(b, i)] += move;
  }
  // A model's Norton injection that it holds moves as its branch would:
  // its current in the held solution less the one the step ended with.
  if (NHELDSTEP(i) == ISTEP)
    for (int k = 1; k <= NNHELD(i); ++k) {
      const int p = static_cast<int>(NHELD(1, k, i)), q = static_cast<int>(NHELD(2, k, i));
      const double h = NHELD(6, k, i), g = NHELD(7, k, i);
      const double vend = (p != 0 ? vnode[p] : 0.0) - (q != 0 ? vnode[q] : 0.0);
      const double vheld = (p != 0 ? vsol[p] : 0.0) - (q != 0 ? vsol[q] : 0.0);
      const double eend = NHELD(8, k, i), eheld = PORT_EXTRA_BETWEEN(i, p, q);
      const double move = NHELD(3, k, i) * (h - eend) + NHELD(4, k, i) * vend + NHELD(5, k, i) - g * vheld - eheld -
                          (h - g * vend - eend);
      if (p != 0) rhs[p] += move;
      if (q != 0) rhs[q] -= move;
    }
  const double peak = SAT_HELD_CHANGE(i);
  if (peak <= 0.0) return;
  SUBSTITUTE(i, rhs, rhs);
  if (PORT_COMPENSATED(i)) PORT_COMPENSATE_CHANGE(i, rhs);
  const double cut = kHeldBackShare * peak;
  for (int j = 1; j <= n; ++j) vsol[j] -= std::clamp(rhs[j], -cut, cut);
}

// The currents subsystem i's model branches and Norton buses carried as its
// step started, for the models that do not say how they are held.
void note_step_start(int i) {
  const auto cbr = column(CBR, i), start = column(CBRSTART);
  for_model_runs(i, [&](int b0, int b1) { std::copy(&cbr[b0], &cbr[b1] + 1, &start[b0]); });
  const auto other = column(OTHERBR, i);
  for (int k = 1; k <= NOTHERBR(i); ++k) start[other[k]] = cbr[other[k]];
  for (int k = 1; k <= NNORTON(i); ++k) {
    const int j = NORTONBUS(k, i);
    NORTONSTART(j) = GNORTOND(j, i) * VNODE(j, i) - (CNORTOND(j, i) - SAT_NODE_SOURCES(i, j, true));
  }
}

// Where subsystem i's step end is solved again with every state held, a
// model that does not say how it is held is held as its interface: its
// current that of the companion it gave the step, gone on by half the
// step's change (MODEL_INTERFACE_HELD), a model branch's by the current it
// carried as the step started, a Norton bus's by the one it drew (where no
// statement of a model and no model's own response stands at the bus, a
// bank's node sources, which their bank holds, left out). That is the held
// current of an inductance to the first order of the step, and of a
// resistance, which the companion itself is; a companion that carries no
// current source holds no state and stays as it is. At its
// companion, a load's model of 1 + j0.5 pu behind 0.23 pu stood 16 % of the
// peak above a fine run's largest beside a bank's knees, and a static var
// compensator 27 % behind 0.05 pu over the knees of the first cycles.
void hold_silent_models(int i) {
  auto branch = [&](int b) {
    if (!DEFRDBR(b, i) || MODEL_BRANCH_HELD_NOW(i, b) || IDEALBR(b, i) || CCBR(b, i) == 0.0 || SAT_BANK_BRANCH(i, b))
      return;
    MODEL_BRANCH_HELD(i, b, 1.5, -GEQ(b, i), -0.5 * CBRSTART(b));
  };
  for_model_runs(i, [&](int b0, int b1) {
    for (int b = b0; b <= b1; ++b) branch(b);
  });
  const auto other = column(OTHERBR, i);
  for (int k = 1; k <= NOTHERBR(i); ++k) branch(other[k]);
  const int said = NHELDSTEP(i) == ISTEP ? NNHELD(i) : 0;
  for (int k = 1; k <= NNORTON(i); ++k) {
    const int j = NORTONBUS(k, i);
    bool stated = PORT_EXTRA_AT(i, j) != 0.0;
    for (int m = 1; m <= said && !stated; ++m) stated = NHELD(1, m, i) == j || NHELD(2, m, i) == j;
    const double g = GNORTON(j, i), h = CNORTON(j, i) - SAT_NODE_SOURCES(i, j, false);
    if (stated || h == 0.0) continue;
    MODEL_NORTON_HELD(i, j, 0, g, 1.5, -0.5 * g, 0.5 * NORTONSTART(j), h);
  }
}

// A magnetising branch whose characteristic kinked inside the step leaves
// the trapezoidal rule a voltage at the step's end that splits the step's
// change of flux between the branch and the network as if both had
// changed along straight lines over the step: past a knee the one is far
// above, the other below what the circuit has, and every later step
// alternates about that split, undamped. The step's end is solved again
// with every state held (inductor currents, capacitor and winding states,
// the branches' fluxes), as a backward Euler half step from it, and its
// voltages, with the currents of the branches that hold no state, become
// those of that solution taken back to the step's end
// (held_back_to_step_end); the trapezoidal rule goes on from there. The
// states keep the trapezoidal rule's values: a step cut into two backward
// Euler halves would damp the alternation as well, but at the cost of a
// share of the step's change of flux, which over an inrush's cycles drains
// its offset like a loss. The voltages the step ended with are kept
// (VSTEPEND): a model whose state took them into its step finishes the
// step with them.
void renew_step_end(int i, bool magnetising) {
  // FINISHUP has made the previous-step copies the step end's values: a
  // pass at a step's start takes every injection, history and source
  // there.
  std::copy_n(&VNODE(1, i), NBUS(i), &VSTEPEND(1, i));
  RENEWED(i) = true;
  hold_silent_models(i);
  INJECT_SUBSYS_CURRENTS(i, 0.0, false, true, true);
  HELD_HIST(i);
  SAT_HELD(i);
  PORT_HELD_PASS(true);
  FORMRHS(i, 0.0, false, true, true);
  PORT_HELD_PASS(false);
  if (magnetising) held_back_to_step_end(i);
  ACCEPT_HELD(i);
  SAT_RENEWED(i);
  XFMR_RENEWED(i);
  ++NRESOLVED(i);
}

// Whether a cut at half an interval due in subsystem i is taken as its step's
// end solved again with every state held, the one place that decides it:
// where chatter removal is on and the subsystem holds a saturable core (a
// magnetising bank whose companion is pending, `magnetising`, or a saturable
// transformer's core), and, for chatter its step's end found (`at_end`),
// where a model takes its own response at its terminals. A saturable core's
// step integrates its fluxes over the interval from the step's start, which
// the cut carried them by with their curvature: every cut drained an inrush's
// offset, by 6 % of the last cycle's peak over 0.2 s on a steep curve at 100
// us, and the one after a bank's switching in took a share of its residual
// flux out of it for good (beside a machine alone on its load at 100 us its
// fluxes stood 0.13 % of the rated flux off a fine run; 0.06 % so); the few
// cuts for chatter left after a knee's alternation was damped (a hundredth of
// a kilovolt, about one a cycle) drained it by 0.08 % of the rated flux every
// three cycles. A model that takes its own response at its terminals finishes
// its step with the voltages the step ended with, whatever the network does
// after: a cut, which it does not follow, left it a step's alternation apart
// from the network at every cut, and an open-circuited machine's zero
// sequence, which the trapezoidal rule leaves alternating undamped, grew by a
// sixth at each, past a hundred times the peak within 10 ms at 50 us; the
// held re-solve damps the network's alternation and leaves the model's state
// where it took it.
bool held_in_place_of_cut(int i, bool magnetising, bool at_end) {
  return (REMCHAT(i) && (magnetising || (NXFMR_SS(i) > 0 && XFMR_SATURABLE_IN(i)))) ||
         (at_end && !magnetising && PORT_COMPENSATED(i));
}

// At the end of subsystem i's step: where a cut due was taken as the
// step's end solved again (`held`), or a magnetising branch or a saturable
// transformer's core kinked inside the step, the step's end solved again
// with every state held.
void renew_step_end_where_due(int i, bool magnetising, bool held) {
  if (held) RETRI(i) = false;
  const bool banks = magnetising && REMCHAT(i) && SAT_KINKED(i, held);
  if (held || banks || (REMCHAT(i) && NXFMR_SS(i) > 0 && XFMR_KINKED(i))) renew_step_end(i, banks);
}

bool finite(double x) { return std::isfinite(x); }

// What drove subsystem i's solution off the numbers, for the report: the
// first branch with a conductance, source voltage or history current that
// is not a number, the first node whose model or line injection is not,
// the first transformer whose winding history or saturation current is
// not.
void report_culprits(int i) {
  for (int b = 1; b <= NBRANCH(i); ++b)
    if (!finite(GEQ(b, i)) || !finite(EBR(b, i)) || !finite(CCBR(b, i))) {
      ffmt::console("       branch", b, " from node", IEF(b, i), " to node", IET(b, i),
                    " holds a conductance, source or history current that is not a number");
      break;
    }
  for (int j = 1; j <= NBUS(i); ++j)
    if (!finite(GNORTON(j, i)) || !finite(CNORTON(j, i)) || !finite(CCNODE(j, i))) {
      ffmt::console("       node", j, " receives a model's or a line's injection that is not a number");
      break;
    }
  for (int t = 1; t <= NXFMR; ++t) {
    if (std::abs(XFMR_SS(t)) != i) continue;
    bool bad = false;
    for (int w = 1; w <= XFMR_NWDG(t); ++w) bad = bad || !finite(XFMR_IHIST(w, t)) || !finite(XFMR_ISAT(w, t));
    if (bad) {
      ffmt::console("       transformer", t, " holds a winding current that is not a number");
      break;
    }
  }
}

// A node voltage or branch current that is not a number (a model that ran
// away, an input no model refused) would spread through every later step
// and every file: the run stops at the first, its files as far as they were
// written kept. A branch current is checked too, because a branch between
// nodes that ideal sources hold can carry a runaway model's injection
// without any voltage showing it.
[[gnu::cold, gnu::noinline]] void stop_non_finite(int i) {
  int node = 1;
  while (node <= NBUS(i) && finite(VNODE(node, i))) ++node;
  ffmt::console("ERROR: The solution of subsystem", i, " is not a number at", TIME, " s:");
  if (node <= NBUS(i)) {
    ffmt::console("       the voltage of node", node, " is not finite");
  } else {
    int b = 1;
    while (b < NBRANCH(i) && finite(CBR(b, i))) ++b;
    ffmt::console("       the current of branch", b, " from node", IEF(b, i), " to node", IET(b, i), " is not finite");
  }
  report_culprits(i);
  ERRSTOP("NETSOLVE", stopkind::GENERAL);
}

// A value is not finite when its exponent bits are all set: one more in
// the exponent then carries into the sign bit. Integer operations only, so
// that the compiler takes several values at once.
KAVEL_VECTOR_CLONES std::uint64_t non_finite_bits(const double* v, int n) {
  constexpr std::uint64_t kExponent = 0x7ff0000000000000, kOne = 0x0010000000000000;
  std::uint64_t carry = 0;
  for (int j = 0; j < n; ++j) carry |= (std::bit_cast<std::uint64_t>(v[j]) & kExponent) + kOne;
  return carry >> 63;
}

void check_finite(int i) {
  if ((non_finite_bits(&VNODE(1, i), NBUS(i)) | non_finite_bits(&CBR(1, i), NBRANCH(i))) != 0) stop_non_finite(i);
}

// Where subsystem i's solution stands in its step: the share E of the
// step reached from its start t0 (s), the interval F to solve next and the
// next event X in it (shares of the step); whether the interval is
// interpolated, ends the step, is a re-solution at a switching instant
// (at the step's start: `stepstart`), and whether a cut due was taken as
// the step's end solved again with every state held.
struct StepPlace {
  double t0, E = 0.0, F = 0.0, X = 0.0;
  bool interpolate = false, stepend = false, resolution = false, stepstart = false, held = false;
};

// The injections and right-hand side of the interval to solve. At a
// switching inside the step the inductor currents and capacitor voltages
// cannot jump: the history interpolated to the instant still carries the
// old network's derivatives, so the network is solved once more with a
// history that holds the states at their values there, taken with the
// derivatives of the new network's first solution.
void form_interval(int i, const StepPlace& s) {
  INJECT_SUBSYS_CURRENTS(i, s.E, s.interpolate, s.resolution, s.stepstart);
  FORMRHS(i, s.E, s.interpolate, s.resolution, s.stepstart);
  if (!s.resolution || s.stepstart) return;
  HOLD_HIST(i, s.E, s.interpolate);
  SWHELD(i) = true;
  INJECT_SUBSYS_CURRENTS(i, s.E, s.interpolate, s.resolution, s.stepstart);
  FORMRHS(i, s.E, s.interpolate, s.resolution, s.stepstart);
}

// The interval to accept after a solution (INTERPOL has found the next
// event X): at a switching instant, the instant itself while events are
// left there; else up to the next event, to the step's end, or to half the
// interval where a cut is due (after a new factorisation or detected
// chatter, the next event being late in the interval), which damps the
// trapezoidal rule's alternation. Returns whether the interval is that
// cut.
bool next_interval(int i, StepPlace& s, bool magnetising) {
  if (s.resolution) {
    s.interpolate = true;
    s.stepend = false;
    if (s.F <= 1.0) s.F = std::fmin(s.X, 1.0);
    return false;
  }
  bool halfstep = false;
  if (RETRI(i) && s.X > 0.5001 && s.E < 0.5) {
    RETRI(i) = false;
    if (held_in_place_of_cut(i, magnetising, false)) {
      s.held = true;
    } else {
      s.F = s.X = 0.5;
      halfstep = true;
    }
  }
  // An event on the end of the step itself is executed there, like one
  // just inside it: a timed event at the step end would otherwise be
  // dropped here and never found again.
  const bool at_step_end = s.F < kNoEvent && std::fabs(s.E + s.F - 1.0) <= kStepEndTol;
  if (s.E + s.F < 1.0 || at_step_end) {
    s.F = s.E + s.X >= 1.0 ? 1.0 - s.E : s.X;
    s.interpolate = true;
    s.stepend = false;
  } else if (s.E > 0.0) {
    s.stepend = s.interpolate = true;
    s.F = 1.0 - s.E;
    // Events beyond the end of the step are found again next step.
    for (int k = 1; k <= NSWITCH(i); ++k) SWEVENT(SWLIST(k, i), i) = kNoEvent;
  } else {
    s.stepend = true;
    s.interpolate = false;
    s.F = 1.0;
  }
  return halfstep;
}

// The solution goes on from the instant reached (E) without a change of
// the network there: its histories are taken there.
void go_on(int i, StepPlace& s, bool magnetising) {
  s.resolution = s.stepstart = false;
  if (magnetising) SAT_RESTART(i, s.E);
  branch_histories(i);
}

// One subsystem from the start of the step to its end.
void solve_subsystem(int i) {
  StepPlace s{DELT * (ISTEP - 1)};
  TSOLVE = s.t0;
  mark_changes(i);
  // A matrix changed since the last solution is first solved again at the
  // start of the step, with the step's starting values. Not at time zero:
  // there the step starts from the case's initial voltages and currents,
  // which a solution without history would wipe out.
  s.resolution = s.stepstart = MXINV(i) <= NBUS(i) && INTERP(i) && !TIMEZERO;
  ITRIANG(i);
  // Nor is the time-zero step cut at half an interval after the run's first
  // factorisation: the initial voltages are no solution of the network (a
  // node between resistors starts at zero), so a value interpolated between
  // them and the first solution would be neither.
  if (TIMEZERO) RETRI(i) = false;
  if (!s.resolution) branch_histories(i);
  SWHELD(i) = false;
  if (held_in_place_of_cut(i, SAT_PENDING(i), true)) note_step_start(i);

  for (;;) {
    if (!REMCHAT(i)) RETRI(i) = false;
    form_interval(i, s);
    // The magnetising branches settle from the time-zero step on: its
    // solution is the first point of their flux (a companion left at its
    // floor there would start the trapezoidal rule alternating).
    const bool magnetising = SAT_PENDING(i);
    if (!s.resolution) settle_saturation(i, s.E, s.interpolate, magnetising);
    INTERPOL(i, s.E, s.F, s.X, s.stepstart, s.resolution);
    const bool halfstep = next_interval(i, s, magnetising);

    const double G = (s.resolution && s.F >= 1.0) ? 1.0 : s.F;
    if (!s.resolution) TSOLVE = DELT * (s.E + G) + s.t0;
    const bool cut_pending = RETRI(i);
    INCALCVI(i, s.E, G, s.stepend, s.interpolate, s.stepstart, s.resolution);

    if (s.resolution && s.F >= 1.0) {
      // No further switching at this instant: go on from it.
      go_on(i, s, magnetising);
      continue;
    }
    if (s.stepend) {
      FINISHUP(i);
      RENEWED(i) = false;
      // Chatter the step's end found marks the subsystem for a cut, which
      // is taken there as the step's end solved again where that is due
      // in place of a cut.
      const bool chatter = !cut_pending && RETRI(i);
      renew_step_end_where_due(i, magnetising, s.held || (chatter && held_in_place_of_cut(i, magnetising, true)));
      check_finite(i);
      return;
    }
    if (!s.resolution) {
      // The magnetising branches' fluxes follow the cut.
      if (magnetising && s.interpolate) SAT_CUT(i, s.F);
      s.E += s.F;
    }
    if (halfstep) {
      RETRI(i) = false;
      if (NXFMR_SS(i) > 0) XFMR_HALVED(i);
      go_on(i, s, magnetising);
      continue;
    }
    if (magnetising) SAT_SWITCHED(i, s.E);
    SWITCHBR(i, s.F);
    ITRIANG(i);
    s.resolution = true;
  }
}

// Without chatter removal nothing damps the trapezoidal rule's alternation
// at a knee: the user is told once, at the run's first step, for each
// subsystem whose saturable core (a magnetising bank or a magnetic-circuit
// transformer) it leaves so.
void warn_undamped_cores() {
  for (int i = 1; i <= NSUBSYS; ++i) {
    if (REMCHAT(i)) continue;
    bool core = SAT_PENDING(i);
    for (int t = 1; t <= NXFMR && !core; ++t)
      core = std::abs(XFMR_SS(t)) == i && XFMR_SATFLAG(t) == 1 && XFMR_BH_ON(t) == 1;
    if (!core) continue;
    ffmt::console("WARNING: REMOVE_CHATTER is NO in subsystem " + ffmt::I(i, 0) + ", which holds a saturable core:");
    ffmt::console("         where the core enters or leaves saturation its terminal voltages alternate");
    ffmt::console("         from step to step, undamped, by up to a few times the source's peak");
  }
}

}  // namespace

void NETSOLVE() {
  if (TIMEZERO) list_norton_buses();
  if (FIRSTSTEP) warn_undamped_cores();
  if (NTLINE > 0 || NTLINE_PH > 0 || NTLINE_MFDTD > 0) TLINE_HIST();
  for (int i = 1; i <= NSUBSYS; ++i) solve_subsystem(i);
  TLINE_INDEX();
}

void FINISHUP(int i) {
  SAT_SOLVED(i);
  const int n = NBUS(i);
  std::copy_n(&CCNODE(1, i), n, &CCNODED(1, i));

  const int nb = NBRANCH(i);
  std::copy_n(&CCBR(1, i), nb, &CCBRD(1, i));
  std::copy_n(&GEQ(1, i), nb, &GEQD(1, i));
  std::fill_n(&BRCHG(1), nb, Logical(false));
  if (EXTRAP(i)) {
    // A computed source's previous value is its value at the accepted
    // instant, which the solution has already left there. Sources are
    // always other branches: only those need the test, and the values
    // between two computed sources are copied whole. The step has made the
    // lists; a call on its own makes them here.
    if (NLISTBR(i) != nb) BRANCH_LISTS(i);
    const double* ebr = &EBR(1, i);
    double* ebrd = &EBRD(1, i);
    const auto other = column(OTHERBR, i);
    const int no = NOTHERBR(i);
    int from = 1;
    for (int k = 1; k <= no; ++k) {
      const int b = other[k];
      if (!is_computed_source(b, i)) continue;
      std::copy(ebr + from - 1, ebr + b - 1, ebrd + from - 1);
      from = b + 1;
    }
    std::copy(ebr + from - 1, ebr + nb, ebrd + from - 1);
  } else {
    std::copy_n(&EBR(1, i), nb, &EBRD(1, i));
  }

  for (int k = 1; k <= NNORTON(i); ++k) {
    const int j = NORTONBUS(k, i);
    CNORTOND(j, i) = CNORTON(j, i);
    GNORTOND(j, i) = GNORTON(j, i);
  }

  if (NXFMR_SS(i) >= 1 && NXFMR >= 1) {
    FOR_SUBSYSTEM_XFMRS(i, "FINISHUP", [](int t) {
      for (int w = 1; w <= XFMR_NWDG(t); ++w) {
        XFMR_IHIST_OLD(w, t) = XFMR_IHIST(w, t);
        XFMR_IWTOT(w, t) = XFMR_IW(w, t) + XFMR_ISAT(w, t);
      }
    });
  }
}

void SETTLE_REPORT() {
  for (int i = 1; i <= NSUBSYS; ++i) {
    if (NUNSETTLED(i) == 0) continue;
    ffmt::console("WARNING: In subsystem " + ffmt::I(i, 0) + ", " + ffmt::I(NUNSETTLED(i), 0) +
                  " steps kept the last of " + ffmt::I(kSettlePasses, 0) + " solutions");
    ffmt::console("         with a magnetising branch off the characteristic solved for");
  }
}
