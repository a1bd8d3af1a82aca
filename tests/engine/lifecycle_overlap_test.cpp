// Initialize and release asked for inside a handler while an initialize or release on another
// thread waits for that very handler: whichever runs its part last, the engine ends up as the
// callers asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

// A handler restarts the engine (release, then initialize) while an initialize on the
// application's thread has finished the work handed over before it and is about to replace
// the pieces. The handler's initialize runs last, on a thread that starts late; both callers
// asked for an initialised engine, and that is what they get.
TEST_F(EngineTest, AnInitializeInsideAHandlerThatRunsAfterADirectInitializeTakesEffect) {
  startAsAlice();
  EventRecorder second;
  vektest::Recorder<int> released;
  vektest::Recorder<int> go;  // lets the held send, and with it the late thread, go on
  events_.setHook([&](const Event& e) {
    if (e.event != VEK_EVENT_MESSAGE || e.msg != "restart") return;
    // Its pieces are destroyed once this handler has returned: the direct initialize below
    // waits for that.
    ASSERT_EQ(engine_->release(), 0);
    released.add(1);
    // Taken up by that initialize, which goes on only once this handler has returned.
    ASSERT_TRUE(vektest::waitUntil([&] { return !engine_->retiring(); }));
    // The transport taken out here is destroyed only once the held send is over, and the
    // initialize asked for next runs after that.
    ASSERT_EQ(engine_->release(), 0);
    Configuration again = config(0, &second);
    ASSERT_EQ(engine_->initialize(again), 0);
  });
  std::thread handler([&] { engine_->onSendMessageFail(1, "restart"); });
  ASSERT_TRUE(released.waitForSize(1));

  // A send that holds a borrow of the transport the handler's second release takes out.
  ScriptedTransport* scripted = new ScriptedTransport(engine_);
  vektest::Recorder<int> sending;
  scripted->duringSend = [&](int) {
    sending.add(1);
    go.waitForSize(1);
  };
  RemoteControlEngineTesting::replaceTransport(*engine_, std::unique_ptr<Transport>(scripted));
  std::thread sender([&] { engine_->requestRemoteInfo("bob"); });
  ASSERT_TRUE(sending.waitForSize(1));

  Configuration direct = config();
  EXPECT_EQ(engine_->initialize(direct), 0);
  go.add(1);
  sender.join();
  handler.join();
  engine_->waitForInitialize();
  events_.setHook(nullptr);

  ASSERT_EQ(engine_->login("alice", "token"), 0) << "no transport left";
  EXPECT_TRUE(second.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"})) << "no dispatcher left";
  engine_->release();  // before second goes
}

// A handler's initialize that has taken its turn but not yet handed its work over while an
// initialize on the application's thread goes ahead, and waits for that handler to return
// before its dispatcher starts. The handler's initialize, asked for first, runs last: it still
// takes effect.
TEST_F(EngineTest, AnInitializeInsideAHandlerHandedOverAfterADirectInitializeTakesEffect) {
  startAsAlice();
  EventRecorder second;
  EventRecorder third;
  vektest::Recorder<int> asked;
  RemoteControlEngineTesting::ScopedBeforeHandOver hold(*engine_, [&] {
    asked.add(1);
    // Until the direct initialize has put its dispatcher in place.
    EXPECT_TRUE(vektest::waitUntil([&] {
      engine_->onSendMessageFail(1, "probe");
      return !third.eventsOf(VEK_EVENT_MESSAGE).empty();
    }));
  });
  events_.setHook([&](const Event& e) {
    if (e.event != VEK_EVENT_MESSAGE || e.msg != "restart") return;
    Configuration again = config(0, &second);
    ASSERT_EQ(engine_->initialize(again), 0);
  });
  std::thread handler([&] { engine_->onSendMessageFail(1, "restart"); });
  ASSERT_TRUE(asked.waitForSize(1));

  Configuration direct = config(0, &third);
  EXPECT_EQ(engine_->initialize(direct), 0);
  handler.join();
  engine_->waitForInitialize();
  events_.setHook(nullptr);

  ASSERT_EQ(engine_->login("alice", "token"), 0) << "no transport left";
  EXPECT_TRUE(second.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"})) << "no dispatcher left";
  engine_->release();  // before second and third go
}

}  // namespace
}  // namespace enginetest
