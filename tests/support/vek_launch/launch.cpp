/*
 * Starts a child with fork and execve and keeps a handle on it. launchProcess prepares argv, the
 * environment and every stream's descriptors before the fork, so the child in becomeChild only
 * makes system calls: it places its streams, resets signals, changes directory, user and limits,
 * then execs. A close-on-exec report pipe carries a ChildFailure from a child that fails a step,
 * and end of file with nothing read means the exec succeeded. The Process owns the parent's pipe
 * ends and the pid, records an ExitStatus once it reaps the child, and its reset kills and reaps a
 * child still running.
 */
#include "vek_launch/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/close_range.h>
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <thread>
#include <utility>

#include "vek_launch/output_lines.h"

extern char** environ;

namespace veklaunch {

namespace {

using Clock = std::chrono::steady_clock;

// The step of the child's preparation that failed, as it reports it before it exits.
enum Step : int { kStreams = 1, kDirectory, kGroups, kUser, kLimit, kExec, kProcessGroup };

// The fixed-size record a failing child writes to the report pipe: its Step and the errno of the
// failed call. The parent counts it only when it reads all of its bytes.
struct ChildFailure {
  int step;
  int error;
};

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// This process's environment with the changes applied in order.
std::vector<std::string> environmentFor(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& change : changes) {
    // Example: "PATH=/bin" gives the name "PATH=", drops each entry starting with it, then appends
    // the change; "HOME" has no '=', so the name is "HOME=" and the entry is only removed. The '='
    // keeps "PATHX=..." from matching.
    const std::string name = change.substr(0, change.find('=')) + "=";
    env.erase(std::remove_if(
                  env.begin(), env.end(),
                  [&name](const std::string& entry) { return entry.compare(0, name.size(), name) == 0; }),
              env.end());
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// The pointers point into the strings' own buffers, so strings must stay alive and unchanged until
// execve; the trailing nullptr ends the array as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// The descriptors one standard stream needs: the child's end, and for a pipe this
// process's end. All close-on-exec.
struct StreamEnds {
  int child = -1;  // -1: the child inherits this process's stream
  int parent = -1;
};

// Fills ends for one stream; on failure it sets why and leaves ends.child at -1, so nothing of
// this stream is left to close.
bool open(const Stream& stream, bool isInput, StreamEnds& ends, std::string& why) {
  switch (stream.kind) {
    case Stream::Kind::kInherit:
      return true;
    case Stream::Kind::kNull:
      ends.child = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (ends.child < 0) why = "cannot open /dev/null: " + std::string(strerror(errno));
      return ends.child >= 0;
    case Stream::Kind::kFile:
      ends.child = isInput ? ::open(stream.path.c_str(), O_RDONLY | O_CLOEXEC)
                           : ::open(stream.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (ends.child < 0) why = "cannot open " + stream.path + ": " + strerror(errno);
      return ends.child >= 0;
    case Stream::Kind::kPipe: {
      int fds[2];
      // The input is a socket rather than a pipe, so that sending to a child that has gone
      // fails instead of raising SIGPIPE here.
      int made = isInput ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : pipe2(fds, O_CLOEXEC);
      if (made != 0) {
        why = "cannot make a pipe: " + std::string(strerror(errno));
        return false;
      }
      ends.child = isInput ? fds[0] : fds[1];
      ends.parent = isInput ? fds[1] : fds[0];
      return true;
    }
  }
  return false;
}

[[noreturn]] void failInChild(int report, Step step) {
  // errno is taken before write can change it. _exit rather than exit, so the child runs none of
  // the atexit handlers or stdio flushes copied from this process.
  ChildFailure failure{step, errno};
  ssize_t ignored = write(report, &failure, sizeof(failure));
  (void)ignored;
  _exit(127);
}

// In the child, between fork and exec: system calls only, nothing that allocates or locks.
[[noreturn]] void becomeChild(const LaunchOptions& options, pid_t parent, const int (&streams)[3],
                              char* const* argv, char* const* envp, int report) {
#ifdef __linux__
  if (options.killWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent was gone before the request counted
  }
#else
  (void)parent;
#endif
  if (options.ownProcessGroup && setpgid(0, 0) != 0) failInChild(report, kProcessGroup);
  // Blocked and ignored signals outlive an exec; the program starts with neither.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // SIGKILL and SIGSTOP cannot have their action changed; the other sigaction results are not
  // checked.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction byDefault;
    memset(&byDefault, 0, sizeof(byDefault));
    byDefault.sa_handler = SIG_DFL;
    sigaction(sig, &byDefault, nullptr);
  }
  // The streams' descriptors may themselves be 0, 1 or 2 when this process lacks one: move
  // them above first, so that no dup2 below overwrites one still to be placed.
  int from[3];
  // Example: with this process's standard input closed, an output pipe may hold descriptor 0,
  // giving {5, 0, 6}; dup2(5, 0) would close it before dup2(0, 1). The copy above 2 is
  // close-on-exec and dup2 clears that flag on the placed descriptor, so only 0, 1 and 2 survive
  // the exec; dup2 of a descriptor onto itself would change nothing and leave the flag.
  for (int target = 0; target < 3; ++target) {
    from[target] = streams[target];
    if (from[target] >= 0 && from[target] < 3) {
      from[target] = fcntl(from[target], F_DUPFD_CLOEXEC, 3);
      if (from[target] < 0) failInChild(report, kStreams);
    }
  }
  for (int target = 0; target < 3; ++target) {
    if (from[target] >= 0 && dup2(from[target], target) < 0) failInChild(report, kStreams);
  }
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
    failInChild(report, kDirectory);
  // setgroups and setgid need the privilege that setuid gives up, so they come first; the group
  // takes the user's number.
  if (options.user != 0) {
    if (setgroups(0, nullptr) != 0) failInChild(report, kGroups);
    if (setgid(static_cast<gid_t>(options.user)) != 0 || setuid(options.user) != 0)
      failInChild(report, kUser);
  }
  if (options.maxProcesses != 0) {
    struct rlimit limit {
      options.maxProcesses, options.maxProcesses
    };
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) failInChild(report, kLimit);
  }
#if defined(__linux__) && defined(SYS_close_range)
  // Whatever this process opened without close-on-exec stays here too (a kernel without the
  // call leaves them to their own flags).
  syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
#endif
  // No PATH search: argv[0] is the path. On success execve does not return and the close-on-exec
  // report end closes, which the parent reads as success.
  execve(argv[0], argv, envp);
  failInChild(report, kExec);
}

std::string describeFailure(const ChildFailure& failure, const LaunchOptions& options) {
  const std::string reason = strerror(failure.error);
  switch (failure.step) {
    case kStreams:
      return "cannot set up the standard streams of " + options.args[0] + ": " + reason;
    case kDirectory:
      return "cannot enter " + options.workingDirectory + ": " + reason;
    case kGroups:
    case kUser:
      return "cannot become user " + std::to_string(options.user) + ": " + reason;
    case kLimit:
      return "cannot limit the processes to " + std::to_string(options.maxProcesses) + ": " + reason;
    case kProcessGroup:
      return "cannot give " + options.args[0] + " a process group of its own: " + reason;
    default:
      return "cannot run " + options.args[0] + ": " + reason;
  }
}

}  // namespace

ExitStatus ExitStatus::fromWaitStatus(int status) {
  ExitStatus s;
  s.ended_ = true;
  s.status_ = status;
  return s;
}

bool ExitStatus::exited() const {
  return ended_ && WIFEXITED(status_);
}

int ExitStatus::exitCode() const {
  return exited() ? WEXITSTATUS(status_) : -1;
}

bool ExitStatus::signalled() const {
  return ended_ && WIFSIGNALED(status_);
}

int ExitStatus::signal() const {
  return signalled() ? WTERMSIG(status_) : 0;
}

// Example: exit(3) gives 3; death by SIGKILL (9) gives 128 + 9 = 137; a child not yet reaped gives
// -1.
int ExitStatus::code() const {
  if (exited()) return exitCode();
  if (signalled()) return 128 + signal();
  return -1;
}

std::string ExitStatus::describe() const {
  if (exited()) return "exit code " + std::to_string(exitCode());
  if (signalled()) return "killed by signal " + std::to_string(signal());
  return "not ended";
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, ExitStatus())),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      error_(std::exchange(other.error_, -1)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Drops this object's own child first (closing, killing and reaping it); the self check keeps
    // a self-move from killing the child it keeps.
    reset();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, ExitStatus());
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
    error_ = std::exchange(other.error_, -1);
  }
  return *this;
}

