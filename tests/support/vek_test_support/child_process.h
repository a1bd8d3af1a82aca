// A program run as a child process for a test: the lines of its piped output kept as they
// come, waits with the suite's deadline, and the child killed when the object goes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vek_launch/launch.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/recorder.h"

namespace vektest {

class ChildProcess {
 public:
  // Turns a line as the child wrote it into the line kept (say, without a prefix).
  using LineFilter = std::function<std::string(const std::string&)>;

  // Starts options.args. The lines of the streams that options makes pipes (its output, its
  // error, or both in the order they come) are kept, each through filter when there is one.
  explicit ChildProcess(const veklaunch::LaunchOptions& options, LineFilter filter = nullptr);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_.valid(); }
  pid_t pid() const { return process_.pid(); }
  // Why it did not start.
  const std::string& error() const { return error_; }

  std::vector<std::string> lines() const { return lines_.snapshot(); }
  // Waits until count lines satisfy match; false when the time ran out or the output ended first.
  bool waitForLine(const std::function<bool(const std::string&)>& match, size_t count = 1,
                   std::chrono::milliseconds limit = kDeadline) const;
  // Waits for a line that holds text.
  bool waitForText(const std::string& text) const;
  // Waits until each of texts stands in some line.
  bool waitForTexts(const std::vector<std::string>& texts) const;

  // Waits for the exit and, once its piped output has ended too, gives its code: the exit
  // code, or 128 + the signal; -1 when it has not ended by the limit.
  int waitForExit(std::chrono::milliseconds limit = kDeadline);
  // How it ended, as waitForExit left it.
  veklaunch::ExitStatus status() { return process_.poll(); }

  bool signal(int sig) { return process_.signal(sig); }
  // Stops the child and returns once every one of its threads has stopped.
  bool suspend() { return process_.suspend(); }
  // Writes a line to its standard input (a pipe).
  bool send(const std::string& line) { return process_.send(line + "\n"); }

 private:
  void read(int fd);

  std::string error_;  // before process_: its launch writes here
  veklaunch::Process process_;
  LineFilter filter_;
  Recorder<std::string> lines_;  // closed once every piped stream has ended
  std::atomic<int> open_{0};     // piped streams not ended yet
  std::vector<std::thread> readers_;
};

}  // namespace vektest
