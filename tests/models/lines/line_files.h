// The records of the line constants files of phase-domain and MFDTD
// lines, written from their values for the line tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/array.h"

namespace line_files {

// A pole or residue as the file gives it: x + jy (a pole x + jy stands for
// the term r / (s - x - jy)).
struct Value {
  double re, im;
};
struct PhasePole {
  Value p;
  std::vector<Value> r;  // per row (admittance) or per element (group)
};

// The records of a phase-domain constants file, one value per record.
struct PhaseFile {
  std::string options;
  int n = 1;
  std::vector<std::vector<PhasePole>> yc;  // per column
  std::vector<double> d;                   // N x N, column by column
  std::vector<double> tau;                 // s, per group
  std::vector<std::vector<PhasePole>> groups;

  std::string text() const {
    std::ostringstream f;
    f.precision(17);
    auto put = [&f](Value v) { f << " " << v.re << "\n " << v.im << "\n"; };
    f << "FRE-PHASE\n" << options << " Admittance\n Yc\n " << n << "\n poles\n";
    for (int t = 0; t < n; ++t) {
      const std::vector<PhasePole> col =
          t < static_cast<int>(yc.size()) ? yc[static_cast<std::size_t>(t)] : std::vector<PhasePole>{};
      f << " " << col.size() << "\n";
      for (const PhasePole& p : col) {
        put(p.p);
        for (Value r : p.r) put(r);
      }
    }
    for (double x : d) f << " " << x << "\n";
    f << " Propagation\n groups\n " << tau.size() << "\n delays\n";
    for (double x : tau) f << " " << x << "\n";
    f << " poles\n";
    for (const auto& g : groups) {
      f << " " << g.size() << "\n";
      for (const PhasePole& p : g) put(p.p);
    }
    f << " residues\n";
    // Per group, element (a, b) with b fastest, pole; the residues a pole
    // lacks (a file that disagrees with itself) as zeros.
    for (const auto& g : groups)
      for (std::size_t e = 0; e < static_cast<std::size_t>(n * n); ++e)
        for (const PhasePole& p : g) put(e < p.r.size() ? p.r[e] : Value{0.0, 0.0});
    return f.str();
  }
};

// A pole with the upper triangle of its residue matrix, row by row.
struct MfdtdPole {
  Complex p;
  std::vector<Complex> r;
};

// The records of an MFDTD constants file; matrices per metre as upper
// triangles row by row.
struct MfdtdFile {
  std::string keyword;  // when set, the keyword record as it stands
  std::string options;
  int n = 1;
  double v = 0.0, len = 0.0;  // m/s, m
  std::vector<double> r, l, g, c;
  std::vector<MfdtdPole> poles;

  std::string text() const {
    std::ostringstream f;
    f.precision(17);
    if (keyword.empty()) {
      // N in columns 7-8, NP in columns 10-11 (for the size pre-scan).
      f << "MFDTD " << (n < 10 ? " " : "") << n << (poles.size() < 10 ? "  " : " ") << poles.size() << "\n";
    } else {
      f << keyword << "\n";
    }
    f << options << " " << v << "\n " << len << "\n";
    for (const auto* m : {&r, &l, &g, &c})
      for (double x : *m) f << " " << x << "\n";
    f << " " << poles.size() << "\n";
    auto put = [&f](Complex z) { f << " (" << z.real() << ", " << z.imag() << ")\n"; };
    for (const MfdtdPole& p : poles) {
      put(p.p);
      for (Complex z : p.r) put(z);
    }
    return f.str();
  }
};

}  // namespace line_files
