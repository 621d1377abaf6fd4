// The whole program linked to the front end, end to end: kavel_echo (the
// engine with a case that copies CX(1), CX(2), the capacitor voltage and
// the loop current of the R-L-C circuit into its four output channels) is
// started as the front end starts it, "-v4", host and port, and driven by
// the fake front end in either byte order: the set-up, the messages of a
// run in their order and with their values, operator controls and push
// buttons, a new output interval, a stop, run end and the closing
// exchange; fatal stops in the map file and from the front end's own
// requests; requests that name nothing; and front ends that vanish or
// send what cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/base/message_templates.h"
#include "kernel/link/link_transport.h"
#include "kernel/link/run_parameters.h"
#include "kernel/link/runtime_messages.h"
#include "tests/e2e/echo_program.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;

namespace {

// Channel codes: kind in bits 24 to 30, then an element, or a node or
// branch number with its subsystem in bits 16 to 23.
int element_code(int kind, int index) { return (kind << 24) | index; }
int node_code(int node, int ss) { return (9 << 24) | (ss << 16) | node; }
const int kTime = element_code(0, 0);
int pgb(int i) { return element_code(6, i); }

// A message from the engine as values, by its code.
LinkValues decode(FrontEndMessage m) {
  const std::size_t n = m.Body().size();
  const std::string reals = n >= 4 ? std::string((n - 4) / 8, 'R') : "";
  switch (m.Code()) {
    case MSG_MONITOR_VALUES:
    case MSG_PROBE_VALUES:
    case MSG_PROBE_TRIPLES:
      return m.Values("I" + reals);
    case MSG_STEP_TIME:
      return m.Values("IIR");
    case MSG_NAMED_INT:
      return m.Values("IIIS");
    case MSG_CHANNEL_RANGE:
      return m.Values("III" + std::string(n >= 12 ? (n - 12) / 8 : 0, 'R'));
    case msgcode::NONSTD: {
      LinkValues v;
      for (int k = 0; k < 4; ++k) v.emplace_back(m.Int());
      while (!m.AtEnd()) v.emplace_back(m.Text());
      return v;
    }
    case msgcode::TEXT: {
      // Group 1 number 2 carries the version; the others here carry integers.
      LinkValues v;
      for (int k = 0; k < 3; ++k) v.emplace_back(m.Int());
      if (v[1].i == 1 && v[2].i == 2) {
        v.emplace_back(m.Real());
      } else {
        while (!m.AtEnd()) v.emplace_back(m.Int());
      }
      return v;
    }
    default:
      return m.Values(std::string(n / 4, 'I'));
  }
}

// A warning of the engine as the front end gets it: code 14, no component,
// a complete message of one text.
LinkValues warning(const std::string& text) { return {msgcode::NONSTD, 0, 0, 1, text}; }

// One output sample as the front end sees it: the step and time, the
// percentage when one came, and the monitored values.
struct Sample {
  int step = 0;
  double time = 0.0;
  int percent = -1;
  LinkValues values;
};

// What a run sent: its samples, and every other message with the step of
// the sample before it (-1 before the first); the run-end message last.
struct RunRecord {
  std::vector<Sample> samples;
  std::vector<std::pair<int, LinkValues>> other;
  bool ended = false;
};

// Called after each sample's values; sends what the front end has to ask
// and returns whether to grant the next step.
using SampleHook = std::function<bool(int step)>;

class LinkedProgram : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override {
    const std::filesystem::path src(KAVEL_SOURCE_DIR);
    std::filesystem::copy_file(src / "tests/fixtures/e2e/echo.map", "echo.map");
    std::filesystem::copy_file(src / "tests/fixtures/kernel/rlc.dat", "rlc.dat");
  }

  // Starts the program as the front end starts it and takes its connection;
  // the opening key follows unless told otherwise.
  void start(bool key = true) {
    child.reset();
    fe = std::make_unique<FakeFrontEnd>(GetParam());
    started_ = std::time(nullptr);
    const uint16_t port = fe->Listen();
    ASSERT_NE(port, 0);
    child = std::make_unique<ChildProcess>(
        std::vector<std::string>{echo_program(), "-v4", "127.0.0.1", std::to_string(port)});
    ASSERT_TRUE(child->Started());
    ASSERT_TRUE(fe->Accept());
    if (key) {
      ASSERT_TRUE(fe->SendKey());
    }
  }

