// Map-file sections that give the compiled case its starting data: the
// case's own storage ("STOL:", "STOI:", "STOF:", "STOC:"), the operator
// controls and their map ("CX:", "CXMAP:"), the channels of the multiple-run
// files ("MPGBS:") and the output-channel descriptions ("PGBList:").
#pragma once

#include <string>

// Records of index and value, for consecutive storage sections in any
// order; returns with the key of the next other section.
void RDSTOX();
// "CX:" records of index and value and "CXMAP:" records of a count and that
// many CX indexes, appended to CXMAP while the two sections follow one
// another; returns with the key of the next other section. A "CX:" record
// whose value cannot be read stops the run, naming the control through the
// "CXMAP:" records that follow (see REGISTER_CONTROL_MEANING).
void RDCXMAPPING();
// The case's account of its operator controls: what the control that reads
// CX(cx) sets and the values it takes, as "the fault type, a number 0 to
// 11"; empty when no control of the case reads it. A case registers it from
// its static initialisation; without one a value is refused unnamed.
using ControlMeaning = std::string (*)(int cx);
void REGISTER_CONTROL_MEANING(ControlMeaning meaning);
// One record of a count and that many channel numbers into NMPGB and
// MPGBS. Returns with "MPGBS:" still the key: the next call reads a further
// record (which replaces the list) or meets the next key.
void RDMPGB();
// NPGBS lines of text into PGBNAME. Returns with "PGBList:" still the key,
// as RDMPGB does.
void RDPGBLIST();
