// The one way the suite, the demo and the benchmarks start a program: how a child ended,
// waits that end at their deadline, its output line by line, its environment, directory and
// input, what it inherits (its standard streams and default signals, nothing else), and what
// cannot start.
#include "vek_launch/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vek_launch/output_lines.h"
#include "vek_launch/process_info.h"
#include "vek_test_support/child_process.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/file_content.h"
#include "vek_test_support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using veklaunch::ExitStatus;
using veklaunch::LaunchOptions;
using veklaunch::Process;
using veklaunch::Stream;
using vektest::ChildProcess;

LaunchOptions child(const std::vector<std::string>& args) {
  LaunchOptions options;
  options.args = {LAUNCH_CHILD};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

LaunchOptions withOutput(LaunchOptions options) {
  options.output = Stream::pipe();
  return options;
}

// The lines a child writes until it ends.
std::vector<std::string> outputOf(const LaunchOptions& options) {
  ChildProcess process(withOutput(options));
  EXPECT_TRUE(process.started()) << process.error();
  EXPECT_EQ(process.waitForExit(), 0);
  return process.lines();
}

TEST(Launch, AChildEndsWithItsExitCodeOrTheSignalThatEndedIt) {
  struct Case {
    std::vector<std::string> args;
    bool exited;
    int exitCode;
    int signal;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {{"exit", "0"}, true, 0, 0, 0, "exit code 0"},
      {{"exit", "3"}, true, 3, 0, 3, "exit code 3"},
      {{"exit", "255"}, true, 255, 0, 255, "exit code 255"},
      {{"raise", std::to_string(SIGTERM)}, false, -1, SIGTERM, 128 + SIGTERM, "killed by signal 15"},
      {{"raise", std::to_string(SIGKILL)}, false, -1, SIGKILL, 128 + SIGKILL, "killed by signal 9"},
      {{"raise", std::to_string(SIGUSR1)}, false, -1, SIGUSR1, 128 + SIGUSR1, "killed by signal 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Process process = veklaunch::launchProcess(child(c.args));
    ASSERT_TRUE(process.valid());
    ExitStatus status = process.waitForExit(vektest::kDeadline);
    ASSERT_TRUE(status.ended());
    EXPECT_EQ(status.exited(), c.exited);
    EXPECT_EQ(status.signalled(), !c.exited);
    EXPECT_EQ(status.exitCode(), c.exitCode);
    EXPECT_EQ(status.signal(), c.signal);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.describe(), c.text);
    EXPECT_FALSE(process.signal(SIGTERM)) << "reaped: its number may be another's by now";
    EXPECT_EQ(process.waitForExit().code(), c.code) << "the status stays";
  }
}

TEST(Launch, AWaitEndsAtItsDeadlineAndStopEndsTheChild) {
  LaunchOptions options = child({"echo"});
  options.input = Stream::pipe();  // never ends while this holds it
  Process process = veklaunch::launchProcess(options);
  ASSERT_TRUE(process.valid());
  const auto begin = std::chrono::steady_clock::now();
  ExitStatus status = process.waitForExit(milliseconds(100));
  const auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_FALSE(status.ended());
  EXPECT_EQ(status.code(), -1);
  EXPECT_EQ(status.describe(), "not ended");
  EXPECT_GE(waited, milliseconds(100));
  EXPECT_LT(waited, vektest::kDeadline);
  EXPECT_FALSE(process.poll().ended());

  status = process.stop();
  EXPECT_TRUE(status.signalled());
  EXPECT_EQ(status.signal(), SIGKILL);
  EXPECT_FALSE(process.signal(SIGTERM));
}

TEST(Launch, OutputComesLineByLineAndTheErrorStreamGoesToItsFile) {
  vektest::TempDir dir("vek_launch");
  LaunchOptions options = child({"lines"});
  options.error = Stream::file(dir.file("lines.err"));
  EXPECT_EQ(outputOf(options), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(vektest::fileContent(dir.file("lines.err")), "err\n");

  std::string output;
  ExitStatus status = veklaunch::run(child({"lines"}), &output);
  EXPECT_EQ(status.code(), 0);
  EXPECT_EQ(output, "one\ntwo\nthree");

  // Both streams on pipes: every line is kept, in the order each stream gives them.
  options.error = Stream::pipe();
  ChildProcess both(withOutput(options));
  EXPECT_EQ(both.waitForExit(), 0);
  std::vector<std::string> lines = both.lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"err", "one", "three", "two"}));
}

