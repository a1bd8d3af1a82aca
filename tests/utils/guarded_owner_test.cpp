// The holder that other threads borrow from: a borrow sees the object installed when it was
// taken, replacing or dropping the object hands it back only once its last borrow has
// ended, and no object is destroyed while a borrow of it lives, however borrows and
// exchanges interleave.
#include "utils/guarded_owner.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vek_launch/process_info.h"
#include "vek_test_support/deadline.h"

namespace {

using wexlo::vek::GuardedOwner;

// An object that knows whether it is borrowed, and reports a destruction while it is.
struct Held {
  explicit Held(int v, std::atomic<int>* destroyedWhileBorrowed = nullptr)
      : value(v), violations(destroyedWhileBorrowed) {}
  ~Held() {
    if (violations && borrowers.load() != 0) ++*violations;
    if (gone) gone->store(true);
  }

  const int value;
  std::atomic<int>* violations;
  std::atomic<bool>* gone = nullptr;  // set when destroyed
  std::atomic<int> borrowers{0};
};

using Owner = GuardedOwner<Held>;

std::unique_ptr<Held> held(int value, std::atomic<bool>* gone = nullptr) {
  auto h = std::make_unique<Held>(value);
  h->gone = gone;
  return h;
}

// A thread whose wait the test can see: the owner's wait for borrows puts it to sleep.
class WaitingThread {
 public:
  explicit WaitingThread(std::function<void()> body)
      : thread_([this, body] {
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          body();
        }) {}
  ~WaitingThread() { join(); }

  // Waits until the thread sleeps; false when it does not by the deadline.
  bool waitUntilAsleep() const {
    return vektest::waitUntil([this] { return tid_ != 0 && veklaunch::processState(tid_) == 'S'; });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<pid_t> tid_{0};  // before the thread, which sets it
  std::thread thread_;
};

TEST(GuardedOwner, ABorrowSeesTheInstalledObjectAndExchangeHandsThePreviousBack) {
  Owner owner;
  EXPECT_TRUE(owner.empty());
  EXPECT_FALSE(owner.use());
  EXPECT_EQ(owner.exchange(held(1)), nullptr);
  EXPECT_FALSE(owner.empty());
  {
    auto borrow = owner.use();
    ASSERT_TRUE(borrow);
    EXPECT_EQ(borrow->value, 1);
    EXPECT_EQ((*borrow).value, 1);
    auto moved = std::move(borrow);
    EXPECT_FALSE(borrow);
    EXPECT_EQ(moved.get()->value, 1);
  }
  std::unique_ptr<Held> previous = owner.exchange(held(2));
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->value, 1);
  EXPECT_EQ(owner.use()->value, 2);
  previous = owner.exchange(nullptr);
  EXPECT_EQ(previous->value, 2);
  EXPECT_TRUE(owner.empty());
  EXPECT_FALSE(owner.use());

  Owner::Retired nothing = owner.retire(nullptr);
  EXPECT_EQ(nothing.get(), nullptr);
  EXPECT_EQ(nothing.finish(), nullptr);
}

// The release asked for from inside a borrow (an application's handler on a worker): the
// object leaves service at once, and another thread waits for the borrow to end.
TEST(GuardedOwner, RetireFromInsideABorrowLeavesTheWaitToAnotherThread) {
  Owner owner;
  std::atomic<bool> firstGone{false};
  owner.exchange(held(1, &firstGone));
  auto borrow = owner.use();
  Owner::Retired retired = owner.retire(held(2));
  EXPECT_EQ(retired.get(), borrow.get()) << "still reachable for calls that are safe meanwhile";
  EXPECT_EQ(owner.use()->value, 2) << "new borrows see the next object at once";

  std::atomic<bool> finished{false};
  WaitingThread other([&] {
    std::unique_ptr<Held> back = retired.finish();
    finished = back != nullptr && back->value == 1;
  });
  EXPECT_TRUE(other.waitUntilAsleep());
  EXPECT_FALSE(finished);
  EXPECT_FALSE(firstGone) << "destroyed while borrowed";
  EXPECT_EQ(borrow->value, 1);
  { auto ended = std::move(borrow); }
  other.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(firstGone) << "the finishing thread dropped it";
}

TEST(GuardedOwner, ExchangeReturnsOnlyOnceABorrowThatOutlivesItHasEnded) {
  Owner owner;
  std::atomic<bool> firstGone{false};
  owner.exchange(held(1, &firstGone));
  auto borrow = owner.use();

  std::atomic<bool> returned{false};
  std::unique_ptr<Held> previous;
  WaitingThread other([&] {
    previous = owner.exchange(held(2));
    returned = true;
  });
  EXPECT_TRUE(vektest::waitUntil([&] {
    auto now = owner.use();
    return now && now->value == 2;
  })) << "the next object is in service before the exchange returns";
  EXPECT_TRUE(other.waitUntilAsleep());
  EXPECT_FALSE(returned);
  EXPECT_EQ(borrow->value, 1);
  { auto ended = std::move(borrow); }
  other.join();
  ASSERT_TRUE(returned);
  ASSERT_NE(previous, nullptr);
  EXPECT_EQ(previous->value, 1);
  EXPECT_FALSE(firstGone) << "handed back, not destroyed";
}

// A borrow of the next object neither holds up nor hurries the wait for the previous one,
// and an object retired without borrows is handed back at once.
TEST(GuardedOwner, BorrowsAreCountedForTheObjectTheyBorrowed) {
  Owner owner;
  owner.exchange(held(1));
  auto first = owner.use();
  Owner::Retired firstRetired = owner.retire(held(2));
  {
    auto second = owner.use();
    EXPECT_EQ(second->value, 2);
  }
  Owner::Retired secondRetired = owner.retire(held(3));
  std::unique_ptr<Held> second = secondRetired.finish();  // no borrow of it: no wait
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->value, 2);

