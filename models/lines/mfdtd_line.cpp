#include "models/lines/mfdtd_line.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dense_matrix.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/stability_warning.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_end_conductance.h"
#include "models/lines/mfdtd_poles.h"

namespace {

void bad(const LineBlock& b) { TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR); }

template <class T>
T value(const LineBlock& b) {
  T x{};
  TLINE_READ(b, {x});
  return x;
}

// A symmetric matrix given as its upper triangle, row by row, one value
// per record.
template <class Set>
void upper_triangle(int n, Set set) {
  for (int a = 1; a <= n; ++a)
    for (int c = a; c <= n; ++c) set(a, c);
}

// The console lines of the segmentation, each naming the line in a field
// of 20 characters.
void named(std::string_view head, int l) {
  ffmt::put_console_line(std::string(head) + ffmt::A(TLMF_NAME(l).view(), 20));
}
void say(std::string_view line) { ffmt::put_console_line(line); }

[[noreturn]] void stop_line() { ERRSTOP("DSLINT", stopkind::GENERAL); }

// The line's fastest modal velocity from its L and C per metre: 1 over
// the square root of the smallest eigenvalue of L C, found as that of the
// symmetric Kt L K with C = K Kt (Cholesky); 0 when C
// is not positive definite or the line has no conductor (no wave to speak
// of).
double fastest_velocity(int n) {
  if (n <= 0) return 0.0;
  std::vector<double> k(n * n, 0.0), m(n * n, 0.0);
  auto K = [&](int i, int j) -> double& { return k[i * n + j]; };
  auto M = [&](int i, int j) -> double& { return m[i * n + j]; };
  for (int j = 0; j < n; ++j) {
    double d = TLMF_WC(j + 1, j + 1);
    for (int q = 0; q < j; ++q) d -= K(j, q) * K(j, q);
    if (!(d > 0.0)) return 0.0;
    K(j, j) = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double e = TLMF_WC(i + 1, j + 1);
      for (int q = 0; q < j; ++q) e -= K(i, q) * K(j, q);
      K(i, j) = e / K(j, j);
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double t = 0.0;
      for (int a = 0; a < n; ++a)
        for (int c = 0; c < n; ++c) t += K(a, i) * TLMF_WL(a + 1, c + 1) * K(c, j);
      M(i, j) = t;
    }
  SYM_EIGENVALUES(m.data(), n);
  double smallest = M(0, 0);
  for (int i = 1; i < n; ++i) smallest = std::min(smallest, M(i, i));
  return smallest > 0.0 ? 1.0 / std::sqrt(smallest) : 0.0;
}

// The segments follow the largest velocity entered; a wave of the line
// that is faster crosses more than one segment in a step, where the
// finite-difference update runs away (into the solution's guard tens of
// milliseconds later). Said at set-up instead.
void check_segments_per_step(int l, int n, double dx, double dt, double entered) {
  const double c = fastest_velocity(n);
  const double crossed = c * dt / dx;
  if (!(crossed > 1.0 + 1.0e-9)) return;
  std::string why = "a wave at the line's fastest modal velocity ";
  ffmt::put_printf(why, "%.6g m/s", c);
  ffmt::put_printf(why, " against the largest velocity entered, %.6g m/s", entered);
  STABILITY_WARNING("MFDTD line " + TLMF_NAME(l).str(), "segments crossed in a step", crossed, "<=", 1.0, why);
}

}  // namespace

