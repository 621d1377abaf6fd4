/*
 * Holds the single definition of each network array that the header declares, shared by all code
 * that includes it. The arrays are given no extents here, so they must be dimensioned before
 * anything indexes them. Most carry the subsystem as last index; the work arrays near the end do
 * not, so their contents belong to one subsystem at a time.
 */
#include "kernel/network/network_arrays.h"

Array<int, 2> IEF, IET;
Array<double, 2> GEQ, GEQD, CCBR, CCBRD, EBR, EBRD, CBR;
Array<double, 2> HELDA, HELDV, HELDC;
// A branch's HELDA, HELDV and HELDC count only for the step stamped here.
Array<int, 2> HELDSTEP;
Array<double, 3> NHELD;
Array<int, 1> NNHELD, NHELDSTEP;
Array<double, 2> PORTEXTRA;
Array<Logical, 2> RESISTOR, INDUCTOR, CAPACITR, SOURCE, SWITCH, IDEALBR, DEFRDBR, FLIPIDLBR, OPENBR;
Array<int, 2> THISBR;
Array<int, 2> IORV;
Array<double, 2> SWEVENT;
Array<double, 2> SWTHR, GON, GOFF, EON, EOFF;
Array<int, 2> SWLIST;
Array<double, 2> BRANCH_R, BRANCH_L, BRANCH_C;
Array<double, 2> G2L, G2C, CCL, CCLD, CCC, CCCD, V12L, V20L;
Array<double, 2> RLG, RCG, RCL, RSC, RSL;
Array<int, 2> CHATCNT_BR;
Array<Logical, 2> CHATPRT_BR;
Array<int, 2> IDLLIST;

Array<double, 2> VNODE, HISTNODE, HISTNODED, CCNODE, CCNODED, VSTEPEND;
Array<double, 2> GNORTON, CNORTON, GNORTOND, CNORTOND;
Array<Logical, 2> NORTONFLAG;
Array<int, 2> NORTONBUS;
Array<double, 2> GDIAG0;
Array<Logical, 2> SMALLDIAG;
Array<int, 2> CHATCNT_ND;
Array<Logical, 2> CHATPRT_ND;
Array<int, 2> LFIRST, LLAST, UFIRST, ULAST;
Array<int, 2> LCOL, UCOL;
Array<double, 2> LVAL, UVAL, PIVINV;

Array<int, 3> PLAINRUN;
Array<int, 2> NPLAINRUN;
Array<int, 2> MODELRUN;
Array<int, 1> NMODELRUN;
Array<int, 2> OTHERBR, HISTBR;
Array<int, 1> NOTHERBR, NHISTBR;
Array<int, 2> KINDBR;
Array<int, 1> NLISTBR;
// If HISTNODEFIRST is 4 at node j and 7 at node j + 1, entries 4 to 6 belong to j; equal values
// mean none.
Array<int, 2> HISTNODEFIRST, HISTNODEBR;

Array<int, 1> NBUS, NBRANCH, NSWITCH, NNORTON;
Array<Logical, 1> IDEALSS;
Array<int, 1> MXINV, MXLIN, NTRIANG, NUNSETTLED, NRESOLVED;
Array<Logical, 1> RETRI, RENEWED, SWHELD;
Array<int, 1> NIDL_SS, NIDLTOT_SS;
Array<double, 1> GSHORT, CHATLEVEL;
Array<Logical, 1> INTERP, EXTRAP, REMCHAT, DETCHAT;
Array<int, 1> SOLMETHOD;

// VSOLG is shifted by one against VSOL: node 3 stands at index 4.
Array<double, 1> CINJ, RHS, VSOL, VSOLG;
Array<Logical, 1> NODECHG;
Array<int, 1> SPMAT;
Array<Logical, 1> IDLNODEUSE;
Array<double, 1> CBRWORK;
Array<double, 1> CBRSTART, NORTONSTART;
Array<double, 1> VHOLD, HOLDDH, HOLDJUMPBR;
double HOLDJUMP = 0.0;
Array<Logical, 1> BRCHG, SWPEND;
Array<int, 1> SWCOUNT;
Array<double, 1> IDLWORK;
Array<int, 1> IDLLOOP;
Array<Logical, 1> SCT_FLAG;
Array<int, 2> IDLPAIR, SCT_PAIRS;
