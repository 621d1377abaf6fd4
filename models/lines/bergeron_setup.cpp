#include "models/lines/bergeron_setup.h"

#include <cmath>

#include "input/branches.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_end_conductance.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The line constants file and the page data file disagree on the number of
// conductors.
void conductor_mismatch(const LineBlock& b) {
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

// The line's end nodes of conductor i in section form, page-local in
// "TLINES:", global in "GLOBAL_TLINES:".
void section_nodes(const LineBlock& b, int m, int a1, int a2) {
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
  TL_NODE1(m) = g1;
  TL_NODE2(m) = g2;
}

// The default transformation: the ground mode (1, ..., 1) and N - 1 aerial
// modes, each column scaled to unit length.
void default_transformation(int t0, int n) {
  for (int j = 1; j <= n; ++j) {
    double sq = 0.0;
    for (int i = 1; i <= n; ++i) {
      double v = 1.0;
      if (j >= 2) {
        if (j <= i)
          v = -1.0 / (n - j + 1);
        else if (j == i + 1)
          v = 1.0;
        else
          v = 0.0;
      }
      TL_TI(t0 + (i - 1) * n + j) = v;
      sq += v * v;
    }
    const double norm = std::sqrt(sq);
    if (norm > 1.0e-30)
      for (int i = 1; i <= n; ++i) TL_TI(t0 + (i - 1) * n + j) /= norm;
  }
}

}  // namespace

void BERGERON_SETUP(LineBlock& b) {
  const int k = b.index;
  int n = 0, unused = 0;
  double f1 = 0.0, f2 = -1.0, len = 0.0, t1 = 0.0, t2 = 0.0;

  // The line record is the model keyword record, read again as values. An
  // end of file leaves the values as they stood, which the checks refuse;
  // a unit that cannot step back would give the next record instead.
  if (!UNIT_BACKSPACE(IUNIT)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
  if (b.file_form) {
    const ReadStatus st = READ_LIST(IUNIT, {n, unused, unused, unused, f1, f2, len, t1, t2});
    if (st == ReadStatus::READ_ERROR) TLINE_BAD_RECORD(b, st);
    if (n != TL_NCOND(k)) conductor_mismatch(b);
  } else {
    const ReadStatus st = READ_LIST(IUNIT, {n, unused, b.ss1, b.ss2, f1, f2, len, t1, t2});
    if (st == ReadStatus::READ_ERROR) TLINE_BAD_RECORD(b, st);
    DSLINTSSN(b.isubs, b.ss1, b.ss2);
    b.ncond = n;
    TL_SS1(k) = b.ss1;
    TL_SS2(k) = b.ss2;
    TL_NCOND(k) = n;
  }
  // A record that ends before F2 leaves it at -1.
  if (!(f2 >= -0.5)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);

  TLINE_OPTIONS(b, TL_INFLENGTH(k));

  if (n < 0 || n > NDA(dim::MAXMODES)) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(31, NDA(dim::MAXMODES), k);
  }
  // No subsystem 0 exists, also where "GLOBAL_TLINES:" maps none.
  if (b.ss1 < 1 || b.ss1 > NSUBSYS) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(32, k);
  }
  if (b.ss2 < 1 || b.ss2 > NSUBSYS) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(33, k);
  }
  if (!(f1 <= f2)) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(34, k);
  }
  TLINE_ROOM(b, dim::NUMMODES, "tline modal mode space (NUMMODES)", NTL_MODES, n);
  TLINE_ROOM(b, dim::TRANSFORMS, "tline transform terms (TRANSFORMS)", NTL_TRANS, static_cast<long long>(n) * n);

  // Loss filter at the geometric mean of its two frequencies.
  if (f1 >= f2) {
    TL_BERG1(k) = 1.0;
  } else {
    const double fl = f1 <= 0.0 ? 1.0 : f1;
    const double fc = std::pow(10.0, (std::log10(fl) + std::log10(f2)) / 2.0);
    TL_BERG1(k) = 1.0 - std::exp(-2.0 * kPi * fc * DELT);
  }

  const int t0 = NTL_TRANS;
  b.first_term = t0;
  bool default_ti = false;
  for (int i = 1; i <= n; ++i) {
    const int m = ++NTL_MODES;
    const int t = NTL_TRANS;
    for (int j = 1; j <= n; ++j) TL_TI(t + j) = 0.0;

    int a1 = 0, a2 = 0;
    double tt = 0.0, zc = 0.0, r = 0.0, r2 = 0.0;
    if (b.key_read) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
    RDCMNT();
    // A key line where a mode record belongs: the line's records ran out.
    if (!DATALINE_NEXT()) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
    const ReadStatus st = READ_LIST(IUNIT, {a1, a2, tt, zc, r, r2, ListItem(&TL_TI(t + 1), n)});
    if (st != ReadStatus::OK) TLINE_BAD_RECORD(b, st);
    if (!b.file_form) section_nodes(b, m, a1, a2);

    TLINE_TRAVEL_TIME(b, m, i, tt, TL_INFLENGTH(k));

    // A quarter of the mode's resistance at each end; the rest enters the
    // history through h.
    const double rq = r * len / 4.0, rq2 = r2 * len / 4.0;
    if (!(zc + rq > 0.0) || !(zc + rq2 > 0.0)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
    TL_GEND(m) = 1.0 / (zc + rq);
    const double h = (zc - rq) / (zc + rq);
    const double h2 = (zc - rq2) / (zc + rq2);
    TL_MPAIR1(m, 1) = (1.0 + h) / 2.0;
    TL_MPAIR1(m, 2) = (1.0 - h) / 2.0;
    TL_MPAIR2(m, 1) = (1.0 + h2) / 2.0;
    TL_MPAIR2(m, 2) = (1.0 - h2) / 2.0;

    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      sum += std::fabs(TL_TI(t + j));
      TL_NTPOLE(t + j) = 0;
    }
    if (sum < 1.0e-6) default_ti = true;

    if (i == 1) {
      TL_BERG2(1, k) = t1 > 1.0e-10 ? 1.0 - std::exp(-1000.0 * DELT / t1) : 1.0 - std::exp(-1000.0 * DELT);
    } else if (i == n) {
      TL_BERG2(2, k) = t2 > 1.0e-10 ? 1.0 - std::exp(-1000.0 * DELT / t2) : 1.0;
    }
    TL_NAPOLE(m) = 0;
    TL_NSPOLE(m) = 0;
    NTL_TRANS += n;
  }
  if (default_ti) default_transformation(t0, n);

  TLINE_ENDG(b);
}
