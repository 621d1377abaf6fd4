#include "kernel/link/runtime_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/probe_tables.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "snapshot/snapshot.h"
#include "tests/support/linked_engine.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Waits until the engine's socket holds n bytes, so that a polling loop
// finds them whatever the sender's segment timing.
void arrive(Exchange& ex, std::size_t n) {
  for (int k = 0; k < 1000 && ex.Available() >= 0 && static_cast<std::size_t>(ex.Available()) < n; ++k)
    std::this_thread::sleep_for(1ms);
}

int code_of(int kind, int index) { return (kind << 24) | index; }
int code_of(int kind, int number, int ss) { return (kind << 24) | (ss << 16) | number; }

LinkValues warning(const std::string& text) { return {14, 0, 0, 1, text}; }

class RuntimeMessages : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link.Open());
    CX.allocate({5});
    for (int i = 1; i <= 5; ++i) CX(i) = 10.0 * i;
    STOL.allocate({3});
    STOI.allocate({3});
    STOF.allocate({4});
    STOC.allocate({2});
    PGB.allocate({10});
    VAR.allocate({2});
    CON.allocate({2});
    VNODE.allocate({4, 2});
    CBR.allocate({3, 2});
    STOL(2) = true;
    STOI(3) = -7;
    STOF(1) = 1.25;
    STOF(2) = -2.5;
    for (int i = 1; i <= 10; ++i) PGB(i) = 100.0 + i;
    VAR(1) = 0.125;
    CON(2) = 3.0e-9;
    for (int s = 1; s <= 2; ++s)
      for (int n = 1; n <= 4; ++n) VNODE(n, s) = 10.0 * s + n;
    CBR(1, 2) = 4.5;
    NMONITORED = 0;
    NBUTTONS = 0;
    NEXT_PERCENT_MARK = 0;
    ISTEP = 40;
    DELT = 50.0e-6;
    TIME = ISTEP * DELT;
    SNAP_IIISNP = 0;
    RELABEL_TIME = false;
    PRINT_STEP = 1.0e-3;
    SNAP_NOW = false;
  }
  void TearDown() override {
    for (auto* a : {&STOF, &PGB, &VAR, &CON}) a->release();
    for (auto* a : {&VNODE, &CBR}) a->release();
    CX.release();
    STOL.release();
    STOI.release();
    STOC.release();
  }

  // Sends the requests and runs the loop once with the credit given. The
  // requests go in one piece, so that all are waiting when the loop polls.
  bool Obey(const std::vector<LinkValues>& requests, int credit = 1) {
    std::vector<unsigned char> bytes;
    for (const LinkValues& r : requests) {
      const std::vector<unsigned char> m = link.fe.Encode(r);
      bytes.insert(bytes.end(), m.begin(), m.end());
    }
    if (!bytes.empty()) {
      EXPECT_TRUE(link.fe.SendRaw(bytes));
      arrive(link.ex, bytes.size());
    }
    bool stop = false;
    RUNTIME_MESSAGES(credit, stop);
    credit_ = credit;
    return stop;
  }
  bool Quiet() { return !link.fe.Receive(50ms).has_value(); }

  LinkedEngine link{GetParam()};
  int credit_ = 0;
};

TEST_P(RuntimeMessages, PositiveCreditReturnsWhenNothingWaits) {
  int credit = 3;
  bool stop = false;
  RUNTIME_MESSAGES(credit, stop);
  EXPECT_EQ(credit, 3);
  EXPECT_FALSE(stop);
  // Requests already waiting are all handled first.
  EXPECT_FALSE(Obey({{REQ_GRANT_STEPS, 2}, {REQ_SET_VAR, 1, 7.0}, {REQ_GRANT_STEPS, -1}}, 1));
  EXPECT_EQ(credit_, 2);
  EXPECT_EQ(CX(1), 7.0);
  // The credit saturates instead of wrapping round.
  EXPECT_FALSE(Obey({{REQ_GRANT_STEPS, INT_MAX}, {REQ_GRANT_STEPS, 5}}, INT_MAX - 1));
  EXPECT_EQ(credit_, INT_MAX);
}

