/*
 * Words the report on a stored value that WHOLE_IN refused and ends the run over it: STORED_INT
 * hands the text built by the first routine to the second as its reason.
 */
#include "kernel/base/nint.h"

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

std::string NOT_WHOLE_IN(double x, int lo, int hi, std::string_view what) {
  std::string v = ffmt::G(x, 24, 16);
  v.erase(0, v.find_first_not_of(' '));
  v.erase(v.find_last_not_of(' ') + 1);
  return std::string(what) + " = " + v + " is not a whole number from " + ffmt::I(lo, 0) + " to " + ffmt::I(hi, 0);
}

void STORE_CORRUPT(std::string_view why, std::string_view routine) {
  ffmt::console("ERROR: " + std::string(why));
  ffmt::console("The run's storage is corrupt: a snapshot written by another program or case, or changed by hand");
  ERRSTOP(routine, stopkind::GENERAL);
}
