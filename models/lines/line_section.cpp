#include "models/lines/line_section.h"

#include <cmath>
#include <string>

#include "input/branches.h"
#include "input/input_state.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/bergeron_setup.h"
#include "models/lines/fre_dep_setup.h"
#include "models/lines/line_arrays.h"
#include "models/lines/mfdtd_line.h"
#include "models/lines/phase_domain_line.h"

namespace {

bool in_line_section() { return SECTION_KEY == "TLINES:" || SECTION_KEY == "GLOBAL_TLINES:"; }

bool starts_with_any(const Text200& rec, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (rec.view().substr(0, w.size()) == w) return true;
  return false;
}

// Reads the next record of the block as text; a record that cannot be read
// ends the run.
Text200 text_record(const LineBlock& b) {
  Text200 rec;
  const ReadStatus st = UNIT_READ_TEXT(IUNIT, rec);
  if (st != ReadStatus::OK) TLINE_BAD_RECORD(b, st);
  return rec;
}

// The model kind a model keyword record names; every other record is the
// line record of a Bergeron line.
int model_kind(const Text200& rec) {
  if (starts_with_any(rec, {"FRE-DEP", "Fre-Dep", "fre-dep"})) return 1;
  if (starts_with_any(rec, {"FRE-PHASE", "Fre-Phase", "fre-phase"})) return 2;
  if (starts_with_any(rec, {"MFDTD", "mfdtd"})) return 3;
  return 0;
}

// The quoted line name: the constants file's name up to its first dot,
// between apostrophes (the whole 182 characters when it has no dot).
void quote_name(LineBlock& b, std::string_view output_name) {
  const std::size_t dot = output_name.find('.');
  const std::string_view stem = output_name.substr(0, dot);
  std::string q = "'";
  q += stem;
  q += '\'';
  b.quoted = q;
  b.quoted_len = static_cast<int>(q.size());
}

// A line end's conductors are entered into the matrices of the end's
// subsystem at the nodes the page map gives them; a node that the map puts
// in another subsystem would be another node there. Without a page map
// (inode 0) the numbers stand as written and nothing is compared. The
// report shows the page record that gave the node.
void check_end_subsystem(const LineBlock& b, int line, std::string_view end, int ss, int node, const Text72& record) {
  if (b.inode <= 0 || node < 1) return;
  const int mapped = SSNUM(b.inode, node);
  if (mapped == ss) return;
  LAST_LINE = record;
  if (b.constants_open) FILENAME = b.page_file;
  TLINE_NAME_LINE(b, "Line/Cable Name: ");
  ffmt::console("ERROR: DSLINT: " + std::string(end) + " end of line #", line, "is in subsystem", ss);
  ffmt::console("but the page map puts its node", node, "in subsystem", mapped);
  ERRSTOP("DSLINT", stopkind::DATA_FILE);
}

// Lines of file form: records 2 to 6 of the block, the line constants file
// opened, its first record read into rec, and the end nodes resolved into
// TL_NODEW1 and TL_NODEW2. Nothing is read into the node lists before the
// conductor count is known to fit them.
void read_file_head(LineBlock& b, Text200& rec, Text200& input_text) {
  const int L = NTLINE + 1;  // the line's number among the Bergeron and FRE-DEP lines
  b.file_form = true;
  RDCMNT();
  int n = 0, unused = 0;
  // An end of file here reads as no conductors; the mode records then disagree.
  const ReadStatus st2 = READ_LIST(IUNIT, {n, unused});
  if (st2 == ReadStatus::READ_ERROR) TLINE_BAD_RECORD(b, st2);
  b.ncond = n;
  // The node lists hold at least MAXMODES entries.
  if (n < 0 || n > NDA(dim::MAXMODES)) TLINE_FATAL(31, NDA(dim::MAXMODES), L);

  RDCMNT();
  ReadStatus st = READ_LIST(IUNIT, {b.ss1, ListItem(TL_NODEW1.data(), n)});
  if (st != ReadStatus::OK) TLINE_BAD_RECORD(b, st);
  const Text72 copy3 = LAST_LINE;
  RDCMNT();
  st = READ_LIST(IUNIT, {b.ss2, ListItem(TL_NODEW2.data(), n)});
  if (st != ReadStatus::OK) TLINE_BAD_RECORD(b, st);
  const Text72 copy4 = LAST_LINE;

  RDCMNT();
  const Text200 rec5 = text_record(b);
  if (rec5.view().substr(0, 16) == "TLINE-INPUT-DATA") input_text = rec5.view().substr(18);
  RDCMNT();
  rec = text_record(b);
  if (rec.view().substr(0, 17) == "TLINE-OUTPUT-DATA") {
    const std::string_view output_name = rec.view().substr(18);
    quote_name(b, output_name);
    b.page_file = FILENAME;
    FILENAME = output_name.substr(0, Text72::size());
    OPENFILE1(openmode::READ);
    b.constants_open = true;
    RDCMNT();
    rec = text_record(b);
  }

  DSLINTSSN(b.isubs, b.ss1, b.ss2);
  // No subsystem 0 exists: "GLOBAL_TLINES:" has no mapping that refuses it.
  if (b.ss1 < 1 || b.ss1 > NSUBSYS) {
    LAST_LINE = copy3;
    TLINE_NAME_LINE(b, "Line/Cable Name: ");
    TLINE_FATAL(32, L);
  }
  if (b.ss2 < 1 || b.ss2 > NSUBSYS) {
    LAST_LINE = copy4;
    TLINE_NAME_LINE(b, "Line/Cable Name: ");
    TLINE_FATAL(33, L);
  }

  for (int k = 1; k <= n; ++k) {
    int g1 = 0, g2 = 0;
    KAVEL_NODE(b.inode, TL_NODEW1(k), g1);
    if (g1 > NBUS(b.ss1)) {
      TLINE_NAME_LINE(b, "Line/Cable Name: ");
      TLINE_FATAL(38, g1, b.ss1, NBUS(b.ss1));
    }
    KAVEL_NODE(b.inode, TL_NODEW2(k), g2);
    if (g2 > NBUS(b.ss2)) {
      TLINE_NAME_LINE(b, "Line/Cable Name: ");
      TLINE_FATAL(38, g2, b.ss2, NBUS(b.ss2));
    }
    if (g1 < 1 || g2 < 1) {
      TLINE_NAME_LINE(b, "Line/Cable Name: ");
      for (const char* l : {"DSLINT: ERROR!", "Invalid Node Numbers at terminations of a",
                            "Transmission Line or Cable!", "If you want a line or cable connection to",
                            "be grounded, use a small resistance (do not", "connect a line/cable directly to ground)!"})
        ffmt::console(l);
      TLINE_FATAL(39, L);
    }
    check_end_subsystem(b, L, "Sending", b.ss1, TL_NODEW1(k), copy3);
    check_end_subsystem(b, L, "Receiving", b.ss2, TL_NODEW2(k), copy4);
    TL_NODEW1(k) = g1;
    TL_NODEW2(k) = g2;
  }
}

// Counts the line in its kind, fills its directory row and per-line record
// and, in file form, its node lists.
void count_line(LineBlock& b, const Text200& input_text) {
  int* count = &NTLINE;
  int dimkey = dim::TLINES;
  int modes = NTL_MODES;
  if (b.kind == 2) {
    count = &NTLINE_PH;
    dimkey = dim::TLINES_PH;
    modes = NTLPH_MODES;
  } else if (b.kind == 3) {
    count = &NTLINE_MFDTD;
    dimkey = dim::TLINES_MFDTD;
    modes = NTLMF_MODES;
  }
  ++NTLINE_TOTAL;
  ++*count;
  if (*count > NDA(dimkey)) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(30, NDA(dimkey));
  }
  // The directory and the per-line arrays of every kind share TLINES-TOTAL.
  if (NTLINE_TOTAL > NDA(dim::TLINES_TOTAL)) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(30, NDA(dim::TLINES_TOTAL));
  }
  const int k = *count;
  b.index = k;
  b.row = NTLINE_TOTAL;
  b.first = modes;
  switch (b.kind) {
    case 0:
    case 1:
      TL_SS1(k) = b.ss1;
      TL_SS2(k) = b.ss2;
      TL_NCOND(k) = b.ncond;
      TL_NAME(k) = input_text;
      TL_FDFLAG(k) = b.kind;
      TL_INFLENGTH(k) = 0;
      break;
    case 2:
      TLPH_SS1(k) = b.ss1;
      TLPH_SS2(k) = b.ss2;
      TLPH_NCOND(k) = b.ncond;
      TLPH_NAME(k) = input_text;
      TLPH_INFLENGTH(k) = 0;
      break;
    default:
      TLMF_SS1(k) = b.ss1;
      TLMF_SS2(k) = b.ss2;
      TLMF_NCOND(k) = b.ncond;
      TLMF_NAME(k) = input_text;
      TLMF_INFLENGTH(k) = 0;
      break;
  }
  TLINE_DIR(b.row, 1) = b.kind;
  TLINE_DIR(b.row, 2) = k;
  TLINE_DIR(b.row, 3) = modes;

  if (!b.file_form) return;
  Array<int, 1>* node1 = &TL_NODE1;
  Array<int, 1>* node2 = &TL_NODE2;
  int modekey = dim::NUMMODES;
  const char* what = "tline modal mode space (NUMMODES)";
  if (b.kind == 2) {
    node1 = &TLPH_NODE1;
    node2 = &TLPH_NODE2;
    modekey = dim::NUMMODES_PH;
    what = "tline phase mode space (NUMMODES-PH)";
  } else if (b.kind == 3) {
    node1 = &TLMF_NODE1;
    node2 = &TLMF_NODE2;
    modekey = dim::NUMMODES_MFDTD;
    what = "tline MFDTD mode space (NUMMODES-MFDTD)";
  }
  TLINE_ROOM(b, modekey, what, modes, b.ncond);
  for (int c = 1; c <= b.ncond; ++c) {
    (*node1)(modes + c) = TL_NODEW1(c);
    (*node2)(modes + c) = TL_NODEW2(c);
  }
}

