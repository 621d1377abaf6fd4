#include "tests/support/model_bench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <sstream>

#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/console_capture.h"
#include "tests/support/recording_link.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

namespace {

constexpr std::string_view kStopLine = "ERROR: Abnormal termination of KAVEL by ";

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The non-standard messages among what the recording link sent.
void take_nonstd(std::vector<NonstdMessage>& into) {
  for (const LinkMessage& m : RecordingLink::sent) {
    // The size test comes first because items 0 to 3 are read without further checks. Texts start
    // at item 4, so a message of six items yields two texts.
    if (m.size() < 4 || m[0] != LinkItem(static_cast<int>(msgcode::NONSTD))) continue;
    NonstdMessage n{.module = m[1].i, .id = m[2].i, .kind = m[3].i, .texts = {}};
    for (std::size_t k = 4; k < m.size(); ++k) n.texts.push_back(trim_right(m[k].s));
    into.push_back(std::move(n));
  }
  RecordingLink::reset();
}

// The message route of a linked run, pointed at the recording link while
// a hook runs, so that non-standard messages arrive whole and apart from
// the console; however the hook ends, a message left open is sent, the
// messages are collected and the route is put back.
class MessageRoute {
 public:
  // A null list makes the object inert: the route stays as it was and the destructor does nothing.
  explicit MessageRoute(std::vector<NonstdMessage>* into) : into_(into), linked_(LINKED), link_(MESSAGE_LINK) {
    if (into_ == nullptr) return;
    RecordingLink::reset();
    LINKED = true;
    MESSAGE_LINK = RecordingLink::routines();
  }
  ~MessageRoute() {
    if (into_ == nullptr) return;
    // Closing comes first because it sends an open message through the route, which must still be
    // the recording link when the messages are collected.
    NONSTD_CLOSE();
    take_nonstd(*into_);
    LINKED = linked_;
    MESSAGE_LINK = link_;
  }
  MessageRoute(const MessageRoute&) = delete;
  MessageRoute& operator=(const MessageRoute&) = delete;

 private:
  std::vector<NonstdMessage>* into_;
  bool linked_;
  const MessageLink* link_;
};

}  // namespace

Advance operator-(const Advance& a, const Advance& b) {
  return {a.stor - b.stor, a.storf - b.storf, a.stori - b.stori, a.storl - b.storl, a.storc - b.storc,
          a.rtcf - b.rtcf, a.rtci - b.rtci,   a.rtcl - b.rtcl,   a.rtcc - b.rtcc};
}

Advance operator+(const Advance& a, const Advance& b) {
  return {a.stor + b.stor, a.storf + b.storf, a.stori + b.stori, a.storl + b.storl, a.storc + b.storc,
          a.rtcf + b.rtcf, a.rtci + b.rtci,   a.rtcl + b.rtcl,   a.rtcc + b.rtcc};
}

std::ostream& operator<<(std::ostream& o, const Advance& a) {
  return o << "{NEXC " << a.stor << ", NSTORF " << a.storf << ", NSTORI " << a.stori << ", NSTORL " << a.storl
           << ", NSTORC " << a.storc << ", NRTCF " << a.rtcf << ", NRTCI " << a.rtci << ", NRTCL " << a.rtcl
           << ", NRTCC " << a.rtcc << "}";
}

Advance storage_pointers() { return {NEXC, NSTORF, NSTORI, NSTORL, NSTORC, NRTCF, NRTCI, NRTCL, NRTCC}; }

// The change f makes to the pointers: if NEXC goes from 10 to 14, stor is 4.
Advance advance_of(const std::function<void()>& f) {
  const Advance before = storage_pointers();
  f();
  return storage_pointers() - before;
}

std::string NonstdMessage::text() const {
  std::string s;
  // The separator depends on the text gathered so far, so leading empty texts leave no blank line:
  // "" and "A" give "A".
  for (const std::string& t : texts) s += (s.empty() ? "" : "\n") + t;
  return s;
}

ModelBench::ModelBench(const NetDims& d) {
  net_setup(d);
  install();
}

ModelBench::ModelBench(const std::filesystem::path& folder, std::string_view map) {
  net_release();
  const InFolder here(folder);
  IUNIT = 49;
  IRUN = NRUNS = 1;
  START_MODE = "DATA";
  FIRSTRUN = true;
  NXFMR = 0;
  NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
  CASEFILE = map;
  const std::string out = run_output(READDATA);
  if (!out.empty()) std::fputs(out.c_str(), stderr);
  net_time_zero_state();
  install();
}

ModelBench::~ModelBench() {
  // Ends the capture even if the run was left midway, so that standard output is restored.
  end_capture();
  reset_standin_case();
  net_release();
}

void ModelBench::install() {
  reset_standin_case();
  // The hooks hold this bench's address and read its members at each call, so a test may assign
  // setup, dynamics or output after construction.
  standin_case().dsdyn_begin = [this] { call(setup, setup_advance, "set-up", setup_reported_); };
  standin_case().dsdyn = [this] { call(dynamics, dynamics_advance, "dynamics", dynamics_reported_); };
  standin_case().dsout = [this] { call(output, output_advance, "output", output_reported_); };
}