void MFDTD_SETUP(LineBlock& b, const Text200& keyword) {
  const int l = b.index;
  int n = 0;
  if (READ_LIST_FROM(keyword.view().substr(6, 2), {n}) != ReadStatus::OK) bad(b);
  if (n != TLMF_NCOND(l)) TLINE_CONNECTION_REPORT(b);
  TLINE_ROOM(b, dim::MAXMODES_MFDTD, "tline MFDTD mode space (MAXMODES-MFDTD)", 0, n);

  // NOINT is taken and changes nothing: the segments follow the step.
  TLINE_OPTIONS(b, TLMF_INFLENGTH(l));
  TLINE_NEXT_DATA(b);
  const double v = value<double>(b);
  const double len = value<double>(b);
  for (Array<double, 2>* w : {&TLMF_WR, &TLMF_WL, &TLMF_WG, &TLMF_WC})
    upper_triangle(n, [&](int a, int c) { (*w)(a, c) = (*w)(c, a) = value<double>(b); });
  const int np = std::max(value<int>(b), 0);
  TLINE_ROOM(b, dim::MAXPOLES_MFDTD, "tline MFDTD poles (MAXPOLES-MFDTD)", 0, np);
  TLMF_NPOLE(l) = np;
  for (int j = 1; j <= np; ++j) {
    Alpha(j, l) = value<Complex>(b);
    // The pole as it stands in the s-plane; one at zero would divide every
    // one of its terms by zero.
    TLINE_CHECK_POLE(b, "series impedance, pole", j, Alpha(j, l), TLINE_RECORD());
    upper_triangle(n, [&](int a, int c) { Ai(a, c, j, l) = Ai(c, a, j, l) = value<Complex>(b); });
  }

  const double dt = DELT;
  const double reach = v * dt;  // m a wave travels in one step
  if (!(reach > 0.0)) {
    MFDTD_VELOCITY_REPORT(TLMF_NAME(l).view());
    stop_line();
  }
  if (!(len > 0.0)) {
    named("ERROR: MFDTD line: ", l);
    say("Line length must be greater than 0.0!");
    stop_line();
  }
  // The segment is never shorter than the distance a wave travels in a step.
  const double segments = std::trunc(len / reach);
  if (segments < 1.0) {
    named("ERROR: MFDTD line: ", l);
    say("Number of spacial segments is less than 1.");
    say("Selected KAVEL time step is not sufficiently");
    say("small for specified line length.  Please");
    say("reduce KAVEL time step.");
    stop_line();
  }
  TLINE_ROOM(b, dim::MAXINC_MFDTD, "tline MFDTD spatial points (MAXINC-MFDTD)", 1,
             segments < 2.0e18 ? static_cast<long long>(segments) : 2000000000000000000LL);
  const int nseg = static_cast<int>(segments);
  const double dx = len / nseg;
  TLMF_NSEG(l) = nseg;
  TLMF_DX(l) = dx;
  if (nseg == 1) {
    named("MFDTD line: ", l);
    say("Number of spacial segments is 1.  This line may");
    say("be replaced with a Coupled PI-Section");
    say("equivalent.");
    NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "Check Non-standard Messages for Tline/Cable Warnings");
  } else {
    named("MFDTD line: ", l);
    say("Number of spacial segments = " + ffmt::I(nseg, 6));
    say("Spacial segment length (dx) = " + ffmt::G(dx, 18, 6));
  }

  check_segments_per_step(l, n, dx, dt, v);

  MFD_POLESUM(np, n, l);
  MFD_POLEMAT1(np, n, dt, l);
  MFD_POLEMAT2(np, n, dt, l);
  MFD_POLEVEC1(np, dt, l);
  MFD_POLEVEC2(np, dt, l);
  // The segment equations: the series companion (inverted below) and its
  // history matrix, the shunt companion (kept and inverted) and its two
  // history matrices, and the end conductance entered into the network.
  for (int c = 1; c <= n; ++c)
    for (int a = 1; a <= n; ++a) {
      const double R = TLMF_WR(a, c), L = TLMF_WL(a, c), G = TLMF_WG(a, c), C = TLMF_WC(a, c);
      const double S = TLMF_WASUM(a, c), z1 = Zeta1(a, c, l), x1 = Xhi1(a, c, l);
      Zp_INV(a, c, l) = dx * (R / 2.0 + L / dt - S / 2.0 - z1);
      Zm(a, c, l) = dx * (L / dt - R / 2.0 + S / 2.0 - 2.0 * z1 - x1);
      Yp_INV(a, c, l) = dx * (G / 2.0 + C / dt);
      Yp(a, c, l) = Yp_INV(a, c, l);
      Ym(a, c, l) = dx * (C / dt - G / 2.0);
      Yh(a, c, l) = dx * (G - C / dt);
      TL_GWORK(a, c) = dx * (G + C / dt);
    }
  MMAT_INV(Zp_INV, n, l);
  MMAT_INV(Yp_INV, n, l);

  TLINE_ENDG(b);
}

void MFDTD_VELOCITY_REPORT(std::string_view name) {
  ffmt::put_console_line("ERROR: MFDTD line: " + ffmt::A(name, 20));
  say("Value entered for maximum velocity is less than");
  say("or equal to 0.0.  Please choose a positive");
  say("value (typically around 2.99E+08 m/s).");
}

