// Synchronous machine start-up: the initial state from a load flow, the
// start-up source that stands for the machine until it is released, and
// the release into machine mode.
#pragma once

// Initial state of a machine at a terminal voltage v (pu, real phasor
// turned by angle, rad) delivering p and q (pu of Sb): the rotor angle
// theta0 (rad) and the winding currents id0, iq0, ifd0 (pu, peak scale).
// The magnetizing flux is placed on the scaled saturation curve of n points
// (xs, ys, slope from element 0).
void SM_INIT_PHASORS2(int n, double ra, double xl, double xmq, const double* xs, const double* ys, const double* slope,
                      double v, double angle, double p, double q, double& theta0, double& id0, double& iq0,
                      double& ifd0);
// The same with the machine's data and curve from its block.
void SM_INIT_PHASORS(double v, double angle, double p, double q, double& theta0, double& id0, double& iq0,
                     double& ifd0);

// Magnitude e (pu) and phase (rad) of the voltage behind the impedance
// r + jx (pu) that gives v at angle with p and q delivered (pu).
void SM_SOURCE_EMF(double p, double q, double v, double angle, double r, double x, double& e, double& phase);

// The start-up source's impedance (pu) at the time step DELT: a fit to the
// impedance of its network coupling.
double SM_SOURCE_R();
double SM_SOURCE_X();

// The start-up source's voltage for a case that gives it itself: at the
// time-zero step the voltage behind the source impedance of this time step
// that gives v at angle with p and q delivered (pu), its magnitude times
// scale, kept in two STORF slots; later steps return the kept pair.
void SM_SOURCE_INIT(double& p, double& q, double& v, double& angle, double& scale, double& mag, double& phase);

// What one step of the machine hands from its start-up part to its
// equations and its network interface.
struct SmStep {
  bool first = false;              // the time-zero step
  bool source = false;             // the start-up source acts this step (B(1))
  bool machine = false;            // released: the machine equations run
  bool was_released = false;       // released before this step
  bool refactor = false;           // the phase branches' conductance changed
  double k = 0.0;                  // multiplier of currents and conductances, at least 0
  double v[3] = {};                // terminal voltages at the start of the step, kV
  double vend[3] = {};             // those the last step ended with (before a renewal), kV
  double psh = 0.0;                // power into the shunt resistance, MW
  double p = 0.0, q = 0.0;         // power the source delivers, MW and Mvar
  double pf = 0.0, qf = 0.0;       // the same through a 0.02 s lag
  double mag = 0.0;                // source magnitude, kV RMS
  double gs = 0.0, gs_prev = 0.0;  // source conductance of this and the last step, S
  double e_prev[3] = {};           // source voltages of the last step, kV
  double j[3] = {};                // source injections, kA
  bool compensated = false;        // the network takes the machine's own response at its terminals
};

// The start-up part of one step of the machine whose block is being run,
// its terminal voltages in st.v: the source-mode flag, the release, the
// measured power, the start-up source, and the machine's state at its
// release. release: the release request; pctl 1 enables the source's
// power control towards pref (MW); c96, c97 the source's magnitude and
// phase constants.
void SM_START_STEP(int release, int pctl, double pref, int zeroStart, double c96, double c97, SmStep& st);
