// The component blocks of the main page's dynamics routine. Each reads the
// run-time constants its time-zero set-up wrote, through the running
// pointers, so the blocks must run in the same order as the set-up.
#pragma once

#include "case/case_frame.h"
#include "case/main_locals.h"

// The page's node lists of the two sources' measuring nodes, index 1 to 3.
struct MainNodes {
  int BUS1[4] = {};
  int BUS3[4] = {};
};
MainNodes MAIN_NODES(const ModuleBases& b);

// Three-phase source 1 and the synchronous machine, with their outputs
// scaled into the page's signals.
void MAIN_SOURCE1(MainLocals& L, const ModuleBases& b, const MainNodes& n);
void MAIN_MACHINE(MainLocals& L, const ModuleBases& b);

// The fault-on signal routed to the selected location (IT_8) and the
// breakers' commands taken from the Controls module; then breakers 5 to 1.
void MAIN_ROUTE_FAULT_ON(MainLocals& L);
void MAIN_BREAKERS_1_TO_5(MainLocals& L, const ModuleBases& b);

// The page's output channels that the dynamics routine writes.
void MAIN_DYN_CHANNELS(const MainLocals& L, const ModuleBases& b);

// The five recorder stations in their call order, with the fault type
// routed to the selected location (IT_7) between the second and third.
void MAIN_RECORDERS(MainLocals& L, const ModuleBases& b);

// The components after the recorders, in their order: faults, source 2,
// breaker SW1, the current transformer, breakers 8, 7 and 6, and the
// transformer group's saturation.
void MAIN_LAST_STRETCH(MainLocals& L, const ModuleBases& b, const MainNodes& n);

// The output routine's body: the five voltage points, their line-voltage
// readings, the capacitive voltage transformer, the nine breaker power
// meters and the twenty output channels it writes, with the sub-modules'
// output routines at their places.
void MAIN_OUTPUT_BODY(MainLocals& L, const ModuleBases& b);
