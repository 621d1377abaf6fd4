#include "kernel/base/nint.h"

#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

void STORED_INT_CORRUPT(double x, int lo, int hi, std::string_view routine, std::string_view what) {
  std::string s = ffmt::G(x, 24, 16);
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  ffmt::console("ERROR: " + std::string(what) + " = " + s + " is not a whole number from " + ffmt::I(lo, 0) + " to " +
                ffmt::I(hi, 0));
  ffmt::console("The run's storage is corrupt: a snapshot written by another program or case, or changed by hand");
  ERRSTOP(routine, stopkind::GENERAL);
}
