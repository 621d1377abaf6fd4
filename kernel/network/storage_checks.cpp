#include "kernel/network/storage_checks.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/transformer_arrays.h"

namespace {

const char* store_name(int k) {
  switch (k) {
    case dim::STOR:
      return "STOR";
    case dim::STORL:
      return "STORL";
    case dim::STORI:
      return "STORI";
    case dim::STORF:
      return "STORF";
    case dim::STORC:
      return "STORC";
    case dim::RTCL:
      return "RTCL";
    case dim::RTCI:
      return "RTCI";
    case dim::RTCF:
      return "RTCF";
    case dim::RTCC:
      return "RTCC";
    default:
      return "STOR";
  }
}

void report_exceeded(int k, long long required) {
  ffmt::console(std::string("KAVEL: ") + store_name(k) + " array dimension exceeded");
  if (required >= INT_MIN && required <= INT_MAX)
    ffmt::console("Required Dimension:", static_cast<int>(required));
  else
    ffmt::console("Required Dimension:", required);
}

[[noreturn]] void stop_exceeded() {
  ffmt::console("The storage is set by MIRVO by adding up");
  ffmt::console("the storage requirements as specified by");
  ffmt::console("the #STORAGE: syntax in each component.");
  std::fflush(stdout);
  ERRSTOP("CHKSTOR", stopkind::GENERAL);
}

// The pointers each check watches, in the order of its report, with their
// 12- (CHKNEXC) or 11-character (CHKNRTC) labels.
struct Watched {
  int* ptr;
  const char* label;
};

const Watched kNexc[] = {
    {&NEXC, "  NEXC    = "},   {&NSTORC, "  NSTORC  = "}, {&NSTORF, "  NSTORF  = "}, {&NSTORI, "  NSTORI  = "},
    {&NSTORL, "  NSTORL  = "}, {&NSTOL, "  NSTOL   = "},  {&NSTOI, "  NSTOI   = "},  {&NSTOF, "  NSTOF   = "},
    {&NSTOC, "  NSTOC   = "},  {&NVAR, "  NVAR    = "},   {&NNODE, "  NNODE   = "},  {&NSUBS, "  NSUBS   = "},
    {&NTXFR, "  NTXFR   = "},
};
constexpr int kNexcCount = static_cast<int>(std::size(kNexc));
constexpr int kNexcUser = 5;  // NEXC .. NSTORL; the case's own pointers follow

const Watched kNrtc[] = {
    {&NRTCL, "  NRTCL  = "},
    {&NRTCI, "  NRTCI  = "},
    {&NRTCF, "  NRTCF  = "},
    {&NRTCC, "  NRTCC  = "},
};
constexpr int kNrtcCount = static_cast<int>(std::size(kNrtc));

// Totals of the first call in the process: the case and its models are the
// same in every run, so these hold for every later step and run.
bool nexc_recorded = false;
int nexc_first[kNexcCount];
bool nrtc_recorded = false;
int nrtc_first[kNrtcCount];
// The start snapshot whose pointers the checks are to record (empty: none),
// and whether the totals recorded are its and no step of this program's
// case has yet agreed with them: a step that disagrees shows that the
// snapshot was not written by this case.
std::string snapshot_name;
bool nexc_from_snapshot = false;
bool nrtc_from_snapshot = false;

// Label, recorded total in columns 14-21, present value in columns 28-35.
void pointer_line(const Watched& w, int first) {
  std::string s(w.label);
  ffmt::put_X(s, 13 - static_cast<int>(s.size()));
  ffmt::put_I(s, first, 8);
  ffmt::put_X(s, 6);
  ffmt::put_I(s, *w.ptr, 8);
  ffmt::put_console_line(s);
}

void report_head(const char* which) {
  ffmt::console(std::string(51, '*'));
  ffmt::console("ERROR: Storage Pointers have become Corrupt!");
  ffmt::console("This usually occurs when user-written subroutines");
  ffmt::console(std::string("incorrectly increment ") + which + " pointers");
  ffmt::console("when using IF/ELSE/ENDIF logic.");
  ffmt::console("It also occurs when using invalid snapshot files!");
  ffmt::console(" ");
  ffmt::console("User Pointer values:");
  std::string t(" Values At:    TIME=0     ");
  ffmt::put_G(t, TIME, 18, 6);
  t += " Sec.";
  ffmt::put_console_line(t);
}

[[noreturn]] void report_tail(const char* name, bool from_snapshot) {
  if (from_snapshot) {
    ffmt::console("The snapshot file ", snapshot_name, " was written by another program or case:");
    ffmt::console("this program's case takes other amounts of storage in a step.");
    ffmt::console("Start the case from its data, or from a snapshot this program wrote of it.");
  } else {
    ffmt::console("Check user-written models to ensure these pointers");
    ffmt::console("are incremented by the same amount each time step.");
  }
  ffmt::put_console_line("");
  std::fflush(stdout);
  ERRSTOP(name, stopkind::GENERAL);
}

}  // namespace

