/*
 * Keeps harmonic entries as parallel columns under one shared index, and hands out the indices in
 * order.
 */
#include "kernel/network/harmonic_registry.h"

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

Array<int, 1> HARM_KIND{HARM_MAX}, HARM_BR{HARM_MAX}, HARM_I2{HARM_MAX}, HARM_I3{HARM_MAX}, HARM_I4{HARM_MAX},
    HARM_I5{HARM_MAX}, HARM_I6{HARM_MAX}, HARM_SS{HARM_MAX};
Array<double, 1> HARM_R1{HARM_MAX}, HARM_R2{HARM_MAX}, HARM_R3{HARM_MAX}, HARM_R4{HARM_MAX}, HARM_R5{HARM_MAX};
int NHARM = 0;

int HARM_APPEND(std::string_view name) {
  // At NHARM 9999 entry 10000 is still granted; at 10000 the run stops.
  if (NHARM >= HARM_MAX) {
    ffmt::console("Harmonic registry full:", HARM_MAX, "entries in use");
    ERRSTOP(name, stopkind::GENERAL);
  }
  return ++NHARM;
}