TEST_P(RuntimeMessages, NoCreditWaitsForAGrantAndAnswersMeanwhile) {
  link.fe.Start([](FakeFrontEnd& f) {
    std::this_thread::sleep_for(50ms);
    f.Send({REQ_SET_VAR, 2, 1.5});
    std::this_thread::sleep_for(50ms);
    f.Send({REQ_GRANT_STEPS, 4});
  });
  int credit = 0;
  bool stop = false;
  const auto t0 = std::chrono::steady_clock::now();
  RUNTIME_MESSAGES(credit, stop);
  const auto waited = std::chrono::steady_clock::now() - t0;
  link.fe.Join();
  EXPECT_GE(waited, 90ms);
  EXPECT_EQ(credit, 4);
  EXPECT_FALSE(stop);
  EXPECT_EQ(CX(2), 1.5);
  EXPECT_EQ(link.fe.Expect("II"), (LinkValues{MSG_VAR_SET, 2}));
}

TEST_P(RuntimeMessages, StopReturnsAtOnce) {
  EXPECT_TRUE(Obey({{REQ_STOP}, {REQ_SET_VAR, 1, 9.0}}, 5));
  EXPECT_EQ(CX(1), 10.0);
  // What came after the stop waits for the next call.
  EXPECT_FALSE(Obey({}, 5));
  EXPECT_EQ(CX(1), 9.0);
}

TEST_P(RuntimeMessages, MonitoredChannelsOfEveryKind) {
  const int codes[] = {code_of(0, 0), code_of(1, 2),    code_of(2, 3),     code_of(3, 1),
                       code_of(4, 1), code_of(5, 2),    code_of(6, 4),     code_of(7, 1),
                       code_of(8, 2), code_of(9, 3, 2), code_of(10, 1, 2), code_of(11, 1, 2)};
  std::vector<LinkValues> adds;
  for (int c : codes) adds.push_back({REQ_ADD_CHANNEL, c});
  EXPECT_FALSE(Obey(adds));
  for (int c : codes) EXPECT_EQ(link.fe.Expect("II"), (LinkValues{MSG_CHANNEL_ADDED, c}));
  SEND_MONITORED();
  // STOC (kind 4) puts nothing.
  EXPECT_EQ(link.fe.Expect("IRIIRRRRRRRR"),
            (LinkValues{MSG_MONITOR_VALUES, 40 * 50.0e-6, 1, -7, 1.25, -2.5, 104.0, 0.125, 3.0e-9, 23.0, 4.5, -4.5}));

  // After a snapshot start the time can be counted from the snapshot's step.
  EXPECT_FALSE(Obey({{REQ_REMOVE_CHANNEL, code_of(3, 1)}}));
  EXPECT_EQ(link.fe.Expect("II"), (LinkValues{MSG_CHANNEL_REMOVED, code_of(3, 1)}));
  SNAP_IIISNP = 30;
  RELABEL_TIME = true;
  SEND_MONITORED();
  EXPECT_EQ(link.fe.Expect("IRIIRRRRRRR"),
            (LinkValues{MSG_MONITOR_VALUES, 10 * 50.0e-6, 1, -7, -2.5, 104.0, 0.125, 3.0e-9, 23.0, 4.5, -4.5}));
}

TEST_P(RuntimeMessages, AddingTwiceAndRemoving) {
  const int a = code_of(6, 1), b = code_of(6, 2), c = code_of(6, 3);
  // Removing from an empty list answers nothing.
  EXPECT_FALSE(Obey({{REQ_REMOVE_CHANNEL, a}}));
  EXPECT_FALSE(Obey({{REQ_ADD_CHANNEL, a}, {REQ_ADD_CHANNEL, b}, {REQ_ADD_CHANNEL, a}}));
  for (int x : {a, b, a}) EXPECT_EQ(link.fe.Expect("II"), (LinkValues{MSG_CHANNEL_ADDED, x}));
  SEND_MONITORED();
  EXPECT_EQ(link.fe.Expect("IRRR"), (LinkValues{MSG_MONITOR_VALUES, 101.0, 102.0, 101.0}));
  // One removal takes out the first; a code not in the list is still answered.
  EXPECT_FALSE(Obey({{REQ_REMOVE_CHANNEL, a}, {REQ_REMOVE_CHANNEL, c}}));
  EXPECT_EQ(link.fe.Expect("II"), (LinkValues{MSG_CHANNEL_REMOVED, a}));
  EXPECT_EQ(link.fe.Expect("II"), (LinkValues{MSG_CHANNEL_REMOVED, c}));
  SEND_MONITORED();
  EXPECT_EQ(link.fe.Expect("IRR"), (LinkValues{MSG_MONITOR_VALUES, 102.0, 101.0}));
  EXPECT_TRUE(Quiet());
}