  std::atomic<bool> finished{false};
  WaitingThread other([&] {
    std::unique_ptr<Held> back = firstRetired.finish();
    finished = back && back->value == 1;
  });
  auto third = owner.use();
  EXPECT_EQ(third->value, 3);
  { auto ended = std::move(third); }
  EXPECT_TRUE(other.waitUntilAsleep());
  EXPECT_FALSE(finished) << "the first object is still borrowed";
  { auto ended = std::move(first); }
  other.join();
  EXPECT_TRUE(finished);
}

// A Retired dropped without finish() waits for the borrows and destroys the object itself.
TEST(GuardedOwner, ARetiredObjectDroppedUnfinishedIsDestroyedOnceItsBorrowsEnd) {
  Owner owner;
  std::atomic<bool> gone{false};
  owner.exchange(held(1, &gone));
  auto borrow = owner.use();
  Owner::Retired retired = owner.retire(nullptr);
  WaitingThread other([&retired] { Owner::Retired dropped(std::move(retired)); });
  EXPECT_TRUE(other.waitUntilAsleep());
  EXPECT_FALSE(gone);
  { auto ended = std::move(borrow); }
  other.join();
  EXPECT_TRUE(gone);
}

// Borrowers on several threads against a stream of exchanges, under the sanitizers too:
// every borrow sees a whole object, and none is destroyed while borrowed.
TEST(GuardedOwner, ConcurrentBorrowsNeverMeetADestroyedObject) {
  constexpr int kBorrowers = 4;
  constexpr int kExchanges = 2000;
  constexpr long kBorrowsDuringExchanges = 200;
  std::atomic<int> destroyedWhileBorrowed{0};
  std::atomic<int> torn{0};
  std::atomic<int> newest{0};  // the value of the latest object installed
  std::atomic<long> borrows{0};
  std::atomic<int> started{0};
  std::atomic<bool> done{false};
  Owner owner;
  owner.exchange(std::make_unique<Held>(0, &destroyedWhileBorrowed));

  std::vector<std::thread> borrowers;
  for (int t = 0; t < kBorrowers; ++t) {
    borrowers.emplace_back([&] {
      bool counted = false;
      while (!done) {
        {
          auto borrow = owner.use();
          if (!borrow) continue;
          ++borrow->borrowers;
          // Written once at construction, before the object went into service.
          if (borrow->value < 0 || borrow->value > newest) ++torn;
          std::this_thread::yield();
          --borrow->borrowers;
        }
        ++borrows;
        if (!counted) {
          counted = true;
          ++started;
        }
      }
    });
  }
  // The exchanges begin once every borrower runs, and go on until borrows met them.
  const bool running = vektest::waitUntil([&] { return started == kBorrowers; });
  EXPECT_TRUE(running);
  const long borrowsBefore = borrows;
  int outOfOrder = 0;
  for (int i = 1; i <= kExchanges || (running && borrows < borrowsBefore + kBorrowsDuringExchanges); ++i) {
    auto next = std::make_unique<Held>(i, &destroyedWhileBorrowed);
    newest = i;
    std::unique_ptr<Held> previous = owner.exchange(std::move(next));
    if (!previous || previous->value != i - 1) ++outOfOrder;
  }  // each previous object destroyed here, with no borrow of it left
  done = true;
  for (std::thread& b : borrowers) b.join();
  owner.exchange(nullptr);
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(destroyedWhileBorrowed, 0);
  EXPECT_EQ(torn, 0);
}

}  // namespace
