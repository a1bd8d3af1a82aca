#include "transport/async_notifier_testing.h"

namespace wexlo {
namespace vek {

ScopedWorkerSleep::ScopedWorkerSleep(WorkerSleep sleep) : previous_(g_worker_sleep.exchange(sleep)) {}

ScopedWorkerSleep::~ScopedWorkerSleep() {
  g_worker_sleep.store(previous_);
}

}  // namespace vek
}  // namespace wexlo
