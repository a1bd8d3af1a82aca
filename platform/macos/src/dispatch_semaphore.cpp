// Counting semaphores and dispatch times over the monotonic clock.
#include <dispatch/dispatch.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

class dispatch_semaphore_s : public dispatch_object_s {
 public:
  explicit dispatch_semaphore_s(intptr_t value) : value_(value) {}
  ~dispatch_semaphore_s() override = default;

  std::mutex mutex_;
  std::condition_variable wake_;
  intptr_t value_;
  intptr_t waiters_ = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

uint64_t nowNanos() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

extern "C" {

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
  uint64_t base = when == DISPATCH_TIME_NOW ? nowNanos() : when;
  if (delta < 0) {
    uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
    // 1 rather than 0: a moment in the past, not "now".
    return back >= base ? 1 : base - back;
  }
  // Waits turn a time into a signed clock point: anything past its range means "never".
  constexpr uint64_t kLatest = static_cast<uint64_t>(INT64_MAX);
  uint64_t ahead = static_cast<uint64_t>(delta);
  if (base > kLatest || ahead > kLatest - base) return DISPATCH_TIME_FOREVER;
  return base + ahead;
}

dispatch_semaphore_t dispatch_semaphore_create(intptr_t value) {
  if (value < 0) return nullptr;
  return new dispatch_semaphore_s(value);
}

intptr_t dispatch_semaphore_wait(dispatch_semaphore_t dsema, dispatch_time_t timeout) {
  if (dsema == nullptr) return 1;
  std::unique_lock<std::mutex> lock(dsema->mutex_);
  if (dsema->value_ <= 0) {
    if (timeout == DISPATCH_TIME_NOW) return 1;
    auto signalled = [dsema] { return dsema->value_ > 0; };
    ++dsema->waiters_;
    if (timeout > static_cast<uint64_t>(INT64_MAX)) {
      dsema->wake_.wait(lock, signalled);
    } else {
      Clock::time_point deadline{std::chrono::nanoseconds(timeout)};
      if (!dsema->wake_.wait_until(lock, deadline, signalled)) {
        --dsema->waiters_;
        return 1;
      }
    }
    --dsema->waiters_;
  }
  --dsema->value_;
  return 0;
}

intptr_t dispatch_semaphore_signal(dispatch_semaphore_t dsema) {
  if (dsema == nullptr) return 0;
  std::lock_guard<std::mutex> lock(dsema->mutex_);
  ++dsema->value_;
  if (dsema->waiters_ == 0) return 0;
  dsema->wake_.notify_one();
  return 1;
}

void dispatch_release(dispatch_object_t object) {
  // Queues are process-wide here and never freed; only semaphores are owned by a caller.
  if (auto* semaphore = dynamic_cast<dispatch_semaphore_s*>(object)) delete semaphore;
}

}  // extern "C"

void dispatch_release(dispatch_semaphore_t semaphore) {
  delete semaphore;
}