Process::~Process() {
  reset();
}

void Process::reset() {
  closeFd(input_);
  closeFd(output_);
  closeFd(error_);
  if (valid()) stop();
  pid_ = -1;
  status_ = ExitStatus();
}

int Process::takeOutput() {
  return std::exchange(output_, -1);
}

int Process::takeError() {
  return std::exchange(error_, -1);
}

// input_ is this process's socketpair end for a piped input and -1 otherwise. ::send may write
// only part, hence the loop; MSG_NOSIGNAL makes a gone reader an EPIPE error instead of SIGPIPE,
// and a return of 0 counts as failure.
bool Process::send(const std::string& bytes) {
  if (input_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(input_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Process::closeInput() {
  closeFd(input_);
}

// Polls with WNOHANG, where 0 means still running. The pause doubles from 0.5 ms through 1, 2, 4
// and 8 ms to a cap of 10 ms and never passes the deadline; a limit of 0 makes one check. An error
// other than EINTR returns the status unchanged.
ExitStatus Process::waitForExit(std::chrono::milliseconds limit) {
  if (!valid() || status_.ended()) return status_;
  const Clock::time_point deadline = Clock::now() + limit;
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    int raw = 0;
    pid_t ended = waitpid(pid_, &raw, WNOHANG);
    if (ended == pid_) {
      status_ = ExitStatus::fromWaitStatus(raw);
      return status_;
    }
    if (ended < 0 && errno != EINTR) return status_;  // not ours to wait for (any more)
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return status_;
    // No descriptor tells a child's end here: look again soon, less often the longer it takes.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
  }
}

ExitStatus Process::waitForExit() {
  if (!valid() || status_.ended()) return status_;
  int raw = 0;
  pid_t ended;
  while ((ended = waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  if (ended == pid_) status_ = ExitStatus::fromWaitStatus(raw);
  return status_;
}

// Refused once reaped, since the pid may then belong to an unrelated process.
bool Process::signal(int sig) {
  return valid() && !status_.ended() && kill(pid_, sig) == 0;
}

bool Process::suspend() {
  if (!signal(SIGSTOP)) return false;
  // Left waitable (WNOWAIT), and a child that ends instead of stopping ends the wait too.
  siginfo_t info;
  memset(&info, 0, sizeof(info));
  int waited;
  while ((waited = waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT)) < 0 &&
         errno == EINTR) {
  }
  // False when the child ended instead of stopping; WNOWAIT leaves that exit for a later
  // waitForExit to reap.
  return waited == 0 && info.si_code == CLD_STOPPED;
}

ExitStatus Process::stop() {
  signal(SIGKILL);
  return waitForExit();
}

Process launchProcess(const LaunchOptions& options, std::string* error) {
  std::string why;
  Process process;
  if (options.args.empty()) {
    if (error) *error = "nothing to run";
    return process;
  }
  // Everything the child needs is made before the fork: after it, only system calls.
  std::vector<std::string> args = options.args;
  std::vector<std::string> env = environmentFor(options.environment);
  std::vector<char*> argv = pointersTo(args);
  std::vector<char*> envp = pointersTo(env);

  StreamEnds ends[3];
  const Stream* streams[3] = {&options.input, &options.output, &options.error};
  int report[2] = {-1, -1};
  bool ready = true;
  // Streams open in the order input, output, error; the first failure stops the loop with why set,
  // and the ends already made are closed below.
  for (int i = 0; i < 3 && ready; ++i) ready = open(*streams[i], i == 0, ends[i], why);
  if (ready && pipe2(report, O_CLOEXEC) != 0) {
    why = "cannot make a pipe: " + std::string(strerror(errno));
    ready = false;
  }
  pid_t pid = -1;
  if (ready) {
    const int childEnds[3] = {ends[0].child, ends[1].child, ends[2].child};
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) becomeChild(options, parent, childEnds, argv.data(), envp.data(), report[1]);
    if (pid < 0) why = "cannot fork: " + std::string(strerror(errno));
  }
  // Closed whether or not the fork worked: a kept write end of an output pipe would keep readAll
  // from seeing end of stream, and a kept report write end would block the read below for good.
  for (StreamEnds& end : ends) closeFd(end.child);
  closeFd(report[1]);

  if (pid > 0) {
    // The report's write end closes at the exec: nothing read means the program runs.
    ChildFailure failure{0, 0};
    ssize_t n;
    while ((n = read(report[0], &failure, sizeof(failure))) < 0 && errno == EINTR) {
    }
    process.pid_ = pid;
    // A whole record means the child has _exited: it is reaped here so no zombie stays, and pid_
    // is cleared to make the Process invalid. A short read counts as success.
    if (n == static_cast<ssize_t>(sizeof(failure))) {
      why = describeFailure(failure, options);
      process.waitForExit();
      process.pid_ = -1;
    }
  }
  closeFd(report[0]);
  if (process.valid()) {
    process.input_ = ends[0].parent;
    process.output_ = ends[1].parent;
    process.error_ = ends[2].parent;
  } else {
    for (StreamEnds& end : ends) closeFd(end.parent);
    // Reaping a failed child left an ended status; clearing it makes run report not ended for a
    // child that could not start.
    process.status_ = ExitStatus();
    if (error) *error = why;
  }
  return process;
}

ExitStatus run(LaunchOptions options, std::string* output) {
  if (output) options.output = Stream::pipe();
  Process process = launchProcess(options);
  if (!process.valid()) return ExitStatus();
  // Reading to the end before waiting keeps a child that writes more than the pipe holds from
  // blocking while this process waits for it.
  if (output) *output = readAll(process.takeOutput());
  return process.waitForExit();
}

}  // namespace veklaunch
