/*
 * Defines the case code's shared arrays, unsized here, and their running counters.
 */
#include "kernel/network/case_arrays.h"

Array<int, 1> NBRCH;
Array<int, 1> NODE;
Array<int, 1> NODESS;
Array<int, 1> SUBS;
Array<int, 2> TXFR;
Array<double, 1> STOF;
Array<int, 1> STOI;
Array<Logical, 1> STOL;
Array<Complex, 1> STOC;
Array<double, 1> CX;
Array<int, 1> CXMAP;
Array<double, 1> VAR;
Array<double, 1> CON;
Array<double, 1> TX;
Array<int, 1> TXRX;

int NSTOF = 0, NSTOI = 0, NSTOL = 0, NSTOC = 0;
int NVAR = 0, NNODE = 0, NSUBS = 0, NTXFR = 0;
// NPAGE starts at 1 because it numbers the next module.
int NPGB = 0, NCX = 0, NTRAFO = 0, NPAGE = 1;
