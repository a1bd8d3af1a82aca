// What every part of the session is told on its command line, and how it reports a step.
#pragma once

#include <chrono>
#include <string>

namespace demo {

struct SideOptions {
  std::string role;
  std::string dir;                        // logs and files of this run
  std::string tag;                        // makes this run's file names its own
  std::string intruder;                   // controlled side: an intruder takes part under this id
  std::string relay;                      // session: the relay program it starts
  std::chrono::milliseconds wait{20000};  // longest wait for any one step
};

// Prints the call and its result; true when the result is 0.
bool step(const std::string& call, int result);
// Prints why the side gives up; the exit status of a failed side.
int failed(const std::string& why);

}  // namespace demo