  // The next message; none within the timeout is a failure.
  LinkValues next() {
    std::optional<FrontEndMessage> m = fe->Receive();
    if (!m) {
      ADD_FAILURE() << "no message from the engine (" << (fe->PeerClosed() ? "link closed" : "timeout") << ")";
      return {};
    }
    return decode(std::move(*m));
  }

  // The set-up messages and CFG_END; then the version, the start date and
  // time, and the run start, which the engine sends in that order.
  void set_up(const std::vector<LinkValues>& messages) {
    for (const LinkValues& m : messages) ASSERT_TRUE(fe->Send(m));
    ASSERT_TRUE(fe->Send({CFG_END}));
    expect_start_texts();
    EXPECT_EQ(next(), (LinkValues{MSG_RUN_START, 4, rlc::kSamples - 1, 1, 1}));
  }

  // The version, then the date and time at which the engine started, as
  // the local clock read them between the program's start and now.
  void expect_start_texts() {
    EXPECT_EQ(next(), (LinkValues{msgcode::TEXT, 1, 2, 4.4}));
    const LinkValues date = next();
    const LinkValues time = next();
    ASSERT_EQ(date.size(), 6u);
    ASSERT_EQ(time.size(), 6u);
    EXPECT_EQ((LinkValues{date[0], date[1], date[2]}), (LinkValues{msgcode::TEXT, 5, 83}));
    EXPECT_EQ((LinkValues{time[0], time[1], time[2]}), (LinkValues{msgcode::TEXT, 5, 84}));
    const std::tm before = local(started_), after = local(std::time(nullptr));
    const auto day = [](const std::tm& t) { return LinkValues{t.tm_mon + 1, t.tm_mday, t.tm_year + 1900}; };
    const LinkValues sent{date[3], date[4], date[5]};
    EXPECT_TRUE(sent == day(before) || sent == day(after)) << sent[0] << sent[1] << sent[2];
    if (day(before) == day(after)) {
      const auto secs = [](const std::tm& t) { return 3600 * t.tm_hour + 60 * t.tm_min + t.tm_sec; };
      const int s = 3600 * time[3].i + 60 * time[4].i + time[5].i;
      EXPECT_GE(s, secs(before));
      EXPECT_LE(s, secs(after));
    }
  }

  static std::tm local(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  }

  // Channels added while the engine waits at its first step: each is
  // answered in turn.
  void add_channels(const std::vector<int>& codes) {
    for (int c : codes) {
      ASSERT_TRUE(fe->Send({REQ_ADD_CHANNEL, c}));
      EXPECT_EQ(next(), (LinkValues{MSG_CHANNEL_ADDED, c}));
    }
  }

  // Grants one step at a time, so that the engine waits at every sample
  // until the hook has had its say, and records the run up to its end (or
  // until the hook holds the grant back).
  RunRecord drive(const SampleHook& hook) {
    RunRecord r;
    if (!fe->Send({REQ_GRANT_STEPS, 1})) return r;
    std::optional<Sample> open;
    for (;;) {
      std::optional<FrontEndMessage> m = fe->Receive();
      if (!m) {
        ADD_FAILURE() << "the engine went quiet during the run";
        return r;
      }
      const LinkValues v = decode(std::move(*m));
      if (v.empty()) return r;
      const int code = v[0].i;
      const int last = r.samples.empty() ? -1 : r.samples.back().step;
      if (code == MSG_STEP_TIME && !open) {
        open = Sample{v[1].i, v[2].r, -1, {}};
      } else if (code == MSG_PERCENT_DONE && open && open->percent < 0) {
        open->percent = v[1].i;
      } else if (code == MSG_MONITOR_VALUES && open) {
        open->values.assign(v.begin() + 1, v.end());
        r.samples.push_back(*open);
        open.reset();
        if (!hook(r.samples.back().step)) return r;
        if (!fe->Send({REQ_GRANT_STEPS, 1})) return r;
      } else {
        r.other.emplace_back(last, v);
        if (code == MSG_RUN_END) {
          r.ended = true;
          return r;
        }
      }
    }
  }