TEST_P(RuntimeMessages, ChannelCodesNamingNothingAreRefused) {
  const std::pair<int, const char*> bad[] = {
      {code_of(6, 0), "Channel code 100663296 (kind 6, element 0)"},
      {code_of(6, 11), "Channel code 100663307 (kind 6, element 11)"},
      {code_of(1, 4), "Channel code 16777220 (kind 1, element 4)"},
      {code_of(9, 5, 1), "Channel code 151060485 (kind 9, node 5 of subsystem 1)"},
      {code_of(9, 1, 3), "Channel code 151191553 (kind 9, node 1 of subsystem 3)"},
      {code_of(10, 4, 1), "Channel code 167837700 (kind 10, branch 4 of subsystem 1)"},
      {code_of(11, 1, 0), "Channel code 184549377 (kind 11, branch 1 of subsystem 0)"},
      {code_of(12, 1), "Channel code 201326593 (kind 12, element 1)"},
  };
  for (const auto& [code, text] : bad) {
    EXPECT_FALSE(Obey({{REQ_ADD_CHANNEL, code}}));
    EXPECT_EQ(link.fe.Expect("IIIIS"),
              warning(std::string(text) + " names no value of this case and is not monitored."));
  }
  EXPECT_EQ(NMONITORED, 0);
  EXPECT_TRUE(Quiet());

  // The list holds 2112 codes; one more is refused.
  NMONITORED = MAX_MONITORED;
  for (int i = 1; i <= MAX_MONITORED; ++i) MONITORED(i) = code_of(0, 0);
  EXPECT_FALSE(Obey({{REQ_ADD_CHANNEL, code_of(6, 1)}}));
  EXPECT_EQ(link.fe.Expect("IIIIS"),
            warning("The list of monitored channels is full (2112); Channel code 100663297 (kind 6, element 1) is not "
                    "monitored."));
  EXPECT_EQ(NMONITORED, MAX_MONITORED);
}

TEST_P(RuntimeMessages, ChannelThatNoLongerExistsIsSentAsZero) {
  EXPECT_FALSE(Obey({{REQ_ADD_CHANNEL, code_of(6, 8)}, {REQ_ADD_CHANNEL, code_of(6, 2)}}));
  link.fe.Expect("II");
  link.fe.Expect("II");
  // A new case with fewer output channels, as a snapshot start can bring.
  PGB.allocate({5});
  PGB(2) = 6.5;
  SEND_MONITORED();
  EXPECT_EQ(link.fe.Expect("IRR"), (LinkValues{MSG_MONITOR_VALUES, 0.0, 6.5}));
}

