#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "models/transformers/transformer_step.h"
#include "models/transformers/umec_circuit.h"

// The magnetic-circuit (UMEC) saturation of the transformers is not built
// yet: a saturable transformer stops the run, at input when its matrices
// are formed and in the step, rather than run without its saturation.

void XFMR_SETUP(int k, Array<double, 2>& /*d*/) {
  ffmt::console("ERROR: Transformer saturation is not yet available: saturable transformer", k);
  ERRSTOP("XFMR_SETUP", stopkind::GENERAL);
}

void XFMR_STEP(int /*ss*/, int t) {
  ffmt::console("ERROR: Transformer saturation is not yet available: saturable transformer", t);
  ERRSTOP("XFMR_STEP", stopkind::GENERAL);
}
