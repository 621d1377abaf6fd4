/*
 * Builds a transformer's companion conductance matrix, either from resistance and inductive data
 * per winding pair or from a magnetic-circuit set-up, and enters it into the network. TRANSFORMER
 * fills the resistance and inductive matrices, combines them into the conductance, stamps its
 * difference from the stored one and only then stores the new one. The work matrices are shared
 * between calls, so a later call overwrites them.
 */
#include "models/transformers/generic_transformer.h"

#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "models/control/instrument_helpers.h"
#include "models/transformers/bh_curve.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_matrices.h"
#include "models/transformers/umec_circuit.h"

namespace {

// Pivots of the winding matrices below this magnitude make them singular.
constexpr double kPivotMin = 1.0e-32;

// Writes both halves, so callers need to walk only the pairs with r <= j.
void put_sym(Array<double, 2>& a, int i, int j, double v) { a(i, j) = a(j, i) = v; }
void put_sym(Array<double, 3>& a, int i, int j, int k, double v) { a(i, j, k) = a(j, i, k) = v; }

// C := A B over the leading n x n blocks.
void mult(const Array<double, 2>& a, const Array<double, 2>& b, Array<double, 2>& c, int n) {
  // c must be neither a nor b: its entries are written while later sums still read the operands.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = 0.0;
      for (int m = 1; m <= n; ++m) s += a(i, m) * b(m, j);
      c(i, j) = s;
    }
}

void warn(std::string_view text) { NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text); }

// The magnetic-circuit data the UMEC variant prepared become entry k's.
void take_umec_data(int k) {
  const int n = XFMR_NWDG(k);
  for (int w = 1; w <= n; ++w) {
    XFMR_WDAT1(w, k) = XFMR_UMECDAT(w, 1);
    XFMR_WDAT2(w, k) = XFMR_UMECDAT(w, 2);
  }
  // The record is read strictly in sequence: seven saturation values and the slope in 1 to 8, then
  // kBhPoints currents, then as many fluxes.
  int r = 1;
  for (auto* p :
       {&XFMR_SATP1, &XFMR_SATP2, &XFMR_SATP3, &XFMR_SATP4, &XFMR_SATP5, &XFMR_SATP6, &XFMR_SATP7, &XFMR_BH_SLOPE0})
    (*p)(k) = XFMR_UMECREC(r++);
  for (int i = 1; i <= kBhPoints; ++i) XFMR_BH_CURR(i, k) = XFMR_UMECREC(r++);
  for (int i = 1; i <= kBhPoints; ++i) XFMR_BH_FLUX(i, k) = XFMR_UMECREC(r++);
  if (XFMR_BH_ON(k) != 1) return;
  // Conditioning replaces the slope just copied from the record, unless the curve has no point of
  // positive current.
  const BhConditioning c = XFMR_BH_CONDITION(k);
  if (c.no_data) warn("BH curve has no data, Saturation disabled");
  if (c.unrealistic) warn("BH curve has unrealistic data points, Some points were ignored");
}

}  // namespace

void TRANSFORMER(int k, int mode) {
  const int n = XFMR_NWDG(k), nd = XFMR_WORK.extent(1);
  const double dt = DELT;
  Array<double, 2>& A = XFMR_WORK;
  Array<double, 2>& R = XFMR_WORK2;
  Array<double, 2>& B = XFMR_WORK3;
  Array<double, 2>& D = XFMR_WORK4;
  Array<double, 2>& K = XFMR_WORK5;

  // A mode that matches no branch below leaves both at zero, so the stamp then takes the entry's
  // earlier conductance out.
  A.fill(0.0);
  R.fill(0.0);
  for (int j = 1; j <= nd; ++j)
    for (int i = 1; i <= nd; ++i) XFMR_LMAT(i, j, k) = XFMR_RMAT(i, j, k) = 0.0;

  if (mode == xmode::GAMMA || mode == xmode::L) {
    for (int j = 1; j <= n; ++j)
      for (int r = 1; r <= j; ++r) {
        // Each pair takes two rows of column j: r = 2, j = 3 reads the resistance from row 3 and
        // the inductive value from row 4.
        const double res = XFMR_PUMAT(2 * r - 1, j);
        put_sym(R, r, j, res);
        put_sym(XFMR_RMAT, r, j, k, res);
        if (mode == xmode::GAMMA) {
          const double a = XFMR_PUMAT(2 * r, j) * dt * 0.5;
          put_sym(A, r, j, a);
          put_sym(XFMR_LMAT, r, j, k, a);
        } else {
          const double l2 = XFMR_PUMAT(2 * r, j) * 2.0 / dt;
          put_sym(XFMR_LMAT, r, j, k, l2);
          put_sym(A, r, j, l2 + res);
        }
      }
  } else if (mode == xmode::UMEC) {
    take_umec_data(k);
    XFMR_SETUP(k, D);
    // R stays zero here, so A is already the conductance and XFMR_HMAT becomes the identity over
    // the windings.
    for (int j = 1; j <= n; ++j)
      for (int r = 1; r <= j; ++r) {
        const double a = 0.5 * D(r, j) * dt;
        put_sym(A, r, j, a);
        put_sym(XFMR_LMAT, r, j, k, a);
      }
  }

  // The companion conductance G, left in A.
  if (mode == xmode::GAMMA) {
    // G = A (I + R A)^-1, with the winding resistances in series with the
    // ideal inductive part.
    mult(R, A, K, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) B(i, j) = K(i, j) + (i == j ? 1.0 : 0.0);
    MODEL_CHECK(XFMR_INVERT(B, n, kPivotMin), "TRANSFORMER", "Unrealisable Transformer Leakage or Copper loss Values");
    mult(B, K, D, n);
    // Uses (I + K)^-1 = I - (I + K)^-1 K with K = R A, so A itself is never inverted and may be
    // singular. For one winding with A = 1 and R = 3: K = 3, B = 0.25, D = 0.75, then 0.25, and G
    // = 0.25.
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) D(i, j) = (i == j ? 1.0 : 0.0) - D(i, j);
    mult(A, D, B, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) A(i, j) = B(i, j);
  } else if (mode == xmode::L) {
    // G = (R + 2 L/dt)^-1.
    MODEL_CHECK(XFMR_INVERT(A, n, kPivotMin), "TRANSFORMER", "Unrealisable Transformer Leakage Values");
  }

  // Only the change reaches the subsystem's matrix, which already holds the
  // entry's earlier conductances.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) B(i, j) = A(i, j) - XFMR_GMAT(i, j, k);
  // Must come before XFMR_GMAT is overwritten below, as the difference is taken from it; repeating
  // a call with unchanged data stamps zeros.
  XFMR_STAMP(k, B, false);

  mult(A, R, D, n);
  for (int j = 1; j <= nd; ++j)
    for (int i = 1; i <= nd; ++i) {
      const bool in = i <= n && j <= n;
      // I - 2 G R over the windings, zero beyond them; G = 0.25 and R = 3 give -0.5.
      XFMR_HMAT(i, j, k) = (i == j && i <= n ? 1.0 : 0.0) - (in ? 2.0 * D(i, j) : 0.0);
      XFMR_GMAT(i, j, k) = in ? A(i, j) : 0.0;
    }
}
