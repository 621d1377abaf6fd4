// TEST SUPPORT ONLY. An induction machine's data (2 MVA, 6.6 kV, 50 Hz, a
// single cage unless a test changes it), for the branch form's set-up and
// the node form's data file.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "models/machines/induction_machine.h"

namespace induction_machine_data {

// One machine's data, for both forms. The curves are unsaturated (two
// points) unless a test changes them.
struct ImData {
  int m = 0;
  double s = 2.0, v = 6.6, wb = 100.0 * std::numbers::pi, j = 0.4, d = 0.0, n = 1.0, rd = 20.0, td = 10.0;
  double r[5] = {0.01, 0.02, 0.0, 0.0, 0.0};
  double x[12] = {3.0, 0.08, 0.08, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  double mx[10] = {0.0, 1.0, -1.0}, my[10] = {0.0, 1.0, -1.0};
  double lx[10] = {0.0, 1.0, -1.0}, ly[10] = {0.0, 1.0, -1.0};

  static ImData single() { return {}; }
  static ImData double_cage() {
    ImData d;
    d.m = 1;
    const double r[5] = {0.01, 0.05, 0.01, 0.0, 0.0};
    std::copy(r, r + 5, d.r);
    d.x[2] = 0.06, d.x[3] = 0.15, d.x[6] = 0.02;
    return d;
  }
  double vb() const { return v / std::sqrt(3.0); }
  double ib() const { return s / (std::sqrt(3.0) * v); }
  double zb() const { return v * v / s; }
  void setup() { INDUCMC_SETUP(m, s, v, wb, j, d, n, rd, td, r, x, lx, ly, mx, my); }
  // The node form's six data lines.
  std::string lines() const {
    std::ostringstream o;
    o.precision(17);
    auto row = [&o](const double* a, int k) {
      for (int i = 0; i < k; ++i) o << a[i] << ' ';
      o << '\n';
    };
    o << "! induction machine\n";
    row(r, 5);
    row(x, 12);
    o << s << ' ' << v << ' ' << wb << '\n' << j << ' ' << d << ' ' << n << '\n';
    for (const auto* c : {&mx, &lx}) {
      const double* cx = *c;
      const double* cy = c == &mx ? my : ly;
      for (int i = 0; i < 10; ++i) o << cx[i] << ' ' << cy[i] << ' ';
      o << '\n';
    }
    return o.str();
  }
};

}  // namespace induction_machine_data
