// Transformer tables: per transformer t and winding w. Filled by the
// transformer reader; the transformer step and the network solution read
// and write them every step.
//
// Winding w of transformer t runs from XFMR_NODE1(w, t) to XFMR_NODE2(w, t)
// (subsystem-local nodes, 0 ground); its voltage is v(NODE1) - v(NODE2) and
// its current flows through it from NODE1 to NODE2. The companion model of
// the windings is i = XFMR_GMAT v + XFMR_IHIST + XFMR_ISAT, the first term
// stamped into the subsystem's conductance matrix, the others injected; the
// history of the next step is XFMR_GMAT v + XFMR_HMAT i of the last solved
// instant. Only the leading XFMR_NWDG(t) rows and columns of a transformer's
// matrices carry data. kV, kA, ohms, henries, seconds. XFMR_SS is negative
// for entries given in the inverse-inductance or saturable forms: users take
// its magnitude.
#pragma once

#include "kernel/base/array.h"

extern int NXFMR;               // transformers read
extern Array<int, 1> NXFMR_SS;  // SUBSYS: transformers per subsystem

// Windings and connections.
extern Array<double, 2> XFMR_IW, XFMR_IWTOT, XFMR_IHIST, XFMR_IHIST_OLD;  // WINDINGS x TRAFOS
extern Array<double, 3> XFMR_HMAT, XFMR_GMAT, XFMR_LMAT, XFMR_RMAT;       // WINDINGS x WINDINGS x TRAFOS
extern Array<double, 1> XFMR_ROWBUF;                                      // 2 WINDINGS
extern Array<int, 2> XFMR_NODE1, XFMR_NODE2;                              // WINDINGS x TRAFOS
extern Array<int, 1> XFMR_NWDG, XFMR_SS;                                  // TRAFOS
extern Array<int, 1> XFMR_SATFLAG;                                        // TRAFOS

// Saturation.
extern Array<double, 1> XFMR_SATP1, XFMR_SATP2, XFMR_SATP3, XFMR_SATP4, XFMR_SATP5, XFMR_SATP6, XFMR_BH_SLOPE0,
    XFMR_SATP7, XFMR_SATRAMP;  // TRAFOS
extern Array<double, 2> XFMR_WDAT1, XFMR_WDAT2, XFMR_SATW, XFMR_SATW_OLD, XFMR_ISAT,
    XFMR_ISAT_OLD;                                                                       // WINDINGS x TRAFOS
extern Array<double, 2> XFMR_SATV, XFMR_SATV_OLD;                                        // 23 x TRAFOS
extern Array<double, 2> XFMR_BH_FLUX, XFMR_BH_CURR;                                      // 10 x TRAFOS
extern Array<int, 1> XFMR_BH_ON, XFMR_SATI1, XFMR_SATI2, XFMR_SATI3, XFMR_SATRAMP_DONE;  // TRAFOS
extern Array<int, 2> XFMR_SEG;                                                           // 23 x TRAFOS
// The winding voltages' change over the core's last step of smooth solution
// (no kink of its curve, no cut interval), the steps of smooth solution in
// a row, whether the step in progress is not one, and the step it belongs
// to: the curvature of the limb fluxes that a cut interval carries them by.
extern Array<double, 2> XFMR_DUSMOOTH;  // WINDINGS x TRAFOS
// The winding voltages at the end of the step of the point a saturable
// transformer's companion stands on: the step's start's, then where the
// step's settling linearised it again.
extern Array<double, 2> XFMR_ULIN;                           // WINDINGS x TRAFOS
extern Array<int, 1> XFMR_NSMOOTH, XFMR_ROUGH, XFMR_STEPOF;  // TRAFOS
// The step in which a saturable core's segments last changed (a kink of its
// curve), for its step's end to be solved again with every state held.
extern Array<int, 1> XFMR_KINKSTEP;  // TRAFOS

// Work matrices and the UMEC tables.
extern Array<double, 2> XFMR_WORK, XFMR_WORK2, XFMR_WORK3, XFMR_WORK4, XFMR_WORK5;  // WINDINGS x WINDINGS
extern Array<double, 1> XFMR_VNEW, XFMR_VOLD;                                       // WINDINGS
extern Array<double, 2> XFMR_PUMAT;                                                 // 2 WINDINGS x WINDINGS
extern Array<double, 2> XFMR_UMECDAT;                                               // WINDINGS x 2
// The magnetic-circuit record a variant hands over: the seven saturation
// parameters, the linear B-H slope, ten current and ten flux points.
constexpr int kUmecRecord = 28;
extern Array<double, 1> XFMR_UMECREC;  // kUmecRecord

// Fixed extents of the magnetic-circuit tables.
constexpr int kUmecBranches = 23;  // core branch slots per transformer
constexpr int kBhPoints = 10;      // points of a B-H curve
