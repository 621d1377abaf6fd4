// Branch current sources and model-driven branches: branches whose
// conductance GEQ and history current CCBR a model sets every step in
// place of the network solution (DEFRDBR). With GEQ at 0.0 the branch is
// an ideal current source from IEF to IET. Each such branch is entered in
// the harmonic registry with kind 9.
#pragma once

// Time zero: the constants of a sine (ac 1) or constant (any other ac)
// current of peak mag, frequency f (Hz), phase phdeg (degrees) whose
// magnitude rises linearly over tr seconds. 5 RTCF, 1 RTCI.
void ISRC_SETUP(int ac, double mag, double f, double phdeg, double tr);
// Every step from time zero on: the current of those constants into CCBR
// of branch br of subsystem ss. 5 RTCF, 1 RTCI, 1 STORF.
void ISRC_RUN(int br, int ss);

// Time zero: branch br becomes model-driven with conductance 0.0.
void MODELBR_INIT(int br, int ss);
// Every step: the branch's conductance g (kA/kV) and history current cc
// (kA); a changed conductance asks for a new factorisation from the lower
// of the branch's nodes.
void MODELBR_SET(int br, int ss, double g, double cc);