TEST(Launch, EnvironmentChangesApplyInOrderOverThisProcesssOwn) {
  setenv("VEK_LAUNCH_KEPT", "kept", 1);
  setenv("VEK_LAUNCH_GONE", "gone", 1);
  setenv("VEK_LAUNCH_CHANGED", "old", 1);
  LaunchOptions options = child({"env", "VEK_LAUNCH_KEPT", "VEK_LAUNCH_GONE", "VEK_LAUNCH_CHANGED",
                                 "VEK_LAUNCH_ADDED", "VEK_LAUNCH_BRIEF"});
  options.environment = {"VEK_LAUNCH_GONE", "VEK_LAUNCH_CHANGED=new", "VEK_LAUNCH_ADDED=a=b",
                         "VEK_LAUNCH_BRIEF=1", "VEK_LAUNCH_BRIEF"};
  EXPECT_EQ(outputOf(options), (std::vector<std::string>{"VEK_LAUNCH_KEPT=kept", "VEK_LAUNCH_GONE unset",
                                                         "VEK_LAUNCH_CHANGED=new", "VEK_LAUNCH_ADDED=a=b",
                                                         "VEK_LAUNCH_BRIEF unset"}));
  for (const char* name : {"VEK_LAUNCH_KEPT", "VEK_LAUNCH_GONE", "VEK_LAUNCH_CHANGED"}) unsetenv(name);
}

TEST(Launch, TheChildRunsInTheDirectoryAskedFor) {
  vektest::TempDir dir("vek_launch");
  LaunchOptions options = child({"pwd"});
  options.workingDirectory = dir.path();
  EXPECT_EQ(outputOf(options), std::vector<std::string>{dir.path()});
}

TEST(Launch, InputReachesTheChildItsEndEndsItAndSendingToAnEndedChildFails) {
  LaunchOptions options = withOutput(child({"echo"}));
  options.input = Stream::pipe();
  ChildProcess echo(options);
  ASSERT_TRUE(echo.started());
  ASSERT_TRUE(echo.send("hello"));
  EXPECT_TRUE(echo.waitForLine([](const std::string& line) { return line == "hello"; }));
  ASSERT_TRUE(echo.send("again"));
  EXPECT_TRUE(echo.waitForLine([](const std::string& line) { return line == "again"; }));
  LaunchOptions deaf = options;  // the same, but its input ends at once
  deaf.input = Stream::null();
  EXPECT_EQ(ChildProcess(deaf).waitForExit(), 0);
  // The child has gone: a send fails instead of raising SIGPIPE in this process.
  Process gone = veklaunch::launchProcess(options);
  ASSERT_TRUE(gone.valid());
  gone.signal(SIGKILL);
  ASSERT_TRUE(gone.waitForExit(vektest::kDeadline).ended());
  std::string big(1 << 20, 'x');
  EXPECT_FALSE(gone.send(big));
}

TEST(Launch, AChildThatClosesItsInputAndOutputAndRunsOnIsStillWaitedForWithADeadline) {
  vektest::TempDir dir("vek_launch");
  LaunchOptions options = withOutput(child({"deaf"}));
  options.input = Stream::pipe();
  options.error = Stream::file(dir.file("deaf.err"));
  pid_t pid = -1;
  {
    ChildProcess deaf(options);
    ASSERT_TRUE(deaf.started());
    pid = deaf.pid();
    // Its output ended while it still runs: the wait ends before its deadline.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(deaf.waitForLine([](const std::string&) { return true; }));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, vektest::kDeadline);
    ASSERT_TRUE(vektest::waitUntil([&] { return vektest::fileContent(dir.file("deaf.err")) == "closed\n"; }));
    EXPECT_FALSE(deaf.send("anyone there?"));
    EXPECT_EQ(deaf.waitForExit(milliseconds(100)), -1);
    EXPECT_FALSE(deaf.status().ended());
  }
  // Killed and reaped with its object: no process of that number is left.
  EXPECT_NE(kill(pid, 0), 0);
}

TEST(Launch, TheChildInheritsItsStreamsAndNoOtherDescriptor) {
  // One this process opened without close-on-exec, and the pipes of another child that
  // still runs.
  int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  LaunchOptions running = withOutput(child({"echo"}));
  running.input = Stream::pipe();
  Process other = veklaunch::launchProcess(running);
  ASSERT_TRUE(other.valid());
  EXPECT_EQ(outputOf(child({"descriptors"})), std::vector<std::string>{"end"});
  close(stray);
}

