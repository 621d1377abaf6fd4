#include "input/branches.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"

namespace {

const std::string kRule(47, '-');

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Page nodes of the page at inode that the map holds: the page mapped last
// ends at NNODE, so this is its node count; an earlier page's sections are
// at least kept inside the part of NODE the maps have filled.
int page_nodes(int inode) { return NNODE - inode; }

void check_page_node(std::string_view name, int inode, int k) {
  if (k <= page_nodes(inode)) return;
  ffmt::console("Page node", k,
                "is > the number of nodes in the page map:", page_nodes(inode) > 0 ? page_nodes(inode) : 0);
  ERRSTOP(name, stopkind::DATA_FILE);
}

// Every per-branch entry back to its value before the branch is read.
void clear_branch(int ibr, int ss) {
  IEF(ibr, ss) = IET(ibr, ss) = 0;
  for (auto* a : {&RESISTOR, &INDUCTOR, &CAPACITR, &SOURCE, &SWITCH, &DEFRDBR, &IDEALBR, &OPENBR, &FLIPIDLBR})
    (*a)(ibr, ss) = false;
  THISBR(ibr, ss) = 0;
  IORV(ibr, ss) = swkind::NONE;
  for (auto* a :
       {&BRANCH_R, &BRANCH_L, &BRANCH_C, &GEQ, &GEQD, &GON, &GOFF, &EBR, &EBRD, &EON,  &EOFF, &SWTHR, &CBR,  &CCBR,
        &CCBRD,    &G2L,      &G2C,      &RLG, &RCG,  &RCL, &RSC,  &RSL, &CCL,  &CCLD, &CCC,  &CCCD,  &V12L, &V20L})
    (*a)(ibr, ss) = 0.0;
  SWEVENT(ibr, ss) = kNoEvent;
  CHATCNT_BR(ibr, ss) = 0;
  CHATPRT_BR(ibr, ss) = false;
  BRCHG(ibr) = false;
  SWLIST(ibr, ss) = 0;
}

// The type code is the record's third word: up to ten characters, blanked
// out of the record so that only numbers are left to read.
FixedText<10> take_type_code(BranchRecord& record) {
  FixedText<10> code;
  int words = 0;
  bool prev_blank = true;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const bool blank = is_blank(record[i]);
    if (!blank && prev_blank && ++words == 3) {
      for (std::size_t j = 0; j < code.size() && i + j < record.size() && !is_blank(record[i + j]); ++j) {
        code[j] = record[i + j];
        record[i + j] = ' ';
      }
      break;
    }
    prev_blank = blank;
  }
  return code;
}

void box_end() { ffmt::console(kRule); }

}  // namespace

// The matrices may be smaller than the node dimension (one per subsystem,
// sized by "SUBSYSDIM:"), or not there at all yet: a node they cannot hold
// is refused before anything is written for it.
void CHECK_MATRIX_NODE(std::string_view name, int g, int ss) {
  const int n = SSMAT_SIZE(ss);
  if (g <= n) return;
  ffmt::console("Node", g, "is > the matrix size", n, "of subsystem", ss);
  ffmt::console("Check the SUBSYSDIM: section of the map file");
  ERRSTOP(name, stopkind::DATA_FILE);
}

int NODENUM(int inode, int k) {
  if (k < 0) {
    ffmt::console("Negative node number encountered");
    ERRSTOP("NODENUM", stopkind::DATA_FILE);
  }
  if (inode == 0) return k;
  check_page_node("NODENUM", inode, k);
  return NODE(inode + k);
}

void KAVEL_NODE(int inode, int k, int& g) {
  g = NODENUM(inode, k);
  if (g > NDA(dim::NODES)) {
    ffmt::console("Branch node ", k, "=>", g, "is > ", NDA(dim::NODES));
    ERRSTOP("KAVEL_NODE", stopkind::DATA_FILE);
  }
  if (inode > 0 && k > 0) {
    const int ss = SSNUM(inode, k);
    if (USE_SUBSYSDIM) CHECK_MATRIX_NODE("KAVEL_NODE", g, ss);
    if (g > NBUS(ss)) NBUS(ss) = g;
  }
}

