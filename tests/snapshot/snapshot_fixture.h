// TEST SUPPORT ONLY. The small networks the snapshot tests write and read,
// broken copies of a snapshot file, and the engine run on the console.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/run/engine_main.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_state.h"
#include "tests/support/network_fixture.h"

namespace snapshot_fixture {

// The snapshot state of a fresh run: no snapshot taken, the default
// names, the first run, a map file named "case.map".
inline void fresh_run() {
  IUNIT = 49;
  NSNAP = NSNAP_MAN = 0;
  SNAP_NOW = SNAP_INCR = false;
  SNAPFILE_NAME = "snap.snp";
  RTSNAPFILE_NAME = "runtime.snp";
  MAPUPD_NAME = "case.map";
  TITLE = "Snapshot fixture";
  IRUN = 1;
  FIRSTRUN = true;
  NPGBS = 0;
}

// What a test leaves: no unit open, no line, no registry entry, no arrays.
inline void release_run() {
  CLOSE_ALL_UNITS();
  IUNIT = 49;
  START_MODE = "DATA";
  TLINE_CLEAR_COUNTERS();
  NHARM = 0;
  net_release();
}

// Arrays sized again for the given dimensions on top of net_setup's.
inline void resize(std::initializer_list<std::pair<int, int>> sizes) {
  DEALLOCALL();
  for (const auto& [k, n] : sizes) ND(k) = n;
  int st = 0;
  ALLOC_ALL(st);
  CLEARARRAYS();
  net_time_zero_state();
}

// The stored matrix of every subsystem as the run that writes a snapshot
// holds it, whatever the test set directly: each entry what the network's
// elements give (the conductances of the branches other than switches,
// the transformers' companion matrices, the line ends' conductances),
// each node's total on the diagonal and minus the nodal coupling off it,
// the pattern holding every pair an element joins. Made afresh each time.
inline void settle_matrix() {
  for (int k = 1; k <= NSUBSYS; ++k) {
    const int n = NBUS(k);
    const MatView<double> g = SSMAT_G(k);
    const MatView<ByteLogical> pat = SSMAT_GPAT(k);
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) g(r, c) = 0.0;
    // The nodal entry (r, c) grows by v.
    const auto add = [&](int r, int c, double v) {
      if (r < 1 || c < 1) return;
      if (r == c) {
        g(r, r) += v;
      } else {
        g(r, c) -= v;
        pat(r, c) = true;
      }
    };
    for (int b = 1; b <= NBRANCH(k); ++b) {
      if (SWITCH(b, k) || IDEALBR(b, k)) continue;
      const int p = IEF(b, k), q = IET(b, k);
      const double y = GEQ(b, k);
      add(p, p, y);
      add(q, q, y);
      add(p, q, -y);
      add(q, p, -y);
    }
    for (int t = 1; t <= NXFMR; ++t) {
      if (std::abs(XFMR_SS(t)) != k) continue;
      for (int w = 1; w <= XFMR_NWDG(t); ++w)
        for (int m = 1; m <= XFMR_NWDG(t); ++m) {
          const double y = XFMR_GMAT(w, m, t);
          const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t), p = XFMR_NODE1(m, t), q = XFMR_NODE2(m, t);
          add(a, p, y);
          add(a, q, -y);
          add(b, p, -y);
          add(b, q, y);
        }
    }
    for (int r = 1; r <= NTLINE + NTLINE_PH + NTLINE_MFDTD; ++r) {
      const LineEnds e = TLINE_ENDS(r);
      for (int end = 1; end <= 2; ++end) {
        if ((end == 1 ? e.ss1 : e.ss2) != k) continue;
        const Array<int, 1>& node = end == 1 ? *e.node1 : *e.node2;
        for (int i = 1; i <= e.ncond; ++i)
          for (int j = 1; j <= e.ncond; ++j) add(node(e.first + j), node(e.first + i), TL_TMAT(j, i, r));
      }
    }
  }
}

