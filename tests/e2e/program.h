// A program of a session as the end-to-end tests start it: its standard output kept line by
// line without colour codes, its standard error in a file, its input a pipe or nothing.
#pragma once

#include <string>
#include <vector>

#include "vek_launch/launch.h"
#include "vek_launch/output_lines.h"
#include "vek_test_support/child_process.h"

namespace e2e {

class Program : public vektest::ChildProcess {
 public:
  // environment: "NAME=value" entries over this process's own.
  // ownProcessGroup: for a program the test stops (suspend).
  Program(const std::vector<std::string>& args, const std::vector<std::string>& environment,
          const std::string& errorPath, bool input = false, bool ownProcessGroup = false)
      : ChildProcess(options(args, environment, errorPath, input, ownProcessGroup),
                     veklaunch::withoutColourCodes) {}

 private:
  static veklaunch::LaunchOptions options(const std::vector<std::string>& args,
                                          const std::vector<std::string>& environment,
                                          const std::string& errorPath, bool input, bool ownProcessGroup) {
    veklaunch::LaunchOptions o;
    o.ownProcessGroup = ownProcessGroup;
    o.args = args;
    o.environment = environment;
    o.input = input ? veklaunch::Stream::pipe() : veklaunch::Stream::null();
    o.output = veklaunch::Stream::pipe();
    o.error = veklaunch::Stream::file(errorPath);
    return o;
  }
};

}  // namespace e2e
