// The saturation of the magnetic-circuit (UMEC) transformers: the B-H
// curve lookups of a core branch and the copy of the branch fluxes for
// output. The step itself, XFMR_STEP, is declared with the transformer step
// that calls it.
//
// A branch of relative cross-section A and length l carries the flux phi
// and the MMF F (ampere-turn values); its flux density phi/A and field F/l
// follow the curve of its transformer (XFMR_BH_FLUX against XFMR_BH_CURR,
// odd-symmetric, the first segment from the origin, the last one extended
// beyond its end), or the linear slope XFMR_BH_SLOPE0 when the curve is not
// in use. s is 1 beyond the curve's first point, else 0; P the branch's
// permeance phi/F at that point (its slope at zero).
#pragma once

#include "models/transformers/umec_circuit.h"

void BH_MMF_LOOKUP(int k, double phi, double& F, int& s, double A, double l, double& P);
void BH_FLUX_LOOKUP(int k, double F, double& phi, int& s, double A, double l, double& P);

// Makes M (its leading XFMR_NWDG(k) block) transformer k's companion in
// force (XFMR_GMAT), moving subsystem ss's matrix by the change as a
// renewed linearisation.
void XFMR_RELINEARISE(int ss, int k, const UmecMatrix& M);

// Copies the branch fluxes XFMR_SATV of transformer k to the next slots of
// STOR and moves NEXC on by 19 (the most branches of a core).
void XFMR_UMEC_STOR(int k);