int SSNUM(int inode, int k) {
  if (MAPFILE_NAME.len_trim() == 0) {
    NSUBSYS = 1;
    return 1;
  }
  int ss = 0;
  if (MAP_LAYOUT == "OLD") {
    // The page's subsystem stands just before its map.
    if (inode < 2) {
      ffmt::console("No page node map in force for page node", k);
      ERRSTOP("SSNUM", stopkind::DATA_FILE);
    }
    ss = NODE(inode - 1);
  } else if (k >= 1) {
    // NODESS holds the nodes of the page mapped last.
    if (inode > 0) check_page_node("SSNUM", inode, k);
    if (k > NODESS.extent(1)) {
      ffmt::console("Page node", k, "is > the number of nodes in the page map:", NODESS.extent(1));
      ERRSTOP("SSNUM", stopkind::DATA_FILE);
    }
    ss = NODESS(k);
  }
  // Ground has no subsystem of its own: k = 0 ends as subsystem 0 below.
  CHECKSSN(ss);
  return ss;
}

void CHECKSSN(int ss) {
  if (ss > NSUBSYS) {
    ffmt::console("Subsystem # ", ss, " is > max. subsystems to be used");
    ffmt::console("Check for missmatches in mapfile and datafiles");
    ERRSTOP("CHECKSSN", stopkind::DATA_FILE);
  }
  if (ss == 0) {
    ffmt::console("Zero subsystem # encountered");
    ffmt::console("Check for missmatch between map file and datafile");
    ERRSTOP("CHECKSSN", stopkind::DATA_FILE);
  }
  if (ss < 0) {
    ffmt::console("Negative subsystem # encountered");
    ERRSTOP("CHECKSSN", stopkind::DATA_FILE);
  }
}

void BRPARM(BranchRecord& record, int ss, int ibr, int& k1, int& k2, double& rval, double& lval, double& cval,
            double& eval, double& ival, double& vval) {
  clear_branch(ibr, ss);
  rval = lval = cval = eval = ival = vval = 0.0;

  const FixedText<10> code = take_type_code(record);
  double val[10] = {};
  // Values may end early (record end or slash): the slots left stay 0.0. A
  // value that is no finite number would pass every test below as no
  // branch at all (a NaN resistance is neither small nor ideal).
  if (READ_FINITE_FROM(record.view(), {k1, k2, ListItem(val, 10)}) == ReadStatus::READ_ERROR) {
    ffmt::console("Error while reading branch data");
    ERRSTOP("BRPARM", stopkind::DATA_FILE);
  }

  int slot = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ' ') break;
    switch (c) {
      case 'R':
        RESISTOR(ibr, ss) = true;
        rval = val[slot++];
        BRANCH_R(ibr, ss) = rval;
        break;
      case 'L':
        INDUCTOR(ibr, ss) = true;
        lval = val[slot++];
        BRANCH_L(ibr, ss) = lval;
        break;
      case 'C':
        CAPACITR(ibr, ss) = true;
        cval = val[slot++];
        BRANCH_C(ibr, ss) = cval * 1.0e-6;
        break;
      case 'E':
        SOURCE(ibr, ss) = true;
        eval = val[slot++];
        break;
      case 'i':
        ival = val[slot++];
        break;
      case 'v':
        vval = val[slot++];
        break;
      case 'S':
        SWITCH(ibr, ss) = true;
        break;
      case 'D':
        SWITCH(ibr, ss) = true;
        DEFRDBR(ibr, ss) = true;
        break;
      case 'A':
        // An ideal branch has none of the other parts; what follows "A" is
        // not looked at.
        IDEALBR(ibr, ss) = true;
        IDEALSS(ss) = true;
        for (auto* a : {&RESISTOR, &INDUCTOR, &CAPACITR, &SOURCE, &SWITCH}) (*a)(ibr, ss) = false;
        return;
      default:
        ffmt::console("Error: Unknown branch type: ", std::string_view(&c, 1));
        ERRSTOP("BRPARM", stopkind::DATA_FILE);
    }
  }
}