void STORE_OVERFLOW(int k, long long required) {
  report_exceeded(k, required);
  stop_exceeded();
}

void CHKSTOR() {
  int nodes = 0;
  for (int k = 1; k <= NSUBSYS; ++k) nodes = std::max(nodes, NBUS(k));
  int windings = 0;
  for (int t = 1; t <= NXFMR; ++t) windings = std::max(windings, XFMR_NWDG(t));
  ND(dim::NODES) = nodes;
  ND(dim::SUBSYS) = NSUBSYS;
  ND(dim::WINDINGS) = windings;
  ND(dim::TRAFOS) = NXFMR;
  ND(dim::STOR) = NEXC;
  ND(dim::STORL) = NSTORL - 1;
  ND(dim::STORI) = NSTORI - 1;
  ND(dim::STORF) = NSTORF - 1;
  ND(dim::STORC) = NSTORC - 1;
  ND(dim::RTCL) = NRTCL - 1;
  ND(dim::RTCI) = NRTCI - 1;
  ND(dim::RTCF) = NRTCF - 1;
  ND(dim::RTCC) = NRTCC - 1;

  // The run-time constants are recorded only: each of their slots is
  // checked as a model takes it.
  bool failed = false;
  for (int k : {dim::STOR, dim::STORL, dim::STORI, dim::STORF, dim::STORC}) {
    if (ND(k) > NDA(k)) {
      report_exceeded(k, ND(k));
      failed = true;
    }
  }
  if (failed) stop_exceeded();
}

void CHKNEXC() {
  if (!nexc_recorded) {
    for (int j = 0; j < kNexcCount; ++j) nexc_first[j] = *kNexc[j].ptr;
    nexc_recorded = true;
    nexc_from_snapshot = !snapshot_name.empty();
    return;
  }
  bool same = true;
  for (int j = 0; j < kNexcCount; ++j) same = same && nexc_first[j] == *kNexc[j].ptr;
  if (same) {
    nexc_from_snapshot = false;
    return;
  }

  report_head("NEXCx or NSTORx");
  for (int j = 0; j < kNexcUser; ++j) pointer_line(kNexc[j], nexc_first[j]);
  ffmt::console("MIRVO Pointer values:");
  for (int j = kNexcUser; j < kNexcCount; ++j) pointer_line(kNexc[j], nexc_first[j]);
  report_tail("CHKNEXC", nexc_from_snapshot);
}

void CHKNRTC() {
  if (!nrtc_recorded) {
    for (int j = 0; j < kNrtcCount; ++j) nrtc_first[j] = *kNrtc[j].ptr;
    nrtc_recorded = true;
    nrtc_from_snapshot = !snapshot_name.empty();
    return;
  }
  bool same = true;
  for (int j = 0; j < kNrtcCount; ++j) same = same && nrtc_first[j] == *kNrtc[j].ptr;
  if (same) {
    nrtc_from_snapshot = false;
    return;
  }

  report_head("NRTCx");
  for (int j = 0; j < kNrtcCount; ++j) pointer_line(kNrtc[j], nrtc_first[j]);
  report_tail("CHKNRTC", nrtc_from_snapshot);
}

void POINTERS_OF_SNAPSHOT(std::string_view name) { snapshot_name = name; }

void RESET_POINTER_CHECKS() {
  nexc_recorded = false;
  nrtc_recorded = false;
  snapshot_name.clear();
}

void STORREC_HEAD(int& nTexts, int& nReals, int& firstInteger, int& nLogicals) {
  // The header words must lie inside STORI before they are read.
  const long long last = static_cast<long long>(NSTORB) + 3;
  if (NSTORB < 1 || last > STORI.extent(1)) STORE_OVERFLOW(dim::STORI, last);
  nReals = STORI(NSTORB + 1);
  nLogicals = STORI(NSTORB + 2);
  nTexts = STORI(NSTORB + 3);
  NSTORI = NSTORB + 4;
  firstInteger = NSTORI;
}

int STORREC_SKIP(int nTexts, int nReals, int nIntegers, int nLogicals) {
  (void)TAKE_STORC(nTexts);
  (void)TAKE_STORF(nReals);
  (void)TAKE_STORL(nLogicals);
  (void)TAKE_STORI(nIntegers);
  NSTORB = NSTORI;
  return NSTORI;
}
