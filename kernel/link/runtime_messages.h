// The front end's requests during a run and the engine's running values:
// step credit, monitored channels, operator controls and push buttons,
// value ranges, the output interval, meter values, snapshots and stop; and
// progress, monitored values and named values sent the other way. Every
// message goes through the link routines on handle 0.
#pragma once

#include <string_view>

// Requests, front end to engine; the first item is the code.
enum : int {
  REQ_STOP = 0,
  REQ_GRANT_STEPS = 1,     // int n
  REQ_ADD_CHANNEL = 2,     // int CHANNEL_CODE
  REQ_REMOVE_CHANNEL = 3,  // int CHANNEL_CODE
  REQ_SET_VAR = 4,         // int CX address, real value
  REQ_PRINT_STEP = 5,      // real seconds
  REQ_CHANNEL_RANGE = 6,   // int CHANNEL_CODE, int count
  REQ_SET_BUTTON = 7,      // int CX address, real value
  REQ_PROBE_VALUES = 8,
  REQ_SNAPSHOT = 15,
};

// Engine to front end.
enum : int {
  MSG_RUN_END = 0,
  MSG_MONITOR_VALUES = 1,  // one value per monitored channel
  MSG_RUN_START = 2,       // int NPGBS, int samples, int NRUNS, int IRUN
  MSG_PERCENT_DONE = 3,    // int percent
  MSG_STEP_TIME = 4,       // int ISTEP, real TIME
  MSG_CHANNEL_RANGE = 6,   // int CHANNEL_CODE, int count, count values
  MSG_CHANNEL_ADDED = 7,   // int CHANNEL_CODE
  MSG_CHANNEL_REMOVED = 8,
  MSG_VAR_SET = 9,         // int CX address
  MSG_LABELLED_REAL = 11,  // int component id, real value, text label
  MSG_NAMED_INT = 12,      // int component id, int value, text name
  MSG_NAMED_REAL = 13,     // int component id, text "%.4g" value, text name
  MSG_PROBE_VALUES = 15,   // NPROBE_NODE reals
  MSG_PROBE_TRIPLES = 16,  // three reals per branch meter
};

// A CHANNEL_CODE names one engine value: its kind in bits 24 to 30 (0
// time, 1 STOL, 2 STOI, 3 and 5 STOF, 4 STOC (nothing is sent), 6 PGB, 7
// VAR, 8 CON, 9 node voltage, 10 branch current, 11 minus branch current),
// for kinds 1 to 8 the element in bits 0 to 23, for kinds 9 to 11 the node
// or branch in bits 0 to 15 and the subsystem in bits 16 to 23.

// Handles every request waiting on the link, and waits for more while the
// credit is 0 or less: returns when the credit is positive and nothing
// complete is waiting, or at once on REQ_STOP (stop true). A failed link
// also sets stop (and LINK_FAILED). The caller clears stop before the call.
void RUNTIME_MESSAGES(int& credit, bool& stop);

// The run loop's own messages: run start with the samples of the run, and
// run end.
void SEND_RUN_START(int samples);
void SEND_RUN_END();
// MSG_STEP_TIME and, when due, MSG_PERCENT_DONE.
void SEND_PROGRESS();
// MSG_MONITOR_VALUES.
void SEND_MONITORED();
// MSG_PROBE_VALUES and MSG_PROBE_TRIPLES, each when it has entries.
void SEND_VALUE_LISTS();
// Puts back the CX values that push buttons changed during the last step.
void RESTORE_BUTTONS();

// Named values from the case code; nothing happens unless LINKED. name is
// the caller's whole fixed-length text, trailing blanks included.
void SEND_INT_VALUE(int id, int value, std::string_view name);
void SEND_REAL_VALUE(int id, double value, std::string_view name);
void SEND_LABELLED_REAL(int id, double value, std::string_view label);

// Inner routines of the loop. MONITOR_LIST mode 0 sends every monitored
// value, 2 adds the code, 3 removes its first occurrence.
void MONITOR_LIST(int mode, int code);
// Puts count values from the code's element on, without a code or a send.
void SEND_CHANNEL_VALUES(int code, int count);
void SEND_CHANNEL_RANGE();
// Read their value from the message; an address outside CX is fatal.
void SET_VAR(int address);
void SET_BUTTON(int address);