  // After the stop: the stop time and the CPU time, the closing code, the
  // front end's answer; the program's exit code.
  std::optional<int> finish() {
    const LinkValues stop = next();
    const LinkValues cpu = next();
    EXPECT_EQ(stop.size(), 6u);
    EXPECT_EQ(cpu.size(), 7u);
    if (stop.size() >= 3) {
      EXPECT_EQ((LinkValues{stop[0], stop[1], stop[2]}), (LinkValues{msgcode::TEXT, 5, 85}));
    }
    if (cpu.size() >= 3) {
      EXPECT_EQ((LinkValues{cpu[0], cpu[1], cpu[2]}), (LinkValues{msgcode::TEXT, 5, 86}));
    }
    return close_link();
  }

  // The closing exchange as the front end makes it.
  std::optional<int> close_link() {
    EXPECT_EQ(next(), (LinkValues{-999}));
    fe->Send({-999});
    const std::optional<int> code = child->Wait(30s);
    // The engine sends nothing after the closing code.
    EXPECT_FALSE(fe->Receive(1s).has_value());
    return code;
  }

  ScratchDir dir_;
  std::time_t started_ = 0;
  std::unique_ptr<FakeFrontEnd> fe;
  std::unique_ptr<ChildProcess> child;
};

// The meters the whole-run test asks for, stepped over the reference
// response at every step of the run: the RMS voltage of the capacitor
// node, and the RMS current, real power and reactive power that leave it
// through the R-L branch (against the branch's direction, node 1 to 2).
struct MeterValues {
  double v = 0.0, i = 0.0, p = 0.0, q = 0.0;
};

MeterValues reference_meters() {
  const rlc::Reference ref = rlc::reference();
  const double b = 50.0 * rlc::kDelt;
  const double m = std::exp(-50.0 * rlc::kDelt);
  const auto rms = [b](double r, double x) {
    return (r + std::sqrt(r * r + 4.0 * b * (1.0 + b) * x * x)) / (2.0 * (1.0 + b));
  };
  MeterValues mv;
  for (std::size_t k = 0; k < ref.vc.size(); ++k) {
    const double vc = ref.vc[k], il = -ref.i[k];
    mv.v = rms(mv.v, vc);
    mv.i = rms(mv.i, il);
    mv.p = m * mv.p + (1.0 - m) * vc * il;
    const double s = mv.v * mv.i;
    if (std::fabs(mv.p) < s) mv.q = std::sqrt(s * s - mv.p * mv.p);
  }
  return mv;
}

