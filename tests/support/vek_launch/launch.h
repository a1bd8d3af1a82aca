// Starting a program as a child process and talking to it: one set of options, one launch,
// and a handle that waits with a deadline and ends a child it is dropped with.
//
// Every descriptor made here is close-on-exec from its making, so a child started by another
// thread at the same moment inherits none of them, and the child gets its three standard
// streams and nothing else of this process: no descriptor (all are closed at its exec), no
// ignored signal (SIGPIPE back to its default above all) and no blocked one. Writing to a
// child that has gone is an error, never SIGPIPE in this process.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace veklaunch {

// Where one of the child's standard streams goes.
struct Stream {
  enum class Kind { kInherit, kNull, kFile, kPipe };

  static Stream inherit() { return Stream{Kind::kInherit, ""}; }
  static Stream null() { return Stream{Kind::kNull, ""}; }
  // Made or emptied, mode 0600.
  static Stream file(const std::string& path) { return Stream{Kind::kFile, path}; }
  // Input: Process::send writes to it. Output: Process::takeOutput and takeError read it.
  static Stream pipe() { return Stream{Kind::kPipe, ""}; }

  Kind kind;
  std::string path;
};

struct LaunchOptions {
  // args[0] is the program's path (no search along PATH).
  std::vector<std::string> args;
  // Changes to this process's environment, in order: "NAME=value" replaces a variable of that
  // name, a bare "NAME" removes it.
  std::vector<std::string> environment;
  std::string workingDirectory;  // empty: this process's
  Stream input = Stream::null();
  Stream output = Stream::inherit();
  Stream error = Stream::inherit();
  // The child gets SIGKILL when the thread that launched it ends (Linux only): a launcher
  // that is killed takes its children with it.
  bool killWithParent = false;
  // Not 0: the child runs as this user (its group of the same number, no supplementary
  // groups), which only root may ask for.
  uid_t user = 0;
  // Not 0: the child's limit on the processes and threads of its user (RLIMIT_NPROC).
  rlim_t maxProcesses = 0;
  // The child leads a process group of its own. A child that is stopped (suspend) needs it:
  // left in this process's group, it is hung up (SIGHUP) by the kernel as soon as any member
  // of that group ends while no member has a parent outside it, which is the case under a
  // test runner whose own parent has gone.
  bool ownProcessGroup = false;
};

// How a child ended, or that it has not (yet).
class ExitStatus {
 public:
  ExitStatus() = default;  // not ended: still running, or never started
  static ExitStatus fromWaitStatus(int status);

  bool ended() const { return ended_; }
  bool exited() const;     // by exit or a return from main
  int exitCode() const;    // when exited()
  bool signalled() const;  // ended by a signal
  int signal() const;      // when signalled()
  // As a shell has it: the exit code, or 128 + the signal; -1 while it has not ended.
  int code() const;
  // "exit code 3", "killed by signal 9" or "not ended".
  std::string describe() const;

 private:
  bool ended_ = false;
  int status_ = 0;  // as waitpid gives it
};

// A started child. Used by one thread at a time. Its destructor kills a child that is still
// running and reaps it, so that none outlives the object that started it.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  bool valid() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The read ends of its standard output and error when they are pipes, handed over to the
  // caller, who closes them; -1 otherwise, or once taken.
  int takeOutput();
  int takeError();

  // Writes bytes to its standard input (a pipe); false when the child has closed it or gone.
  bool send(const std::string& bytes);
  // The child reads the end of its input.
  void closeInput();

  // Waits until the child has ended, for at most limit; not ended() when it still runs.
  ExitStatus waitForExit(std::chrono::milliseconds limit);
  // Waits as long as it takes.
  ExitStatus waitForExit();
  // The status now, without waiting.
  ExitStatus poll() { return waitForExit(std::chrono::milliseconds(0)); }

  // Sends sig to a child that has not been reaped yet; false otherwise.
  bool signal(int sig);
  // Stops the child (SIGSTOP) and returns once every one of its threads has stopped.
  bool suspend();
  // Kills a child still running (SIGKILL) and reaps it; how it ended.
  ExitStatus stop();

 private:
  friend Process launchProcess(const LaunchOptions& options, std::string* error);
  void reset();

  pid_t pid_ = -1;
  ExitStatus status_;  // ended once reaped
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
};

// Starts options.args. An invalid Process when it could not: a descriptor, the fork, a
// stream's file, the working directory, the user or the exec failed; *error then says which.
Process launchProcess(const LaunchOptions& options, std::string* error = nullptr);

// Runs the program to its end and gives how it ended; with output, its standard output is
// collected there (and options.output ignored). Not ended() when it could not start.
ExitStatus run(LaunchOptions options, std::string* output = nullptr);

}  // namespace veklaunch
