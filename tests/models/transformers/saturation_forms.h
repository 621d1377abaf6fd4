// TEST SUPPORT ONLY. The forms of the magnetising saturation that the
// stiff-solution tests run side by side, with the names they report them by.
#pragma once

#include "models/transformers/three_phase_saturation.h"

namespace saturation_forms {

enum class Model { Sat3ph, Tsat21, Tsat21b };

inline const char* name(Model m) {
  switch (m) {
    case Model::Sat3ph:
      return "SAT3PH";
    case Model::Tsat21:
      return "TSAT21";
    case Model::Tsat21b:
      return "TSAT21B";
  }
  return "";
}

// The stiff solution's circuit for a form: 1 the branch alone, 2 with the
// damping resistance and capacitance (TSAT21B's branches hold them), 3 and
// 4 the same for a bank without zero sequence.
inline int stiff_form(Model m, bool bank) {
  const bool damped = m == Model::Tsat21b;
  if (bank) return damped ? 4 : 3;
  return damped ? 2 : 1;
}

// A unit's magnetising data as the forms take them: its rating a phase
// (MVA), its rated voltage (kV), its knee (pu), the frequency (Hz), the
// flux decay time (s) and the magnetising current (pu).
struct Unit {
  double s, v, vk, f, t, im;
};

// SAT3PH's set-up on the branches sat of subsystem 1 (it takes the
// magnetising current in per cent); the other forms need none.
inline void setup(Model m, const int (&sat)[3], const Unit& u, double xair) {
  if (m == Model::Sat3ph) SAT3PH_SETUP(sat[0], sat[1], sat[2], 1, u.s, u.v, xair, u.vk, u.f, u.t, 100.0 * u.im, 0.0);
}

// One step of form m in subsystem 1, injecting: SAT3PH and TSAT21B on the
// branches sat, TSAT21 from the terminals term to ground.
inline void step(Model m, const int (&sat)[3], const int (&term)[3], const Unit& u, double xair) {
  switch (m) {
    case Model::Sat3ph:
      SAT3PH_RUN(sat[0], sat[1], sat[2], 1, 1.0, 1);
      break;
    case Model::Tsat21:
      TSAT21(term[0], 0, term[1], 0, term[2], 0, 1, u.s, u.v, xair, u.vk, u.f, u.t, u.im, 0.0, 1);
      break;
    case Model::Tsat21b:
      TSAT21B(sat[0], sat[1], sat[2], 1, u.s, u.v, xair, u.vk, u.f, u.t, u.im, 1);
      break;
  }
}

}  // namespace saturation_forms