// A whole run: controls, a push button and a new output interval, each
// seen where the protocol puts it; the run-end messages; requests still
// answered in the end-of-run wait; stop, finish and the closing exchange.
TEST_P(LinkedProgram, WholeRunInTheOrderOfTheProtocol) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(set_up({{CFG_DATA_FILE, "echo.map"},
                                  {CFG_OUTPUT_FILE, "echo"},
                                  {CFG_PROBE_SIZES, 1, 1, 1, 0, 0},
                                  {CFG_PROBE_ENTRY, 1, 1, rlc::kCapNode},
                                  {CFG_PROBE_LISTS, 1, 1, rlc::kLoopBranch, 0, 0}}));
  const int vc = node_code(rlc::kCapNode, 1);
  ASSERT_NO_FATAL_FAILURE(add_channels({kTime, pgb(1), pgb(2), pgb(3), pgb(4), vc}));

  // After the sample of step 10 the slider goes to 2.5; after step 20 the
  // button is pressed with 7; after step 40 the output interval becomes 8
  // steps.
  const RunRecord run = drive([&](int step) {
    if (step == 10) fe->Send({REQ_SET_VAR, 1, 2.5});
    if (step == 20) fe->Send({REQ_SET_BUTTON, 2, 7.0});
    if (step == 40) fe->Send({REQ_PRINT_STEP, 8 * rlc::kDelt});
    return true;
  });
  ASSERT_TRUE(run.ended);

  // One sample every 2 steps, then (from the sample at which the new
  // interval arrived) every 8; each with its step, time and percentage.
  std::vector<int> steps;
  for (int k = 0; k <= 42; k += 2) steps.push_back(k);
  for (int k = 50; k <= rlc::kSteps; k += 8) steps.push_back(k);
  ASSERT_EQ(run.samples.size(), steps.size());
  const rlc::Reference ref = rlc::reference();
  for (std::size_t n = 0; n < steps.size(); ++n) {
    const Sample& s = run.samples[n];
    const int k = steps[n];
    SCOPED_TRACE("step " + std::to_string(k));
    EXPECT_EQ(s.step, k);
    EXPECT_DOUBLE_EQ(s.time, k * rlc::kDelt);
    if (k == 0) {
      EXPECT_EQ(s.percent, 0);
    }
    if (s.percent >= 0) {
      EXPECT_EQ(s.percent, std::lround(100.0 * k / rlc::kSteps));
    }
    ASSERT_EQ(s.values.size(), 6u);
    EXPECT_DOUBLE_EQ(s.values[0].r, k * rlc::kDelt);
    EXPECT_EQ(s.values[1].r, k <= 10 ? 1.0 : 2.5);
    EXPECT_EQ(s.values[2].r, k == 22 ? 7.0 : 0.0);
    EXPECT_NEAR(s.values[3].r, ref.vc[static_cast<std::size_t>(k)], rlc::kTolerance);
    EXPECT_NEAR(s.values[4].r, ref.i[static_cast<std::size_t>(k)], rlc::kTolerance);
    EXPECT_EQ(s.values[5].r, s.values[3].r);
  }
  // A percentage at the first sample and at every one from step 4 on.
  for (const Sample& s : run.samples) EXPECT_EQ(s.percent >= 0, s.step != 2) << s.step;

  // The other messages, each after the sample it belongs behind: the
  // button's state as the case sends it (at the first step, during the
  // step it was pressed for, and back at the step after), the slider's
  // answer, and the run-end messages.
  const MeterValues mv = reference_meters();
  ASSERT_EQ(run.other.size(), 8u);
  EXPECT_EQ(run.other[0], (std::pair<int, LinkValues>{-1, {MSG_NAMED_INT, 2, 0, "Button2"}}));
  EXPECT_EQ(run.other[1], (std::pair<int, LinkValues>{10, {MSG_VAR_SET, 1}}));
  EXPECT_EQ(run.other[2], (std::pair<int, LinkValues>{20, {MSG_NAMED_INT, 2, 7, "Button2"}}));
  EXPECT_EQ(run.other[3], (std::pair<int, LinkValues>{22, {MSG_NAMED_INT, 2, 0, "Button2"}}));
  const LinkValues& node_meters = run.other[4].second;
  const LinkValues& branch_meters = run.other[5].second;
  ASSERT_EQ(node_meters.size(), 2u);
  EXPECT_EQ(node_meters[0], LinkValue(MSG_PROBE_VALUES));
  EXPECT_NEAR(node_meters[1].r, mv.v, 1e-9);
  ASSERT_EQ(branch_meters.size(), 4u);
  EXPECT_EQ(branch_meters[0], LinkValue(MSG_PROBE_TRIPLES));
  EXPECT_NEAR(branch_meters[1].r, mv.i, 1e-9);
  EXPECT_NEAR(branch_meters[2].r, mv.p, 1e-9);
  EXPECT_NEAR(branch_meters[3].r, mv.q, 1e-9);
  // The monitored values of the last step, then run end.
  const LinkValues& last = run.other[6].second;
  ASSERT_EQ(last.size(), 7u);
  EXPECT_EQ(last[0], LinkValue(MSG_MONITOR_VALUES));
  EXPECT_DOUBLE_EQ(last[1].r, rlc::kSteps * rlc::kDelt);
  EXPECT_NEAR(last[4].r, ref.vc.back(), rlc::kTolerance);
  EXPECT_EQ(run.other[7].second, LinkValues{MSG_RUN_END});

  // The engine answers while it waits to be let go: the source and the
  // capacitor node, and the meters again.
  ASSERT_TRUE(fe->Send({REQ_CHANNEL_RANGE, node_code(1, 1), 2}));
  const LinkValues range = next();
  ASSERT_EQ(range.size(), 5u);
  EXPECT_EQ((LinkValues{range[0], range[1], range[2]}), (LinkValues{MSG_CHANNEL_RANGE, node_code(1, 1), 2}));
  EXPECT_NEAR(range[3].r, 10.0, rlc::kTolerance);
  EXPECT_NEAR(range[4].r, ref.vc.back(), rlc::kTolerance);
  ASSERT_TRUE(fe->Send({REQ_PROBE_VALUES}));
  EXPECT_EQ(next(), node_meters);
  EXPECT_EQ(next(), branch_meters);

  ASSERT_TRUE(fe->Send({REQ_STOP}));
  EXPECT_EQ(finish(), 0);
  const std::string out = child->Stdout();
  EXPECT_TRUE(ends_with(out, status_line(0))) << out;
  EXPECT_EQ(child->Stderr(), "");

  // The value file holds the same samples as the link.
  const rlc::ValueFile f = rlc::read_values("echo_01.out");
  ASSERT_EQ(f.rows.size(), steps.size());
  for (std::size_t n = 0; n < steps.size(); ++n) {
    const auto& row = f.rows[n];
    ASSERT_EQ(row.size(), 5u);
    EXPECT_NEAR(row[0], steps[n] * rlc::kDelt, 1e-15);
    for (std::size_t c = 1; c <= 4; ++c) EXPECT_NEAR(row[c], run.samples[n].values[c].r, 1e-12) << n << " " << c;
  }
}

