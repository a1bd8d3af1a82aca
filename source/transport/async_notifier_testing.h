// What tests may do to the dispatcher that no caller can: see which pass of the worker asked
// to sleep for how long. Defined in the test-only library vek_testing; the product has none
// of it.
#pragma once

#include "transport/async_notifier.h"

namespace wexlo {
namespace vek {

// The worker's sleeps go to sleep instead of the clock until this goes out of scope, which
// puts back what it replaced.
class ScopedWorkerSleep {
 public:
  explicit ScopedWorkerSleep(WorkerSleep sleep);
  ~ScopedWorkerSleep();

  ScopedWorkerSleep(const ScopedWorkerSleep&) = delete;
  ScopedWorkerSleep& operator=(const ScopedWorkerSleep&) = delete;

 private:
  WorkerSleep previous_;
};

}  // namespace vek
}  // namespace wexlo
