// The run loop: one run stepped from its first to its last time step, and
// the fixed order of one time step that the case code and every model rely
// on (where the pointers are reset, when the case's routines run, where the
// network is solved and the pointers checked).
#pragma once

// Steps the present run. At time zero of a run from data it first has the
// case set itself up; every step is one TIMESTEP followed by the work of an
// output sample (progress, the planned snapshot, the console plot, a row of
// the output files). Linked, it exchanges the front end's requests at every
// sample and at the first step, and waits there while the granted steps
// are used up; a stop from the front end ends the run at once and sets
// runAborted. A linked run that ran to its end hands over the final values
// and waits for the front end's stop. The output files are closed in both
// cases.
void RUNLOOP(bool linked, bool& runAborted);

// One time step at ISTEP: pointer reset, the case's dynamics, the network
// solution, the opening of the output files on their first use, the reset
// between dynamics and output, the case's output, the storage-pointer
// checks and, linked, the front end's meters.
void TIMESTEP();

// The output-sample clock: true every stepsPerSample-th call. A changed
// printStep (the front end's request) gives a new stepsPerSample at once;
// the counter runs on. A stepsPerSample of 0 or 1 makes every step a sample.
bool PLOT_STEP_DUE(double printStep, double& keptPrintStep, int& counter, int& stepsPerSample);

// True on about n evenly spaced steps of the run and on its last step.
bool IS_DISPLAY_STEP(int n);
