#include "models/sources/pe_switch.h"

void PESWITCH_LABEL(int kind, Text12& label) {
  switch (kind) {
    case pesw::DIODE:
      label = "Diode:      ";
      return;
    case pesw::THYRISTOR:
      label = "Thyristor   ";
      return;
    case pesw::GTO:
      label = "GTO:        ";
      return;
    case pesw::IGBT:
      label = "IGBT:       ";
      return;
    case pesw::MOSFET:
      label = "MOSFET:     ";
      return;
    case pesw::TRANSISTOR:
      label = "Transistor: ";
      return;
    default:
      label = "PESwitch:   ";
      return;
  }
}
