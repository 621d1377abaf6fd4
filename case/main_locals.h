// The main page's persistent values: 135 reals in STOF and 94 integers in
// STOI from its bases on, each held during a call by one named local. The
// locals stand here in slot order, so that the restore at entry and the
// save at exit are one copy each way and can never fall out of step: the
// layout is what snapshots and the front end's monitoring see.
#pragma once

#include <cstddef>

struct MainLocals {
  // STOF(ISTOF + 1 .. 93)
  double Q4, P4, P3, Q3, I40, I30, RT_1, S1W, S1Q, S2W, S2Q, Q2, P2, I2C, I2B, I2A, I1A, I1B, I1C, P1, Q1, I20, I10, Q5,
      P5, I50, RON, RT_2, RT_3, RT_4, RT_5, RT_6, RT_7, V3A1, I3A, I3A_SEC, RT_8, V1A, V1B, V2B, V2A, V2C, V1C, V3A,
      V3B, V3C, V4A, V4B, V4C, I3B, I3C, I4A, I4B, I4C, I5C, I5B, I5A, V5C, V5B, V5A, RT_9, RT_10, RT_11, RT_12, RT_13,
      RT_14, RT_15, RT_16, RT_17, RT_18, RT_19, RT_20, RT_21, RT_22, RT_23, RT_24, RT_25, RT_26, RT_27, RT_28, RT_29,
      RT_30, RT_31, RT_32, RT_33, RT_34, RT_35, RT_36, RT_37, RT_38, RT_39, RT_40, RT_41;
  // STOF(ISTOF + 94 .. 108): the phase voltages of voltage points 3, 4, 1,
  // 2 and 5 as the output routine keeps them (index k - 1 for phase k)
  double V3[3], V4[3], V1[3], V2[3], V5[3];
  // STOF(ISTOF + 109 .. 135)
  double I6A, I6B, I6C, I60, P6, Q6, I7A, I7B, I7C, I70, P7, Q7, I8A, I8B, I8C, I80, P8, Q8, S3W, S3Q, ISW1A, ISW1B,
      ISW1C, ISW10, PSW1, QSW1, TESTDY;
  // STOI(ISTOI + 1 .. 51)
  int BR4C, BR4B, BR3A, BR3B, BR3C, BR2C, BR2B, BR2A, BR1A, BR1B, BR1C, BR4A, BR5C, BR5B, BR5A, FAULT, FAULTTYPE, B6,
      B7, B8, SWW1, B2, FT1, F1, B3, B1, F4, FT2, F2, FT5, B4, B5, FT4, FT6, F6, FT7, F7, FT8, F5, F8, FT3, F3, FT9, F9,
      ENAB, IT_1, IT_2, IT_3, IT_4, IT_5, IT_6;
  // STOI(ISTOI + 52 .. 80): the breaker commands of the Controls module and
  // the fault-type and fault-on routing tables (index k - 1 for entry k)
  int BRKR[5], IT_7[12], IT_8[12];
  // STOI(ISTOI + 81 .. 94)
  int BR6A, BR6B, BR6C, BR7A, BR7B, BR7C, BR8A, BR8B, BR8C, BRSW1A, BRSW1B, BRSW1C, INITGV, INITEX;
};

inline constexpr int MAIN_STOF = 135;
inline constexpr int MAIN_STOI = 94;
static_assert(offsetof(MainLocals, RT_41) == 92 * sizeof(double) &&
              offsetof(MainLocals, TESTDY) == 134 * sizeof(double));
static_assert(offsetof(MainLocals, BR4C) == MAIN_STOF * sizeof(double));
static_assert(offsetof(MainLocals, IT_6) == MAIN_STOF * sizeof(double) + 50 * sizeof(int));
static_assert(sizeof(MainLocals) == MAIN_STOF * sizeof(double) + MAIN_STOI * sizeof(int));

// The whole block from its slots, and back.
void MAIN_RESTORE(MainLocals& L, int ISTOF, int ISTOI);
void MAIN_SAVE(const MainLocals& L, int ISTOF, int ISTOI);