// Each node's currents made to balance, as a solution's do: what a node's
// elements carry away is taken by one of its currents that no relation of
// its branch holds (an ideal or a source branch's, an inductor's with its
// section voltage and its history, a linear transformer winding's with its
// history), node by node, a few times over for those that move another
// node's.
inline void balance_nodes() {
  for (int pass = 0; pass < 4; ++pass)
    for (int k = 1; k <= NSUBSYS; ++k) {
      SnapNodeBalance balance = SNAP_NODE_BALANCE(k);
      // What a node's current taken moves at the element's other end.
      const auto moved = [&](int m, double r) {
        if (m >= 1 && m <= NBUS(k)) balance.residual[static_cast<std::size_t>(m)] += r;
      };
      for (int n = 1; n <= NBUS(k); ++n) {
        const double r = balance.residual[static_cast<std::size_t>(n)];
        if (r == 0.0) continue;
        bool taken = false;
        for (int j = 1; j <= NBRANCH(k) && !taken; ++j) {
          const bool free = IDEALBR(j, k) || SOURCE(j, k) || (INDUCTOR(j, k) && !SWITCH(j, k) && !DEFRDBR(j, k));
          if (!free || (IEF(j, k) != n && IET(j, k) != n)) continue;
          const double d = IEF(j, k) == n ? -r : r;
          CBR(j, k) += d;
          moved(IEF(j, k) == n ? IET(j, k) : IEF(j, k), r);
          if (INDUCTOR(j, k) && !IDEALBR(j, k) && !SOURCE(j, k)) {
            const auto v = [k](int m) { return m > 0 ? VNODE(m, k) : 0.0; };
            CCBR(j, k) += d;
            CCBRD(j, k) += d;
            V12L(j, k) = v(IEF(j, k)) - v(IET(j, k)) - (RESISTOR(j, k) ? BRANCH_R(j, k) * CBR(j, k) : 0.0) -
                         (CAPACITR(j, k) ? V20L(j, k) : 0.0);
          }
          taken = true;
        }
        for (int x = 1; x <= NXFMR && !taken; ++x) {
          if (std::abs(XFMR_SS(x)) != k || XFMR_SATFLAG(x) == 1) continue;
          for (int w = 1; w <= XFMR_NWDG(x) && !taken; ++w) {
            if (XFMR_NODE1(w, x) != n && XFMR_NODE2(w, x) != n) continue;
            const double d = XFMR_NODE1(w, x) == n ? -r : r;
            XFMR_IW(w, x) += d;
            XFMR_IHIST(w, x) += d;
            XFMR_IHIST_OLD(w, x) += d;
            moved(XFMR_NODE1(w, x) == n ? XFMR_NODE2(w, x) : XFMR_NODE1(w, x), r);
            taken = true;
          }
        }
      }
    }
}

// The state a solved step leaves, whatever the test set directly: each
// branch that carries the current its companion gives (a switch with no
// inductor or capacitor, a model's branch, a plain branch with an inductor
// or a capacitor) carries it, a branch with an inductor or a capacitor
// has its voltage across its sections, each line injects its histories at
// its end nodes, the step before's copies are the step's, and each linear
// transformer's winding currents are what its companion gives.
inline void settle_state() {
  for (int k = 1; k <= NSUBSYS; ++k) {
    const auto v = [k](int n) { return n > 0 ? VNODE(n, k) : 0.0; };
    for (int j = 1; j <= NBRANCH(k); ++j) {
      CCBRD(j, k) = CCBR(j, k);
      if (IDEALBR(j, k) || SOURCE(j, k)) continue;
      const double u = v(IEF(j, k)) - v(IET(j, k));
      const bool l = INDUCTOR(j, k), c = CAPACITR(j, k), plain = !SWITCH(j, k) && !DEFRDBR(j, k);
      if (DEFRDBR(j, k) || (SWITCH(j, k) && !l && !c) || (plain && (c || l))) CBR(j, k) = GEQ(j, k) * u + CCBR(j, k);
      if (!plain) continue;
      const double ri = RESISTOR(j, k) ? BRANCH_R(j, k) * CBR(j, k) : 0.0;
      if (l)
        V12L(j, k) = u - ri - (c ? V20L(j, k) : 0.0);
      else if (c)
        V20L(j, k) = u - ri;
    }
    for (int n = 1; n <= NBUS(k); ++n) CCNODE(n, k) = 0.0;
  }
  int t = 0;
  for (int r = 1; r <= NTLINE + NTLINE_PH + NTLINE_MFDTD; ++r) {
    const int kind = TLINE_DIR(r, 1), l = TLINE_DIR(r, 2);
    const LineEnds e = TLINE_ENDS(r);
    for (int end = 1; end <= 2; ++end)
      for (int i = 1; i <= e.ncond; ++i) {
        double x = 0.0;
        if (kind == 2)
          x = end == 1 ? TLPH_HIST1(i, l) : TLPH_HIST2(i, l);
        else if (kind == 3)
          x = -(end == 1 ? ILH(i, l) : ISH(i, l));
        else
          for (int q = 1; q <= e.ncond; ++q)
            x += TL_TI(t + (i - 1) * e.ncond + q) * (end == 1 ? TL_HIST1 : TL_HIST2)(e.first + q);
        const int node = (end == 1 ? *e.node1 : *e.node2)(e.first + i);
        if (node > 0) CCNODE(node, end == 1 ? e.ss1 : e.ss2) += x;
      }
    if (kind < 2) t += e.ncond * e.ncond;
  }
  for (int k = 1; k <= NSUBSYS; ++k)
    for (int n = 1; n <= NBUS(k); ++n) CCNODED(n, k) = CCNODE(n, k);
  for (int x = 1; x <= NXFMR; ++x) {
    const int k = std::abs(XFMR_SS(x));
    const auto v = [k](int n) { return n > 0 ? VNODE(n, k) : 0.0; };
    for (int w = 1; w <= XFMR_NWDG(x); ++w) {
      XFMR_IHIST_OLD(w, x) = XFMR_IHIST(w, x);
      if (XFMR_SATFLAG(x) == 1) continue;
      XFMR_IW(w, x) = XFMR_IHIST(w, x);
      for (int m = 1; m <= XFMR_NWDG(x); ++m)
        XFMR_IW(w, x) += XFMR_GMAT(w, m, x) * (v(XFMR_NODE1(m, x)) - v(XFMR_NODE2(m, x)));
    }
  }
  balance_nodes();
}

