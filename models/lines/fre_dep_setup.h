// Set-up of a frequency-dependent mode-domain (FRE-DEP) line: N decoupled
// modes, each with a travel time, a rational fit of its surge impedance
// and one of its propagation function, tied to the conductors by a
// constant transformation Ti. Every fitted pole becomes the constants of a
// recursive convolution for the run's time step.
//
// Records after the keyword record (list-directed; comment lines may stand
// before the option records, each mode record and each fit header):
//   file form:     "FRE-DEP" N and three integers not used; options; per
//                  mode: two integers not used and the travel time (ms),
//                  then the surge-impedance fit, the propagation fit and
//                  the N fits of row `mode` of Ti. A fit: np, k0 and a real
//                  not used; then the poles in groups of six (a read of the
//                  real parts, a read of the imaginary parts), then the
//                  residues the same way.
//   section form:  "FRE-DEP" N, an integer not used, SS1, SS2; options; per
//                  mode: the end nodes and the travel time (ms), then the
//                  fits as above. A fit: nz, np, K; then the zeros and the
//                  poles in groups of six, each group a read of its own;
//                  H(s) = K prod(1 + s/z) / prod(1 + s/p).
#pragma once

#include "models/lines/line_section.h"

// Entered from the section reader with the line counted and the unit just
// after the keyword record; reads the line's data, stores its constants
// and enters its end conductances into the network.
void FREDEP_SETUP(LineBlock& b);

// Residues of H(s) = K' prod(s + z_j) / prod(s + p_i) over the zeros
// TL_WZERO(1..nz) and the poles TL_WPOLE(1..np) into TL_WRES, and its
// constant term k0. With flag 1, K is the gain of the corner-frequency
// form prod(1 + s/z_j) / prod(1 + s/p_i) and is turned into K' in place.
void ZPK_RESIDUES(int nz, int np, double& K, double& k0, int flag);
