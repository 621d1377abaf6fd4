// The B-H curve of a saturable transformer: up to ten (current, flux)
// points in XFMR_BH_CURR and XFMR_BH_FLUX, ended by the first point whose
// flux is not positive.
#pragma once

// What conditioning found in a curve.
struct BhConditioning {
  bool no_data = false;      // no point with a positive current: the curve is off
  bool unrealistic = false;  // a point steeper than the segment before it was dropped
};

// Prepares the curve of transformer t for the saturation step: the leading
// points without current are dropped, then every point whose segment is not
// flatter than the one before it (the first segment runs from the origin);
// XFMR_BH_SLOPE0 becomes the slope of the first point. A curve without a
// point of positive current is switched off (XFMR_BH_ON 0) and its slope
// left as it was. Reports nothing: each caller has its own messages.
BhConditioning XFMR_BH_CONDITION(int t);
