// The snapshot writer: one complete snapshot file of the present state.
#include <cmath>
#include <string>

#include "input/dimension_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "models/lines/line_arrays.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_format.h"
#include "snapshot/snapshot_state.h"

namespace {

// Dimensions whose arrays the line-size pre-scan sized on the first run of
// a case from data; later runs read the map file's values into them again.
constexpr int kLineSizeKeys[] = {dim::MAXMODES,       dim::MAXPOLES,     dim::TRAVWAVES,      dim::TRANSFORMS,
                                 dim::TRANSPOLES,     dim::ATTPOLES,     dim::SURGEPOLES,     dim::NUMMODES,
                                 dim::TLINES_PH,      dim::NUMMODES_PH,  dim::MAXMODES_PH,    dim::TRAVWAVES_PH,
                                 dim::PROP_PH,        dim::HSERC_PH,     dim::YCSERC_PH,      dim::XHK_PH,
                                 dim::MAXPOLES_PH,    dim::TLINES_MFDTD, dim::NUMMODES_MFDTD, dim::MAXMODES_MFDTD,
                                 dim::MAXPOLES_MFDTD, dim::MAXINC_MFDTD, dim::TLINES_TOTAL};

// While the snapshot is written, its "DIMENSIONS:" section and the counts
// of its storage and map blocks describe the arrays as they are: the line
// arrays by the sizes they were allocated with, the lines in use by their
// count, the output channels by the channels in use. A reader takes the
// lines' blocks and the channel lists by these values, so they must be
// the writer's own and not the map file's of a later run. A map update
// can bring more channels than the first map file had room for, and a
// reader refuses more used than available, so the channels' room is what
// the run holds.
class DimensionsAsHeld {
 public:
  DimensionsAsHeld() : saved_pgbs_available_(NDA(dim::PGBS)) {
    for (int k = 1; k <= dim::COUNT; ++k) saved_[k - 1] = ND(k);
    for (int k : kLineSizeKeys) ND(k) = NDA(k);
    ND(dim::TLINES) = NTLINE;
    ND(dim::PGBS) = NPGBS;
    if (NPGBS > NDA(dim::PGBS)) NDA(dim::PGBS) = NPGBS;
  }
  ~DimensionsAsHeld() {
    for (int k = 1; k <= dim::COUNT; ++k) ND(k) = saved_[k - 1];
    NDA(dim::PGBS) = saved_pgbs_available_;
  }
  DimensionsAsHeld(const DimensionsAsHeld&) = delete;
  DimensionsAsHeld& operator=(const DimensionsAsHeld&) = delete;

 private:
  int saved_[dim::COUNT];
  int saved_pgbs_available_;
};

// While the snapshot is written, the step is that of the state it holds,
// the step of TIME, which a run from it goes on after. The front end can
// ask for a snapshot between two steps, when the run loop already counts
// the next one.
class StepAsHeld {
 public:
  StepAsHeld() : saved_(ISTEP) { ISTEP = static_cast<int>(std::lround(TIME / DELT)); }
  ~StepAsHeld() { ISTEP = saved_; }
  StepAsHeld(const StepAsHeld&) = delete;
  StepAsHeld& operator=(const StepAsHeld&) = delete;

 private:
  int saved_;
};

constexpr const char* kWriteFailed = "Error occurred while writing snap file";

}  // namespace

void WRITESNP() {
  SNAPFILE(3);
  const int unit = IUNIT;
  SnapWriter w(unit, kWriteFailed, "WRITESNP");

  w.line("! KAVEL SNAP-SHOT - Version, Time, Delt");
  // The version, the time and time step of the state, and the layout of
  // the file's end: a reader of three values takes the first three.
  std::string head;
  for (const double x : {ENGINE_VERSION, TIME, DELT}) {
    if (!head.empty()) head.push_back(' ');
    ffmt::put_G(head, x, 23, 16);
  }
  SnapWriter::put_int(head, kSnapLayout, 8, true);
  w.line(head);
  w.line("! " + ffmt::A(TITLE.view(), 60));
  WRITELINE(unit);
  {
    const DimensionsAsHeld dims;
    const StepAsHeld step;
    WRDIM(unit);
    WRITEPARM(unit);
    WRITESSYSDIM(unit);
    WRITESTORS();
    WRITEMAP();
  }
  w.free("MAP_UPDATE:");
  w.free(MAPUPD_NAME);

  if (NSUBSYS > 0) {
    for (int k = 1; k <= NSUBSYS; ++k) SNAP_WRITE_SUBSYSTEM(w, k);
    SNAP_WRITE_MODELS(w);
    SNAP_WRITE_CARRIED(w);
    SNAP_WRITE_APART(w);
    SNAP_WRITE_RENEWED(w);
    SNAP_WRITE_HELD(w);
  }
  WRITELINE(unit);
  w.free("! End of Snap-shot");

  if (!UNIT_FLUSH(unit)) {
    ffmt::console(kWriteFailed);
    SAY_WHY_NOT_WRITTEN(unit);
    CLOSEFILE();
    ERRSTOP("WRITESNP", stopkind::GENERAL);
  }
  CLOSEFILE();
  if (const int why = SNAP_COMMIT(); why != 0) {
    ffmt::console(kWriteFailed);
    SAY_WHY_NOT_WRITTEN(FILENAME.trimmed(), why);
    ERRSTOP("WRITESNP", stopkind::GENERAL);
  }
  if (!SNAP_NOW) NEXT_SNAP_TIME += SNAP_INTERVAL;

  std::string report = "Snapshot: Time: ";
  ffmt::put_G(report, TIME, 15, 8);
  report += "  File: ";
  report += FILENAME.view().substr(0, 34);
  (void)UNIT_WRITE_RECORD(IUNIT_MSG, report);
}