// A stop from the front end ends the run at the sample where it arrives:
// no further step, no run-end messages; the finish report and the closing
// exchange follow, and the process ends normally.
TEST_P(LinkedProgram, StopRequestEndsTheRunAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(set_up({{CFG_DATA_FILE, "echo.map"}, {CFG_OUTPUT_FILE, "echo"}}));
  ASSERT_NO_FATAL_FAILURE(add_channels({pgb(3)}));
  const RunRecord run = drive([&](int step) {
    if (step < 20) return true;
    fe->Send({REQ_STOP});
    return false;
  });
  EXPECT_FALSE(run.ended);
  ASSERT_EQ(run.samples.size(), 11u);
  EXPECT_EQ(run.samples.back().step, 20);
  EXPECT_EQ(finish(), 0);
  EXPECT_TRUE(ends_with(child->Stdout(), status_line(0))) << child->Stdout();
  // The rows up to the stop, in a file closed whole.
  const rlc::ValueFile f = rlc::read_values("echo_01.out");
  ASSERT_EQ(f.rows.size(), 11u);
  EXPECT_NEAR(f.rows.back()[0], 20 * rlc::kDelt, 1e-15);
}

// Two runs: each starts with its number, ends and waits to be let go; the
// channels watched in the first are watched in the second, which solves
// the same case again.
TEST_P(LinkedProgram, MultipleRunsEachEndAndWaitForStop) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fe->Send({CFG_DATA_FILE, "echo.map"}));
  ASSERT_TRUE(fe->Send({CFG_RUNS, 2, "mr"}));
  ASSERT_TRUE(fe->Send({CFG_END}));
  expect_start_texts();
  std::vector<RunRecord> runs;
  for (int r = 1; r <= 2; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    EXPECT_EQ(next(), (LinkValues{MSG_RUN_START, 4, rlc::kSamples - 1, 2, r}));
    if (r == 1) {
      ASSERT_NO_FATAL_FAILURE(add_channels({pgb(3)}));
    }
    runs.push_back(drive([](int) { return true; }));
    ASSERT_TRUE(runs.back().ended);
    ASSERT_TRUE(fe->Send({REQ_STOP}));
  }
  EXPECT_EQ(finish(), 0);
  ASSERT_EQ(runs[0].samples.size(), static_cast<std::size_t>(rlc::kSamples));
  ASSERT_EQ(runs[1].samples.size(), runs[0].samples.size());
  const rlc::Reference ref = rlc::reference();
  for (std::size_t n = 0; n < runs[0].samples.size(); ++n) {
    ASSERT_EQ(runs[1].samples[n].values.size(), 1u);
    EXPECT_EQ(runs[1].samples[n].values, runs[0].samples[n].values) << n;
    EXPECT_NEAR(runs[1].samples[n].values[0].r, ref.vc[2 * n], rlc::kTolerance) << n;
  }
  const std::string out = child->Stdout();
  EXPECT_TRUE(has(out, "=> KAVEL Run #     2 of     2 Started...\n")) << out;
  EXPECT_TRUE(ends_with(out, status_line(0))) << out;
}

