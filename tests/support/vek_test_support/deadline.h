// How long a test waits for what another thread or process does, and a wait for state that
// nothing announces.
#pragma once

#include <chrono>
#include <thread>

namespace vektest {

// The one deadline of the suite. Generous, for sanitizer runs on a loaded machine: a passing
// test never waits it out, only a failing one does.
constexpr std::chrono::milliseconds kDeadline{30000};

// Polls done() until it holds; false when it still does not once limit has passed. Only for
// state that no notification announces: a Recorder wakes its waits itself.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vektest
