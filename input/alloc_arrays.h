// Allocation, run-start values and release of every dimension-sized array.
#pragma once

#include <string_view>

#include "kernel/base/fatal_stop.h"  // OUT_OF_MEMORY

void ALLOCDIMS();
// Every group; status 0, or 1 when an array could not be had (the groups
// after it are not allocated).
void ALLOC_ALL(int& status);
// The array the last allocation failed on: its values and its bytes (both
// 0 while none failed), for the report of what was too large.
struct AllocFailure {
  long long values = 0;
  long long bytes = 0;
};
AllocFailure ALLOC_FAILURE();
// One group each; memory that cannot be had stops the run.
void ALLOCGRP01();
void ALLOCGRP02();
void ALLOCGRP03();
void ALLOCGRP04();
void ALLOCGRP05();
void ALLOCGRP06();
void ALLOCGRP07();
void ALLOCGRP08();
void ALLOCGRP09();
void ALLOCGRP10();
void ALLOCGRP11();
void ALLOCGRP12();
void ALLOCGRP13();

void CLEARARRAYS();
void DEALLOCALL();
void DEALLOCGRP01();
void DEALLOCGRP02();
void DEALLOCGRP03();
void DEALLOCGRP04();
void DEALLOCGRP05();
void DEALLOCGRP06();
void DEALLOCGRP07();
void DEALLOCGRP08();
void DEALLOCGRP09();
void DEALLOCGRP10();
void DEALLOCGRP11();
void DEALLOCGRP12();
void DEALLOCGRP13();
void REALLOCPGB(int length);
