// The program itself, started as a child process: the command line decides
// between a console run, a linked run and a refusal; console runs of the
// R-L-C case answer the dialogue from a file; linked runs talk to the fake
// front end; every way of ending has its exit code and status line; and the
// process locale changes no number the program writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kernel/link/run_parameters.h"
#include "kernel/link/runtime_messages.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;

namespace {

struct Result {
  std::optional<int> code;
  std::string out, err;
};

std::string status_line(int status) {
  return KavelProgram() + " exiting.  Status code = " + std::to_string(status) + "\n";
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Data start of the R-L-C case, no snapshot, output files "rlc", no plot.
std::string answers(int runs) { return "0\n0\nrlc.map\n" + std::to_string(runs) + "\n1\nrlc\n0\n"; }

class Program : public testing::Test {
 protected:
  void SetUp() override { rlc::copy_case(); }

  // Runs the program with the arguments, its console input from the
  // answers when there are any, and waits for its end.
  Result run(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{KavelProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string in;
    if (!input.empty()) {
      ScratchDir::write("answers.txt", input);
      in = (dir_.path() / "answers.txt").string();
    }
    ChildProcess child(argv, in);
    EXPECT_TRUE(child.Started());
    Result r;
    r.code = child.Wait(30s);
    r.out = child.Stdout();
    r.err = child.Stderr();
    return r;
  }

  ScratchDir dir_;
};

// Console runs, refusals and the status line, by the command line.
TEST_F(Program, CommandLineDecidesTheKindOfRun) {
  FakeFrontEnd fe(ByteOrder::Little);
  const std::string port = std::to_string(fe.Listen());
  ASSERT_NE(port, "0");
  struct Case {
    std::vector<std::string> args;
    bool console;  // else refused
    bool status_line;
  };
  const Case cases[] = {
      {{}, true, false},
      {{"-V4"}, true, true},
      {{"-v4", "127.0.0.1", "0"}, true, true},
      {{"-v4", "127.0.0.1", "port"}, true, true},  // not a number: no port
      {{"127.0.0.1", port}, false, false},
      {{"-v4", "-v3", "127.0.0.1", port}, false, false},
      {{"-v4", "-V2", "127.0.0.1", port}, false, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    const Result r = run(c.args, answers(1));
    if (c.console) {
      EXPECT_EQ(r.code, 0) << label << r.out;
      EXPECT_NE(r.out.find(" ENTER MAP FILE NAME:"), std::string::npos) << label;
      EXPECT_NE(r.out.find("        Output file: rlc_01.out"), std::string::npos) << label << r.out;
      EXPECT_EQ(ends_with(r.out, status_line(0)), c.status_line) << label << r.out;
      EXPECT_EQ(count(r.out, "Status code"), c.status_line ? 1 : 0) << label;
      // The locale is the linked run's business.
      EXPECT_EQ(count(r.out, "locale"), 0) << label;
    } else {
      EXPECT_EQ(r.code, 2) << label;
      EXPECT_EQ(r.out, KavelProgram() + " exiting. Incompatible KAVEL library. ") << label;
      EXPECT_EQ(r.err, "") << label;
    }
  }
  // Nothing tried to connect.
  EXPECT_FALSE(fe.Accept(100ms));
}

TEST_F(Program, ConsoleRunOfTheCase) {
  const Result r = run({}, answers(1));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::size_t at = 0;
  for (const char* part :
       {"    KAVEL(tm)  Version 4.40\n", " ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n",
        " ****\n * KAVEL for MIRVO Torv: Build# ", " => This run is  10% complete.\n",
        " => This run is 100% complete.\n", "Number of Matrix Switchings in SS#   1 is:        1\n",
        "         Input file: rlc.map", "        Output file: rlc_01.out", "          Stop Time: "}) {
    const std::size_t f = r.out.find(part, at);
    ASSERT_NE(f, std::string::npos) << part << "\n" << r.out;
    at = f;
  }
  // The program's own case writes no channel values: the rows are there,
  // at every sample, with their times.
  const rlc::ValueFile f = rlc::read_values("rlc_01.out");
  ASSERT_EQ(f.rows.size(), static_cast<std::size_t>(rlc::kSamples));
  EXPECT_EQ(f.rows.back()[0], 0.01);
  EXPECT_EQ(ScratchDir::read("rlc.inf"), "Vc    capacitor voltage\nIl    inductor current\n");
}

TEST_F(Program, ConsoleMultipleRunWithTheDimensionTable) {
  rlc::add_parameter("PRINT_DIMENSIONS = YES");
  const Result r = run({}, answers(3));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (const char* n : {"1", "2", "3"}) {
    EXPECT_EQ(count(r.out, std::string("=> KAVEL Run #     ") + n + " of     3 Started...\n"), 1) << r.out;
    EXPECT_EQ(count(r.out, std::string("=> Completed run #     ") + n + " of     3\n"), 1);
  }
  EXPECT_EQ(count(r.out, " DIMENSIONS:                Used       Available\n"), 3);
  for (const char* file :
       {"rlc_r00001_01.out", "rlc_r00002_01.out", "rlc_01.out", "rlc_r00001.inf", "rlc_r00002.inf", "rlc.inf"})
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(rlc::read_values("rlc_r00002_01.out").rows.size(), static_cast<std::size_t>(rlc::kSamples));
  EXPECT_NE(r.out.find("Multiple run output: mrun"), std::string::npos);
}

// Every fatal stop ends the process with exit code 2; the status line, when
// there is one, gives the full status.
TEST_F(Program, FatalStopsExitWithTwo) {
  ScratchDir::write("bad.map",
                    "DIMENSIONS:\n NODES = 2\nPARAMETERS:\n TIME_STEP = 50e-6\nMAP: missing.dat\n 1 2 1 2\n");
  const std::string four_bad = "x\nx\nx\nx\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    const char* text;
  };
  const Case cases[] = {
      {{}, "0\n0\nbad.map\n1\n0\n0\n", "ERROR: Abnormal termination of KAVEL by "},
      {{"-v4", "localhost", "0"}, "0\n0\nbad.map\n1\n0\n0\n", "ERROR: Abnormal termination of KAVEL by "},
      {{}, four_bad, " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args, c.input);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    if (!c.args.empty()) {
      EXPECT_TRUE(ends_with(r.out, status_line(2000))) << r.out;
    } else {
      EXPECT_EQ(count(r.out, "Status code"), 0);
    }
  }
}

// Answers a careless user or a script gone wrong may give the dialogue,
// each as the whole console input: every run ends, within the time limit,
// in a normal end or a fatal stop with the dialogue's messages, and
// nothing on the error output (where a sanitizer would report).
TEST_F(Program, HostileAnswersEndTheRunWithTheDialoguesMessages) {
  ASSERT_EQ(::mkfifo("pipe.map", 0600), 0);
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    bytes.push_back(static_cast<char>(b));
    if (b % 32 == 31) bytes.push_back('\n');
  }
  std::string huge;
  for (int k = 0; k < 20; ++k) huge += "99999999999999999999999\n";
  const std::string sorry = " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n";
  const std::string too_long = " ERROR: Line 1 of the console input is longer than 1048576 characters\n";
  const std::string not_regular = " KAVEL: Error while opening file for read, not a regular file: ";
  const std::string ended = " The console input ended with no answer to the question above (";
  struct Case {
    const char* what;
    std::string input;  // the console input's bytes, or a device's name
    bool device;
    std::vector<int> codes;  // the exit codes it may end with
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no input at all", "", false, {2}, {ended + "0 answers read before it)\n"}},
      {"empty lines", std::string(40, '\n'), false, {2}, {" **** INPUT FILE            DOES NOT EXIST! ****\n", sorry}},
      {"an endless line", "/dev/zero", true, {2}, {too_long}},
      {"a line too long", std::string(std::size_t{3} << 20, '1'), false, {2}, {too_long}},
      {"every byte", bytes + bytes, false, {2}, {sorry}},
      {"random bytes without end", "/dev/urandom", true, {0, 2}, {}},
      {"huge numbers", huge, false, {2}, {sorry}},
      {"huge and tiny times",
       "0\n-2\n1e999\n1e308\nbig\nrlc.map\n1\n0\n0\n",
       false,
       {0},
       {" **** NON-VALID RESPONSE ****\n", " => This run is 100% complete.\n"}},
      {"a time that is no time",
       "0\n1\n-1e308\nend\nrlc.map\n1\n0\n0\n",
       false,
       {0},
       {" Warning: Invalid snap time.\n Snap will be taken at the end of the run\n"}},
      {"end of input after some answers", "0\n0\nrlc.map\n", false, {2}, {ended + "3 answers read before it)\n"}},
      {"a device for the map file", "0\n0\n/dev/urandom\n", false, {2}, {not_regular + "/dev/urandom\n"}},
      {"a pipe for the map file", "0\n0\npipe.map\n", false, {2}, {not_regular + "pipe.map\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string in = c.input;
    if (!c.device) {
      ScratchDir::write("answers.txt", c.input);
      in = (dir_.path() / "answers.txt").string();
    }
    ChildProcess child({KavelProgram()}, in);
    ASSERT_TRUE(child.Started());
    const std::optional<int> code = child.Wait(30s);
    const std::string out = child.Stdout();
    ASSERT_TRUE(code.has_value()) << "no end within the time limit\n" << out.substr(0, 4000);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), *code), c.codes.end()) << *code << "\n" << out;
    EXPECT_EQ(child.Stderr(), "");
    EXPECT_NE(out.find(" ENTER 0 FOR DATA,  1 FOR SNAPSHOT:\n"), std::string::npos) << out;
    for (const std::string& part : c.said) EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    if (*code == 2) {
      EXPECT_NE(out.find(" ERROR: Abnormal termination of KAVEL by "), std::string::npos) << out;
    }
  }
}