// The counters as they stood when the section began.
struct Counters {
  int modes, trav, transpoles, surgepoles, attpoles;
};

// The entries the section added start from rest.
void initial_states(const Counters& old) {
  for (int q = old.transpoles + 1; q <= NTL_TRANSPOLES; ++q)
    TL_TPOLE1(q) = TL_TPOLE2(q) = TL_TPOLE3(q) = TL_TPOLE4(q) = 0.0;
  for (int q = old.attpoles + 1; q <= NTL_ATTPOLES; ++q) TL_APOLE1(q) = TL_APOLE2(q) = 0.0;
  for (int m = old.modes + 1; m <= NTL_MODES; ++m) {
    TL_BUFPOS(m) = 1;
    TL_HIST1(m) = TL_HIST2(m) = TL_FILT1(m) = TL_FILT2(m) = TL_VPH1(m) = TL_VPH2(m) = 0.0;
  }
  for (int q = old.surgepoles + 1; q <= NTL_SURGEPOLES; ++q) TL_SPOLE3(q) = TL_SPOLE4(q) = 0.0;
  for (int q = old.trav + 1; q <= NTL_TRAV; ++q) TL_TRAV1(q) = TL_TRAV2(q) = TL_TRAV3(q) = TL_TRAV4(q) = 0.0;
}

}  // namespace