TEST_P(RuntimeMessages, ValueRanges) {
  EXPECT_FALSE(Obey({{REQ_CHANNEL_RANGE, code_of(9, 2, 2), 3}}));
  EXPECT_EQ(link.fe.Expect("IIIRRR"), (LinkValues{MSG_CHANNEL_RANGE, code_of(9, 2, 2), 3, 22.0, 23.0, 24.0}));
  EXPECT_FALSE(Obey({{REQ_CHANNEL_RANGE, code_of(0, 0), 1}, {REQ_CHANNEL_RANGE, code_of(1, 1), 3}}));
  EXPECT_EQ(link.fe.Expect("IIIR"), (LinkValues{MSG_CHANNEL_RANGE, code_of(0, 0), 1, 2.0e-3}));
  EXPECT_EQ(link.fe.Expect("IIIIII"), (LinkValues{MSG_CHANNEL_RANGE, code_of(1, 1), 3, 0, 1, 0}));

  // A range that runs off its array is cut, and says so; the time is one
  // value, however many are asked for.
  EXPECT_FALSE(Obey({{REQ_CHANNEL_RANGE, code_of(6, 9), 5}}));
  EXPECT_EQ(link.fe.Expect("IIIIS"),
            warning("Value range of 5 from Channel code 100663305 (kind 6, element 9) cut to the 2 that exist."));
  EXPECT_EQ(link.fe.Expect("IIIRR"), (LinkValues{MSG_CHANNEL_RANGE, code_of(6, 9), 2, 109.0, 110.0}));
  EXPECT_FALSE(Obey({{REQ_CHANNEL_RANGE, code_of(0, 0), INT_MAX}}));
  EXPECT_EQ(link.fe.Expect("IIIIS"),
            warning("Value range of 2147483647 from Channel code 0 (kind 0, element 0) cut to the 1 that exist."));
  EXPECT_EQ(link.fe.Expect("IIIR"), (LinkValues{MSG_CHANNEL_RANGE, code_of(0, 0), 1, 2.0e-3}));
  struct Bad {
    int code, count;
  };
  for (const Bad& b : {Bad{code_of(10, 1, 3), 1}, Bad{code_of(6, 1), -2}}) {
    EXPECT_FALSE(Obey({{REQ_CHANNEL_RANGE, b.code, b.count}}));
    EXPECT_EQ(link.fe.Receive()->Code(), 14);
    EXPECT_EQ(link.fe.Expect("III"), (LinkValues{MSG_CHANNEL_RANGE, b.code, 0}));
  }
  // An array longer than one message carries is cut to what it carries;
  // the front end reads while the engine sends, and the engine's send
  // buffer is back at its usual size afterwards. 64 MiB once is enough.
  if (GetParam() == ByteOrder::Big) return;
  int n = -1;
  std::size_t size = 0;
  ASSERT_TRUE(STOF.allocate({(64 * 1024 * 1024) / 8}));
  ASSERT_TRUE(link.fe.Send({REQ_CHANNEL_RANGE, code_of(3, 1), INT_MAX}));
  arrive(link.ex, 16);
  link.fe.Start([&](FakeFrontEnd& f) {
    // 64 MiB through loopback takes its time on a loaded machine with the
    // sanitizers; a front end that gives up closes, so the engine's send
    // fails instead of waiting for ever.
    const FakeFrontEnd::Timeout patient{180000};
    f.Receive(patient);  // the warning
    std::optional<FrontEndMessage> m = f.Receive(patient);
    if (!m) {
      f.Close();
      return;
    }
    m->Int();
    m->Int();
    n = m->Int();
    size = m->Body().size();
  });
  int credit = 1;
  bool stop = false;
  RUNTIME_MESSAGES(credit, stop);
  link.fe.Join();
  EXPECT_EQ(n, (64 * 1024 * 1024 - 64) / 8);
  EXPECT_EQ(size, 12u + 8u * static_cast<unsigned>(n));
  EXPECT_EQ(link.ex.Outgoing().capacity, 4096);
}

TEST_P(RuntimeMessages, SlidersAndPushButtons) {
  EXPECT_FALSE(Obey({{REQ_SET_VAR, 3, -1.0}, {REQ_SET_BUTTON, 4, 1.0}, {REQ_SET_BUTTON, 4, 2.0}}));
  EXPECT_EQ(link.fe.Expect("II"), (LinkValues{MSG_VAR_SET, 3}));
  EXPECT_TRUE(Quiet());  // a button has no answer
  EXPECT_EQ(CX(3), -1.0);
  // Pressed twice with 1 then 2, having held 40: 2 for the step, 1 after it.
  EXPECT_EQ(CX(4), 2.0);
  RESTORE_BUTTONS();
  EXPECT_EQ(CX(4), 1.0);
  EXPECT_EQ(CX(3), -1.0);
  EXPECT_EQ(NBUTTONS, 0);

  // A 101st press within one step is dropped.
  std::vector<LinkValues> presses;
  for (int k = 1; k <= 101; ++k) presses.push_back({REQ_SET_BUTTON, 5, 100.0 + k});
  EXPECT_FALSE(Obey(presses));
  EXPECT_EQ(CX(5), 200.0);
  EXPECT_EQ(NBUTTONS, 100);
  RESTORE_BUTTONS();
  EXPECT_EQ(CX(5), 199.0);
}

TEST_P(RuntimeMessages, ControlAddressOutsideCxIsFatal) {
  struct Case {
    int code, address;
    const char* text;
  };
  for (const Case& c : {Case{REQ_SET_VAR, 0, "Invalid address of Slider/Switch/Dial"},
                        Case{REQ_SET_VAR, 6, "Invalid address of Slider/Switch/Dial"},
                        Case{REQ_SET_BUTTON, -3, "Invalid address of Push Button"}}) {
    CaptureStdout();
    EXPECT_THROW(Obey({{c.code, c.address, 1.0}}), FatalStop);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find(c.code == REQ_SET_VAR ? "KAVEL by SET_VAR" : "KAVEL by SET_BUTTON"), std::string::npos);
    EXPECT_EQ(link.fe.Expect("IIIIS"), warning(c.text));
    EXPECT_EQ(link.fe.Expect("I"), LinkValues{10});
    EXPECT_EQ(link.fe.Expect("I"), LinkValues{0});
  }
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(CX(i), 10.0 * i);
}

