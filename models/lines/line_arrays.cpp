/*
 * Gives the line tables their single definition and holds the counters that the readers advance. A
 * line is reached through its directory row: TLINE_ENDS turns the row into the line's conductor
 * count, end subsystems and node lists, whichever family it belongs to. The counters must be
 * cleared before the first line of a run is read, since they mark where the next line's entries
 * go.
 */
#include "models/lines/line_arrays.h"

int NTLINE_TOTAL = 0, NTLINE = 0, NTLINE_PH = 0, NTLINE_MFDTD = 0;
int NTL_MODES = 0, NTL_TRAV = 0, NTL_TRANS = 0, NTL_TRANSPOLES = 0, NTL_SURGEPOLES = 0, NTL_ATTPOLES = 0;
int NTLPH_MODES = 0, NTLMF_MODES = 0;

// Resets only the counts and leaves the array contents alone. The per-step code walks each family
// from entry 1, so a leftover count would put new lines behind stale ones.
void TLINE_CLEAR_COUNTERS() {
  NTLINE_TOTAL = NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
  NTL_MODES = NTL_TRAV = NTL_TRANS = NTL_TRANSPOLES = NTL_SURGEPOLES = NTL_ATTPOLES = 0;
  NTLPH_MODES = NTLMF_MODES = 0;
}

// The row is not range-checked. The node lists come back as pointers to the family's whole array,
// so first must be added: with first = 3, conductor 2 is at entry 5.
LineEnds TLINE_ENDS(int row) {
  const int k = TLINE_DIR(row, 2), first = TLINE_DIR(row, 3);
  switch (TLINE_DIR(row, 1)) {
    case 2:
      return {TLPH_NCOND(k), TLPH_SS1(k), TLPH_SS2(k), first, &TLPH_NODE1, &TLPH_NODE2};
    case 3:
      return {TLMF_NCOND(k), TLMF_SS1(k), TLMF_SS2(k), first, &TLMF_NODE1, &TLMF_NODE2};
    // Kinds 0 and 1 share one numbering and so one case.
    default:
      return {TL_NCOND(k), TL_SS1(k), TL_SS2(k), first, &TL_NODE1, &TL_NODE2};
  }
}

Array<int, 2> TLINE_DIR;
// TL_VEND is built in two steps: for modal lines the history stage stores minus the injected
// current, then TLINE_INDEX adds conductance times the solved voltage.
Array<double, 3> TL_TMAT, TL_VEND;

Array<Text200, 1> TL_NAME;
Array<int, 1> TL_SS1, TL_SS2, TL_NCOND, TL_FDFLAG, TL_INFLENGTH;
Array<double, 1> TL_BERG1;
Array<double, 2> TL_BERG2;

Array<int, 1> TL_NODE1, TL_NODE2, TL_NDELAY, TL_NAPOLE, TL_NSPOLE;
Array<double, 1> TL_FDELAY, TL_GEND, TL_ACONST;
// Use depends on the kind: fixed history weights for a Bergeron mode, but for FRE-DEP the previous
// step's arrived wave (column 1) and forward wave (column 2).
Array<double, 2> TL_MPAIR1, TL_MPAIR2;
// The slot before this position is overwritten each step, so its old word is read first. With 4
// words and position 1, word 4 is replaced and word 1 is 3 steps old.
Array<int, 1> TL_BUFPOS;
Array<double, 1> TL_HIST1, TL_HIST2, TL_FILT1, TL_FILT2, TL_VPH1, TL_VPH2;

Array<double, 1> TL_TRAV1, TL_TRAV2, TL_TRAV3, TL_TRAV4;
// Stored conductor by conductor: for N = 3, conductor 2 and mode 1 is the line's 4th term.
Array<double, 1> TL_TI;
Array<int, 1> TL_NTPOLE;