void DSLINT(int inode, int isubs) {
  RDCMNT();
  const Counters old{NTL_MODES, NTL_TRAV, NTL_TRANSPOLES, NTL_SURGEPOLES, NTL_ATTPOLES};
  bool any = false;
  // Any key line ends the section, another line section's too: the case
  // reader hands that one over with its own page bases.
  while (in_line_section() && DATALINE_NEXT()) {
    LineBlock b;
    b.inode = inode;
    b.isubs = isubs;
    Text200 rec = text_record(b);
    Text200 input_text;
    if (rec.view().substr(0, 20) == "MIRVO Line Constants") read_file_head(b, rec, input_text);

    b.kind = model_kind(rec);
    count_line(b, input_text);
    any = true;
    switch (b.kind) {
      case 1:
        FREDEP_SETUP(b);
        break;
      case 2:
        FREPHASE_SETUP(b);
        break;
      case 3:
        MFDTD_SETUP(b, rec);
        break;
      default:
        BERGERON_SETUP(b);
        break;
    }
    if (!b.key_read) RDCMNT();
  }
  if (any) initial_states(old);
}

void DSLINTSSN(int isubs, int& ss1, int& ss2) {
  if (!(SECTION_KEY == "TLINES:")) return;
  if (ss1 > 0 && ss2 > 0) {
    // The page's subsystem table must hold both entries.
    for (int ss : {ss1, ss2}) {
      if (static_cast<long long>(isubs) + ss <= SUBS.extent(1)) continue;
      ffmt::console("ERROR: DSLINT: Subsystem number", ss, "is beyond the page subsystem table in TLine data");
      ERRSTOP("DSLINTSSN", stopkind::DATA_FILE);
    }
    ss1 = SUBS(isubs + ss1);
    ss2 = SUBS(isubs + ss2);
  } else if (ss1 == 0 || ss2 == 0) {
    ffmt::console("ERROR: DSLINT: Zero subsystem number in TLine data");
    ERRSTOP("DSLINTSSN", stopkind::DATA_FILE);
  }
  CHECKSSN(ss1);
  CHECKSSN(ss2);
}

