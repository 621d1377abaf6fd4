// Allocation, run-start values and release of every dimension-sized array.
#pragma once

void ALLOCDIMS();
void ALLOC_ALL(int& status);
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
// The probe tables; sizes from the front end, once per process.
void ALLOCGRP18(int nprobe_node, int nprobe_br, int nlist1, int nlist2, int nlist3);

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