Array<Complex, 1> TL_SPOLE1, TL_SPOLE2, TL_SPOLE3, TL_SPOLE4;
Array<Complex, 1> TL_APOLE1, TL_APOLE2, TL_APOLE3, TL_APOLE4, TL_APOLE5;
Array<double, 1> TL_TPOLE1, TL_TPOLE2, TL_TPOLE3, TL_TPOLE4, TL_TPOLE5, TL_TPOLE6, TL_TPOLE7;

Array<int, 1> TL_NODEW1, TL_NODEW2;
// TL_PWORK holds Ti times the modal conductances, because TL_GWORK is still being read while that
// product forms.
Array<double, 2> TL_PWORK, TL_GWORK;
Array<double, 1> TL_WZERO, TL_WPOLE, TL_WRES;
Array<Complex, 1> TL_WCPOLE, TL_WCRES;

Array<int, 2> TLPH_GNDELAY;
Array<int, 1> TLPH_NG, TLPH_BUFPOS, TLPH_MAXDELAY;
Array<double, 2> TLPH_GFDELAY;
Array<double, 2> TLPH_HIST1, TLPH_HIST2, TLPH_INC1, TLPH_INC2;
Array<double, 3> TLPH_GYC, TLPH_DPREV1, TLPH_DPREV2;
Array<double, 1> TLPH_TRAV1, TLPH_TRAV2;
Array<double, 1> TLPH_PROP;
Array<Complex, 1> TLPH_HSERC;
Array<Complex, 1> TLPH_YCSERC;
Array<Complex, 1> TLPH_XHK1, TLPH_XHK2;
Array<Complex, 3> TLPH_YCALPHA, TLPH_YS1, TLPH_YS2, TLPH_HALPHA;
Array<int, 2> TLPH_YCNP, TLPH_GNP, TLPH_RDPOS;
Array<int, 1> TLPH_SS1, TLPH_SS2, TLPH_NCOND;
Array<int, 1> TLPH_NODE1, TLPH_NODE2;
Array<Logical, 1> TLPH_INFLENGTH;
Array<Text200, 1> TLPH_NAME;
Array<Complex, 2> TLPH_WYCPOLE, TLPH_WHPOLE, TLPH_WMU, TLPH_WRHO;
Array<Complex, 3> TLPH_WYCRES;
Array<double, 2> TLPH_WD;
Array<double, 1> TLPH_WTAU, TLPH_R16, TLPH_R17;
Array<int, 1> TLPH_I8, TLPH_I9;
Array<double, 3> TLPH_R14, TLPH_R15;
Array<int, 2> TLPH_RDPOSOLD;
Array<int, 1> TLMF_SS1, TLMF_SS2, TLMF_NCOND, TLMF_NSEG, TLMF_NPOLE;
Array<Logical, 1> TLMF_INFLENGTH;
Array<Text200, 1> TLMF_NAME;
// The history clearing finds a line's entries by summing earlier conductor counts, so lines must
// be stored contiguously in index order.
Array<int, 1> TLMF_NODE1, TLMF_NODE2;
Array<Complex, 2> Alpha;
Array<Complex, 4> Ai;
Array<double, 2> Zeta2, Xhi2;
Array<double, 3> Zeta1, Xhi1, Zp_INV, Zm, Yp, Yp_INV, Ym, Yh;
Array<double, 1> TLMF_DX;
Array<double, 2> TLMF_WR, TLMF_WL, TLMF_WG, TLMF_WC, TLMF_WASUM;
Array<double, 3> HISTORY_VOLTAGE_ARRAY, HISTORY_CURRENT_1_ARRAY, HISTORY_CURRENT_2_ARRAY, HISTORY_CURRENT_3_ARRAY,
    CURRENT_ARRAY;
Array<double, 1> TLMF_R7, TLMF_R8, TLMF_R9, TLMF_R10, TLMF_R11, TLMF_R12, TLMF_R13, TLMF_R14, TLMF_R15, TLMF_R16,
    TLMF_R17;
Array<double, 2> ISH, ILH;
Array<Complex, 2> TLMF_C2;
Array<Complex, 4> HISTORY_PSI;
Array<double, 2> TLMF_R18;