// The parts of the small network on arrays set up for it.
inline void small_network_parts() {
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0, 5.0);
  net_add_rlc(1, 1, 2, 2.0, 0.01, 0.0);
  net_add_switch(1, 2, 3, 1.0e6, 1.0e-9, true);
  net_add_rlc(1, 3, 0, 0.0, 0.0, 20.0);
  net_add_norton(1, 2, 0.5, 0.25);
  net_add_transformer(1, {{2, 0}, {3, 0}}, {{1.0, 0.0}, {0.0, 1.0}}, {{0.2, 0.19}, {0.19, 0.2}});
  NSWITCH(1) = 1;
  SWLIST(1, 1) = 3;
  NTLINE = 1;
  TL_NAME(1) = "line one";
  TL_SS1(1) = TL_SS2(1) = 1;
  TL_NCOND(1) = 1;
  // Its one mode with a delay of one step and a unit transformation.
  NTL_MODES = NTL_TRAV = NTL_TRANS = 1;
  TL_NODE1(1) = 1;
  TL_NODE2(1) = 3;
  TL_NDELAY(1) = TL_BUFPOS(1) = 1;
  TL_TI(1) = 1.0;
  TL_BERG1(1) = 400.0;
  // Its mode's end conductance, which its end conductances are.
  TL_GEND(1) = TL_TMAT(1, 1, 1) = 1.0 / 400.0;
  TLINE_DIR(1, 1) = 1;
  TLINE_DIR(1, 2) = 1;
  for (int k = 1; k <= 2; ++k) {
    const int h = HARM_APPEND("TEST");
    HARM_KIND(h) = k;
    HARM_SS(h) = 1;
    HARM_R1(h) = 0.5 * k;
  }
}

inline void small_setup() {
  net_setup({.nodes = 3, .branches = 4, .subsys = 1, .storage = 3, .windings = 2, .trafos = 1});
}

// Three nodes: a source behind a resistor, an R-L load, a switch to a
// capacitor, a Norton bus, a two-winding transformer; one Bergeron line
// (room for `tlines`) and two registry entries.
inline void small_network(int tlines = 1) {
  small_setup();
  if (tlines > 1) resize({{dim::TLINES, tlines}, {dim::TLINES_TOTAL, tlines}});
  small_network_parts();
}

