#include "models/sources/pe_switch.h"

#include <gtest/gtest.h>

namespace {

TEST(PeSwitch, LabelsAreTwelveCharacters) {
  const struct {
    int kind;
    const char* label;
  } cases[] = {{0, "Diode:      "}, {1, "Thyristor   "}, {2, "GTO:        "}, {3, "IGBT:       "},
               {4, "MOSFET:     "}, {5, "Transistor: "}, {6, "PESwitch:   "}, {-1, "PESwitch:   "}};
  for (const auto& c : cases) {
    Text12 label("x");
    PESWITCH_LABEL(c.kind, label);
    EXPECT_EQ(label.view(), c.label) << c.kind;
  }
}

}  // namespace
