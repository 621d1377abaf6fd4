// The frame every module routine of the case follows. A module owns no
// fixed place in the shared arrays: it takes the case pointers as its bases
// at entry and advances them by its fixed counts, so that the modules after
// it, and the same module in the other walk, find their own places.
#pragma once

#include <string_view>

// Most subsystems of one module.
inline constexpr int CASE_MAX_SUBS = 5;

// What one module claims of each case pointer in every walk.
struct CaseModule {
  std::string_view page_file;            // its page data file
  int stoi = 0;                          // STOI slots
  int stof = 0;                          // STOF slots
  int pgb = 0;                           // output channels
  int cx = 0;                            // operator controls (CXMAP entries)
  int nodes = 0;                         // page nodes (NODE entries besides its two)
  int trafos = 0;                        // transformer numbers
  int subs = 0;                          // page subsystems (SUBS entries)
  int branches[CASE_MAX_SUBS + 1] = {};  // branches in its k-th subsystem, k from 1
};

// The bases a module routine keeps while it runs: its slots are
// STOI(ISTOI+k) and STOF(ISTOF+k), its channels PGB(IPGB+k), its operator
// controls CX(CXMAP(ICX+n)), its page node k NODE(INODE+k), its k-th
// subsystem SS[k] and the branches of its page there IBRCH[k]+n.
struct ModuleBases {
  int IPAGE = 0;
  int ISTOI = 0;
  int ISTOF = 0;
  int IPGB = 0;
  int ICX = 0;
  int INODE = 0;
  int ISUBS = 0;
  int IXFMR = 0;
  int SS[CASE_MAX_SUBS + 1] = {};
  int IBRCH[CASE_MAX_SUBS + 1] = {};
};

// Entry of a dynamics routine: its TXFR row, its instance number, its bases
// and the pointers advanced past its counts.
void CASE_DYN_ENTRY(const CaseModule& m, ModuleBases& b);
// Entry of an output routine: its slot bases from the TXFR row that its
// dynamics routine wrote in this step; NSTOx and NCX are not touched.
void CASE_OUT_ENTRY(const CaseModule& m, ModuleBases& b);
// Entry of a begin routine: instance number, nodes, transformers,
// subsystems and branches only.
void CASE_BEGIN_ENTRY(const CaseModule& m, ModuleBases& b);

// In the first step of a run from data, opens the module's page data file
// on the unit stack and positions it after the key ("DATADSD:" or
// "DATADSO:"); nothing is read from it. CASE_PAGE_CLOSE closes it again.
void CASE_PAGE_OPEN(const CaseModule& m, std::string_view key);
void CASE_PAGE_CLOSE();

// Operator control n of the module: CX(CXMAP(ICX+n)).
double CASE_CONTROL(const ModuleBases& b, int n);

// The case writes and reads its arrays at fixed places: before its first
// walk, checks that the map file and the data gave every array and count
// the case needs, and stops naming the first one short.
void CASE_CHECK_DIMENSIONS();