// The small network with a line of every kind: the Bergeron line, a
// two-conductor phase-domain line of one delay group with one pole per
// group and conductor, and a two-mode MFDTD line, their arrays filled
// directly with distinct values.
inline void network_with_every_line() {
  small_setup();
  resize({{dim::MAXMODES, 2},
          {dim::TLINES, 1},
          {dim::TLINES_TOTAL, 3},
          {dim::TLINES_PH, 1},
          {dim::NUMMODES_PH, 2},
          {dim::MAXMODES_PH, 2},
          {dim::MAXPOLES_PH, 2},
          {dim::HSERC_PH, 4},
          {dim::YCSERC_PH, 4},
          {dim::XHK_PH, 2},
          {dim::PROP_PH, 4},
          {dim::TRAVWAVES_PH, 4},
          {dim::TLINES_MFDTD, 1},
          {dim::NUMMODES_MFDTD, 2},
          {dim::MAXMODES_MFDTD, 2},
          {dim::MAXPOLES_MFDTD, 2},
          {dim::MAXINC_MFDTD, 2}});
  small_network_parts();
  double v = 0.0;
  const auto next = [&v] { return v += 0.125; };
  NTLINE_PH = 1;
  NTLPH_MODES = 2;
  TLPH_NAME(1) = "phase line";
  TLPH_SS1(1) = TLPH_SS2(1) = 1;
  TLPH_NCOND(1) = 2;
  TLPH_NG(1) = 1;
  TLPH_MAXDELAY(1) = 1;
  TLPH_BUFPOS(1) = 2;
  TLPH_GNP(1, 1) = 1;
  TLPH_GNDELAY(1, 1) = 2;
  TLPH_RDPOS(1, 1) = 1;
  TLPH_GFDELAY(1, 1) = next();
  for (int i = 1; i <= 2; ++i) {
    TLPH_NODE1(i) = i;
    TLPH_NODE2(i) = i + 1;
    TLPH_YCNP(i, 1) = 1;
    TLPH_HIST1(i, 1) = next();
    TLPH_INC2(i, 1) = -next();
    TLPH_DPREV1(i, 1, 1) = next();
    TLPH_YS2(1, i, 1) = Complex(next(), -next());
    for (int j = 1; j <= 2; ++j) TLPH_GYC(i, j, 1) = 10 * i + j;
  }
  TLPH_HALPHA(1, 1, 1) = Complex(-next(), next());
  for (int i = 1; i <= 4; ++i) {
    TLPH_HSERC(i) = Complex(next(), 0.0);
    TLPH_YCSERC(i) = Complex(0.0, next());
    TLPH_PROP(i) = next();
    TLPH_TRAV2(i) = next();
  }
  TLPH_XHK1(2) = Complex(next(), next());
  NTLINE_MFDTD = 1;
  NTLMF_MODES = 2;
  TLMF_NAME(1) = "mfdtd line";
  TLMF_SS1(1) = TLMF_SS2(1) = 1;
  TLMF_NCOND(1) = 2;
  TLMF_NSEG(1) = 1;
  TLMF_DX(1) = next();
  for (int i = 1; i <= 2; ++i) {
    TLMF_NODE1(i) = i;
    TLMF_NODE2(i) = 3;
    Zeta2(i, 1) = next();
    Alpha(i, 1) = Complex(next(), -next());
    ISH(i, 1) = next();
    for (int j = 1; j <= 2; ++j) {
      Yh(i, j, 1) = next();
      CURRENT_ARRAY(i, j, 1) = -next();
      Ai(i, j, 2, 1) = Complex(-next(), -next());
      HISTORY_PSI(i, j, 2, 1) = Complex(next(), next());
    }
  }
  NTLINE_TOTAL = 3;
  for (int r = 2; r <= 3; ++r) {
    TLINE_DIR(r, 1) = r;
    TLINE_DIR(r, 2) = 1;
  }
  // Each line's end conductances are what its own arrays give: the
  // phase-domain line's admittance constant, the MFDTD line's dx (G +
  // C/dt) from its shunt matrices Yp = dx (G/2 + C/dt), Ym = dx (C/dt - G/2).
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      Yp(i, j, 1) = next();
      Ym(i, j, 1) = next();
      TL_TMAT(i, j, 2) = TLPH_GYC(i, j, 1);
      TL_TMAT(i, j, 3) = 1.5 * Yp(i, j, 1) - 0.5 * Ym(i, j, 1);
    }
}

// A snapshot file's lines; the first n of them as a file again.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}
inline std::string joined(const std::vector<std::string>& v, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < v.size(); ++i) s += v[i] + "\n";
  return s;
}
// Index of the first line that begins with `what`.
inline std::size_t line_at(const std::vector<std::string>& v, const std::string& what) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].rfind(what, 0) == 0) return i;
  ADD_FAILURE() << "no line " << what;
  return 0;
}
// Broken copies of the good file's lines: cut after the line `more` lines
// past the first that begins with `marker`, or with that line replaced.
inline std::string cut(const std::vector<std::string>& good, const std::string& marker, std::size_t more) {
  return joined(good, line_at(good, marker) + 1 + more);
}
inline std::string changed(const std::vector<std::string>& good, const std::string& marker, std::size_t more,
                           const std::string& line) {
  std::vector<std::string> v = good;
  v[line_at(good, marker) + more] = line;
  return joined(v, v.size());
}

// The engine on the console with the given answers, started as a new
// process starts it (the storage-pointer checks record afresh); what it
// printed. The arrays are released afterwards.
inline std::string console_run(const std::string& answers) {
  std::ofstream("answers.txt", std::ios::trunc) << answers;
  EXPECT_TRUE(UNIT_OPEN(IUNIT_IN, "answers.txt", openmode::READ));
  IUNIT = 49;
  RESET_POINTER_CHECKS();
  bool protocol = false, link = false;
  testing::internal::CaptureStdout();
  try {
    ENGINE_MAIN(protocol, link, "", 0);
  } catch (const FatalStop&) {
    ADD_FAILURE() << "fatal stop";
  }
  const std::string out = testing::internal::GetCapturedStdout();
  UNIT_CLOSE(IUNIT_IN);
  CLOSE_ALL_UNITS();
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  return out;
}

}  // namespace snapshot_fixture