TEST(Launch, TheChildStartsWithDefaultSignalsWhateverTheLauncherIgnoresOrBlocks) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  sigset_t usr1, mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);

  EXPECT_EQ(outputOf(child({"signals"})), (std::vector<std::string>{"SIGPIPE default", "SIGUSR1 unblocked"}));
  // Writing to an output nobody reads ends it by SIGPIPE, as a program started from a shell.
  Process flood = veklaunch::launchProcess(withOutput(child({"flood"})));
  ASSERT_TRUE(flood.valid());
  close(flood.takeOutput());
  ExitStatus status = flood.waitForExit(vektest::kDeadline);
  EXPECT_TRUE(status.signalled() && status.signal() == SIGPIPE) << status.describe();

  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST(Launch, WhatCannotStartIsSaidAndLeavesNoChild) {
  vektest::TempDir dir("vek_launch");
  const std::string missing = dir.file("missing");
  LaunchOptions nothing;
  LaunchOptions noProgram = child({});
  noProgram.args[0] = missing;
  LaunchOptions notAProgram = child({});
  notAProgram.args[0] = dir.path();
  LaunchOptions noDirectory = child({"exit", "0"});
  noDirectory.workingDirectory = missing;
  LaunchOptions noErrorFile = child({"exit", "0"});
  noErrorFile.error = Stream::file(missing + "/child.err");
  const struct {
    const char* name;
    LaunchOptions options;
    std::string error;
  } cases[] = {
      {"no arguments", nothing, "nothing to run"},
      {"no such program", noProgram, "cannot run " + missing + ": No such file or directory"},
      {"a directory", notAProgram, "cannot run " + dir.path() + ": Permission denied"},
      {"no such directory", noDirectory, "cannot enter " + missing + ": No such file or directory"},
      {"no directory for the error file", noErrorFile,
       "cannot open " + missing + "/child.err: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    Process process = veklaunch::launchProcess(c.options, &error);
    EXPECT_FALSE(process.valid());
    EXPECT_EQ(process.pid(), -1);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(process.waitForExit().ended());
    EXPECT_FALSE(veklaunch::run(c.options).ended());
    ChildProcess child(c.options);
    EXPECT_FALSE(child.started());
    EXPECT_EQ(child.error(), c.error);
  }
  // Every child that did start was reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Launch, AChildAskedToDieWithItsLauncherDiesWhenTheLaunchingThreadEnds) {
  LaunchOptions options = child({"echo"});
  options.input = Stream::pipe();  // it would wait for its input for ever
  options.killWithParent = true;
  Process process;
  std::thread launcher([&] { process = veklaunch::launchProcess(options); });
  launcher.join();
  ASSERT_TRUE(process.valid());
  ExitStatus status = process.waitForExit(vektest::kDeadline);
  EXPECT_TRUE(status.signalled() && status.signal() == SIGKILL) << status.describe();
}

TEST(Launch, ASuspendedChildStaysStoppedUntilContinued) {
  LaunchOptions options = withOutput(child({"echo"}));
  options.input = Stream::pipe();
  Process process = veklaunch::launchProcess(options);
  ASSERT_TRUE(process.valid());
  veklaunch::LineReader output(process.takeOutput());
  ASSERT_TRUE(process.suspend());
  EXPECT_EQ(veklaunch::processState(process.pid()), 'T');
  ASSERT_TRUE(process.signal(SIGCONT));
  ASSERT_TRUE(process.send("awake\n"));
  std::vector<std::string> lines;
  while (lines.empty() && output.readSome([&](const std::string& line) { lines.push_back(line); })) {
  }
  EXPECT_EQ(lines, std::vector<std::string>{"awake"});
  process.closeInput();
  EXPECT_EQ(process.waitForExit(vektest::kDeadline).code(), 0);
  EXPECT_FALSE(process.suspend()) << "ended";
}

// How a stopped child ends when its launcher's process group loses the last member whose
// parent is outside it, as when a test runner's parent leaves while a test has its relay
// stopped: the kernel hangs up such a group if it holds a stopped process. Played out by a
// launcher in a group of its own, whose parent leaves while the child is stopped. The shell's
// code of the child (129 when it was hung up), or -1 when the play went wrong.
int stoppedChildWhileTheGroupIsOrphaned(bool ownProcessGroup) {
  int report[2], ready[2];
  if (pipe(report) != 0 || pipe(ready) != 0) return -1;
  pid_t parent = fork();
  if (parent == 0) {
    const pid_t self = getpid();
    if (fork() == 0) {
      setpgid(0, 0);
      signal(SIGHUP, SIG_IGN);  // the launcher is a member of its group too
      LaunchOptions options = child({"echo"});
      options.input = Stream::pipe();
      options.ownProcessGroup = ownProcessGroup;
      Process process = veklaunch::launchProcess(options);
      int code = -1;
      if (process.valid() && process.suspend()) {
        ssize_t ignored = write(ready[1], "x", 1);  // the parent may leave now
        (void)ignored;
        while (getppid() == self) usleep(1000);
        process.signal(SIGCONT);
        process.closeInput();
        code = process.waitForExit(vektest::kDeadline).code();
      }
      ssize_t ignored = write(report[1], &code, sizeof(code));
      (void)ignored;
      _exit(0);
    }
    char byte;
    ssize_t ignored = read(ready[0], &byte, 1);
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  close(ready[1]);
  if (parent > 0) waitpid(parent, nullptr, 0);
  int code = -1;
  if (read(report[0], &code, sizeof(code)) != sizeof(code)) code = -1;
  close(report[0]);
  close(ready[0]);
  return code;
}

TEST(Launch, AStoppedChildOfAGroupOfItsOwnOutlivesTheOrphaningOfItsLaunchersGroup) {
  const int sharing = stoppedChildWhileTheGroupIsOrphaned(false);
  if (sharing != 128 + SIGHUP) GTEST_SKIP() << "this system does not hang up an orphaned group: " << sharing;
  EXPECT_EQ(stoppedChildWhileTheGroupIsOrphaned(true), 0);
}

TEST(OutputLines, ColourCodesAreTakenOutOfALine) {
  EXPECT_EQ(veklaunch::withoutColourCodes("\x1b[1;32mgreen\x1b[0m and plain"), "green and plain");
  EXPECT_EQ(veklaunch::withoutColourCodes("\x1b[x not a code \x1b"), "\x1b[x not a code \x1b");
}

}  // namespace
