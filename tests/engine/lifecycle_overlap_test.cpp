// An initialize asked for inside a handler while a release on another thread waits for that
// very handler: whichever of the two runs its part last, the engine ends up initialised.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "engine_fixture.h"

namespace enginetest {
namespace {

TEST_F(EngineTest, AnInitializeInsideAHandlerThatAReleaseWaitsForTakesEffectAfterThatRelease) {
  startAsAlice();
  EventRecorder second;
  vektest::Recorder<int> entered;
  std::atomic<bool> handled{false};
  events_.setHook([&](const Event& e) {
    if (e.event != VEK_EVENT_STATE_CHANGED || handled.exchange(true)) return;
    entered.add(1);
    // On the messaging thread that the release below waits for, once that release has taken
    // the transport away.
    ASSERT_TRUE(vektest::waitUntil([&] { return engine_->requestRemoteInfo("") == -1; }));
    Configuration again = config(0, &second);
    ASSERT_EQ(engine_->initialize(again), 0);
    // An initialize that does not wait for the release puts its dispatcher in place at once;
    // given the time to, it does so before the release goes on. One that waits its turn, as
    // it should, never does here: the handler then returns after a second.
    vektest::waitUntil(
        [&] {
          engine_->onSendMessageFail(1, "probe");
          return !second.eventsOf(VEK_EVENT_MESSAGE).empty();
        },
        std::chrono::seconds(1));
  });
  ASSERT_EQ(engine_->logout(), 0);  // its state report comes on a messaging thread
  ASSERT_TRUE(entered.waitForSize(1));
  ASSERT_EQ(engine_->release(), 0);
  engine_->waitForInitialize();
  events_.setHook(nullptr);

  ASSERT_EQ(engine_->login("alice", "token"), 0);
  EXPECT_TRUE(second.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"})) << "no dispatcher left";
  engine_->release();  // before second goes
}

}  // namespace
}  // namespace enginetest
