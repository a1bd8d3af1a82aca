// Release and initialize while local input, received packets and reports keep coming
// from other threads: nothing may use a transport or dispatcher being destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// Input from the view and packets from bob, on threads of their own until destroyed.
class Load {
 public:
  Load(RemoteControlEngineImpl* engine, PeerEnd& bob) {
    input_ = std::thread([this, engine, &bob] {
      for (int i = 0; !stop_.load(); ++i) {
        size_t seen = bob.packets().size();
        engine->onMouse(MET_MOVE, i % 1280, i % 720, 0);
        engine->onChar('a' + i % 26, false, false, false);
        // Paced by what comes out: the next input once bob has seen something more, or
        // after a while when nothing flows (the dispatcher is being replaced).
        bob.waitForPackets(seen + 1, milliseconds(50));
      }
    });
    packets_ = std::thread([this, engine, &bob] {
      RCPacket p = vektest::customMessage("load");
      for (int i = 0; i < 2000 && !stop_.load(); ++i) {
        bob.send("alice", p);
        engine->onStateChanged(TS_LOGGED_IN);
        std::this_thread::yield();
      }
    });
  }
  ~Load() {
    stop_.store(true);
    input_.join();
    packets_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread input_;
  std::thread packets_;
};

TEST_F(EngineTest, ReplacingTheTransportAndDispatcherUnderLoad) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  {
    Load load(engine_, bob);
    // Traffic flows both ways before anything is replaced.
    ASSERT_TRUE(bob.waitForPacket([](const RCPacket& p) { return p.hasmousedata(); }));
    ASSERT_TRUE(events_.waitForEvent(Event{VEK_EVENT_MESSAGE, 10000, "load"}));
    for (int round = 0; round < 6; ++round) {
      EXPECT_EQ(init(), 0);
      if (round % 2 == 0) {
        EXPECT_EQ(engine_->release(), 0);
        EXPECT_EQ(init(), 0);
      }
      ASSERT_EQ(engine_->login("alice", "token"), 0);
    }
  }
  EXPECT_EQ(engine_->release(), 0);
}

}  // namespace
}  // namespace enginetest
