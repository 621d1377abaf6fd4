/*
 * Turns a message number and a few arguments into text on standard output. OUTMSG looks the number
 * up with find in a sorted table, wraps the arguments in a Feed, and lets render copy the template
 * lines while it fills their braces through the ffmt formatters. The table entry also fixes the
 * ending: nothing more, a continuing notice, or a termination block followed by ERRSTOP. The text
 * is gathered in one shared buffer and written in a single go, so two calls must not overlap.
 * BADRESPONSE sits on top of OUTMSG and counts refused answers until a fatal message is due.
 */
#include "kernel/base/message_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

// Count of refused answers. BADRESPONSE only adds to it, so the tally runs on from one question to
// the next until something else sets it back.
int INVALID_ANSWERS = 0;

namespace {

// How a message ends. PLAIN adds nothing and CONTINUING adds a notice; both return to the caller.
// The other three lead to ERRSTOP and are nested: FATAL_DIMS_LINE prints the dimension table and
// then all that FATAL_LINE prints, and FATAL_LINE prints the offending data line and then all that
// FATAL prints.
enum class End { PLAIN, CONTINUING, FATAL, FATAL_LINE, FATAL_DIMS_LINE };

// One message: its lines, with fields written in braces ({I4}, {I2.2},
// {F6.2}, {G11.4}, {A34}, {A}); an empty line is a blank line. args names
// the arguments that feed the fields in order ("i1,r1", "text,text"); when
// it is empty the integer fields take i1, i2, i3 in turn, the real fields
// r1, r2 and the text fields the text.
struct Message {
  // The search key. It must be unique and the table must ascend by it, because find uses a binary
  // search.
  int number;
  End end;
  // The names must stand in the order of the braces, counted across all lines of the message. Feed
  // reads "text" or a letter with one digit, and keeps at most six names.
  const char* args;
  // The pointers refer to string literals, which live as long as the program, so nothing here owns
  // or frees the text. The list may be empty, as for 464, where only the parts added by the ending
  // are printed.
  std::vector<const char*> lines;
};

// Sorted by number. Messages that no routine of this program issues keep
// only their first line.
const std::vector<Message>& catalogue() {
  // Built once, at the first call, and shared by all later ones. A new entry has to go in at its
  // sorted place. The entries 1, 101, 201, 251, 301, 401 and 451 have to stay, since block_first
  // names them and find uses them without a further check.
  static const std::vector<Message> table = {
      {1, End::FATAL_LINE, "", {" **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****"}},
      {2, End::FATAL_LINE, "", {" **** INVALID DATA LINE ****"}},
      {3, End::FATAL_LINE, "", {" **** INVALID DATA LINE ****"}},
      {4, End::FATAL, "", {"", " **** END OF FILE REACHED! **** "}},
      {5, End::FATAL, "", {" **** CANNOT READ THE FIRST LINE ( TITLE ) ! **** "}},
      {6, End::FATAL_LINE, "", {" **** YOU HAVE MORE THAN {I3} SUBSYSTEMS ! **** "}},
      {7, End::FATAL_DIMS_LINE, "", {" **** YOU HAVE OVER {I4} NODES IN SUBSYSTEM {I3}! ****"}},
      {8,
       End::FATAL_LINE,
       "",
       {" **** THE INITIAL NODE VOLTS IN SUBSYSTEM {I4} ARE NOT ENTERED AS REAL NUMBERS! ****"}},
      {9, End::FATAL_DIMS_LINE, "", {" **** YOU HAVE OVER {I4} +VE BRANCHES IN SUBSYSTEM {I3}! ****"}},
      {10, End::FATAL_LINE, "", {" **** YOU HAVE MORE THAN ONE PARALLEL BRANCH BETWEEN POSITIVE NODES! ****"}},
      {11, End::FATAL_LINE, "", {" **** YOU HAVE RLC PARAMETERS IN SERIES BETWEEN +VE NODES:( ****"}},
      {12, End::FATAL_LINE, "", {" **** ALL R, L AND C VALUES ARE 0.0 FOR THIS BRANCH! ****"}},
      {13, End::FATAL_DIMS_LINE, "", {" **** YOU HAVE OVER {I4} -VE BRANCHES IN SUBSYSTEM {I3}! ****"}},
      {14, End::FATAL_LINE, "", {" **** YOU HAVE RLC PARAMETERS IN SERIES IN A THEV. SOURCE BRANCH! ****"}},
      {15, End::FATAL_DIMS_LINE, "", {" **** YOU HAVE OVER {I4} THEV. SOURCES IN SUBSYSTEM {I3}! ****"}},
      {16, End::FATAL_LINE, "", {" **** YOU HAVE ENTERED INVALID SCREEN PLOT LIMITS! ****"}},
      {17, End::FATAL_LINE, "", {" **** THE RESISTANCE IN A THEVININ SOURCE IS NOT ENTERED AS A REAL NUMBER! ****"}},
      {18, End::FATAL_LINE, "", {" **** AN IMPROPER PRINT STEP HAS BEEN ENTERED! ****"}},
      {19, End::FATAL_LINE, "", {" **** AN IMPROPER FINISH TIME HAS BEEN ENTERED! ****"}},
      {20, End::FATAL, "text", {"", " **** PROBLEM WRITING TO OUTPUT FILE : {A15} ! ****"}},
      {21, End::FATAL_LINE, "", {" **** AN IMPROPER TIME STEP HAS BEEN ENTERED! ****"}},
      {22, End::FATAL_LINE, "", {" **** YOU HAVE REFERENCED NODE {I4} ON THIS DATA CARD.  ****"}},
      {23, End::FATAL_LINE, "", {" **** YOU HAVE MORE THAN ONE PARALLEL THEVININ SOURCE AT THE SAME NODE! ****"}},
      {24,
       End::FATAL_LINE,
       "i1",
       {"", " **** INVALID DATA LINE ****", "      CHECK MUTUAL DATA IN SS {I4} .",
        "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )",
        "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )",
        "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"}},
      {25,
       End::FATAL_DIMS_LINE,
       "i1,i2",
       {"", " **** YOU HAVE OVER {I4} PHASES IN A TRANSFORMER IN SUBSYSTEM {I3}! ****"}},
      {26, End::FATAL_LINE, "i1", {"", " **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM {I3}! ****"}},
      {27, End::FATAL_DIMS_LINE, "i1", {"", " **** YOU HAVE OVER {I4} SETS OF MUTUALLY COUPLED BRANCHES! ****"}},
      {28,
       End::FATAL_LINE,
       "i1",
       {"", " **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM # {I3}! ****"}},
      {29,
       End::FATAL_LINE,
       "i1",
       {"", " **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM # {I3}! ****"}},
      {30, End::FATAL_DIMS_LINE, "i1", {"", " **** YOU HAVE OVER {I4} DISTRIBUTED TRANSMISSION LINES:( ****"}},
      {31, End::FATAL_DIMS_LINE, "i1,i2", {"", " **** THERE ARE MORE THAN {I4} PHASES ON LINE # {I4}! ****"}},
      {32, End::FATAL_LINE, "i1", {"", " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE # {I4}! ****"}},
      {33, End::FATAL_LINE, "i1", {"", " **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE # {I4}! ****"}},
      {34,
       End::FATAL_LINE,
       "i1",
       {"", " **** THE FREQUENCY POINTS FOR LINE {I3} ARE NOT CORRECT! ****",
        "Check the Line/Cable Constants Sub-Page for the Line",
        "Model Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!", "Ensure Fhigh is > Flow!"}},
      {35, End::FATAL_LINE, "", {}},
      {36,
       End::FATAL_DIMS_LINE,
       "i1,i2,i3",
       {"", " **** {I5} TIME STEPS ARE REQUIRED FOR LINE {I3}! ****", "       ONLY {I4} HAVE BEEN DIMENSIONED!"}},
      {37,
       End::FATAL_LINE,
       "",
       {"", " **** INVALID DATA LINE ****", "      CHECK DISTRIBUTED TRANSMISSION LINE DATA. ",
        "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )",
        "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )",
        "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"}},
      {38,
       End::FATAL_LINE,
       "i1,i2,i3",
       {"", " **** YOU HAVE REFERENCED NODE {I4} IN YOUR TRANSMISSION LINE DATA! ****",
        "      THE FIRST CARD FOR SUBSYSTEM {I3} SAYS YOU HAVE ONLY {I4} NODES!"}},
      {39, End::FATAL_LINE, "i1", {"", " **** INVALID NODE NUMBERS FOR LINE # {I4}! ****"}},
      {40, End::PLAIN, "", {" **** EXECUTION CONTINUING ****"}},
      {101, End::PLAIN, "", {"", " **** NON-VALID RESPONSE ****"}},
      {102, End::PLAIN, "", {"", " **** PLEASE TRY AGAIN ****"}},
      {103, End::PLAIN, "text", {"", " **** INPUT FILE {A10} DOES NOT EXIST! ****", ""}},
      {104,
       End::CONTINUING,
       "",
       {" **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS ({I4})! ****"}},
      {105, End::CONTINUING, "", {" **** THE LAST LINE IN THE DATA FILE SHOULD BE VARS! ****"}},
      {106, End::PLAIN, "", {" **** PROBLEM WITH SNAP-SHOT FILE {A10} ! ****"}},
      {107,
       End::PLAIN,
       "text",
       {"", " **** INCOMPATIBLE SNAP-SHOT FILE {A10} ! ****",
        "      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KAVEL!",
        "      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION"}},
      {108, End::PLAIN, "", {"", " **** THIS IS YOUR LAST CHANCE! ****", ""}},
      {109, End::CONTINUING, "", {" **** CHECK TRAVEL TIME DATA ON LINE {I3} MODE {I3}! ****"}},
      {110, End::PLAIN, "", {" **** EXECUTION CONTINUING ****"}},
      {201, End::PLAIN, "", {" **** {I4} MULTIPLE RUNS ARE COMPLETED ****"}},
      {202, End::PLAIN, "", {" **** MULTIPLE RUN # {I4} STARTING ****"}},
      {203, End::PLAIN, "i1,i2", {"", "Number of Matrix Switchings in SS# {I3} is: {I8}"}},
      {204, End::PLAIN, "", {" **** RUN # {I4} COMPLETED OUT OF {I4} TOTAL ****"}},
      {205, End::PLAIN, "", {"      VAR({I4}) IS = {G14.8}"}},
      {206, End::PLAIN, "", {"      PGB({I4}) WAS = {G14.8} FOR THIS RUN "}},
      {207, End::PLAIN, "", {"      THE {A}IMUM PGB # SO FAR = {G14.8}."}},
      {208, End::PLAIN, "", {" **** SNAPSHOT WRITTEN TO FILE: {A32}"}},
      {209, End::PLAIN, "", {" **** SNAPSHOT WRITTEN TO FILE: {A32}"}},
      {210, End::PLAIN, "", {" **** SNAPSHOT WRITTEN TO FILE: {A32}"}},
      {211, End::PLAIN, "", {" **** SNAPSHOT WRITTEN TO FILE: {A32}"}},
      {212, End::PLAIN, "", {" **** SNAPSHOT WRITTEN TO FILE: {A32}"}},
      {213, End::PLAIN, "", {" **** SNAPSHOT WRITTEN TO FILE: {A32}"}},
      {214, End::PLAIN, "", {" **** SNAPSHOT WRITTEN TO FILE: {A32}"}},
      {215, End::PLAIN, "text", {"{A}"}},
      {216, End::PLAIN, "", {"", " ****  TIME IS PLOTTED IN MICROSECONDS ****", ""}},
      {217, End::PLAIN, "text", {"           {A53}"}},
      {218, End::PLAIN, "r1,text", {"{F11.6}{A53}"}},
      {219, End::PLAIN, "i1", {" => This run is {I3}% complete."}},
      {220, End::PLAIN, "r1,r2", {"", "          {G10.3}                                       {G10.3}"}},
      {221, End::CONTINUING, "", {" **** WARNING!  --- {I7} OUTPUT POINTS WILL BE GENERATED! ****"}},
      {222, End::PLAIN, "", {" **** PROBLEM IN READING OFFENDING DATA LINE FROM INPUT FILE! ****"}},
      {223, End::PLAIN, "", {" **** MATRIX TRIANGULARIZED {I5}TH TIME IN SUBSYSTEM: {I4} ( AT NODE {I4} ! ) ****"}},
      {224, End::PLAIN, "", {"Voltage chatter in ss# {I3} node# {I5}"}},
      {225, End::PLAIN, "", {" **** CHATTER DETECTED IN CURRENT FROM NODE {I4} TO GROUND IN SS {I3} ! ****"}},
      {226, End::PLAIN, "", {" **** CHATTER DETECTED IN CURRENT FROM NODE {I4} TO NODE {I4} IN SS {I3} ! ****"}},
      {227, End::PLAIN, "", {"Current chatter in ss#{I3} br# {I5}"}},
      {228,
       End::CONTINUING,
       "",
       {" **** WARNING!  --- {I7} OUTPUT POINTS WILL BE GENERATED DURING THE LAST MULTIPLE RUN! ****"}},
      {229,
       End::CONTINUING,
       "i1",
       {"", " **** WARNING!  --- {I7} SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST MULTIPLE RUN! ****",
        "                MORE THAN 10 IS CONSIDERED EXCESSIVE !"}},
      {230,
       End::CONTINUING,
       "i1",
       {"", " **** WARNING!  --- {I7} SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****",
        "                MORE THAN 10 IS CONSIDERED EXCESSIVE !"}},
      {231,
       End::PLAIN,
       "r1",
       {"", "", "", "", "--------------------------------------------------------", "    KAVEL(tm)  Version {F4.2}",
        "    Electromagnetic transients in power networks", "    Nodal analysis at a fixed time step",
        "    with switching interpolated inside the step", "--------------------------------------------------------"}},
      {232, End::PLAIN, "i1,i2,i3", {"", " KAVEL AC & DC Simulation run on {I4}-{I2.2}-{I2.2}"}},
      {233, End::PLAIN, "i1,i2,i3", {" The Current Time is  {I2.2}:{I2.2}:{I2.2}", "", ""}},
      {234, End::PLAIN, "text", {"", "         Input file: {A34}"}},
      {235, End::PLAIN, "", {"           Snapshot: {A20}"}},
      {236, End::PLAIN, "text", {"        Output file: {A34}"}},
      {237, End::PLAIN, "text", {"Multiple run output: {A34}"}},
      {238, End::PLAIN, "i1,i2,i3", {"", "         Start Date: {I4}-{I2.2}-{I2.2}"}},
      {239, End::PLAIN, "i1,i2,i3", {"         Start Time: {I2.2}:{I2.2}:{I2.2}"}},
      {240, End::PLAIN, "i1,i2,i3", {"          Stop Time: {I2.2}:{I2.2}:{I2.2}"}},
      {241, End::PLAIN, "", {"     Total CPU Time: {I2.2}:{I2.2}:{I2.2}"}},
      {242, End::PLAIN, "r1,r2", {"", " **** SIN WAVE SIGNAL OF FREQ = {G11.4} & AMPLITUDE {G11.4} ****"}},
      {243, End::PLAIN, "r1,r2", {"", " **** SQUARE WAVE SIGNAL OF FREQ = {G11.4} & AMPLITUDE {G11.4} ****"}},
      {244, End::PLAIN, "i1,r1", {"", " ****{I3} HARMONIC FUNCTION GENERATOR BASED ON F ={G11.4} ****"}},
      {245, End::PLAIN, "r1", {" AND STARTING AT F ={G11.4} HERTZ."}},
      {246, End::PLAIN, "r1", {" **** EACH HARMONIC HAS AN AMPLITUDE OF {G11.4}"}},
      {247, End::PLAIN, "i1,r1,r2", {" {I2} PERIODS OF {G11.4}SECS START AT TIME ={G11.4}"}},
      {248,
       End::CONTINUING,
       "",
       {" **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****",
        "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE"}},
      {249, End::PLAIN, "", {" **** WARNING ****"}},
      {251, End::CONTINUING, "", {" PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35"}},
      {252, End::CONTINUING, "", {" PARAMETER XMD EXCEEDS RANGE 0.50<XMD<2.0"}},
      {253, End::CONTINUING, "", {" PARAMETER XKF EXCEEDS RANGE 0.0<XKF<2.0"}},
      {254, End::CONTINUING, "", {" PARAMETER XF EXCEEDS RANGE 0.02<XF<0.4"}},
      {255, End::CONTINUING, "", {" PARAMETER XMQ EXCEEDS RANGE 0.1<XMQ<1.5"}},
      {256, End::CONTINUING, "", {" PARAMETER XKQ EXCEEDS RANGE 0.04<XKQ<0.5"}},
      {257, End::CONTINUING, "", {" PARAMETER RA EXCEEDS RANGE 0.0<RA<0.1"}},
      {258, End::CONTINUING, "", {" PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1"}},
      {259, End::CONTINUING, "", {" PARAMETER RKD EXCEEDS RANGE 0.001<RKD<0.1"}},
      {260, End::CONTINUING, "", {" PARAMETER RKQ EXCEEDS RANGE 0.001<RKQ<0.1"}},
      {261, End::CONTINUING, "", {" DAMPING SHOULD BE IN THE RANGE 0.0<D<0.05"}},
      {262, End::CONTINUING, "", {" CONSPD ARGUMENT VALUE SHOULD BE ENTERED IN RAD/SEC"}},
      {263, End::PLAIN, "r1,r2", {" FWAV22 MEASURING {F6.2}KV BUS DETECTS{F5.3} PU UNBALANCE"}},
      {264, End::CONTINUING, "", {" ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )"}},
      {265, End::CONTINUING, "", {" ***WARNING*** SUBROUTINE SVG168 REQUIRES THAT SIZE=1.0"}},
      {266, End::CONTINUING, "", {" ***WARNING*** SUBROUTINE SVG81  REQUIRES THAT SIZE=1.0"}},
      {267, End::CONTINUING, "", {" *** CHECK DIODE2 BETWEEN NODES {I3} & {I3} IN SUBSYSTEM {I3}"}},
      {268, End::PLAIN, "", {" **** SAFETY TURN OFF IN THYR25 BETWEEN NODES {I3} AND {I3} IN SS {I3} !"}},
      {269, End::CONTINUING, "", {" ***WARNING*** SUBROUTINE TSC123 REQUIRES THAT SIZE=1.0"}},
      {270, End::PLAIN, "", {" **** SCREEN PRINT PLOTTING, MATRIX TRIANGULARIZATION,"}},
      {271, End::PLAIN, "", {" ****  WARNING!  ****"}},
      {272, End::PLAIN, "", {" ****** TRANSITION TO CONSTANT VOLTAGE IN SARC20! *****"}},
      {273, End::PLAIN, "", {" ****** TRANSITION TO SLOPED REGION IN SARC20! *****"}},
      {274, End::PLAIN, "", {" *** ARC RE-ESTABLISHED AT {F12.6} KV. (SARC20) *** "}},
      {275, End::PLAIN, "", {" *** VIGN = {F12.6}, VP = {F12.6}"}},
      {276,
       End::PLAIN,
       "i1",
       {" ****** WARNING! TOO MANY POLE/ZEROES FOR THE", "FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!",
        "ONLY {I3} POINTS WILL BE USED!"}},
      {301,
       End::PLAIN,
       "",
       {"", " IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? ", " ENTER 0 FOR DATA,  1 FOR SNAPSHOT:"}},
      {302,
       End::PLAIN,
       "",
       {"", " IS A SNAPSHOT REQUIRED? ", " ENTER 0 FOR NO SNAPSHOT,", "       1 FOR A SINGLE SNAP,",
        "      -1 FOR INCREMENTAL SNAPS TO SAME FILE,", "      -2 FOR INCREMENTAL SNAPS TO NEW FILES:"}},
      {303, End::PLAIN, "", {"", " ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:"}},
      {304, End::PLAIN, "", {"", " ENTER FILENAME FOR END OF RUN SNAPSHOT:"}},
      {305, End::PLAIN, "", {"", " ENTER MAP FILE NAME:"}},
      {306,
       End::PLAIN,
       "",
       {"", " DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,",
        " OR DO YOU WANT TIME TO START AT THE SNAPSHOT TIME?",
        " ( THE VARIABLE 'TIME' IS NOT RE-LABELLED, ONLY THE OUTPUT OF TIME )", " ENTER 0 TO NOT RE-LABEL TIME,",
        " ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: "}},
      {307,
       End::PLAIN,
       "",
       {"", " IS OUTPUT FILE REQUIRED?", " ENTER 0 FOR NO OUTPUT FILE,", "       1 TO WRITE AN OUTPUT FILE:"}},
      {308, End::PLAIN, "", {"", " ENTER OUTPUT FILE NAME:"}},
      {309, End::PLAIN, "", {"", " TO WRITE A SCREEN PLOT, ENTER 1,", " ENTER 0 TO PREVENT A SCREEN PLOT: "}},
      {310, End::PLAIN, "", {"", " ENTER NUMBER OF RUNS REQUIRED:"}},
      {311, End::PLAIN, "", {" ENTER NUMBER OF FIRST VAR TO BE VARIED, AND IT'S MIN AND MAX VALUES: "}},
      {312, End::PLAIN, "", {" ENTER NUMBER OF SECOND VAR TO BE VARIED, AND IT'S MIN AND MAX VALUES: "}},
      {313, End::PLAIN, "", {" ENTER: 0 FOR RANDOM, 1 FOR SEQUENTIAL VARIATION OF VAR NUMBERS: "}},
      {314, End::PLAIN, "", {" ENTER OUTPUT PGB COLUMN NUMBER ( 1 - {I4} ) TO BE MAXIMIZED OR MINIMIZED:"}},
      {315, End::PLAIN, "", {" ENTER: 0 TO MINIMIZE, 1 TO MAXIMIZE +VE OUTPUT:"}},
      {316, End::PLAIN, "", {"", " ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT."}},
      {317, End::PLAIN, "", {"", " ENTER FILENAME TO PICK UP SNAPSHOT:"}},
      {318, End::PLAIN, "r1", {"", " THIS CASE WILL START AT T = {G13.6} SECONDS", " ENTER NEW FINISH TIME:"}},
      {319, End::PLAIN, "", {" {I4} OUTPUT CHANNELS WILL BE PRINTED, ENTER NEW NUMBER OF CHANNELS:"}},
      {320, End::PLAIN, "", {" YOU ARE LIMITED TO {I4} OUTPUT CHANNELS, TRY AGAIN"}},
      {321, End::PLAIN, "", {" ENTER NUMBER OF VARIABLES TO VARY DURING MULTIPLE RUNS ( 1 OR 2 ):"}},
      {401, End::FATAL, "", {"", " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****", ""}},
      {402, End::FATAL, "", {"", " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****", ""}},
      {403,
       End::FATAL,
       "text,text",
       {"", "", " *************************************************",
        " ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING", " PARAMETERS IN KAVEL MAINLINE AND SUBROUTINE {A6}!", "",
        " PROBABLE CAUSE : MAINLINE AND {A6} WERE COMPILED", " WITH DIFFERENT VERSIONS OF OXA.E!",
        " *************************************************"}},
      {404,
       End::FATAL,
       "",
       {" **** YOU HAVE USED {I5} LOCATIONS IN YOUR STOR ARRAY, BUT ONLY {I5} ARE DIMENSIONED! ****"}},
      {405, End::FATAL, "", {" **** INTERFACE BRANCH FOR B6P110 VALVE GROUP # {I3}IN SUBSYSTEM {I3} IS NOT"}},
      {406, End::FATAL, "", {" ****{I3}BY{I3}MATRIX GREATER THAN {I3} BY {I3}"}},
      {407, End::FATAL, "", {" DIAGONAL ELEMENT{I3}IN{I3}BY{I3}MATRIX IS 0"}},
      {408,
       End::FATAL,
       "i1,i2,i3,r1",
       {"", " **** CHECK INPUT DATA FOR ESYS65 ! ***", " IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !",
        " * ERROR IN ESYS65 CONNECTED TO NODES {I3} ,{I3} AND {I3} IN SUBSYSTEM {I3} *", ""}},
      {409,
       End::FATAL,
       "i1,i2,i3,r1",
       {"", " **** CHECK INPUT DATA FOR ESYS65 ! ***", " IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !",
        " * ERROR IN ESYS65 CONNECTED TO NODES {I3} ,{I3} AND {I3} IN SUBSYSTEM {I3} *", ""}},
      {410,
       End::FATAL,
       "i1,i2,i3,r1",
       {"", " **** CHECK INPUT DATA FOR ESYS65 ! ***", " THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! ",
        " * ERROR IN ESYS65 CONNECTED TO NODES {I3} ,{I3} AND {I3} IN SUBSYSTEM {I3} *", ""}},
      {411, End::FATAL, "", {" **** G6P110 VALVE BETWEEN NODES {I3} AND {I3} IN SUBSYSTEM {I3}"}},
      {412, End::FATAL, "", {" **** WARNING ****"}},
      {413, End::FATAL, "", {" **** WARNING ****"}},
      {414, End::FATAL, "", {" **** WARNING ****"}},
      {415, End::FATAL, "", {" PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1"}},
      {416, End::FATAL, "", {" VOLT BASE TOO LOW AT {G13.8} KV"}},
      {417, End::FATAL, "", {" CURRENT BASE TOO LOW AT {G13.8} KA"}},
      {418, End::FATAL, "", {" INERTIA MUST BE GREATER THAN 0.0"}},
      {419, End::FATAL, "", {" ROTOR SPEED BASE CANNOT BE ZERO"}},
      {420,
       End::FATAL,
       "",
       {"", " *************************************************", " ************ ERROR IN FUNCTION Q3PH2! ***********",
        "   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND", " BECAUSE THE VOLTAGE IS 0.0!",
        " PLEASE CORRECT DATA AND DSDYN FILES.", " *************************************************"}},
      {421,
       End::FATAL,
       "",
       {"", " *************************************************", " ************ ERROR IN FUNCTION P3PH2! ***********",
        "   YOU CANNOT MONITOR THE REAL POWER AT GROUND", " BECAUSE THE VOLTAGE IS 0.0!",
        " PLEASE CORRECT DATA AND DSDYN FILES.", " *************************************************"}},
      {422,
       End::FATAL,
       "",
       {"", " **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****", "      IN ARGUMENT OF FWAV22 SUBROUTINE"}},
      {423, End::FATAL, "", {" **** ERROR IN SVG168 ****  -   CHECK FREQ VALUE."}},
      {424, End::FATAL, "", {" **** ERROR IN SVG168 ****  -   CHECK  VP  VALUE."}},
      {425, End::FATAL, "", {" **** ERROR IN SVG81  ****  -   CHECK FREQ VALUE."}},
      {426, End::FATAL, "", {" **** ERROR IN SVG81  ****  -   CHECK  VP  VALUE."}},
      {427, End::FATAL, "", {" **** SWINT5 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!"}},
      {428, End::FATAL, "", {" **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !"}},
      {429, End::FATAL, "", {" **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !"}},
      {430,
       End::FATAL,
       "",
       {" **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!"}},
      {431, End::FATAL, "", {" *** CHECK DIODE2 BETWEEN NODES {I3} & {I3} IN SUBSYSTEM {I3}"}},
      {432, End::FATAL, "", {" **** THYR25 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!"}},
      {433, End::FATAL, "", {" **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !"}},
      {434, End::FATAL, "", {" **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !"}},
      {435,
       End::FATAL,
       "",
       {" **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!"}},
      {436, End::FATAL, "", {" **** IF YOU HAVE TRANSFORMER WINDINGS AT NODE:{I3}"}},
      {437, End::FATAL, "", {" SUBSYSTEM {I3} NEEDS TO BE GROUNDED!"}},
      {438, End::FATAL, "", {" **** SUBSYSTEM {I3} IS ILL - CONDITIONED!"}},
      {439, End::FATAL, "", {" *** ERROR IN TSAT21 IN SUBSYSTEM {I4} ! ***"}},
      {440, End::FATAL, "", {" **** ERROR IN TSC123 ****  -   CHECK FREQ VALUE."}},
      {441, End::FATAL, "", {" **** ERROR IN TSC123 ****  -   CHECK  VP  VALUE."}},
      {442, End::FATAL, "", {" **** ERROR IN TSC123 ****  -   NTSC MUST BE > 0!"}},
      {443, End::FATAL, "", {" **** SUBROUTINE TURB95 CAN HANDLE FROM 2 TO{I5} MASSES"}},
      {444, End::FATAL, "", {" **** SUBROUTINE TURB95 NEEDS AT LEAST ONE TURBINE ! ****"}},
      {445, End::FATAL, "", {" **** SUBROUTINE TURB95 CANNOT READ YOUR DATA ! ****"}},
      {446, End::FATAL, "", {" CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {447, End::FATAL, "", {" CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {448, End::FATAL, "", {" CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {449,
       End::FATAL,
       "",
       {" **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!"}},
      {451, End::FATAL, "", {" CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {452, End::FATAL, "", {" CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {453, End::FATAL, "", {" CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {454, End::FATAL, "", {" CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {455, End::FATAL, "", {" CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {456, End::FATAL, "", {" CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {I3}"}},
      {457, End::FATAL, "", {" **** PROBLEM WITH SNAP-SHOT FILE {A10} ! ****"}},
      {458, End::FATAL, "", {" **** PROBLEM WITH SNAP-SHOT FILE {A10} ! ****"}},
      {459, End::FATAL, "", {" *************************************************"}},
      {460, End::FATAL, "", {" *************************************************"}},
      {461, End::FATAL, "", {" *************************************************"}},
      {462, End::FATAL, "", {" *** SARC20 REQUIRES A RESISTANCE BETWEEN POSITIVE NODES IN BRANCH DATA!"}},
      {463, End::FATAL, "", {" **** YOU HAVE EXCEEDED THE MAXIMUM NUMBER OF SWITCH BRANCHES IN SUBSYSTEM {I3}!"}},
      {464, End::FATAL_DIMS_LINE, "", {}},
      {465, End::FATAL_DIMS_LINE, "", {}},
      {466, End::FATAL_DIMS_LINE, "", {}},
      {467, End::FATAL_DIMS_LINE, "", {}},
      {468, End::FATAL_DIMS_LINE, "", {}},
      {469, End::FATAL_DIMS_LINE, "", {}},
      {470, End::FATAL_DIMS_LINE, "", {}},
  };
  return table;
}

// A number without a text of its own prints the first message of its block.
int block_first(int n) {
  // Zero and negative numbers land here too, so they print message 1.
  if (n <= 100) return 1;
  if (n <= 200) return 101;
  if (n <= 250) return 201;
  // Has to come before the test against 300, which would otherwise claim these four numbers: 278
  // gives 301, while 281 falls through to the next line and gives 251.
  if (n >= 277 && n <= 280) return 301;
  if (n <= 300) return 251;
  if (n <= 400) return 301;
  if (n <= 450) return 401;
  // Everything above 450 ends here, however large, so there is no number without a text to fall
  // back on.
  return 451;
}

// Returns the entry for n, or the head of its block when n has none. For 250 the search stops at
// 251, the numbers differ, and block_first(250) leads to entry 201. The reference points into the
// static table and stays valid for the rest of the run.
const Message& find(int n) {
  const auto& t = catalogue();
  auto at = [&t](int k) {
    // Gives the first entry whose number is not below k, or the end of the table when k exceeds
    // the last number. It does not say whether k itself was found, so the caller has to compare.
    return std::lower_bound(t.begin(), t.end(), k, [](const Message& m, int v) { return m.number < v; });
  };
  auto it = at(n);
  if (it != t.end() && it->number == n) return *it;
  // Dereferenced without a test for the end: this relies on each value that block_first returns
  // being a number present in the table.
  return *at(block_first(n));
}

// The arguments of one call, handed to the fields in turn.
class Feed {
 public:
  // Keeps references to the caller's arrays and text, not copies, so all three must outlive the
  // Feed. OUTMSG meets this by holding them as locals declared before it.
  Feed(const char* args, const int (&iv)[3], const double (&rv)[2], const Text72& text)
      : iv_(iv), rv_(rv), text_(text) {
    // Splits args at the commas. "i1,r1" becomes {'i', 0} and then {'r', 0}, the digit being
    // turned into an index from zero. An empty args leaves n_ at 0, which makes next fall back to
    // the default order. Names past the sixth are dropped.
    for (std::string_view a(args); !a.empty() && n_ < kMaxRefs;) {
      const auto comma = a.find(',');
      const std::string_view name = a.substr(0, comma);
      // Any name other than "text" is taken as a letter and a digit without a check, so each one
      // in the table needs at least two characters.
      refs_[n_++] = name == "text" ? Ref{'t', 0} : Ref{name[0], name[1] - '1'};
      a = comma == std::string_view::npos ? std::string_view() : a.substr(comma + 1);
    }
  }

  // The next numeric argument, as integer and as real; a real that feeds
  // an integer field is rounded to the nearest.
  void number(bool integer_field, long long& i, double& r) {
    // Takes the next named reference whatever the field's kind. That is how message 408 fills its
    // fourth {I3}: its args end in r1, so a real of 12.0 is printed as the integer 12.
    Ref ref = next();
    // With no name left the field takes the next argument of its own kind. Integers and reals are
    // counted apart, so the fields {I3}{G11.4}{I3} would take i1, r1 and i2. Named references do
    // not move these counters.
    if (ref.kind == 0) ref = integer_field ? Ref{'i', ni_++} : Ref{'r', nr_++};
    if (ref.kind == 'i') {
      // An index outside the three integers gives 0 instead of reading past the array; the reals
      // below are guarded the same way.
      i = ref.k >= 0 && ref.k < 3 ? iv_[ref.k] : 0;
      r = static_cast<double>(i);
    } else {
      // A text reference would come through this branch as well and read r1, so the order of names
      // in args has to match the order of the fields.
      r = ref.k >= 0 && ref.k < 2 ? rv_[ref.k] : 0.0;
      // Held within 64 bits: llround of a value beyond them is no number.
      i = std::isnan(r) ? 0 : std::llround(std::clamp(r, -9.0e18, 9.0e18));
    }
  }
  // The reference is taken only to keep the position in step with the fields; its content does not
  // matter, since a call carries a single text. Message 403 names it twice and prints the same
  // text in both places.
  std::string_view text() {
    (void)next();
    return text_.view();
  }

 private:
  struct Ref {
    // Also the sign that the list of names is used up: next returns kind 0 once pos_ has reached
    // n_.
    char kind;  // 'i', 'r', 't'; 0: take the next of the field's own kind
    int k;
  };
  // The longest list in the table has four names, so there is room for two more before this has to
  // grow.
  static constexpr int kMaxRefs = 6;
  Ref next() { return pos_ < n_ ? refs_[pos_++] : Ref{0, 0}; }

  // The array lengths are part of these types, so a caller cannot pass arrays of another size, and
  // the limits 3 and 2 tested in number hold.
  const int (&iv_)[3];
  const double (&rv_)[2];
  const Text72& text_;
  Ref refs_[kMaxRefs] = {};
  // n_ is the number of references parsed from args and pos_ the next one to hand out. Neither is
  // set back, so a Feed serves one message only.
  int n_ = 0, pos_ = 0;
  int ni_ = 0, nr_ = 0;
};

// Reads decimal digits from p and leaves p on the first character that is not one: on "14.8}" it
// returns 14 with p at the point. Without a digit it returns 0 and does not move p, which is how
// {A} comes to have width 0.
int read_int(std::string_view s, std::size_t& p) {
  int v = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') v = 10 * v + (s[p++] - '0');
  return v;
}

// Appends one message line with its fields filled, and its line end.
void render(std::string& out, std::string_view line, Feed& feed) {
  // The scan runs over the template alone. An inserted text goes straight to out, so braces inside
  // a file name or a data line are not taken for fields. An empty line skips the loop and yields
  // just its line end.
  std::size_t p = 0;
  while (p < line.size()) {
    const std::size_t open = line.find('{', p);
    if (open == std::string_view::npos) {
      out.append(line.substr(p));
      break;
    }
    out.append(line.substr(p, open - p));
    p = open + 1;
    // From here the field is trusted to be well formed. For {I2.2} kind is 'I', w becomes 2, the
    // point leads to d = 2, and p ends behind the brace; the integer 5 then prints as 05. A brace
    // left open in the table would carry the index past the end of the line.
    const char kind = line[p++];
    const int w = read_int(line, p);
    // Stays -1 when the field has no point, which put_I takes as no minimum number of digits. The
    // F and G fields need a real count, so their templates have to state one.
    int d = -1;
    if (line[p] == '.') d = read_int(line, ++p);
    ++p;  // the closing brace
    if (kind == 'A') {
      // A bare {A} arrives with w = 0 and is passed on as -1, the mark for the text as it is; a
      // width of 0 would ask for a field without columns.
      ffmt::put_A(out, feed.text(), w > 0 ? w : -1);
      continue;
    }
    long long i = 0;
    double r = 0.0;
    // Delivers the value in both forms at once; the flag only decides which counter is used when
    // args names nothing. The branches below then pick the form that suits the field.
    feed.number(kind == 'I', i, r);
    if (kind == 'I')
      ffmt::put_I(out, i, w, d);
    else if (kind == 'F')
      ffmt::put_F(out, r, w, d);
    else
      ffmt::put_G(out, r, w, d);
  }
  out.push_back('\n');
}

// Copies the line as it stands, without looking for fields. The offending data line has to go
// through here and not through render, because it may contain braces of its own.
void put_line(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

// The text of the message being printed. Kept between calls so that its
// room is reused (progress lines come inside the time step); it carries
// nothing from one message to the next.
std::string g_text;

// The allocated sizes that a dimensioning error is measured against.
void dimension_table(std::string& out) {
  // One row of the table: the text before the value, the index handed to NDA, the column width of
  // the value, and the text after it. A null head stands for a blank line.
  struct Row {
    const char* head;
    int k;
    int w;
    const char* what;
  };
  // Head and width add up to 16 columns in each row, 12 + 4 or 10 + 6, so the values share one
  // right edge. When a width is changed the blanks in head have to change with it. A value too
  // long for its width shows as asterisks: 12345 in 4 columns prints ****.
  static const Row rows[] = {
      {"    ND1     ", 1, 4, "    # of Nodes Per Subsystem                "},
      {"    ND2     ", 2, 4, "    # of Subsystems                         "},
      {"    ND3     ", 3, 4, "    # of Windings Per Transformer           "},
      {"    ND4     ", 4, 4, "    # of Transformers                       "},
      {"    ND5     ", 5, 4, "    # of Phases or Modes Per T-line         "},
      {"    ND6     ", 6, 4, "    # of T-lines and Cables                 "},
      {"    ND8     ", 8, 4, "    # of Pole/Zeroes for tline Curve Fit    "},
      {nullptr, 0, 0, nullptr},
      {"    ND10  ", 10, 6, "    # of Stor Locations (STOR)              "},
      {"    ND13    ", 13, 4, "    # of PGB Output Channels                "},
      {"    ND27  ", 27, 6, "    # of Logical Stor Locations (STORL)     "},
      {"    ND28  ", 28, 6, "    # of Integer Stor Locations (STORI)     "},
      {"    ND29  ", 29, 6, "    # of Real    Stor Locations (STORF)     "},
      {"    ND30  ", 30, 6, "    # of Complex Stor Locations (STORC)     "},
  };
  for (const char* l :
       {"", " **** DIMENSIONING EXCEEDED! ****", "", "", "", " **** KAVEL IS CURRENTLY DIMENSIONED AS FOLLOWS: ****",
        "", " VARIABLE   CURRENT         DIMENSIONED                     ",
        "   NAME      VALUE           QUANTITY                       "})
    put_line(out, l);
  // The temporary string lives until the call returns, and put_line has copied it by then.
  put_line(out, std::string(62, ' '));
  for (const Row& row : rows) {
    // Has to be tested before the append below, which would otherwise read from a null pointer.
    if (row.head == nullptr) {
      put_line(out, "");
      continue;
    }
    out.append(row.head);
    ffmt::put_I(out, NDA(row.k), row.w);
    put_line(out, row.what);
  }
  for (const char* l : {"", " IF ANY OF THESE DIMENSIONS HAVE BEEN EXCEEDED, THEN",
                        " YOU MAY HAVE SOME CUSTOM MODELS WITH IMPROPER MIRVO SCRIPT", " DIRECTIVES."})
    put_line(out, l);
}

}  // namespace

// Prints message number with the given arguments. A number without an entry still prints
// something, namely the head of its block, and takes over that entry's ending too: 60 prints
// message 1 and therefore goes on to ERRSTOP. For the two endings with a data line, text has to
// carry that line; no entry with such an ending has an {A} field, so the two uses do not clash.
void OUTMSG(int number, int i1, int i2, int i3, double r1, double r2, std::string_view text) {
  const int iv[3] = {i1, i2, i3};
  const double rv[2] = {r1, r2};
  // An empty view may carry no data pointer at all; copy nothing from it.
  const Text72 t(text.empty() ? std::string_view("") : text);
  const Message& m = find(number);
  // One Feed serves the whole message, so the fields go on counting from line to line: message 36
  // uses i1 and i2 in its first text line and i3 in the next.
  Feed feed(m.args, iv, rv, t);

  std::string& out = g_text;
  // Drops the previous message but keeps the memory, so once the buffer has grown a message of
  // ordinary length is built without a new allocation.
  out.clear();
  // Tests the number asked for, not the entry found. The two agree, because block_first sends
  // every number up to 100 to entry 1. Message 40 gets this heading as well, although it ends as
  // PLAIN.
  if (number <= 100) {
    put_line(out, "");
    put_line(out, " **** ERROR IN READING OF DATA FILE!  ****");
  }
  for (const char* l : m.lines) render(out, l, feed);

  // The cases are ordered so that each fatal ending falls through into the shorter one below it.
  // Moving a case or adding a break would cut off the data line or the termination notice.
  switch (m.end) {
    case End::PLAIN:
      break;
    case End::CONTINUING:
      put_line(out, "");
      put_line(out, " **** EXECUTION CONTINUING ****");
      put_line(out, "");
      break;
    case End::FATAL_DIMS_LINE:
      dimension_table(out);
      [[fallthrough]];
    case End::FATAL_LINE:
      put_line(out, "");
      put_line(out, " **** THE OFFENDING LINE IN THE DATA FILE IS: ****");
      // Written whole by put_line, whatever it contains, and from the copy t, the same one that
      // feeds the text fields.
      put_line(out, t.view());
      put_line(out, "");
      put_line(out, "");
      [[fallthrough]];
    case End::FATAL:
      put_line(out, "");
      put_line(out, " **** EXECUTION TERMINATING  ****");
      put_line(out, "");
      break;
  }
  // A damaged data line may hold a NUL; the message goes out whole all the same.
  std::fwrite(out.data(), 1, out.size(), stdout);
  // The flush comes before ERRSTOP so that the message has left the buffer by the time the stop is
  // handled, and so that progress lines show up at once.
  std::fflush(stdout);
  // Written as an exclusion, so an ending added to End counts as fatal here until it is listed,
  // and it needs a case of its own in the switch above.
  if (m.end != End::PLAIN && m.end != End::CONTINUING) ERRSTOP("OUTMSG", stopkind::GENERAL);
}

// Reports a refused answer. The first three calls print 101 and then 102, which asks for another
// try; the fourth prints 101 and then 402, whose FATAL ending leads to ERRSTOP.
void BADRESPONSE() {
  // Counted before the test, so the limit of 3 below allows three retries and makes the fourth
  // refusal the last, in line with the four attempts named in message 402.
  ++INVALID_ANSWERS;
  OUTMSG(101);
  if (INVALID_ANSWERS <= 3)
    OUTMSG(102);
  else
    OUTMSG(402);
}
