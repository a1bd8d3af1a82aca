/*
 * Runs a program with posix_spawn, its standard output on a pipe read by a background thread into
 * a recorder of lines and its standard error written to a file. The constructor leaves pid_ at -1
 * on any failure, which the other methods check. waitForExit reaps the child once and caches its
 * status, which signal and stop check so a reaped process is left alone. The destructor closes the
 * input, kills a child still running, reaps it and joins the reader.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "line_reader.h"

// The current environment, from which the child's is built below.
extern char** environ;

namespace e2e {

namespace {

std::string withoutColours(const std::string& line) {
  // Matches terminal colour sequences such as ESC[1;31m.
  static const std::regex colour("\x1b\\[[0-9;]*m");
  return std::regex_replace(line, colour, "");
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                           const std::string& stderrPath, bool input) {
  int out[2];
  // On failure nothing is started and started() stays false.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  // A socket rather than a pipe, so that writing to a child that has gone is an error, not SIGPIPE.
  int in[2] = {-1, -1};
  if (input && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  // The extra variables replace inherited ones of the same name.
  auto overridden = [&extraEnv](const std::string& entry) {
    // The name keeps its '=', so "PATH=/bin" gives "PATH=", which an extra "PATHX=1" does not
    // match.
    std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& extra : extraEnv)
      if (extra.compare(0, name.size(), name) == 0) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!overridden(*e)) env.push_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> args;
  // The pointers point into argv and env, which outlive the posix_spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  pid_t pid = -1;
  // Only args[0] is used as the program's path; there is no PATH search.
  int failure = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copies of the child's ends, so the reader sees the end of output once
  // the child's end closes.
  close(out[1]);
  if (input) close(in[0]);
  if (failure != 0) {
    close(out[0]);
    if (input) close(in[1]);
    return;
  }
  pid_ = pid;
  input_ = in[1];
  // The reader thread owns the read end and captures this, so the destructor's join must come
  // before the object goes.
  reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });
}

ChildProcess::~ChildProcess() {
  // Closing the input first lets a child reading standard input see its end.
  if (input_ >= 0) close(input_);
  // A zero limit only checks; a child still running is killed and then waited for with the default
  // limit.
  if (pid_ > 0 && waitForExit(std::chrono::milliseconds(0)) == -1) {
    kill(pid_, SIGKILL);
    waitForExit();
  }
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::readLoop(int fd) {
  vektest::readLines(fd, [this](const std::string& line) { lines_.add(withoutColours(line)); });
  // Closing the recorder marks the output's end for waitForLine and waitForExit.
  lines_.close();
}

std::vector<std::string> ChildProcess::lines() {
  return lines_.snapshot();
}

bool ChildProcess::waitForLine(const std::function<bool(const std::string&)>& match, size_t count,
                               std::chrono::milliseconds limit) {
  return lines_.waitForCount(count, match, limit);
}

int ChildProcess::waitForExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (status_ != -1) return status_;
  // The output's end comes with the exit (or a child that closed it early); then reap. A
  // blocking wait would hang on a child that closed its output and went on running.
  lines_.waitForClose(limit);
  vektest::waitUntil(
      [&] {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        // A signal gives 128 plus its number, so SIGKILL gives 137.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
      },
      limit);
  return status_;
}

void ChildProcess::signal(int sig) {
  // Once reaped, status_ is set and the pid may belong to another process, so nothing is sent.
  if (pid_ > 0 && status_ == -1) kill(pid_, sig);
}

bool ChildProcess::stop() {
  siginfo_t info;
  // waitid with WSTOPPED blocks until the child is reported stopped.
  return pid_ > 0 && status_ == -1 && kill(pid_, SIGSTOP) == 0 &&
         waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED) == 0;
}

bool ChildProcess::send(const std::string& line) {
  if (input_ < 0) return false;
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a write to a child that has gone into an error return; a partial write
    // continues from where it ended.
    ssize_t n = ::send(input_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes or any error other than an interrupt ends the attempt with false.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace e2e
