// The relay program as a child process: its log lines read as they come, its memory read
// from /proc, and optionally run as another user under a limit on that user's processes.
// Killed if the test ends before it has been waited for.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "line_reader.h"
#include "recorder.h"
#include "relay_fixture.h"

namespace relay_test {

struct RelayRunAs {
  uid_t uid = 0;            // 0: stay who we are
  rlim_t maxProcesses = 0;  // 0: no limit of our own
};

class RelayProcess {
 public:
  RelayProcess(const std::vector<std::string>& args, RelayRunAs runAs = RelayRunAs()) {
    // Everything the child needs is made before the fork: after it, only system calls.
    std::vector<std::string> all = {KIV_RELAY_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], STDERR_FILENO);
      if (runAs.uid != 0 &&
          (setgroups(0, nullptr) != 0 || setgid(runAs.uid) != 0 || setuid(runAs.uid) != 0)) {
        _exit(126);
      }
      if (runAs.maxProcesses != 0) {
        rlimit limit{runAs.maxProcesses, runAs.maxProcesses};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(err[1]);
    if (pid_ < 0) {
      close(err[0]);
      return;
    }
    reader_ = std::thread([this, fd = err[0]] { readLoop(fd); });
  }

  ~RelayProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
  }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) { kill(pid_, sig); }
  // Stops the relay and returns once every one of its threads has stopped.
  bool stop() {
    siginfo_t info;
    return kill(pid_, SIGSTOP) == 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED) == 0;
  }

  // The exit status, or -1 when it did not exit normally.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits for a log line, without its "kiv-relay: " in front, that contains text.
  bool waitForLine(const std::string& text) {
    return lines_.waitFor([&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // Waits until every one of texts is in some line; false when the time ran out first.
  bool waitForLines(const std::vector<std::string>& texts) {
    return lines_.waitUntil([&](const std::vector<std::string>& lines) {
      for (auto& text : texts) {
        bool found = false;
        for (auto& line : lines) found = found || line.find(text) != std::string::npos;
        if (!found) return false;
      }
      return true;
    });
  }
  std::vector<std::string> lines() { return lines_.snapshot(); }

  // A field of /proc/<pid>/status in kB (VmRSS now, VmHWM the peak); -1 when unreadable.
  long memoryKb(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.compare(0, field.size() + 1, field + ":") == 0)
        return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }

 private:
  void readLoop(int fd) {
    vektest::readLines(fd, [this](std::string line) {
      const std::string prefix = "kiv-relay: ";
      if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
      lines_.add(line);
    });
    lines_.close();
  }

  pid_t pid_ = -1;
  std::thread reader_;
  vektest::Recorder<std::string> lines_;  // closed once the relay's output has ended
};

}  // namespace relay_test
