// What tests may do to the dispatcher that no caller can: see which pass of the worker
// asked to sleep for how long. Included only by the dispatcher and tests.
#pragma once

namespace wexlo {
namespace vek {

// The worker's sleeps go through this when set; null (the default) sleeps for real.
using WorkerSleep = void (*)(int milliseconds);
void set_worker_sleep_for_testing(WorkerSleep sleep);

}  // namespace vek
}  // namespace wexlo
