// The start handshake's semaphore and the dispatch times beneath it.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qlog/qlog_sync.h"

namespace {

using ternoak::qlog::SemHelper;

// Each case lands past the largest time or starts from DISPATCH_TIME_FOREVER, so dispatch_time
// must answer FOREVER instead of wrapping around to a near or past time.
TEST(DispatchTimeTest, FarDeadlinesMeanForever) {
  struct Case {
    dispatch_time_t when;
    int64_t delta;
  } cases[] = {
      {DISPATCH_TIME_NOW, INT64_MAX},
      {DISPATCH_TIME_FOREVER, -5},
      {DISPATCH_TIME_FOREVER, 0},
      {static_cast<dispatch_time_t>(INT64_MAX) - 10, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(dispatch_time(c.when, c.delta), DISPATCH_TIME_FOREVER) << c.delta;

  dispatch_time_t now = dispatch_time(DISPATCH_TIME_NOW, 0);
  // A delta of 1000000000 nanoseconds puts the deadline one second after now, so it must compare
  // later.
  EXPECT_GT(dispatch_time(DISPATCH_TIME_NOW, 1000000000), now);
  EXPECT_LT(dispatch_time(now, -1), now);
  EXPECT_EQ(dispatch_time(5, INT64_MIN), 1u);  // far in the past, never "now"
}

TEST(DispatchSemaphoreTest, FarDeadlineWaitsForTheSignal) {
  dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
  ASSERT_NE(semaphore, nullptr);
  std::atomic<intptr_t> result{-1};
  // The waiter's deadline is one the cases above turn into FOREVER, so the wait can only end with
  // the signal. The count starts at 0 and holds a signal that comes before the wait, so either
  // order returns 0.
  std::thread waiter(
      [&] { result = dispatch_semaphore_wait(semaphore, dispatch_time(DISPATCH_TIME_NOW, INT64_MAX)); });
  dispatch_semaphore_signal(semaphore);
  waiter.join();
  EXPECT_EQ(result.load(), 0);
  // A negative starting count is refused with null.
  EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
  dispatch_release(reinterpret_cast<dispatch_object_t>(semaphore));
}

TEST(SemHelperTest, CountsSignalsAndTimesOut) {
  SemHelper semaphore;
  // Before create, both wait and post report failure instead of blocking.
  EXPECT_FALSE(semaphore.wait(0));  // nothing created yet
  EXPECT_FALSE(semaphore.post());
  ASSERT_TRUE(semaphore.create(-3));  // a negative count counts as 0
  EXPECT_FALSE(semaphore.wait(1000));
  ASSERT_TRUE(semaphore.create(2));
  // The count of 2 allows exactly two waits with no timeout; the third finds it used up and fails
  // at once.
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_TRUE(semaphore.wait(0));
  EXPECT_FALSE(semaphore.wait(0));
  // The post may come before or after the wait begins; either way the wait must succeed within its
  // timeout.
  std::thread poster([&] { semaphore.post(); });
  EXPECT_TRUE(semaphore.wait(10 * 1000 * 1000));
  poster.join();
}

}  // namespace
