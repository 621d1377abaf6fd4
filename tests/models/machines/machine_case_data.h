// The compiled case's synchronous machine, as its time-zero set-up calls
// the machine's data check and set-up, for tests to vary.
#pragma once

#include <array>
#include <string>

#include "models/machines/sync_machine_data.h"

using Curve10 = std::array<double, 10>;

// Arguments of SM_DATA_CHECK.
struct MachineCheck {
  int raForm = 1, rnForm = 0, qForm = 1;
  double wb = 376.992, raOrTa = 0.00287, xp = 0.13, agfc = 1.0;
  double xd = 1.89, xd2 = 0.1775, xd1 = 0.23, rn = 1.0e-6, xq = 1.8, xq2 = 0.29, xq1 = 0.228;
  double ra = 0.0, xl = 0.0, r17 = 0.0;  // results
  void run() {
    SM_DATA_CHECK(raForm, rnForm, qForm, wb, raOrTa, xp, agfc, xd, xd2, xd1, rn, xq, xq2, xq1, ra, xl, r17);
  }
};

// Arguments of SM_BEGIN (Ib in kA before Vb in kV).
struct MachineSetup {
  int form = 1, nq = 1, initMode = 0;
  std::array<int, 6> out{1, 1, 1, 1, 1, 1};
  double ib = 35.283, vb = 10.392, wb = 376.992, rn = 1.0e5, xn = 0.0, h = 2.445, d = 0.0, rsh = 300.0;
  double ra = 0.00287, xl = 0.13;
  // Xd, Xd'', Td0'', Xd', Td0', target pair, Xq, Xq'', Tq0'', Xq', Tq0'
  std::array<double, 12> data{1.89, 0.1775, 0.031, 0.23, 4.2, 1.0e6, 1.0e6, 1.8, 0.29, 0.063, 1.0e6, 1.0e6};
  Curve10 satX{0.0, 1.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  Curve10 satY{0.0, 0.8035304331665313, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  std::array<double, 5> state{1.0, -0.095993, 0.0, 0.0, 0.0};
  double tsm = 0.1, kp = 100.0, tc = 0.2, e42 = 1.0, a43 = -0.095993;
  void run() const {
    const auto& s = data;
    SM_BEGIN(form, nq, initMode, out[0], out[1], out[2], out[3], out[4], out[5], ib, vb, wb, rn, xn, h, d, rsh, ra, xl,
             s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], satX, satY, state[0], state[1],
             state[2], state[3], state[4], tsm, kp, tc, e42, a43);
  }
};

// The same machine as the data-file form reads it: its nine records, with
// a load-flow start from the state above.
struct MachineRecords {
  std::string r[9] = {
      "1 1 1",
      "35.283 10.392 376.992 1e5 0.0",
      "2.445 0.0",
      "0.00287 0.13 300.0",
      "1.89 0.1775 0.031 0.23 4.2 1e6 1e6",
      "1.8 0.29 0.063 1e6 1e6 1e6",
      "0 0 1 0.8035304331665313 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
      "1.0 -0.095993 0.0 0.0",
      "0.1 100.0 0.2",
  };
  // The file's text, a comment line before every record.
  std::string text() const {
    std::string s;
    for (int k = 0; k < 9; ++k) s += "! record " + std::to_string(k + 1) + "\n" + r[k] + "\n";
    return s;
  }
};