void TLINE_OPTIONS(LineBlock& b, int& inflength) {
  for (;;) {
    RDCMNT();
    if (!DATALINE_NEXT()) {
      b.key_read = true;
      return;
    }
    const Text200 rec = text_record(b);
    if (starts_with_any(rec, {"NOINT", "noint", "NoInt", "Noint"})) {
      b.interpolate = false;
    } else if (starts_with_any(rec, {"INFLENGTH", "inflength", "InfLength", "Inflength"})) {
      inflength = -1;
    } else {
      if (!UNIT_BACKSPACE(IUNIT)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
      return;
    }
  }
}

std::string TLINE_LABEL(const LineBlock& b) {
  if (b.quoted_len > 0) return std::string(b.name());
  return "# " + ffmt::I(b.index, 0);
}

void TLINE_SHORT_DELAY(const LineBlock& b, std::string_view head, double s) {
  std::string first(head);
  first += TLINE_LABEL(b);
  NONSTD_MESSAGE(0, 0, nonstd::ERROR, first);
  NONSTD_MESSAGE(0, 0, nonstd::ADD, "Reduce the time step or Use pi section models.");
  NONSTD_MESSAGE(0, 0, nonstd::ADD, "For better accuracy, make time step less than");
  NONSTD_MESSAGE(0, 0, nonstd::CLOSE, "1/10th of the shortest travel time.");
  if (!(s >= 0.5)) ERRSTOP("DSLINT", stopkind::GENERAL);
  NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "Continuing with travel time adjusted to one time step.");
}

void TLINE_TRAVEL_TIME(const LineBlock& b, int m, int pos, double t, int inflength) {
  double s = 0.001 * t / DELT;
  if (std::isnan(s)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
  if (s < 1.0) {
    TLINE_SHORT_DELAY(b, "Time step is too large for the tline/cable ", s);
    s = 1.0;
  }
  if ((inflength & 1) != 0) s = 1.0;
  // A delay beyond any buffer is held at the largest count and reported.
  const int n = NINT(b.interpolate ? std::trunc(s) : s);
  TL_NDELAY(m) = n;
  TL_FDELAY(m) = b.interpolate ? s - std::trunc(s) : 0.0;
  if (static_cast<long long>(NTL_TRAV) + n > NDA(dim::TRAVWAVES)) {
    TLINE_NAME_LINE(b, "Line/Cable Name: ");
    TLINE_FATAL(36, n, pos, NDA(dim::TRAVWAVES));
  }
  NTL_TRAV += n;
}

void TLINE_CONNECTION_REPORT(const LineBlock& b) {
  const char* const box[] = {"***********************************",
                             "ERROR: DSLINT Transmission Line Data",
                             "The number of electrical connections",
                             "specified in the MIRVO Circuit Data File",
                             "does not match the number of conductors",
                             "specified in the Line/Cable Constants Sub-Page!",
                             " ",
                             "Overhead Line Notes:",
                             "- Make sure you have the correct number of",
                             "  tower components on the Tline sub-page.",
                             "- Remember ground wires are eliminated and do",
                             "  not have electrical connections.",
                             " ",
                             "Underground Coax Cable Notes:",
                             "- Make sure you have the correct number of",
                             "  coax cable components on the Cable sub-page.",
                             "- If the last layer in a cable is either a",
                             "  sheath or an armour, this layer is eliminated",
                             "  and does not have electrical connections.",
                             "- If the last layer in a cable is either",
                             "  insulator # 2 or 3, this layer is eliminated",
                             "  only if you have selected the option entitled",
                             "  Ground Last Metallic Layer.",
                             "- If a layer is grounded, ensure the",
                             "  corresponding connection to the electrical",
                             "  circuit is also eliminated."};
  for (const char* l : box) ffmt::console(l);
  ffmt::console("Line/Cable Name: ", b.name());
  ffmt::console(box[0]);
  TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
}

void TLINE_SECTION_NODES(const LineBlock& b, int m, int a1, int a2) {
  int g1 = 0, g2 = 0;
  KAVEL_NODE(b.inode, a1, g1);
  KAVEL_NODE(b.inode, a2, g2);
  if (g1 > NBUS(b.ss1)) TLINE_FATAL(38, g1, b.ss1, NBUS(b.ss1));
  if (g2 > NBUS(b.ss2)) TLINE_FATAL(38, g2, b.ss2, NBUS(b.ss2));
  if (g1 < 1 || g2 < 1) {
    for (const char* l : {"DSLINT: ERROR!", "Invalid Node Numbers at terminations of a", "Transmission Line or Cable!",
                          "If you want a line or cable connection to", "be grounded, use a small resistance (do",
                          "not connect a line/cable directly", "to ground)!"})
      ffmt::console(l);
    TLINE_FATAL(39, b.index);
  }
  check_end_subsystem(b, b.index, "Sending", b.ss1, a1, LAST_LINE);
  check_end_subsystem(b, b.index, "Receiving", b.ss2, a2, LAST_LINE);
  TL_NODE1(m) = g1;
  TL_NODE2(m) = g2;
}

void TLINE_MODAL_CHECKS(const LineBlock& b, int n) {
  if (n < 0 || n > NDA(dim::MAXMODES)) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(31, NDA(dim::MAXMODES), b.index);
  }
  // No subsystem 0 exists, also where "GLOBAL_TLINES:" maps none.
  if (b.ss1 < 1 || b.ss1 > NSUBSYS) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(32, b.index);
  }
  if (b.ss2 < 1 || b.ss2 > NSUBSYS) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(33, b.index);
  }
}