TEST_P(RuntimeMessages, OutputInterval) {
  // 0, as any interval below half a step, makes every step a sample.
  EXPECT_FALSE(Obey({{REQ_PRINT_STEP, 0.0}}));
  EXPECT_EQ(PRINT_STEP, 0.0);
  EXPECT_FALSE(Obey({{REQ_PRINT_STEP, 2.5e-3}}));
  EXPECT_EQ(PRINT_STEP, 2.5e-3);
  EXPECT_TRUE(Quiet());
  struct Bad {
    double p;
    const char* shown;
  };
  const Bad bad[] = {{-1.0e-3, "-0.001"},
                     {std::numeric_limits<double>::quiet_NaN(), "nan"},
                     {std::numeric_limits<double>::infinity(), "inf"},
                     {1.0e6, "1e+06"}};  // 2e10 steps of 50 us
  for (const Bad& b : bad) {
    EXPECT_FALSE(Obey({{REQ_PRINT_STEP, b.p}}));
    EXPECT_EQ(link.fe.Expect("IIIIS"),
              warning(std::string("Output interval of ") + b.shown + " s refused; the interval stays as it was."));
  }
  EXPECT_EQ(PRINT_STEP, 2.5e-3);
}

TEST_P(RuntimeMessages, MeterValuesOnRequest) {
  PROBE_VAL.allocate({2});
  PROBE_BRVAL.allocate({1, 3});
  PROBE_VAL(1) = 230.0;
  PROBE_VAL(2) = 11.5;
  PROBE_BRVAL(1, 1) = 1.0;
  PROBE_BRVAL(1, 2) = 2.0;
  PROBE_BRVAL(1, 3) = -3.0;
  NPROBE_NODE = 2;
  NPROBE_BR = 1;
  EXPECT_FALSE(Obey({{REQ_PROBE_VALUES}}));
  EXPECT_EQ(link.fe.Expect("IRR"), (LinkValues{MSG_PROBE_VALUES, 230.0, 11.5}));
  EXPECT_EQ(link.fe.Expect("IRRR"), (LinkValues{MSG_PROBE_TRIPLES, 1.0, 2.0, -3.0}));
  NPROBE_BR = 0;
  SEND_VALUE_LISTS();
  EXPECT_EQ(link.fe.Expect("IRR"), (LinkValues{MSG_PROBE_VALUES, 230.0, 11.5}));
  NPROBE_NODE = 0;
  SEND_VALUE_LISTS();
  EXPECT_TRUE(Quiet());
  PROBE_VAL.release();
  PROBE_BRVAL.release();
}

TEST_P(RuntimeMessages, SnapshotRequestWritesOneNow) {
  // The request reaches the writer as a requested (not a planned)
  // snapshot: it is named and counted as one, and here stops the run
  // where its file cannot be opened.
  RTSNAPFILE_NAME = "no/such/folder/rt.snp";
  NSNAP = NSNAP_MAN = 0;
  CaptureStdout();
  EXPECT_THROW(Obey({{REQ_SNAPSHOT}}), FatalStop);
  EXPECT_NE(GetCapturedStdout().find("KAVEL: Error while opening file: no/such/folder/rt.snp"), std::string::npos);
  EXPECT_TRUE(SNAP_NOW);
  EXPECT_EQ(NSNAP_MAN, 1);
  EXPECT_EQ(NSNAP, 0);
  RTSNAPFILE_NAME = "runtime.snp";
  IUNIT = 49;
  // The next loop starts with no request pending.
  SNAP_NOW = true;
  EXPECT_FALSE(Obey({}));
  EXPECT_FALSE(SNAP_NOW);
}

TEST_P(RuntimeMessages, UnknownRequestIsReportedAndPassedOver) {
  CaptureStdout();
  EXPECT_FALSE(Obey({{42, 1, 2, 3}, {REQ_SET_VAR, 1, 0.5}}));
  EXPECT_EQ(GetCapturedStdout(), " Unimplemented message #          42\n");
  EXPECT_EQ(CX(1), 0.5);
}

