// Two-output limit characteristics: from an order B and a per-unit level M
// a first output Y1 (B raised by a margin E that depends on where B lies
// against a floor U and M) and a second Y2 (a ratio of two inputs, limited
// by W below the floor and by a straight boundary between U and M). With
// M = |level| held to [0.01, 1], the floor's magnitude (0.9 M above M) held
// to at least 0.009, and E = 0.1 or half of 1 - M when that is smaller.
// Nothing is checked or reported; a bound whose division has a zero
// denominator is left out.
//
// CHAR_LIMIT_B keeps its boundary in STOR (3 slots): a latch (1.0 once the
// boundary is made on entering the region between U and M, 0.0 once B
// reaches M), its slope and its offset.
#pragma once

// B = |P2|, level P4, floor P6, W = min(|P3|, |P5|); Y2 = |P1| / |P2| at
// most, and never above |P3|.
void CHAR_LIMIT_A(double P1, double P2, double P3, double P4, double P5, double P6, double& Y1, double& Y2);

// B = |A3|, level A8, floor A10, W = min(|A7|, |A9|); Y1 from the cosines of
// the angles A4, A5, A6 (rad), Y2 = |A1| / Y1 at most, and never above |A7|.
void CHAR_LIMIT_B(double A1, double A2, double A3, double A4, double A5, double A6, double A7, double A8, double A9,
                  double A10, double& Y1, double& Y2);