void TLINE_MODAL_ROOM(const LineBlock& b, int n) {
  TLINE_ROOM(b, dim::NUMMODES, "tline modal mode space (NUMMODES)", NTL_MODES, n);
  TLINE_ROOM(b, dim::TRANSFORMS, "tline transform terms (TRANSFORMS)", NTL_TRANS, static_cast<long long>(n) * n);
}

void TLINE_NEXT_DATA(const LineBlock& b) {
  // A key line where a record of the line belongs: its records ran out.
  if (b.key_read) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
  RDCMNT();
  if (!DATALINE_NEXT()) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
}

void TLINE_READ(const LineBlock& b, std::span<const ListItem> items) {
  const ReadStatus st = READ_FINITE(IUNIT, items);
  if (st != ReadStatus::OK) TLINE_BAD_RECORD(b, st);
}

void TLINE_NAME_LINE(const LineBlock& b, std::string_view label) {
  if (b.file_form && b.quoted_len > 0) ffmt::console(label, b.name());
}

void TLINE_BAD_RECORD(const LineBlock& b, ReadStatus st) {
  TLINE_NAME_LINE(b, "Line/Cable Name: ");
  TLINE_FATAL(st == ReadStatus::END_OF_FILE ? 4 : 37);
}

long long TLINE_RECORD() { return UNIT_TELL(IUNIT).line; }

void TLINE_CHECK_POLE(const LineBlock& b, std::string_view fit, int number, Complex pole, long long record) {
  if (pole.real() < 0.0) return;
  const char* where = "a fitted pole in the right half-plane, where its response grows without bound,";
  if (pole == Complex(0.0, 0.0))
    where = "a fitted pole at zero, which its recursive convolution cannot hold,";
  else if (pole.real() == 0.0)
    where = "a fitted pole on the imaginary axis, where its response never decays,";
  // Adding 0.0 writes a negative zero as 0.
  std::string at = "at s = ";
  ffmt::put_printf(at, "%.6g", pole.real() + 0.0);
  at += pole.imag() < 0.0 ? " - j" : " + j";
  ffmt::put_printf(at, "%.6g", std::fabs(pole.imag()));
  at += " rad/s, line " + ffmt::I(record, 0) + " of " + std::string(FILENAME.trimmed());
  TLINE_NAME_LINE(b, "Line/Cable Name: ");
  ffmt::console("ERROR: DSLINT: Line #" + ffmt::I(b.index, 0) + ", " + std::string(fit) + " " + ffmt::I(number, 0) +
                ":");
  ffmt::console(where);
  ffmt::console(at);
  ERRSTOP("DSLINT", stopkind::GENERAL);
}

void TLINE_FATAL(int number, int i1, int i2, int i3) {
  OUTMSG(number, i1, i2, i3, 0.0, 0.0, GET_LASTLINE().view());
  // Every message the line readers use is fatal: OUTMSG has stopped the run.
  ERRSTOP("OUTMSG", stopkind::GENERAL);
}

void TLINE_ROOM(const LineBlock& b, int nd, std::string_view what, long long used, long long more) {
  const long long need = used + more;
  if (need <= NDA(nd)) return;
  TLINE_NAME_LINE(b, "Line/Cable Name: ");
  ffmt::console("ERROR: DSLINT: Insufficient ", what);
  ffmt::console("Required:", need, "; Available:", NDA(nd));
  ERRSTOP("DSLINT", stopkind::DATA_FILE);
}
