// The worker's sleeps follow the innermost ScopedWorkerSleep and go back to the clock when
// the last one ends, so a case that ends early leaves none to the next.
#include <gtest/gtest.h>

#include <atomic>

#include "transport/async_notifier_testing.h"

namespace {

using namespace wexlo::vek;

// Two sleeps with bodies of their own, so that no linker folds them into one address.
std::atomic<int> g_outer{0};
std::atomic<int> g_inner{0};

void outerSleep(int ms) {
  g_outer += ms;
}

void innerSleep(int ms) {
  g_inner += ms;
}

TEST(ScopedWorkerSleep, PutsBackWhatItReplaced) {
  ASSERT_EQ(g_worker_sleep.load(), nullptr) << "the worker sleeps on the clock by default";
  {
    ScopedWorkerSleep outer(&outerSleep);
    EXPECT_EQ(g_worker_sleep.load(), &outerSleep);
    {
      ScopedWorkerSleep inner(&innerSleep);
      EXPECT_EQ(g_worker_sleep.load(), &innerSleep);
    }
    EXPECT_EQ(g_worker_sleep.load(), &outerSleep);
  }
  EXPECT_EQ(g_worker_sleep.load(), nullptr);
}

}  // namespace
