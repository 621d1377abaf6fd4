#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "models/transformers/transformer_step.h"

// The saturation models of the transformers are not part of this build: a
// saturable transformer stops the run rather than run without saturation.
void XFMR_STEP(int /*ss*/, int /*t*/) {
  ffmt::console("Transformer saturation is not available in this build");
  ERRSTOP("XFMR_STEP", stopkind::GENERAL);
}