// A map file with a bad section: the stop report on the console, the run
// aborted and ended on the link, the closing exchange, status 2000.
TEST_P(LinkedProgram, FatalStopInTheMapFile) {
  std::string map = ScratchDir::read("echo.map");
  map.insert(map.find("PGBList:"), "CX:\n 9 1.0\n");
  ScratchDir::write("echo.map", map);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(fe->Send({CFG_DATA_FILE, "echo.map"}));
  ASSERT_TRUE(fe->Send({CFG_END}));
  expect_start_texts();
  EXPECT_EQ(next(), LinkValues{msgcode::RUN_ABORTED});
  EXPECT_EQ(next(), LinkValues{MSG_RUN_END});
  EXPECT_EQ(close_link(), 2);
  const std::string out = child->Stdout();
  EXPECT_TRUE(has(out, " CX Dimension out of bounds in MAP file\n")) << out;
  EXPECT_TRUE(has(out, " ERROR: Abnormal termination of KAVEL by RDCXMAPPING \n")) << out;
  EXPECT_TRUE(ends_with(out, status_line(2000))) << out;
}

// An operator control outside CX ends the run with a fatal stop, mid-run;
// the rows written before it are in the value file.
TEST_P(LinkedProgram, ControlAddressOutsideCxIsFatal) {
  struct Case {
    int request, address;
    const char* text;
    const char* routine;
  };
  const Case cases[] = {
      {REQ_SET_VAR, 0, "Invalid address of Slider/Switch/Dial", "SET_VAR     "},
      {REQ_SET_VAR, 4, "Invalid address of Slider/Switch/Dial", "SET_VAR     "},
      {REQ_SET_BUTTON, -1, "Invalid address of Push Button", "SET_BUTTON  "},
      {REQ_SET_BUTTON, 4, "Invalid address of Push Button", "SET_BUTTON  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine) + std::to_string(c.address));
    std::filesystem::remove("echo_01.out");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(set_up({{CFG_DATA_FILE, "echo.map"}, {CFG_OUTPUT_FILE, "echo"}}));
    const RunRecord run = drive([&](int step) {
      if (step < 10) return true;
      fe->Send({c.request, c.address, 1.0});
      return false;
    });
    EXPECT_EQ(run.samples.size(), 6u);
    EXPECT_EQ(next(), warning(c.text));
    EXPECT_EQ(next(), LinkValues{msgcode::RUN_ABORTED});
    EXPECT_EQ(next(), LinkValues{MSG_RUN_END});
    EXPECT_EQ(close_link(), 2);
    const std::string out = child->Stdout();
    EXPECT_TRUE(has(out, std::string(" ERROR: Abnormal termination of KAVEL by ") + c.routine + "\n")) << out;
    EXPECT_TRUE(ends_with(out, status_line(2000))) << out;
    EXPECT_EQ(rlc::read_values("echo_01.out").rows.size(), 6u);
  }
}

// Requests and meters that name nothing of the case get a warning and are
// dropped; a range is cut to what exists; the run goes on to its end.
TEST_P(LinkedProgram, RequestsNamingNothingAreDroppedAndTheRunGoesOn) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Node meter 2 names node 9; branch meter 1 names a branch, a winding and
  // a line conductor that do not exist; branch meter 2 names node meter 7.
  ASSERT_TRUE(fe->Send({CFG_DATA_FILE, "echo.map"}));
  ASSERT_TRUE(fe->Send({CFG_PROBE_SIZES, 2, 2, 1, 1, 1}));
  ASSERT_TRUE(fe->Send({CFG_PROBE_ENTRY, 1, 1, rlc::kCapNode}));
  ASSERT_TRUE(fe->Send({CFG_PROBE_ENTRY, 1, 3, 1, 2, 9}));
  ASSERT_TRUE(fe->Send({CFG_PROBE_LISTS, 1, 1, 50, 1, 3, 1, 1, 2, 1}));
  ASSERT_TRUE(fe->Send({CFG_PROBE_LISTS, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(next(), warning("Branch meter 2 names node meter 7, which does not exist."));
  ASSERT_NO_FATAL_FAILURE(set_up({}));
  // Not added, with a warning each.
  const std::vector<std::pair<int, std::string>> refused = {
      {pgb(0), "Channel code 100663296 (kind 6, element 0)"},
      {pgb(5000), "Channel code 100668296 (kind 6, element 5000)"},
      {node_code(3, 1), "Channel code 151060483 (kind 9, node 3 of subsystem 1)"},
      {node_code(1, 2), "Channel code 151126017 (kind 9, node 1 of subsystem 2)"},
      {(10 << 24) | (1 << 16) | 40, "Channel code 167837736 (kind 10, branch 40 of subsystem 1)"},
      {element_code(2, 1000000), "Channel code 34554432 (kind 2, element 1000000)"},
      {element_code(12, 1), "Channel code 201326593 (kind 12, element 1)"},
  };
  for (const auto& [code, text] : refused) {
    ASSERT_TRUE(fe->Send({REQ_ADD_CHANNEL, code}));
    EXPECT_EQ(next(), warning(text + " names no value of this case and is not monitored."));
  }
  // Removing what is not there is answered all the same.
  ASSERT_NO_FATAL_FAILURE(add_channels({pgb(3)}));
  ASSERT_TRUE(fe->Send({REQ_REMOVE_CHANNEL, pgb(4)}));
  EXPECT_EQ(next(), (LinkValues{MSG_CHANNEL_REMOVED, pgb(4)}));
  // A range that runs off the end of the nodes, and one that names none.
  ASSERT_TRUE(fe->Send({REQ_CHANNEL_RANGE, node_code(2, 1), 3}));
  EXPECT_EQ(next(), warning("Value range of 3 from Channel code 151060482 (kind 9, node 2 of subsystem 1) cut to "
                            "the 1 that exist."));
  EXPECT_EQ(next(), (LinkValues{MSG_CHANNEL_RANGE, node_code(2, 1), 1, 0.0}));
  ASSERT_TRUE(fe->Send({REQ_CHANNEL_RANGE, node_code(1, 9), 2}));
  EXPECT_EQ(next(), warning("Value range of 2 from Channel code 151584769 (kind 9, node 1 of subsystem 9) cut to "
                            "the 0 that exist."));
  EXPECT_EQ(next(), (LinkValues{MSG_CHANNEL_RANGE, node_code(1, 9), 0}));
  // An output interval of no length, and a request the engine does not know.
  ASSERT_TRUE(fe->Send({REQ_PRINT_STEP, -1.0}));
  EXPECT_EQ(next(), warning("Output interval of -1 s refused; the interval stays as it was."));
  ASSERT_TRUE(fe->Send({42, 7}));

  const RunRecord run = drive([](int) { return true; });
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.samples.size(), static_cast<std::size_t>(rlc::kSamples));
  // At the first step the meters are checked against the case.
  ASSERT_EQ(run.other.size(), 9u);
  EXPECT_EQ(run.other[0].second, (LinkValues{MSG_NAMED_INT, 2, 0, "Button2"}));
  EXPECT_EQ(run.other[1].second,
            warning("Front-end meter 2: node 9 is not in subsystem 1; the meter is switched off."));
  EXPECT_EQ(run.other[2].second, warning("Front-end branch meter 1: branch 50 is not in subsystem 1; it is left out."));
  EXPECT_EQ(run.other[3].second,
            warning("Front-end branch meter 1: winding 1 of transformer 3 does not exist; it is left out."));
  EXPECT_EQ(run.other[4].second,
            warning("Front-end branch meter 1: conductor 1 of line 2 does not exist; it is left out."));
  // The good meter reads, the others read nothing.
  const LinkValues& node_meters = run.other[5].second;
  ASSERT_EQ(node_meters.size(), 3u);
  EXPECT_NEAR(node_meters[1].r, reference_meters().v, 1e-9);
  EXPECT_EQ(node_meters[2].r, 0.0);
  EXPECT_EQ(run.other[6].second, (LinkValues{MSG_PROBE_TRIPLES, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(run.other[8].second, LinkValues{MSG_RUN_END});

  ASSERT_TRUE(fe->Send({REQ_STOP}));
  EXPECT_EQ(finish(), 0);
  const std::string out = child->Stdout();
  EXPECT_TRUE(has(out, " Unimplemented message #          42\n")) << out;
  EXPECT_TRUE(ends_with(out, status_line(0))) << out;
}

// A front end that vanishes, or that sends what cannot be read, ends the
// process without a wait for ever and with a non-zero exit code: before
// the set-up is complete there is nothing to run (a fatal stop, 2000);
// later the run ends where the link failed (2).
TEST_P(LinkedProgram, FrontEndThatFailsEndsTheProcess) {
  using Script = std::function<void(FakeFrontEnd&)>;
  const auto run_to_the_end = [](FakeFrontEnd& f) {
    f.Send({CFG_DATA_FILE, "echo.map"});
    f.Send({CFG_END});
    ASSERT_TRUE(f.ReceiveCode(MSG_RUN_START));
    f.Send({REQ_GRANT_STEPS, 1000});
    ASSERT_TRUE(f.ReceiveCode(MSG_RUN_END));
  };
  const auto in_the_run = [](FakeFrontEnd& f) {
    f.Send({CFG_DATA_FILE, "echo.map"});
    f.Send({CFG_END});
    ASSERT_TRUE(f.ReceiveCode(MSG_RUN_START));
    // The first step, then a wait at the sample of step 2.
    f.Send({REQ_GRANT_STEPS, 1});
    ASSERT_TRUE(f.ReceiveCode(MSG_MONITOR_VALUES));
  };
  // What the engine wrote on standard error about the link, and on the
  // console: before the set-up was complete there was nothing to run;
  // during the run, the run ended there; at the closing exchange the run
  // had ended whole.
  const std::string closed = "Exchange Error: Unexpected closure of transport mechanism.";
  const std::string length = "Exchange Error: Bad message length received.";
  const std::string setup = " ERROR: Abnormal termination of KAVEL by RUNINFO_LINK\n";
  const std::string lost = " Link to the front end lost: the run ends here.\n";
  const std::string whole = "         Input file: echo.map";
  struct Case {
    const char* what;
    bool key;
    Script script;
    int status;
    std::string error, console;
  };
  const Case cases[] = {
      {"sends a key it cannot read", false, [](FakeFrontEnd& f) { f.SendKey(0x01020304u, LINK_KEY_REAL); }, 2000,
       "Exchange Error: Bad key value received.", setup},
      {"vanishes during the set-up", true,
       [](FakeFrontEnd& f) {
         f.Send({CFG_DATA_FILE, "echo.map"});
       },
       2000, closed, setup},
      {"sends a text without its end", true,
       [&](FakeFrontEnd& f) {
         std::vector<unsigned char> m = f.EncodeInt(12);
         const std::vector<unsigned char> code = f.EncodeInt(CFG_DATA_FILE);
         m.insert(m.end(), code.begin(), code.end());
         m.insert(m.end(), {'e', 'c', 'h', 'o'});
         f.SendRaw(m);
       },
       2000, "Exchange Error: Unterminated text in the received message.", setup},
      {"vanishes while the engine waits for steps", true, in_the_run, 2, closed, lost},
      {"vanishes in the end-of-run wait", true, run_to_the_end, 2, closed, lost},
      {"sends a length word below the shortest message", true,
       [&](FakeFrontEnd& f) {
         in_the_run(f);
         f.SendRaw(f.EncodeInt(2));
       },
       2, length, lost},
      {"announces a message longer than the link carries", true,
       [&](FakeFrontEnd& f) {
         in_the_run(f);
         f.SendRaw(f.EncodeInt(LINK_MAX_MESSAGE + 1));
       },
       2, length, lost},
      {"sends a request cut short", true,
       [&](FakeFrontEnd& f) {
         in_the_run(f);
         f.Send({REQ_SET_VAR, 1});
       },
       2, "Exchange Error: Read past the end of the received message.", lost},
      {"leaves without answering the closing code", true,
       [&](FakeFrontEnd& f) {
         run_to_the_end(f);
         f.Send({REQ_STOP});
         ASSERT_TRUE(f.ReceiveCode(-999));
       },
       2, closed, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start(c.key));
    c.script(*fe);
    fe->Close();
    EXPECT_EQ(child->Wait(30s), 2);
    const std::string out = child->Stdout();
    EXPECT_TRUE(ends_with(out, status_line(c.status))) << out;
    EXPECT_EQ(child->Stderr(), c.error);
    EXPECT_TRUE(has(out, c.console)) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, LinkedProgram, testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const testing::TestParamInfo<ByteOrder>& i) {
                           return i.param == ByteOrder::Little ? "Little" : "Big";
                         });

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
