/*
 * Hands each module of the case its stretch of the shared arrays by saving the running counters as
 * bases in ModuleBases and moving them on by the module's counts. The dynamics walk also stores
 * its storage pointers in TXFR, one row per module, and the output walk reads them back, so both
 * must enter the modules in the same order with the counters back at their start.
 * CASE_CHECK_DIMENSIONS adds up the same claims and stops the run when an array is too small or an
 * index is out of range.
 */
#include "case/case_frame.h"

#include <string>
#include <vector>

#include "case/case_modules.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"

namespace {

// Nodes, transformers, subsystems and branches: the same claims in every
// walk, so that the output walk and the begin walks see the dynamics walk's
// bases.
void claim_network(const CaseModule& m, ModuleBases& b) {
  // Two node slots are passed over ahead of the module's own: from NNODE 0 with 5 nodes, INODE is
  // 2 and NNODE ends at 7.
  b.INODE = NNODE + 2;
  NNODE += 2 + m.nodes;
  if (m.trafos > 0) {
    b.IXFMR = NTRAFO;
    NTRAFO += m.trafos;
  }
  if (m.subs > 0) {
    b.ISUBS = NSUBS;
    NSUBS += m.subs;
    for (int k = 1; k <= m.subs; ++k) b.SS[k] = SUBS(b.ISUBS + k);
    for (int k = 1; k <= m.subs; ++k) {
      // Branch bases count per subsystem, not per module: after a module with 3 branches in a
      // subsystem, the next one there gets base 3 if the count began at 0.
      b.IBRCH[k] = NBRCH(b.SS[k]);
      NBRCH(b.SS[k]) += m.branches[k];
    }
  }
}

[[noreturn]] void short_of(std::string_view what, long long have, long long need) {
  ffmt::console("ERROR: The case needs " + std::string(what) + " of at least " + ffmt::I(need, 0) +
                "; the map file and data give " + ffmt::I(have, 0));
  ERRSTOP("CASE", stopkind::MAP_FILE);
}

void at_least(std::string_view what, long long have, long long need) {
  if (have < need) short_of(what, have, need);
}

}  // namespace

void CASE_DYN_ENTRY(const CaseModule& m, ModuleBases& b) {
  ++NTXFR;
  TXFR(NTXFR, 1) = NSTOL;
  TXFR(NTXFR, 2) = NSTOI;
  TXFR(NTXFR, 3) = NSTOF;
  TXFR(NTXFR, 4) = NSTOC;
  b.IPAGE = NPAGE++;
  b.ISTOI = NSTOI;
  NSTOI += m.stoi;
  b.ISTOF = NSTOF;
  NSTOF += m.stof;
  b.IPGB = NPGB;
  NPGB += m.pgb;
  b.ICX = NCX;
  NCX += m.cx;
  claim_network(m, b);
}

void CASE_OUT_ENTRY(const CaseModule& m, ModuleBases& b) {
  ++NTXFR;
  // Taken from the saved row, since this walk does not advance NSTOI or NSTOF itself.
  b.ISTOI = TXFR(NTXFR, 2);
  b.ISTOF = TXFR(NTXFR, 3);
  b.IPAGE = NPAGE++;
  b.IPGB = NPGB;
  NPGB += m.pgb;
  claim_network(m, b);
}

void CASE_BEGIN_ENTRY(const CaseModule& m, ModuleBases& b) {
  b.IPAGE = NPAGE++;
  claim_network(m, b);
}

void CASE_PAGE_OPEN(const CaseModule& m, std::string_view key) {
  if (!TIMEZERO) return;
  FILENAME = m.page_file;
  OPENFILE();
  SECTION_KEY = key;
  GOTOSECTION();
}

void CASE_PAGE_CLOSE() {
  if (TIMEZERO) CLOSEFILE();
}

// Two lookups: n counts from 1 within the module, and CXMAP turns ICX + n into the index in CX.
double CASE_CONTROL(const ModuleBases& b, int n) { return CX(CXMAP(b.ICX + n)); }

void CASE_CHECK_DIMENSIONS() {
  const CaseModule* const modules[] = {&MAIN_MODULE, &PLOTS_B1_MODULE, &PLOTS_B2_MODULE, &PLOTS_1_MODULE,
                                       &CONTROLS_MODULE};
  int stoi = 0, stof = 0, pgb = 0, cx = 0, nodes = 0, trafos = 0, subs = 0;
  for (const CaseModule* m : modules) {
    stoi += m->stoi;
    stof += m->stof;
    pgb += m->pgb;
    cx += m->cx;
    // The 2 matches the slots claim_network passes over and must change with it.
    nodes += 2 + m->nodes;
    trafos += m->trafos;
    subs += m->subs;
  }
  at_least("STOI", STOI.extent(1), stoi);
  at_least("STOF", STOF.extent(1), stof);
  at_least("PGBS", NPGBS, pgb);
  at_least("CXMAP", CXMAP.extent(1), cx);
  at_least("NNODES", NODE.extent(1), nodes);
  at_least("SUBSYSPAGE", SUBS.extent(1), subs);
  at_least("NPAGES", TXFR.extent(1), static_cast<long long>(std::size(modules)));
  at_least("TRAFOS", NDA(dim::TRAFOS), trafos);
  at_least("RTCF", RTCF.extent(1), CASE_RTCF);
  at_least("RTCI", RTCI.extent(1), CASE_RTCI);
  at_least("RTCL", RTCL.extent(1), CASE_RTCL);
  // CXMAP has at least cx entries by now, as the check above stops the run otherwise.
  for (int k = 1; k <= cx; ++k) {
    const int i = CXMAP(k);
    if (i < 1 || i > CX.extent(1)) {
      ffmt::console("ERROR: CXMAP entry " + ffmt::I(k, 0) + " names CX " + ffmt::I(i, 0) +
                    "; the map file gives CX = " + ffmt::I(CX.extent(1), 0));
      ERRSTOP("CASE", stopkind::MAP_FILE);
    }
  }
  // Every branch the case places must exist in its subsystem: the modules
  // take their branch ranges one after another in each subsystem.
  std::vector<int> need(static_cast<std::size_t>(NSUBSYS) + 1, 0);
  int isubs = 0;
  for (const CaseModule* m : modules) {
    for (int k = 1; k <= m->subs; ++k) {
      const int s = SUBS(isubs + k);
      if (s < 1 || s > NSUBSYS) {
        ffmt::console("ERROR: SUBS entry " + ffmt::I(isubs + k, 0) + " names subsystem " + ffmt::I(s, 0) +
                      "; the map file gives SUBSYS = " + ffmt::I(NSUBSYS, 0));
        ERRSTOP("CASE", stopkind::MAP_FILE);
      }
      // The range check comes first because s indexes this vector; slot 0 stays unused. Modules
      // with 3 and 4 branches in one subsystem need 7 there.
      need[static_cast<std::size_t>(s)] += m->branches[k];
    }
    isubs += m->subs;
  }
  for (int s = 1; s <= NSUBSYS; ++s)
    at_least("branches in subsystem " + ffmt::I(s, 0), NBRANCH(s), need[static_cast<std::size_t>(s)]);
}
