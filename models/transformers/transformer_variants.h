// Transformer variants: nameplate data (rating, winding voltages, leakage
// reactances, copper loss, magnetising current) or coupled R-L data turned
// into the winding matrix XFMR_PUMAT of an existing transformer entry, which
// TRANSFORMER then builds into the network. Time zero of a run from data.
//
// k: an entry of the "TRANSFORMERS:" section with the variant's number of
// windings; ideal = 1 leaves the magnetising branch out (inverse-inductance
// form), any other value keeps it (inductance form). MVA rating; f in Hz;
// reactances X and copper loss Pcu in per unit on the rating (Pcu <= 0: no
// resistance); winding voltages in kV; Im, magnetising current, in percent.
// A check that fails stops the run with its message under the routine's
// name.
#pragma once

// Windings 1 (V1) and 2 (V2).
void TF_2WDG(int k, int ideal, double MVA, double f, double X, double Pcu, double V1, double V2, double Im);
// Winding 1 the series winding (VH - VL), winding 2 the common one (VL).
// Leaves two run-time constants, VH / MVA and the angular frequency / VH.
void AUTO_TF_2WDG(int k, int ideal, double MVA, double f, double X, double Pcu, double VH, double VL, double Im);
void TF_3WDG(int k, int ideal, double MVA, double f, double X12, double X13, double X23, double Pcu, double V1,
             double V2, double V3, double Im);
// Winding 1 the tertiary (VT), 2 the series (VH - VL), 3 the common (VL);
// no resistances (the eighth argument is not read).
void AUTO_TF_3WDG(int k, int ideal, double MVA, double f, double XHL, double XHT, double XLT, double unused,
                  double VH, double VL, double VT, double Im);
// Always with the magnetising branch.
void TF_4WDG(int k, double MVA, double f, double X12, double X13, double X14, double X23, double X24, double X34,
             double Pcu, double V1, double V2, double V3, double V4, double Im);
// With ideal = 1 the inverse inductances come from the pairwise leakages
// (TF_LEAKGAMMA).
void TF_4WDG2(int k, int ideal, double MVA, double f, double X12, double X13, double X14, double X23, double X24,
              double X34, double Pcu, double V1, double V2, double V3, double V4, double Im);
// Three identically coupled windings: self Rs, Ls and mutual Rm, Lm, the L
// values inductances (mode 2) or inverse inductances (mode 1).
void TF_COUPLED3(int k, int mode, double Rs, double Ls, double Rm, double Lm);
// Two such groups (windings 1-3 and 4-6) coupled by Rc, Lc between groups.
void TF_COUPLED6(int k, int mode, double Rs1, double Ls1, double Rm1, double Lm1, double Rs2, double Ls2, double Rm2,
                 double Lm2, double Rc, double Lc);

// The inverse-inductance matrix G (N x N, by columns, 1/H) of an N-winding
// transformer from its pairwise leakage reactances X (per unit on MVA,
// N(N-1)/2 values over the upper triangle by columns: (1,2), (1,3), (2,3),
// (1,4), ...) and winding voltages V (kV); winding N is the reference, so
// that every row and column sums to zero in per unit. A singular leakage
// matrix stops the run.
void TF_LEAKGAMMA(int N, double f, double MVA, const double* X, const double* V, double* G);

// Saturable (UMEC) transformers from nameplate data and core geometry: k
// must be a saturable entry of the "TRANSFORMERS:" section with the
// variant's windings, whose core type and branch count it keeps. Each
// winding's turns value is its rated voltage (kV); every winding gets the
// same leakage permeance, the leakage reactance X split in two on winding
// 1's base. Ar and Lr are the yoke's cross-section and length relative to a
// wound limb. The ten (current, flux) points the caller wrote into
// XFMR_UMECREC (current in percent of the rated current, flux in per unit
// of the rated flux) are scaled in place before TRANSFORMER takes them.
void UMEC_TF_2WDG(int k, double MVA, double f, double X, double V1, double V2, double Im, double Ar, double Lr);
void UMEC_TF_3WDG(int k, double MVA, double f, double X, double V1, double V2, double V3, double Im, double Ar,
                  double Lr);
void UMEC_TF_4WDG(int k, double MVA, double f, double X, double V1, double V2, double V3, double V4, double Im,
                  double Ar, double Lr);
// Three phases of two windings (V1, V2, V1, V2, V1, V2); type 2 adds outer
// limbs of length and cross-section ratios Lr2 and Ar2 to the wound limb's.
void UMEC_TF_3P2W(int k, int type, double MVA, double f, double X, double V1, double V2, double Im, double Lr,
                  double Ar, double Lr2, double Ar2);