TEST_P(RuntimeMessages, ProgressAndPercentages) {
  struct Run {
    int nsteps, first, last, every, snap;
    std::vector<std::pair<int, int>> percents;  // (step, percent) of the first few
  };
  const Run runs[] = {
      // 1 % is 10 steps: the first step sends 0 % and sets the mark 2 % ahead.
      {1000, 0, 60, 1, 0, {{0, 0}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}}},
      // Samples every 7 steps: the first sample at or after each mark.
      {1000, 0, 50, 7, 0, {{0, 0}, {21, 2}, {35, 4}, {42, 4}}},
      // Fewer than 50 steps: every sample sends a percentage.
      {40, 0, 3, 1, 0, {{0, 0}, {1, 3}, {2, 5}, {3, 8}}},
      // A snapshot start at step 1000 counts from there.
      {1000, 1001, 1031, 10, 1000, {{1001, 0}, {1021, 2}, {1031, 3}}},
      // A run with no steps after the first is done at once.
      {0, 0, 0, 1, 0, {{0, 100}}},
  };
  for (const Run& r : runs) {
    NSTEPS = r.nsteps;
    SNAP_IIISNP = r.snap;
    std::vector<std::pair<int, int>> got;
    for (ISTEP = r.first; ISTEP <= r.last; ISTEP += r.every) {
      FIRSTSTEP = ISTEP == r.first;
      TIME = ISTEP * DELT;
      SEND_PROGRESS();
      // A run-end message marks where this call's messages stop.
      SEND_RUN_END();
      EXPECT_EQ(link.fe.Expect("IIR"), (LinkValues{MSG_STEP_TIME, ISTEP, TIME}));
      std::optional<FrontEndMessage> m = link.fe.Receive();
      ASSERT_TRUE(m);
      if (m->Code() == MSG_PERCENT_DONE) {
        const LinkValues v = m->Values("II");
        if (v.size() == 2) got.emplace_back(ISTEP, v[1].i);
        m = link.fe.Receive();
        ASSERT_TRUE(m);
      }
      EXPECT_EQ(m->Code(), MSG_RUN_END);
    }
    EXPECT_EQ(got, r.percents) << "run of " << r.nsteps << " steps";
  }
}

TEST_P(RuntimeMessages, NamedValuesFromTheCase) {
  SEND_INT_VALUE(17, 1, "BOpen1      ");
  SEND_REAL_VALUE(3, 1234567.0, "P_kW");
  SEND_LABELLED_REAL(4, 2.25, "Ia");
  EXPECT_EQ(link.fe.Expect("IIIS"), (LinkValues{MSG_NAMED_INT, 17, 1, "BOpen1      "}));
  EXPECT_EQ(link.fe.Expect("IISS"), (LinkValues{MSG_NAMED_REAL, 3, "1.235e+06", "P_kW"}));
  EXPECT_EQ(link.fe.Expect("IIRS"), (LinkValues{MSG_LABELLED_REAL, 4, 2.25, "Ia"}));
  LINKED = false;
  SEND_INT_VALUE(17, 0, "BOpen1");
  SEND_REAL_VALUE(3, 1.0, "P_kW");
  SEND_LABELLED_REAL(4, 1.0, "Ia");
  LINKED = true;
  EXPECT_TRUE(Quiet());
}

TEST_P(RuntimeMessages, RunStartAndEnd) {
  NPGBS = 25;
  NRUNS = 3;
  IRUN = 2;
  SEND_RUN_START(500);
  SEND_RUN_END();
  EXPECT_EQ(link.fe.Expect("IIIII"), (LinkValues{MSG_RUN_START, 25, 500, 3, 2}));
  EXPECT_EQ(link.fe.Expect("I"), LinkValues{MSG_RUN_END});
}