void RDBRS(int inode) {
  RDCMNT();
  if (!(SECTION_KEY == "BRANCHES:")) return;
  RDCMNT();
  const double dt = DELT;
  while (SECTION_KEY == "BRANCHES:") {
    BranchRecord record;
    CHECK_READ(UNIT_READ_TEXT(IUNIT, record), "RDBRS", stopkind::DATA_FILE, "Error while reading branch data");
    int k1 = 0, k2 = 0;
    if (READ_LIST_FROM(record.view(), {k1, k2}) != ReadStatus::OK) {
      ffmt::console("Error while reading branch data");
      ERRSTOP("RDBRS", stopkind::DATA_FILE);
    }

    int g1 = 0, g2 = 0;
    KAVEL_NODE(inode, k1, g1);
    KAVEL_NODE(inode, k2, g2);
    if (g1 == g2) {
      ffmt::console("Branch is shorted.");
      ERRSTOP("RDBRS", stopkind::DATA_FILE);
    }
    const int ss1 = k1 != 0 ? SSNUM(inode, k1) : 0;
    const int ss2 = k2 != 0 ? SSNUM(inode, k2) : 0;
    if (ss1 != 0 && ss2 != 0 && ss1 != ss2) {
      ffmt::console("Branch Nodes are in different SS:", ss1, ":", ss2);
      ERRSTOP("RDBRS", stopkind::DATA_FILE);
    }
    const int ss = ss1 > ss2 ? ss1 : ss2;

    CHECK_MATRIX_NODE("RDBRS", g1 > g2 ? g1 : g2, ss);
    const MatView<double> gm = SSMAT_G(ss);
    const MatView<ByteLogical> gp = SSMAT_GPAT(ss);

    const int ibr = ++NBRANCH(ss);
    if (ibr > NDA(dim::BRANCHES)) {
      ffmt::console("Too many branches:", ibr, ">", NDA(dim::BRANCHES));
      ERRSTOP("RDBRS", stopkind::DATA_FILE);
    }
    double rval = 0.0, lval = 0.0, cval = 0.0, eval = 0.0, ival = 0.0, vval = 0.0;
    BRPARM(record, ss, ibr, k1, k2, rval, lval, cval, eval, ival, vval);

    IET(ibr, ss) = g2;
    IEF(ibr, ss) = g1;
    NLISTBR(ss) = -1;
    const bool grounded = g1 == 0 || g2 == 0;
    if (!grounded) gp(g1, g2) = gp(g2, g1) = true;

    // Trapezoidal companion model of the series R-L-C branch.
    const bool has_l = INDUCTOR(ibr, ss);
    const bool has_c = CAPACITR(ibr, ss);
    if (has_c && cval == 0.0) {
      // A series capacitance of nothing is an open branch: its companion
      // terms would be 0 times infinity.
      ffmt::console("Capacitor in Branch ", ibr, " in SS ", ss);
      ffmt::console("has zero capacitance (an open branch)");
      ERRSTOP("RDBRS", stopkind::DATA_FILE);
    }
    const double xl = has_l ? 2.0 * lval / dt : 0.0;
    G2L(ibr, ss) = has_l && std::fabs(xl) > 1.0e-20 ? 1.0 / xl : 0.0;
    const double xc = has_c ? dt * 500000.0 / cval : 0.0;
    G2C(ibr, ss) = has_c && std::fabs(xc) > 1.0e-20 ? 1.0 / xc : 0.0;

    double r = rval;
    if (RESISTOR(ibr, ss) && std::fabs(r) <= 1.0 / GSHORT(ss)) {
      r = 0.0;
      ffmt::console(kRule);
      ffmt::console("Branch ", ibr, " in SS ", ss);
      if (!has_l && !has_c) {
        IDEALBR(ibr, ss) = true;
        IDEALSS(ss) = true;
      } else {
        RESISTOR(ibr, ss) = false;
        ffmt::console("Resistive portion");
      }
      ffmt::console("has been converted to an ideal branch because");
      ffmt::console("R value is less than the user defined limit!");
      box_end();
    }

    const double x = r + xl + xc;
    const double g = std::fabs(x) > 1.0e-20 ? 1.0 / x : 0.0;
    const bool ideal_source = x == 0.0 && SOURCE(ibr, ss);
    const bool is_switch = SWITCH(ibr, ss);

    if (std::fabs(x) <= 1.0e-10 && !is_switch && !ideal_source && !IDEALBR(ibr, ss)) {
      ffmt::console(kRule);
      if (RESISTOR(ibr, ss)) {
        ffmt::console("Resistor in Branch ", ibr, " in SS ", ss);
        ffmt::console("is extremely small: ", r);
      }
      if (has_l) {
        ffmt::console("Inductance in Branch ", ibr, " in SS ", ss);
        ffmt::console("is extremely small: ", lval);
      }
      if (has_c) {
        ffmt::console("Capacitor in Branch ", ibr, " in SS ", ss);
        ffmt::console("is extremely large: ", cval);
      }
      ffmt::console("Very small R or L or very large C values");
      ffmt::console("can result in numerical instability due to");
      ffmt::console("computer precision.");
      ffmt::console("We suggest converting this to an ideal branch!");
      box_end();
    }

    if (std::fabs(x) <= 1.0e-20 && !is_switch && !IDEALBR(ibr, ss)) {
      IDEALBR(ibr, ss) = true;
      IDEALSS(ss) = true;
      if (!ideal_source) {
        ffmt::console(kRule);
        ffmt::console("Branch ", ibr, " in SS ", ss);
        ffmt::console("has been converted to an ideal branch");
        ffmt::console("because RLC values are out of range!");
        box_end();
      }
    }

    if (is_switch) {
      const int n = ++NSWITCH(ss);
      SWLIST(n, ss) = ibr;
    }
    SWEVENT(ibr, ss) = kNoEvent;
    THISBR(ibr, ss) = 0;
    IORV(ibr, ss) = swkind::NONE;
    FLIPIDLBR(ibr, ss) = false;

    BRCHG(ibr) = false;
    CCL(ibr, ss) = CCLD(ibr, ss) = CCC(ibr, ss) = CCCD(ibr, ss) = 0.0;
    CBR(ibr, ss) = ival;
    CCBR(ibr, ss) = 0.0;
    EBR(ibr, ss) = EON(ibr, ss) = EOFF(ibr, ss) = EBRD(ibr, ss) = eval;
    if (IDEALBR(ibr, ss)) {
      // Ideal branches are solved apart from the matrix.
      GEQ(ibr, ss) = GON(ibr, ss) = GOFF(ibr, ss) = GEQD(ibr, ss) = 0.0;
      RLG(ibr, ss) = RCG(ibr, ss) = RCL(ibr, ss) = RSC(ibr, ss) = RSL(ibr, ss) = 0.0;
      V12L(ibr, ss) = V20L(ibr, ss) = 0.0;
    } else {
      GEQ(ibr, ss) = GEQD(ibr, ss) = GON(ibr, ss) = GOFF(ibr, ss) = g;
      RLG(ibr, ss) = g * xl;
      RCG(ibr, ss) = g * xc;
      RCL(ibr, ss) = g * xl * xc;
      RSC(ibr, ss) = g * xl * (r + xc);
      RSL(ibr, ss) = g * xc * (xl + r);
      // The section histories are zero here, so the section voltages are
      // the branch voltage's shares.
      const double vb = BRANCH_VOLTAGE(ss, ibr);
      V12L(ibr, ss) = RLG(ibr, ss) * vb;
      V20L(ibr, ss) = RCG(ibr, ss) * vb;
      // A switch's conductance is added at every factorisation instead.
      if (!is_switch) {
        if (!grounded) {
          gm(g2, g1) += g;
          gm(g1, g2) = gm(g2, g1);
        } else {
          const int n = g1 != 0 ? g1 : g2;
          gm(n, n) += g;
        }
      }
    }
    RDCMNT();
  }
}
