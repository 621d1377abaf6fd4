// The COMTRADE transient recorder: one per station, called by the case at
// every time step after SETCOMPID has named it (and, on the first step of
// every run, after the station's name writers of recorder_names.h).
//
// Inside its recording window it samples up to 12 analog and 16 digital
// signals at its own recording step (whole microseconds, never shorter than
// the time step), optionally through the anti-aliasing filter, and appends
// each sample to a scratch file; at the first step after the window it
// writes the station's COMTRADE or playback files in one go (the file
// writers of comtrade_files.h) and deletes the name file, and the scratch
// file once the files made of it are whole (the data file's thread deletes
// it after the data file): a station whose files did not come out whole
// keeps its samples in the scratch file, and says so.
//
// Storage, from the pointers at entry (NA, ND the channels in use); every
// call advances NEXC by 11 NA + 10 ND + 47 and NSTORI by 9:
//   STORI  s      state (recstate)
//          s+1    1 from the first step of the run until the files are
//                 written, then 0
//          s+2    unit of the scratch file
//          s+3..8 year, month, day, hour, minute, second of the start
//   STOR after k  1..NA last analog inputs; NA+1..2NA largest and
//                 2NA+1..3NA smallest analog sample; 3NA+1..4NA reserved;
//                 then per digital channel the last input, largest and
//                 smallest sample; 4NA+3ND+1 start time (microseconds),
//                 +2 samples written, +3 finished flag; 42 filter
//                 coefficients and 7 filter slots per channel; the trigger
//                 input of the last step and the trigger flag
#pragma once

#include <array>
#include <string_view>

#include "models/control/recorder_names.h"

// States of a recorder (STORI slot s).
namespace recstate {
enum : int {
  IDLE = 0,       // no recording started in this run's window
  AT_ZERO = 1,    // recording began in this time-zero step (scratch closed again)
  RECORDING = 2,  // scratch file open
  ABANDONED = 3,  // nothing recorded in this window (reported)
  SKIPPED = 4,    // nothing recorded in this run (reported)
};
}

// RECFORMAT: 0 playback file, 1 COMTRADE 1991, 2 COMTRADE 1999. TSTOP may
// be lowered to FINTIM - 2 DELT in the caller's variable; recorders that
// share that variable each still see the end their caller asked for in the
// step it was lowered. Of the channel groups only the first NANA (NDIG)
// members count; ANA_PS(i) = 0 divides input i by ANA_RATIO(i).
//
// On the run's last step a recorder whose files are not written yet
// finishes: one still recording (the run ended on request) writes them
// there; one whose window the run did not reach says so by its station
// name and deletes the case's name file.
void COMTRADE_RECORDER(std::string_view STATION, int RECFORMAT, int NANA, int NDIG, int RECSTEP, int FREQSEL,
                       std::string_view RECTITLE, int RECNO, double TSTART, double& TSTOP,
                       const std::array<double, rec::MAXANA>& ANA, const std::array<double, rec::MAXDIG>& DIG,
                       const std::array<int, rec::MAXANA>& ANA_PS, const std::array<int, rec::MAXANA>& ANA_KIND,
                       const std::array<int, rec::MAXANA>& ANA_PHASE, const std::array<double, rec::MAXANA>& ANA_RATIO,
                       const std::array<int, rec::MAXDIG>& DIG_NORMAL, int NHDRLINES, int CODEMIN, int CODEMAX,
                       int PBKDEVICE, int BINARYDAT, int SPLITDAT, int AAFILTER, int TRIGGERON, int TRIGGERIN);

// Forgets the stations of earlier runs, as a new process starts without
// them (two stations of one run may not share their files).
void RESET_RECORDER_STATIONS();
