// Builders run on the application's, the worker's and the messaging threads at once:
// sequence numbers stay distinct and gap-free, and the constraints never tear.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "proto/msg_factory.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/process_state.h"

using namespace wexlo::vek;

namespace {

// Parses a built packet and returns its serial number; a failed parse is recorded and yields
// whatever sno was read.
uint64_t snoOf(const char* buf, size_t size) {
  RCPacket p;
  EXPECT_EQ(MessageFactory::parse(buf, size, &p), 0);
  return p.sno();
}

using ConstraintsRestored = vektest::ProcessStateTest;

}  // namespace

TEST_F(ConstraintsRestored, SequenceNumbersAreDistinctAndGapFreeAcrossThreads) {
  // The mouse builder refuses to run until constraints are set, so they are set before any thread
  // starts.
  MessageFactory::updateConstraints(800, 600);
  constexpr int kThreads = 6;
  constexpr int kPerThread = 400;
  const uint64_t first = 1000;
  g_serial_no.store(first);

  std::vector<std::vector<uint64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      MouseEventDataItem move(MET_MOVE, 10.f, 10.f, 0);
      KeyboardEventDataItem key(65, false, false, false);
      char buf[MessageFactory::kMouseBufferSize];
      for (int i = 0; i < kPerThread; ++i) {
        size_t size = 0;
        int rc = -1;
        // Rotating by thread and iteration mixes the four builders, with the threads out of phase,
        // so builds of different kinds race on the one counter.
        switch ((t + i) % 4) {
          case 0:
            rc = MessageFactory::createRequestControl(buf, size, "a", "b", false, false);
            break;
          case 1:
            rc = MessageFactory::createMouseMessage(buf, size, {&move});
            break;
          case 2:
            rc = MessageFactory::createKeyboardMessage(buf, size, {&key});
            break;
          default:
            rc = MessageFactory::createResRemotePasteMessage(buf, size, "a");
            break;
        }
        // An ASSERT here returns only from the thread's lambda, but the failure is still recorded
        // for the test.
        ASSERT_EQ(rc, 0);
        seen[t].push_back(snoOf(buf, size));
      }
    });
  }
  for (auto& th : threads) th.join();

  std::vector<uint64_t> all;
  for (const auto& s : seen) {
    // Within one thread the counter only grows, so that thread's numbers must come out in build
    // order.
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end())) << "one thread's numbers follow its build order";
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
  // After sorting, the union must be exactly 1000 to 3399, so any duplicate or gap breaks the
  // match at some index.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], first + i) << "duplicate or gap at " << i;
  // The counter ends one past the last number handed out, at 3400.
  EXPECT_EQ(g_serial_no.load(), first + all.size());
}

TEST_F(ConstraintsRestored, BuildersNeverPairOneUpdatesWidthWithAnothersHeight) {
  // The point (200, 100) is (1, 1) against 200x100 and (0.25, 0.25) against 800x400;
  // a torn read would give (1, 0.25) or (0.25, 1).
  MessageFactory::updateConstraints(200, 100);
  std::atomic<bool> stop{false};
  // Both pairs the writer alternates between keep the width at twice the height. Any mix of one
  // pair's width with the other's height breaks that ratio.
  std::thread writer([&stop] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 2) {
        MessageFactory::updateConstraints(200, 100);
      } else {
        MessageFactory::updateConstraints(800, 400);
      }
    }
  });

  MouseEventDataItem point(MET_MOVE, 200.f, 100.f, 0);
  char buf[MessageFactory::kMouseBufferSize];
  int torn = 0, big = 0, small = 0;
  // Until builds under both constraints were seen, so that the writer did run in between.
  const auto deadline = std::chrono::steady_clock::now() + vektest::kDeadline;
  // The loop runs at least 20000 builds, then more until both constraint pairs have been seen or
  // the deadline passes. The deadline stops a writer that never gets scheduled from hanging the
  // test.
  for (int i = 0; i < 20000 || ((big == 0 || small == 0) && std::chrono::steady_clock::now() < deadline);
       ++i) {
    size_t size = 0;
    ASSERT_EQ(MessageFactory::createMouseMessage(buf, size, {&point}), 0);
    RCPacket p;
    ASSERT_EQ(MessageFactory::parse(buf, size, &p), 0);
    // Coordinates come back divided by the constraints: 200/200 and 100/100 give 1, while 200/800
    // and 100/400 give 0.25.
    float px = p.mousedata(0).px(), py = p.mousedata(0).py();
    if (px == 1.0f && py == 1.0f) {
      ++big;
    } else if (px == 0.25f && py == 0.25f) {
      ++small;
    } else {
      ++torn;
    }
    // The constraints snapshot is checked too, and a torn snapshot counts as the same failure.
    MessageFactory::Constraints c = MessageFactory::constraints();
    if (c.width != 2 * c.height) ++torn;
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(big, 0) << "no build under 200x100";
  EXPECT_GT(small, 0) << "no build under 800x400";
}