// The program on the R-L-C case, answering the dialogue from the file, run
// by bash as the script says ("$0" the program): its exit status and all
// it printed on either stream.
Result run_by_script(const std::string& script, const std::string& input) {
  ScratchDir::write("answers.txt", input);
  ChildProcess child({"/bin/bash", "-c", "set -o pipefail; " + script, KavelProgram()},
                     (std::filesystem::current_path() / "answers.txt").string());
  EXPECT_TRUE(child.Started());
  Result r;
  r.code = child.Wait(30s);
  r.out = child.Stdout() + child.Stderr();
  return r;
}

// Output files "<name>", no snapshot; a snapshot "<name>" at 5 ms, no
// output files.
std::string output_answers(const std::string& name) { return "0\n0\nrlc.map\n1\n1\n" + name + "\n0\n"; }
std::string snapshot_answers(const std::string& name) { return "0\n1\n0.005\n" + name + "\nrlc.map\n1\n0\n0\n"; }

const char* const kDescriptions = "Vc    capacitor voltage\nIl    inductor current\n";

// A write that fails (a full device, a file at the process's size limit)
// is said with its file and the system's reason, and ends the run with
// exit code 2; what was written before stays: the description file whole,
// the earlier snapshot of the name as it was. The size limit ends no
// process by its signal (which would leave it ended with nothing said,
// status 153); the console output goes through a pipe, which the limit
// leaves alone.
TEST_F(Program, AFailedWriteIsSaidWithItsFileAndReason) {
  const std::string full = std::strerror(ENOSPC), too_large = std::strerror(EFBIG);
  const std::string limited = "( ulimit -f 1 && exec \"$0\" 2>&1 ) | cat";
  struct Case {
    const char* what;
    bool full_device;  // the value file is a link to /dev/full, whose writes fail with ENOSPC
    std::string script, input, said;
  };
  const Case cases[] = {
      {"output rows to a full device", true, "exec \"$0\"", output_answers("rlc"),
       " Error occurred while writing output file\n KAVEL: rlc_01.out: " + full + "\n"},
      {"output rows at the file size limit", false, limited, output_answers("rlc"),
       " Error occurred while writing output file\n KAVEL: rlc_01.out: " + too_large + "\n"},
      {"a snapshot at the file size limit", false, limited, snapshot_answers("snap"),
       " KAVEL: snap.snp: " + too_large + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("rlc_01.out");
    std::filesystem::remove("rlc.inf");
    if (c.full_device) std::filesystem::create_symlink("/dev/full", "rlc_01.out");
    ScratchDir::write("snap.snp", "earlier snapshot\n");
    const Result r = run_by_script(c.script, c.input);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" ERROR: Abnormal termination of KAVEL by "), std::string::npos) << r.out;
    if (c.input == output_answers("rlc")) {
      EXPECT_EQ(ScratchDir::read("rlc.inf"), kDescriptions);
    }
    EXPECT_EQ(ScratchDir::read("snap.snp"), "earlier snapshot\n");
    EXPECT_FALSE(std::filesystem::exists("snap.snp.tmp"));
  }
}