TEST_P(RuntimeMessages, EndOfRunWaitAnswersUntilStop) {
  // As the run loop waits at the end of a run: the credit is cleared before
  // every call, so a grant only ends one call, and requests are still
  // answered until the front end says stop. The test marks the end of each
  // call with a run-end message, so the front end knows where it is.
  std::vector<int> seen;
  link.fe.Start([&seen](FakeFrontEnd& f) {
    const auto next = [&] {
      std::optional<FrontEndMessage> m = f.Receive();
      seen.push_back(m ? m->Code() : -1);
    };
    f.Send({REQ_ADD_CHANNEL, code_of(6, 3)});
    next();
    f.Send({REQ_GRANT_STEPS, 5});
    next();
    f.Send({REQ_SET_VAR, 4, 0.0});
    next();
    f.Send({REQ_STOP});
    next();
  });
  int calls = 0;
  bool stop = false;
  while (!stop) {
    int credit = 0;
    RUNTIME_MESSAGES(credit, stop);
    ++calls;
    SEND_RUN_END();
  }
  link.fe.Join();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, (std::vector<int>{MSG_CHANNEL_ADDED, MSG_RUN_END, MSG_VAR_SET, MSG_RUN_END}));
  EXPECT_EQ(CX(4), 0.0);
  EXPECT_FALSE(LINK_FAILED);
}

TEST_P(RuntimeMessages, AnOpenWarningGoesOutFirst) {
  NONSTD_MESSAGE(0, 0, nonstd::ERROR, "Opening text");
  SEND_PROGRESS();
  EXPECT_EQ(link.fe.Expect("IIIIS"), (LinkValues{14, 0, 0, 4, "Opening text"}));
  EXPECT_EQ(link.fe.Receive()->Code(), MSG_STEP_TIME);
}

TEST_P(RuntimeMessages, FailedLinkEndsTheRunWithoutWaiting) {
  // The front end goes while the engine waits for credit, after a request
  // that is still obeyed.
  link.fe.Start([](FakeFrontEnd& f) {
    f.Send({REQ_SET_VAR, 1, 2.0});
    std::this_thread::sleep_for(30ms);
    f.Close();
  });
  CaptureStdout();
  CaptureStderr();
  int credit = 0;
  bool stop = false;
  RUNTIME_MESSAGES(credit, stop);
  link.fe.Join();
  EXPECT_TRUE(stop);
  EXPECT_TRUE(LINK_FAILED);
  EXPECT_EQ(CX(1), 2.0);
  EXPECT_EQ(GetCapturedStdout(), " Link to the front end lost: the run ends here.\n");
  // A closure, or a reset when the front end left the answer unread.
  EXPECT_NE(GetCapturedStderr().find("Exchange Error: Unexpected "), std::string::npos);
  // The run loop's final wait ends too, and the sends do nothing.
  CaptureStdout();
  for (int k = 0; k < 3; ++k) {
    credit = 0;
    stop = false;
    RUNTIME_MESSAGES(credit, stop);
    EXPECT_TRUE(stop);
  }
  SEND_MONITORED();
  SEND_RUN_END();
  GetCapturedStdout();
}

TEST_P(RuntimeMessages, MalformedRequestsChangeNothingAndEndTheRun) {
  struct Case {
    std::vector<unsigned char> bytes;
    const char* error;
  };
  LinkedEngine* current = nullptr;
  const auto raw = [&](const LinkValues& v) { return current->fe.Encode(v); };
  for (int k = 0; k < 3; ++k) {
    LinkedEngine fresh(GetParam());
    ASSERT_TRUE(fresh.Open());
    current = &fresh;
    // A slider without its value; a channel add without its code; a
    // length word the link refuses.
    const Case cases[] = {{raw({REQ_SET_VAR, 2}), "Read past the end of the received message."},
                          {raw({REQ_ADD_CHANNEL}), "Read past the end of the received message."},
                          {fresh.fe.EncodeInt(2), "Bad message length received."}};
    const Case& c = cases[k];
    ASSERT_TRUE(fresh.fe.SendRaw(c.bytes));
    arrive(fresh.ex, c.bytes.size());
    CaptureStdout();
    CaptureStderr();
    int credit = 5;
    bool stop = false;
    RUNTIME_MESSAGES(credit, stop);
    GetCapturedStdout();
    EXPECT_NE(GetCapturedStderr().find(c.error), std::string::npos) << k;
    EXPECT_TRUE(stop);
    EXPECT_TRUE(LINK_FAILED);
    EXPECT_EQ(CX(2), 20.0);
    EXPECT_EQ(NMONITORED, 0);
    EXPECT_FALSE(fresh.fe.Receive(50ms).has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, RuntimeMessages, testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto& info) { return info.param == ByteOrder::Little ? "Little" : "Big"; });

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
