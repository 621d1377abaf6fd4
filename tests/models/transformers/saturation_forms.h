// TEST SUPPORT ONLY. The forms of the magnetising saturation that the
// stiff-solution tests run side by side, with the names they report them by.
#pragma once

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

}  // namespace saturation_forms