// A full disk: a small file system of its own (a tmpfs of one page,
// mounted in a mount namespace of the run's own, which ends with it) in
// the folder "full", which the output and snapshot names reach. The
// description file takes the page, and the value file's first rows find
// no room; an earlier snapshot there takes it, and the new one finds none
// and leaves it as it was.
TEST_F(Program, AFullDiskIsSaidWithTheFileAndReason) {
  std::filesystem::create_directory("full");
  if (std::system("unshare -rm /bin/sh -c 'mount -t tmpfs -o size=4k tmpfs full' >/dev/null 2>&1") != 0)
    GTEST_SKIP()
        << "no tmpfs can be mounted here (unshare -rm); the full device of AFailedWriteIsSaidWithItsFileAndReason "
           "stands for a full disk";
  // The run in the namespace (the program its first argument), its files
  // then copied out to "seen".
  ScratchDir::write("on_tmpfs.sh",
                    "mount -t tmpfs -o size=4k tmpfs full || exit 99\n"
                    "[ ! -f earlier.snp ] || cp earlier.snp full/snap.snp\n"
                    "\"$1\"; s=$?\n"
                    "mkdir seen && cp -a full/. seen/\n"
                    "exit $s\n");
  const std::string full = std::strerror(ENOSPC);
  struct Case {
    const char* what;
    std::string input, said;
  };
  const Case cases[] = {
      {"output rows", output_answers("full/rlc"),
       " Error occurred while writing output file\n KAVEL: full/rlc_01.out: " + full + "\n"},
      {"a snapshot", snapshot_answers("full/snap"),
       " Error occurred while writing snap file\n KAVEL: full/snap.snp: " + full + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("seen");
    const bool snapshot = c.input == snapshot_answers("full/snap");
    if (snapshot) ScratchDir::write("earlier.snp", "earlier snapshot\n");
    const Result r = run_by_script("unshare -rm /bin/bash on_tmpfs.sh \"$0\"", c.input);
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    if (snapshot) {
      EXPECT_EQ(ScratchDir::read("seen/snap.snp"), "earlier snapshot\n");
      EXPECT_FALSE(std::filesystem::exists("seen/snap.snp.tmp"));
    } else {
      EXPECT_EQ(ScratchDir::read("seen/rlc.inf"), kDescriptions);
    }
  }
}

TEST_F(Program, NoFrontEndToConnectTo) {
  std::string port;
  {
    FakeFrontEnd fe(ByteOrder::Little);
    port = std::to_string(fe.Listen());
  }
  const Result r = run({"-v4", "127.0.0.1", port});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(KavelProgram() + ": " + std::strerror(ECONNREFUSED) +
                       "\nFailed to connect to 127.0.0.1:" + port + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(ends_with(r.out, status_line(1))) << r.out;
}

// The low 16 bits of the port number are the port.
TEST_F(Program, PortIsTakenModulo65536) {
  FakeFrontEnd fe(ByteOrder::Little);
  if (fe.Listen(4464) == 0) GTEST_SKIP() << "port 4464 is taken on this machine";
  ChildProcess child({KavelProgram(), "-v4", "127.0.0.1", "70000"});
  ASSERT_TRUE(fe.Accept());
  // A front end that goes before sending the run parameters leaves the
  // engine nothing to run: a fatal stop.
  fe.Close();
  EXPECT_EQ(child.Wait(30s), 2);
  EXPECT_TRUE(ends_with(child.Stdout(), status_line(2000))) << child.Stdout();
}

// A linked run of the R-L-C case: the front end sends the run parameters,
// watches the capacitor voltage, grants steps, stops the engine at the end
// and answers the closing code. Returns the values watched.
std::vector<double> linked_session(FakeFrontEnd& fe) {
  std::vector<double> watched;
  EXPECT_TRUE(fe.Accept());
  EXPECT_TRUE(fe.SendKey());
  fe.Send({CFG_DATA_FILE, "rlc.map"});
  fe.Send({CFG_OUTPUT_FILE, "rlc"});
  fe.Send({CFG_END});
  auto start = fe.ReceiveCode(MSG_RUN_START);
  EXPECT_TRUE(start.has_value());
  if (!start) return watched;
  EXPECT_EQ(start->Values("IIIII"), (LinkValues{MSG_RUN_START, 2, rlc::kSamples - 1, 1, 1}));
  fe.Send({REQ_ADD_CHANNEL, (9 << 24) | (1 << 16) | rlc::kCapNode});
  fe.Send({REQ_GRANT_STEPS, 1000});
  for (;;) {
    auto m = fe.Receive();
    if (!m) {
      ADD_FAILURE() << "the engine went quiet before the end of the run";
      return watched;
    }
    const int code = m->Int();
    if (code == MSG_MONITOR_VALUES) watched.push_back(m->Real());
    if (code == MSG_RUN_END) break;
  }
  fe.Send({REQ_STOP});
  EXPECT_TRUE(fe.ReceiveCode(-999));
  fe.Send({-999});
  return watched;
}

TEST_F(Program, LinkedRunToTheEnd) {
  FakeFrontEnd fe(ByteOrder::Big);
  const std::string port = std::to_string(fe.Listen());
  ChildProcess child({KavelProgram(), "-v4", "127.0.0.1", port});
  const std::vector<double> watched = linked_session(fe);
  EXPECT_EQ(child.Wait(30s), 0) << child.Stdout() << child.Stderr();
  EXPECT_TRUE(ends_with(child.Stdout(), status_line(0))) << child.Stdout();
  // The node voltage over the link is the circuit's response.
  const rlc::Reference ref = rlc::reference();
  ASSERT_EQ(watched.size(), static_cast<std::size_t>(rlc::kSamples + 1));
  for (int n = 0; n < rlc::kSamples; ++n)
    EXPECT_NEAR(watched[static_cast<std::size_t>(n)], ref.vc[static_cast<std::size_t>(2 * n)], rlc::kTolerance);
  EXPECT_EQ(rlc::read_values("rlc_01.out").rows.size(), static_cast<std::size_t>(rlc::kSamples));
}

TEST_F(Program, FrontEndThatVanishesEndsTheRunAsAFailure) {
  FakeFrontEnd fe(ByteOrder::Little);
  const std::string port = std::to_string(fe.Listen());
  ChildProcess child({KavelProgram(), "-v4", "127.0.0.1", port});
  ASSERT_TRUE(fe.Accept());
  ASSERT_TRUE(fe.SendKey());
  fe.Send({CFG_DATA_FILE, "rlc.map"});
  fe.Send({CFG_END});
  ASSERT_TRUE(fe.ReceiveCode(MSG_RUN_START));
  fe.Send({REQ_GRANT_STEPS, 10});
  ASSERT_TRUE(fe.ReceiveCode(MSG_STEP_TIME));
  fe.Close();
  EXPECT_EQ(child.Wait(30s), 2);
  EXPECT_NE(child.Stdout().find("Link to the front end lost"), std::string::npos) << child.Stdout();
  EXPECT_TRUE(ends_with(child.Stdout(), status_line(2))) << child.Stdout();
}

TEST_F(Program, LinkedFatalStopClosesTheLinkAndExitsWithTwo) {
  std::filesystem::remove("rlc.dat");
  FakeFrontEnd fe(ByteOrder::Little);
  const std::string port = std::to_string(fe.Listen());
  ChildProcess child({KavelProgram(), "-v4", "127.0.0.1", port});
  ASSERT_TRUE(fe.Accept());
  ASSERT_TRUE(fe.SendKey());
  fe.Send({CFG_DATA_FILE, "rlc.map"});
  fe.Send({CFG_END});
  // The run-aborted and run-end messages, then the closing exchange.
  EXPECT_TRUE(fe.ReceiveCode(10));
  EXPECT_TRUE(fe.ReceiveCode(MSG_RUN_END));
  EXPECT_TRUE(fe.ReceiveCode(-999));
  // What the front end still sends before its own closing code is dropped.
  fe.Send({REQ_GRANT_STEPS, 5});
  fe.Send({-999});
  EXPECT_EQ(child.Wait(30s), 2);
  EXPECT_TRUE(ends_with(child.Stdout(), status_line(2000))) << child.Stdout();
}

// A locale with a decimal comma: where the system has none, one is built
// into a folder of its own, which the child finds through LOCPATH.
class CommaLocale {
 public:
  CommaLocale() {
    dir_ = std::filesystem::temp_directory_path() / ("kavel_entry_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir_ / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    ok_ = std::system(cmd.c_str()) == 0;
    if (ok_) setenv("LOCPATH", dir_.c_str(), 1);
  }
  ~CommaLocale() {
    unsetenv("LOCPATH");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

TEST_F(Program, LocaleChangesNoNumber) {
  CommaLocale comma;
  ASSERT_TRUE(comma.ok()) << "no locale with a decimal comma can be built: localedef needs the locales package "
                             "(scripts/install-deps installs it)";
  struct Run {
    std::string out, values;
    std::vector<double> watched;
  };
  auto linked = [](const std::vector<std::string>& extra) {
    FakeFrontEnd fe(ByteOrder::Little);
    const std::string port = std::to_string(fe.Listen());
    std::vector<std::string> argv{KavelProgram(), "-v4", "127.0.0.1", port};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildProcess child(argv);
    Run r;
    r.watched = linked_session(fe);
    EXPECT_EQ(child.Wait(30s), 0) << child.Stdout() << child.Stderr();
    r.out = child.Stdout();
    r.values = ScratchDir::read("rlc_01.out");
    return r;
  };
  const Run plain = linked({});
  const Run local = linked({"locale=de_DE.UTF-8"});
  EXPECT_NE(local.out.find("Requested locale = de_DE.UTF-8\nCurrent locale = de_DE.UTF-8\n"), std::string::npos)
      << local.out;
  ASSERT_FALSE(plain.values.empty());
  EXPECT_EQ(local.values, plain.values);
  EXPECT_EQ(local.watched, plain.watched);
  EXPECT_NE(local.values.find("0.50000000000000E-03"), std::string::npos);

  // A locale the platform does not know: a warning, and the run goes on.
  FakeFrontEnd fe(ByteOrder::Little);
  const std::string port = std::to_string(fe.Listen());
  ChildProcess child({KavelProgram(), "-v4", "127.0.0.1", port, "locale=xx_NOWHERE.UTF-8"});
  linked_session(fe);
  EXPECT_EQ(child.Wait(30s), 0);
  EXPECT_EQ(child.Stderr(), "Warning: Unable to change the locale.\n");
  EXPECT_NE(child.Stdout().find("Requested locale = xx_NOWHERE.UTF-8\n"), std::string::npos);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
