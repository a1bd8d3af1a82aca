// A program run as a child process: its standard output read line by line as it comes,
// its standard error kept in a file, waited for with deadlines and stopped when abandoned.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "deadline.h"
#include "recorder.h"

namespace e2e {

class ChildProcess {
 public:
  // Starts argv[0] with the current environment plus extraEnv ("NAME=value" entries), which
  // replace inherited variables of the same name. With input, its standard input is a
  // socket that send writes to; otherwise it reads nothing.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               const std::string& stderrPath, bool input = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Lines written so far, terminal colour codes removed.
  std::vector<std::string> lines();
  // Waits until count lines satisfy match; false when the time ran out or output ended first.
  bool waitForLine(const std::function<bool(const std::string&)>& match, size_t count = 1,
                   std::chrono::milliseconds limit = vektest::kDeadline);
  // Waits for the exit and gives its status (the exit code, or 128 + signal); -1 on time-out.
  int waitForExit(std::chrono::milliseconds limit = vektest::kDeadline);
  void signal(int sig);
  // Stops the child and returns once every one of its threads has stopped.
  bool stop();
  // Writes a line to the child's standard input.
  bool send(const std::string& line);

 private:
  void readLoop(int fd);

  pid_t pid_ = -1;
  int input_ = -1;
  int status_ = -1;
  std::thread reader_;
  vektest::Recorder<std::string> lines_;  // closed once the output has ended
};

}  // namespace e2e
