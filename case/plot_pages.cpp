// The three plot pages: no components, only their place in every walk and
// the positioning of their page data files in the first step.
#include "case/case_modules.h"

namespace {

void plot_dyn(const CaseModule& m) {
  ModuleBases b;
  CASE_DYN_ENTRY(m, b);
  CASE_PAGE_OPEN(m, "DATADSD:");
  CASE_PAGE_CLOSE();
}

void plot_out(const CaseModule& m) {
  ModuleBases b;
  CASE_OUT_ENTRY(m, b);
  CASE_PAGE_OPEN(m, "DATADSO:");
  CASE_PAGE_CLOSE();
}

void plot_begin(const CaseModule& m) {
  ModuleBases b;
  CASE_BEGIN_ENTRY(m, b);
}

}  // namespace

void PLOTS_B1DYN() { plot_dyn(PLOTS_B1_MODULE); }
void PLOTS_B1OUT() { plot_out(PLOTS_B1_MODULE); }
void PLOTS_B1DYN_BEGIN() { plot_begin(PLOTS_B1_MODULE); }
void PLOTS_B1OUT_BEGIN() { plot_begin(PLOTS_B1_MODULE); }
void PLOTS_B2DYN() { plot_dyn(PLOTS_B2_MODULE); }
void PLOTS_B2OUT() { plot_out(PLOTS_B2_MODULE); }
void PLOTS_B2DYN_BEGIN() { plot_begin(PLOTS_B2_MODULE); }
void PLOTS_B2OUT_BEGIN() { plot_begin(PLOTS_B2_MODULE); }
void PLOTS_1DYN() { plot_dyn(PLOTS_1_MODULE); }
void PLOTS_1OUT() { plot_out(PLOTS_1_MODULE); }
void PLOTS_1DYN_BEGIN() { plot_begin(PLOTS_1_MODULE); }
void PLOTS_1OUT_BEGIN() { plot_begin(PLOTS_1_MODULE); }
