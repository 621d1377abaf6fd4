#include "models/transformers/transformer_section.h"

#include <cstdlib>
#include <span>

#include "input/branches.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/bh_curve.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_matrices.h"
#include "models/transformers/umec_circuit.h"

namespace {

constexpr int kRepeat = 888;

bool in_section() { return SECTION_KEY == "TRANSFORMERS:"; }

// The next record of an entry; a key line there cuts the entry short.
void next_record() {
  RDCMNT();
  if (in_section() && DATALINE_NEXT()) return;
  ffmt::console(" Abrupt end of data in trafo section ");
  ERRSTOP("DSMINT", stopkind::DATA_FILE);
}

// The values of the record RDCMNT stood before (running on into the next
// lines until every item has its value or a slash ends them). A real that
// is no finite number is refused as an unreadable one.
void read_record(std::span<const ListItem> items, int ss) {
  const ReadStatus st = READ_FINITE(IUNIT, items);
  if (st == ReadStatus::END_OF_FILE) XFMR_DATA_ERROR(4);
  if (st != ReadStatus::OK) XFMR_DATA_ERROR(24, ss);
}
void read_record(std::initializer_list<ListItem> items, int ss) {
  read_record(std::span<const ListItem>(items.begin(), items.size()), ss);
}

// The entry's form from its head; heads that give none stop here.
int form_of(int n, int f) {
  if (n == 0) XFMR_DATA_ERROR(26, 0);
  if (f == 1) return xform::SATURABLE;
  if (n > 0) return xform::RL;
  if (f == -1) return xform::RGAMMA;
  if (f == 0) return xform::GAMMA;
  XFMR_DATA_ERROR(24, 0);
}

// A new entry number within the allocated transformers.
int take_entry() {
  const int t = ++NXFMR;
  if (t > NDA(dim::TRAFOS)) XFMR_DATA_ERROR(27, NDA(dim::TRAFOS));
  return t;
}

[[noreturn]] void different_subsystems(int s1, int s2) {
  ffmt::console("Xfmr Nodes are in different SS:", s1, ":", s2);
  ERRSTOP("DSMINT", stopkind::DATA_FILE);
}

// Subsystem of page node p; 0 for ground.
int subsystem_of(int inode, int p) { return p != 0 ? SSNUM(inode, p) : 0; }

// The checks every winding's two subsystem nodes pass before they are kept.
void check_nodes(int g1, int g2, int ss) {
  if (g1 > NBUS(ss) || g2 > NBUS(ss)) XFMR_DATA_ERROR(28, ss);
  if (g1 < 0 || g2 < 0 || g1 == g2 || g1 + g2 == 0) XFMR_DATA_ERROR(29, ss);
  CHECK_MATRIX_NODE("DSMINT", g1 > g2 ? g1 : g2, ss);
}

void report_bh(int t, const BhConditioning& c) {
  if (c.no_data) {
    ENGINE_WARNING("Saturation disabled in one transformer due to lack of data");
    ffmt::console("WARNING: Transformer BH curve has no data");
    ffmt::console("Saturation has been disabled. Trafo#", t);
  }
  if (c.unrealistic) {
    ENGINE_WARNING("Some T/F B-H data points ignored due to being unrealistic");
    ffmt::console("WARNING:Transformer BH curve has unrealistic");
    ffmt::console("data points. Trafo#", t);
    ffmt::console("Some points were ignored.");
  }
}

// The four magnetic-circuit lines of saturable entry t of subsystem ss.
void read_saturation(int t, int ss) {
  next_record();
  read_record({XFMR_SATP1(t), XFMR_SATP2(t), XFMR_SATP3(t), XFMR_SATP4(t), XFMR_SATP5(t), XFMR_SATP6(t), XFMR_SATP7(t)},
              ss);
  next_record();
  read_record({XFMR_BH_SLOPE0(t), XFMR_BH_ON(t)}, ss);

  next_record();
  ListItem points[2 * kBhPoints] = {XFMR_BH_CURR(1, t), XFMR_BH_FLUX(1, t), XFMR_BH_CURR(2, t),  XFMR_BH_FLUX(2, t),
                                    XFMR_BH_CURR(3, t), XFMR_BH_FLUX(3, t), XFMR_BH_CURR(4, t),  XFMR_BH_FLUX(4, t),
                                    XFMR_BH_CURR(5, t), XFMR_BH_FLUX(5, t), XFMR_BH_CURR(6, t),  XFMR_BH_FLUX(6, t),
                                    XFMR_BH_CURR(7, t), XFMR_BH_FLUX(7, t), XFMR_BH_CURR(8, t),  XFMR_BH_FLUX(8, t),
                                    XFMR_BH_CURR(9, t), XFMR_BH_FLUX(9, t), XFMR_BH_CURR(10, t), XFMR_BH_FLUX(10, t)};
  // Pairs the line does not give read as zero: the end of the curve.
  for (int k = 1; k <= kBhPoints; ++k) XFMR_BH_CURR(k, t) = XFMR_BH_FLUX(k, t) = 0.0;
  read_record(points, ss);

  next_record();
  read_record({XFMR_SATI1(t), XFMR_SATI2(t), XFMR_SATI3(t)}, ss);
  // The saturation step indexes its fixed tables by the core type's
  // windings and branches: any other count would run past them.
  const int type = XFMR_SATI3(t), nw = XFMR_NWDG(t), nb = XFMR_SATI2(t);
  int windings = 0, branches = 0;
  if (!UMEC_CORE(type, windings, branches)) {
    ffmt::console("Saturable transformer", t, ": unknown core type", type);
    XFMR_DATA_ERROR(24, ss);
  }
  if (nw != windings || nb != branches) {
    ffmt::console("Saturable transformer", t, ": core type", type, "takes", windings, "windings and", branches,
                  "core branches,");
    ffmt::console("not", nw, "windings and", nb, "core branches");
    XFMR_DATA_ERROR(24, ss);
  }

  if (XFMR_BH_ON(t) == 1) report_bh(t, XFMR_BH_CONDITION(t));
}

void new_entry(int inode, int n, int f) {
  const int form = form_of(n, f);
  const int nw = std::abs(n);
  const int t = take_entry();
  XFMR_BEGIN_ENTRY(t);

  int ss = 0;
  for (int w = 1; w <= nw; ++w) {
    next_record();
    int p1 = 0, p2 = 0;
    double turns = 0.0, permeance = 0.0;
    // The values a line cuts short keep what the row buffer holds.
    if (form == xform::SATURABLE)
      read_record({p1, p2, turns, permeance}, ss);
    else
      read_record({p1, p2, ListItem(&XFMR_ROWBUF(1), form == xform::GAMMA ? w : 2 * w)}, ss);

    int g1 = 0, g2 = 0;
    KAVEL_NODE(inode, p1, g1);
    KAVEL_NODE(inode, p2, g2);
    const int s1 = subsystem_of(inode, p1), s2 = subsystem_of(inode, p2);
    if (s1 == 0 && s2 == 0) {
      ffmt::console("SS for the Xfmr Nodes are not defined.");
      ERRSTOP("DSMINT", stopkind::DATA_FILE);
    }
    if (s1 != 0 && s2 != 0 && s1 != s2) different_subsystems(s1, s2);
    const int sw = s1 > s2 ? s1 : s2;
    // One transformer couples the nodes of one network solution.
    if (w > 1 && sw != ss) different_subsystems(ss, sw);

    if (w == 1) {
      ss = sw;
      if (nw > NDA(dim::WINDINGS)) XFMR_DATA_ERROR(25, NDA(dim::WINDINGS), ss);
      NXFMR_SS(ss) += 1;
      XFMR_NWDG(t) = nw;
      XFMR_SATFLAG(t) = f;
      XFMR_SS(t) = n < 0 || f == 1 ? -ss : ss;
    }
    check_nodes(g1, g2, ss);
    XFMR_NODE1(w, t) = g1;
    XFMR_NODE2(w, t) = g2;

    if (form == xform::SATURABLE) {
      // The magnetic circuit divides by the turns.
      if (turns == 0.0) {
        ffmt::console("Saturable transformer", t, ": winding", w, "has no turns value");
        XFMR_DATA_ERROR(24, ss);
      }
      XFMR_WDAT1(w, t) = turns;
      XFMR_WDAT2(w, t) = permeance;
    } else {
      XFMR_STORE_ROW(t, w, form);
    }
  }
  if (form == xform::SATURABLE) read_saturation(t, ss);
  XFMR_CHECK_WINDINGS(t, form);
  XFMR_FORM(t, form, ss);
}

// An electrical copy of the entry numbered last, on the nodes of the lines.
void repeat_entry(int inode) {
  if (NXFMR == 0) XFMR_DATA_ERROR(24, 0);
  const int prev = NXFMR;
  const int t = take_entry();
  const int nw = XFMR_NWDG(prev), ss = std::abs(XFMR_SS(prev));
  NXFMR_SS(ss) += 1;
  XFMR_NWDG(t) = nw;
  XFMR_SATFLAG(t) = XFMR_SATFLAG(prev);
  XFMR_SS(t) = XFMR_SS(prev);

  for (int w = 1; w <= nw; ++w) {
    next_record();
    int p1 = 0, p2 = 0;
    read_record({p1, p2}, ss);
    int g1 = 0, g2 = 0;
    KAVEL_NODE(inode, p1, g1);
    KAVEL_NODE(inode, p2, g2);
    for (const int s : {subsystem_of(inode, p1), subsystem_of(inode, p2)})
      if (s != 0 && s != ss) different_subsystems(ss, s);
    check_nodes(g1, g2, ss);
    XFMR_NODE1(w, t) = g1;
    XFMR_NODE2(w, t) = g2;
  }

  // A copy of a saturable entry saturates as the entry does.
  for (auto* a :
       {&XFMR_SATP1, &XFMR_SATP2, &XFMR_SATP3, &XFMR_SATP4, &XFMR_SATP5, &XFMR_SATP6, &XFMR_SATP7, &XFMR_BH_SLOPE0})
    (*a)(t) = (*a)(prev);
  for (auto* a : {&XFMR_BH_ON, &XFMR_SATI1, &XFMR_SATI2, &XFMR_SATI3}) (*a)(t) = (*a)(prev);
  for (int k = 1; k <= kBhPoints; ++k) {
    XFMR_BH_CURR(k, t) = XFMR_BH_CURR(k, prev);
    XFMR_BH_FLUX(k, t) = XFMR_BH_FLUX(k, prev);
  }
  for (int w = 1; w <= nw; ++w) {
    XFMR_WDAT1(w, t) = XFMR_WDAT1(w, prev);
    XFMR_WDAT2(w, t) = XFMR_WDAT2(w, prev);
  }
  XFMR_REPEAT_MATRICES(t);
}

}  // namespace

void DSMINT(int inode) {
  for (;;) {
    RDCMNT();
    if (!in_section()) return;
    // A second key line of the same section holds no entry.
    if (!DATALINE_NEXT()) continue;
    int n = 0, f = 0;
    read_record({n, f}, 0);
    if (n == kRepeat)
      repeat_entry(inode);
    else
      new_entry(inode, n, f);
  }
}
