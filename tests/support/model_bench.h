// TEST SUPPORT ONLY. The bench on which every model routine is tested: a
// small network in the shared arrays, the model's set-up half called at
// time zero and its run half step by step, as the run loop calls them, with
// TIMEZERO, FIRSTSTEP, TIME, DELT and the network arrays in place; the
// storage pointers checked on every call; console lines, non-standard
// messages and fatal stops captured.
//
//   ModelBench b({.nodes = 3, .branches = 3});   // or ModelBench b(folder, "case.map")
//   const int br = net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
//   double p = 0.0;
//   b.setup = [] { MY_MODEL_SETUP(...); };         // time zero (DSDYN_BEGIN)
//   b.dynamics = [] { MY_MODEL_RUN(...); };        // every step, before the solution
//   b.output = [&] { p = MY_METER(1, br, ...); };  // every step, after it (DSOUT)
//   b.setup_advance = {.rtcf = 12};                // what each hook moves the pointers by
//   b.dynamics_advance = {.stor = 3, .storf = 4, .rtcf = 12};
//   b.run(200);                                    // steps 0 .. 200 (or start() and step())
//   EXPECT_FALSE(b.stopped());
//
// Steps follow the run loop: step k has TIME = k * DELT; TIMEZERO and
// FIRSTSTEP are set in the set-up and in step 0 only. Before every step the
// storage pointers are reset (NEXC to 0, the others to 1); they are not
// reset between the dynamics and the output hook. After each hook call the
// bench compares how far every pointer moved with the hook's Advance and
// adds a test failure (the first per hook) naming the step and pointer.
//
// With `solve` off no network is solved: the hooks set VNODE and CBR
// themselves (a meter's inputs), and the branches only give end nodes.
//
// Messages: while a hook runs the non-standard messages are taken from the
// message route (as the front end takes them) into nonstd(); everything
// printed goes to console(). The route is that of a linked run, so LINKED
// reads true inside a hook. Set `nonstd_on_console` to run the hooks as in
// a run without the front end, the messages printed. A fatal stop inside a hook ends
// the run: stopped(), stop_name() (the routine the stop names) and
// stop_step() (-1 for the set-up) tell how. Captured output of a test that
// fails is echoed to standard error.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/network_fixture.h"

// How far each storage pointer moves (or the pointers as they stand).
struct Advance {
  int stor = 0;  // NEXC
  int storf = 0, stori = 0, storl = 0, storc = 0;
  int rtcf = 0, rtci = 0, rtcl = 0, rtcc = 0;
  bool operator==(const Advance&) const = default;
};
Advance operator-(const Advance& a, const Advance& b);
Advance operator+(const Advance& a, const Advance& b);
std::ostream& operator<<(std::ostream& o, const Advance& a);

// The nine pointers as they stand now.
Advance storage_pointers();
// How far one call moves them, e.g.
//   EXPECT_EQ(advance_of([&] { y = REAL_POLE(g, t, x); }), (Advance{.stor = 2}));
Advance advance_of(const std::function<void()>& f);

// One non-standard message: the COMPID pair, the kind and its texts
// (trailing blanks removed).
struct NonstdMessage {
  int module = 0, id = 0, kind = 0;
  std::vector<std::string> texts;
  std::string text() const;  // the texts joined by line ends
};

class ModelBench {
 public:
  // A network built from code with the network fixture (net_add_rlc ...),
  // in the run state of the time-zero step of a first run from data.
  explicit ModelBench(const NetDims& d = {});
  // The case of a map file and its pages in `folder`, read as a run from
  // data reads it (dimensions, parameters, maps, branches ...).
  ModelBench(const std::filesystem::path& folder, std::string_view map);
  ~ModelBench();
  ModelBench(const ModelBench&) = delete;
  ModelBench& operator=(const ModelBench&) = delete;

  std::function<void()> setup;     // set-up halves, at time zero
  std::function<void()> dynamics;  // run halves called before the network solution
  std::function<void()> output;    // run halves and meters called after it
  Advance setup_advance, dynamics_advance, output_advance;
  bool solve = true;
  bool nonstd_on_console = false;

  // A run from data of steps 0 .. nsteps: the time-zero flags, the pointer
  // reset and the set-up hook.
  void start(int nsteps);
  // The next step; false when the run has ended or stopped (before or in
  // this step).
  bool step();
  // start(nsteps), then every step up to the end or a fatal stop.
  void run(int nsteps);

  // The step the next step() runs (ISTEP).
  int next_step() const;
  bool stopped() const { return stopped_; }
  const std::string& stop_name() const { return stop_name_; }
  int stop_step() const { return stop_step_; }

  // Console lines printed so far, without their line ends.
  const std::vector<std::string>& console();
  // True when a console line contains the text.
  bool printed(std::string_view text);
  const std::vector<NonstdMessage>& nonstd() const { return nonstd_; }

 private:
  void install();
  void call(const std::function<void()>& hook, const Advance& expect, const char* what, bool& reported);
  void begin_capture();
  void end_capture();

  bool capturing_ = false;
  bool running_ = false;
  bool stopped_ = false;
  std::string stop_name_;
  int stop_step_ = 0;
  bool setup_reported_ = false, dynamics_reported_ = false, output_reported_ = false;
  std::vector<std::string> console_;
  std::vector<NonstdMessage> nonstd_;
};

// A run of steps 0 .. nsteps without a network solution, in which f is the
// dynamics hook (moving the pointers by `advance`); returns what f returned
// on every step.
template <class F>
auto run_steps(int nsteps, const Advance& advance, F f,
               const NetDims& dims = {.nodes = 1, .branches = 1, .storage = 64}) -> std::vector<decltype(f())> {
  ModelBench b(dims);
  b.solve = false;
  std::vector<decltype(f())> out;
  b.dynamics = [&] { out.push_back(f()); };
  b.dynamics_advance = advance;
  b.run(nsteps);
  EXPECT_FALSE(b.stopped()) << "stopped by " << b.stop_name();
  return out;
}

// Success when the run ended in a fatal stop under `name` after exactly one
// non-standard message, `text`, of the component module:id (as the models'
// set-up checks stop).
testing::AssertionResult stopped_with_message(const ModelBench& b, std::string_view name, std::string_view text,
                                              int module, int id);

// One step's output of a block on interpolated signals: the value and the
// time since it changed.
struct SignalPair {
  double v = 0.0, t = 0.0;
};
// A block that writes an output pair, block(step, out), on steps
// 0 .. nsteps without a network: its pair on every step.
std::vector<SignalPair> run_pair_steps(int nsteps, const Advance& advance,
                                       const std::function<void(int, double (&)[2])>& block, const NetDims& dims);

// The phasor P of the samples' last `periods` whole periods of `per`
// samples each, sample k being taken at the angle 2 pi k / per of the
// period: y = Re(P e^{j w t}) (least squares over whole periods).
std::complex<double> phasor_of(const std::vector<double>& y, int per, int periods);