void TLINE_HIST_MFDTD() {
  const double dt = DELT;
  for (int row = 1; row <= NTLINE_TOTAL; ++row) {
    if (TLINE_DIR(row, 1) != 3) continue;
    const int k = TLINE_DIR(row, 2), o = TLINE_DIR(row, 3);
    const int n = TLMF_NCOND(k), S = TLMF_NSEG(k), np = TLMF_NPOLE(k), s1 = TLMF_SS1(k), s2 = TLMF_SS2(k);
    const double dx = TLMF_DX(k);

    // Point 1 is end 2, point S + 1 end 1; each end's Norton sum of the
    // last step.
    for (int i = 1; i <= n; ++i) {
      HISTORY_VOLTAGE_ARRAY(i, 1, k) = VNODE(TLMF_NODE2(o + i), s2);
      HISTORY_VOLTAGE_ARRAY(i, S + 1, k) = VNODE(TLMF_NODE1(o + i), s1);
    }
    for (int i = 1; i <= n; ++i) {
      double a2 = ISH(i, k), a1 = ILH(i, k);
      for (int j = 1; j <= n; ++j) {
        a2 += Yp(i, j, k) * HISTORY_VOLTAGE_ARRAY(j, 1, k);
        a1 += Yp(i, j, k) * HISTORY_VOLTAGE_ARRAY(j, S + 1, k);
      }
      TLMF_A2(i) = a2;
      TLMF_A1(i) = a1;
    }

    // Every segment's current from its currents of the last three steps
    // and the voltages at its two points.
    MFD_STEP_FACTORS(np, dt, k);
    for (int s = 1; s <= S; ++s) {
      const double* u1 = &HISTORY_CURRENT_1_ARRAY(1, s, k);
      const double* u2 = &HISTORY_CURRENT_2_ARRAY(1, s, k);
      const double* u3 = &HISTORY_CURRENT_3_ARRAY(1, s, k);
      if (np > 0) {
        for (int q = 1; q <= np; ++q)
          for (int i = 1; i <= n; ++i) TLMF_PSI(i, q) = HISTORY_PSI(i, s, q, k);
        MFD_POLEMAT3(np, n, u1, u2, u3, dt, k);
        for (int q = 1; q <= np; ++q)
          for (int i = 1; i <= n; ++i) HISTORY_PSI(i, s, q, k) = TLMF_PSI(i, q);
      } else {
        for (int i = 1; i <= n; ++i) TLMF_CVEC(i) = 0.0;
      }
      for (int i = 1; i <= n; ++i) {
        double zm = 0.0, xz = 0.0;
        for (int j = 1; j <= n; ++j) {
          zm += Zm(i, j, k) * u1[j - 1];
          xz += (Xhi1(i, j, k) + Zeta1(i, j, k)) * u2[j - 1];
        }
        TLMF_RVEC(i) =
            zm + dx * (xz - TLMF_CVEC(i)) - (HISTORY_VOLTAGE_ARRAY(i, s + 1, k) - HISTORY_VOLTAGE_ARRAY(i, s, k));
      }
      for (int i = 1; i <= n; ++i) {
        double c = 0.0;
        for (int j = 1; j <= n; ++j) c += Zp_INV(i, j, k) * TLMF_RVEC(j);
        CURRENT_ARRAY(i, s, k) = c;
      }
    }
    for (int s = 1; s <= S; ++s)
      for (int i = 1; i <= n; ++i) {
        HISTORY_CURRENT_3_ARRAY(i, s, k) = HISTORY_CURRENT_2_ARRAY(i, s, k);
        HISTORY_CURRENT_2_ARRAY(i, s, k) = HISTORY_CURRENT_1_ARRAY(i, s, k);
        HISTORY_CURRENT_1_ARRAY(i, s, k) = CURRENT_ARRAY(i, s, k);
      }

    // The inner points from their old voltages and the new currents of the
    // segments on either side, all computed before any is stored.
    for (int p = 2; p <= S; ++p) {
      for (int i = 1; i <= n; ++i) {
        double t = -(HISTORY_CURRENT_1_ARRAY(i, p, k) - HISTORY_CURRENT_1_ARRAY(i, p - 1, k));
        for (int j = 1; j <= n; ++j) t += Ym(i, j, k) * HISTORY_VOLTAGE_ARRAY(j, p, k);
        TLMF_TVEC(i) = t;
      }
      for (int i = 1; i <= n; ++i) {
        double x = 0.0;
        for (int j = 1; j <= n; ++j) x += Yp_INV(i, j, k) * TLMF_TVEC(j);
        TLMF_VNEW(i, p) = x;
      }
    }
    for (int p = 2; p <= S; ++p)
      for (int i = 1; i <= n; ++i) HISTORY_VOLTAGE_ARRAY(i, p, k) = TLMF_VNEW(i, p);

    for (int i = 1; i <= n; ++i) {
      double h2 = 2.0 * CURRENT_ARRAY(i, 1, k) - TLMF_A2(i);
      double h1 = -2.0 * CURRENT_ARRAY(i, S, k) - TLMF_A1(i);
      for (int j = 1; j <= n; ++j) {
        h2 += Yh(i, j, k) * HISTORY_VOLTAGE_ARRAY(j, 1, k);
        h1 += Yh(i, j, k) * HISTORY_VOLTAGE_ARRAY(j, S + 1, k);
      }
      ISH(i, k) = h2;
      ILH(i, k) = h1;
    }
    for (int i = 1; i <= n; ++i) {
      CCNODE(TLMF_NODE2(o + i), s2) -= ISH(i, k);
      CCNODE(TLMF_NODE1(o + i), s1) -= ILH(i, k);
      TL_VEND(i, 1, row) = ILH(i, k);
      TL_VEND(i, 2, row) = ISH(i, k);
    }
  }
}