void ModelBench::call(const std::function<void()>& hook, const Advance& expect, const char* what, bool& reported) {
  const Advance before = storage_pointers();
  {
    // The inner block ends the route before the pointers are compared. If the hook throws, the
    // messages are still collected but the comparison is skipped.
    const MessageRoute route(nonstd_on_console ? nullptr : &nonstd_);
    if (hook) hook();
  }
  const Advance moved = storage_pointers() - before;
  // Each hook kind reports only its first mismatch, so a long run does not repeat it every step.
  // An empty hook is checked too, and must then expect no movement.
  if (moved != expect && !reported) {
    reported = true;
    ADD_FAILURE() << "step " << ISTEP << ", " << what << ": the storage pointers moved by " << moved << ", expected "
                  << expect;
  }
}

void ModelBench::begin_capture() {
  // GoogleTest allows one stdout capture at a time, so a second call must do nothing.
  if (capturing_) return;
  testing::internal::CaptureStdout();
  capturing_ = true;
}

void ModelBench::end_capture() {
  if (!capturing_) return;
  capturing_ = false;
  const std::string out = testing::internal::GetCapturedStdout();
  // Failure reports printed while the output was captured would be lost.
  if (testing::Test::HasFailure()) std::fputs(out.c_str(), stderr);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // The name is what follows the marker, without trailing blanks; a later stop line replaces an
    // earlier one.
    if (const auto at = line.find(kStopLine); at != std::string::npos)
      stop_name_ = trim_right(line.substr(at + kStopLine.size()));
    console_.push_back(std::move(line));
  }
}

// Clears the stop state but keeps console lines and messages from earlier runs.
void ModelBench::start(int nsteps) {
  stopped_ = false;
  stop_name_.clear();
  running_ = true;
  begin_capture();
  try {
    drive_run_start(nsteps);
  } catch (const FatalStop&) {
    stopped_ = true;
    // -1 marks a stop before any step was driven.
    stop_step_ = -1;
    running_ = false;
    end_capture();
  }
}

bool ModelBench::step() {
  if (!running_) return false;
  begin_capture();
  try {
    drive_step(solve);
  } catch (const FatalStop&) {
    stopped_ = true;
    stop_step_ = ISTEP;
    running_ = false;
    end_capture();
    return false;
  }
  // The last completed step still returns true; the next call returns false. With NSTEP_LAST at 3,
  // the run ends once ISTEP is 4.
  if (ISTEP > NSTEP_LAST) {
    running_ = false;
    end_capture();
  }
  return true;
}

void ModelBench::run(int nsteps) {
  start(nsteps);
  while (step()) {
  }
}

int ModelBench::next_step() const { return ISTEP; }

const std::vector<std::string>& ModelBench::console() {
  end_capture();
  // Reopens the capture so that a run read midway keeps collecting.
  if (running_) begin_capture();
  return console_;
}

bool ModelBench::printed(std::string_view text) {
  for (const std::string& line : console())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

testing::AssertionResult stopped_with_message(const ModelBench& b, std::string_view name, std::string_view text,
                                              int module, int id) {
  if (!b.stopped()) return testing::AssertionFailure() << "no fatal stop";
  if (b.stop_name() != name) return testing::AssertionFailure() << "stopped by " << b.stop_name();
  // Counts messages over the bench's whole life, so an earlier one also makes this fail.
  if (b.nonstd().size() != 1) return testing::AssertionFailure() << b.nonstd().size() << " non-standard messages";
  const NonstdMessage& m = b.nonstd()[0];
  if (m.text() != text || m.module != module || m.id != id)
    return testing::AssertionFailure() << "message [" << m.text() << "] of " << m.module << ":" << m.id;
  return testing::AssertionSuccess();
}

std::vector<SignalPair> run_pair_steps(int nsteps, const Advance& advance,
                                       const std::function<void(int, double (&)[2])>& block, const NetDims& dims) {
  return run_steps(
      nsteps, advance,
      [&] {
        // An output the block never writes shows up as -99.
        double o[2] = {-99.0, -99.0};
        block(ISTEP, o);
        return SignalPair{o[0], o[1]};
      },
      dims);
}

// Correlates the last per * periods samples with cosine and sine, taking y[0] as angle zero; y
// must hold at least that many. With per 4 and one period, {3, 0, -3, 0} gives a = 6 and the
// result (3, 0), while {0, 3, 0, -3} gives (0, -3). The magnitude is thus the peak value.
std::complex<double> phasor_of(const std::vector<double>& y, int per, int periods) {
  const int n = per * periods;
  const int first = static_cast<int>(y.size()) - n;
  double a = 0.0, b = 0.0;
  for (int k = first; k < first + n; ++k) {
    const double th = 2.0 * std::numbers::pi * (k % per) / per;
    a += y[k] * std::cos(th);
    b += y[k] * std::sin(th);
  }
  return {2.0 * a / n, -2.0 * b / n};
}
