// Creation, initialize and release, and where the coordinate constraints come from.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "engine_fixture.h"
#include "utils/monitor_utils.h"

namespace enginetest {
namespace {

// The system's screen list is taken at the first refresh of a process, so a test that sets
// its own displays needs a process in which nothing has refreshed yet (as under CTest).
bool screensUnread() {
  return MonitorUtils::count() == 0;
}

TEST_F(EngineTest, CreateReturnsTheOneEngineWhichSurvivesRelease) {
  IRemoteControlEngine* first = createVEKEngine();
  EXPECT_EQ(first, createVEKEngine());
  EXPECT_EQ(first->release(), 0);
  EXPECT_EQ(first->release(), 0);
  EXPECT_EQ(first, createVEKEngine());
}

TEST_F(EngineTest, EmptyAppIdIsRefusedAndChangesNothing) {
  for (const char* appId : {static_cast<const char*>(nullptr), ""}) {
    Configuration c = config(0, nullptr, appId);
    EXPECT_EQ(engine_->initialize(c), -2);
    EXPECT_EQ(engine_->login("alice", "token"), -2) << "no transport was made";
  }
  // After a successful call the transport stays in place.
  ASSERT_EQ(init(), 0);
  Configuration bad = config(0, nullptr, "");
  EXPECT_EQ(engine_->initialize(bad), -2);
  EXPECT_EQ(engine_->login("alice", "token"), 0);
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}));
}

TEST_F(EngineTest, SecondInitializeReportsStateThroughThePreviousHandler) {
  EventRecorder first, second;
  ASSERT_EQ(init(0, &first), 0);
  ASSERT_EQ(engine_->login("alice", "token"), 0);
  ASSERT_TRUE(first.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}));
  engine_->answerRequestControl("bob", true);  // a current peer, whatever the send made of it

  ASSERT_EQ(init(0, &second), 0);
  // Made inside the new transport's constructor, before the new dispatcher is in place.
  auto initialized = [](EventRecorder& r) {
    int n = 0;
    for (const auto& e : r.eventsOf(VEK_EVENT_STATE_CHANGED))
      n += e == Event{VEK_EVENT_STATE_CHANGED, 1, "initialized"};
    return n;
  };
  EXPECT_EQ(initialized(first), 1);
  EXPECT_EQ(initialized(second), 0);
  // Ids survive; the new dispatcher reports to the new handler.
  EXPECT_EQ(engine_->userId(), "alice");
  EXPECT_EQ(engine_->peerId(), "bob");
  engine_->onRecvTextMessage("bob", "hello");
  EXPECT_EQ(second.eventsOf(VEK_EVENT_MESSAGE),
            (std::vector<Event>{Event{VEK_EVENT_MESSAGE, 1000, "hello"}}));
}

TEST_F(EngineTest, FirstInitializeReportsItsStateToNobody) {
  ASSERT_EQ(init(), 0);
  EXPECT_TRUE(events_.eventsOf(VEK_EVENT_STATE_CHANGED).empty());
}

TEST_F(EngineTest, ViewPortSetsTheConstraintsInRoleZeroOnly) {
  struct Case {
    int role;
    int left, top, right, bottom;
    int wantW, wantH;
  } cases[] = {
      {0, 0, 0, 800, 600, 800, 600},
      {0, 800, 600, 0, 0, 800, 600},
      {0, -2147483647 - 1, 0, 2147483647, 10, 2147483647, 10},  // no overflow, capped
      {1, 0, 0, 800, 600, 1440, 900},                           // role 1 keeps the primary monitor
      {2, 0, 0, 800, 600, 0, 0},                                // any other role: nothing
  };
  for (const auto& c : cases) {
    MessageFactory::updateConstraints(0, 0);
    ASSERT_EQ(init(c.role), 0);
    EXPECT_EQ(engine_->updateViewPort(c.left, c.top, c.right, c.bottom), 0);
    EXPECT_EQ(MessageFactory::constraintWidth(), c.wantW) << "role " << c.role;
    EXPECT_EQ(MessageFactory::constraintHeight(), c.wantH) << "role " << c.role;
    engine_->release();
  }
}

TEST_F(EngineTest, RoleOneTakesThePrimaryMonitorAndUpdateViewPicksOne) {
  if (!screensUnread()) GTEST_SKIP() << "the screen list is read once per process";
  desktop::setDisplays({{1, 0, 0, 1920, 1080}, {2, -1280, 0, 1280, 1024}});
  ASSERT_EQ(init(1), 0);
  EXPECT_EQ(MessageFactory::constraintWidth(), 1920);
  EXPECT_EQ(MessageFactory::constraintHeight(), 1080);

  struct Case {
    int index;
    int wantW, wantH;
  } cases[] = {{1, 1280, 1024}, {0, 1920, 1080}, {-1, 1920, 1080}, {2, 1920, 1080}, {1, 1280, 1024}};
  for (const auto& c : cases) {
    EXPECT_EQ(engine_->updateView(c.index), 0) << c.index;
    EXPECT_EQ(MessageFactory::constraintWidth(), c.wantW) << c.index;
    EXPECT_EQ(MessageFactory::constraintHeight(), c.wantH) << c.index;
  }
  // Still works once released: it needs no transport.
  engine_->release();
  EXPECT_EQ(engine_->updateView(0), 0);
}

TEST_F(EngineTest, UpdateViewIsRefusedInRoleZero) {
  ASSERT_EQ(init(0), 0);
  engine_->updateViewPort(0, 0, 640, 480);
  EXPECT_EQ(engine_->updateView(0), -1);
  EXPECT_EQ(MessageFactory::constraintWidth(), 640);
}

TEST_F(EngineTest, NoMonitorLeavesTheConstraintsAndUpdateViewFails) {
  if (!screensUnread()) GTEST_SKIP() << "the screen list is read once per process";
  desktop::setDisplays({});
  MessageFactory::updateConstraints(320, 200);
  ASSERT_EQ(init(1), 0);
  EXPECT_EQ(MessageFactory::constraintWidth(), 320);
  EXPECT_EQ(MessageFactory::constraintHeight(), 200);
  EXPECT_EQ(engine_->updateView(0), -2);
}

TEST_F(EngineTest, ReleaseKeepsIdsAndStopsEvents) {
  startAsAlice();
  engine_->answerRequestControl("bob", true);
  EXPECT_EQ(engine_->release(), 0);
  EXPECT_EQ(engine_->userId(), "alice");
  EXPECT_EQ(engine_->peerId(), "bob");
  size_t before = events_.events().size();
  engine_->onLoginCallback(true, 0, "success");
  engine_->onStateChanged(TS_LOGGED_IN);
  engine_->onRecvFileMessage("bob", "/tmp/x");
  engine_->onRecvBinaryMessage("bob", "\x08\x01", 2);
  EXPECT_EQ(events_.events().size(), before);
  EXPECT_EQ(desktop::pendingMainQueue(), 0u) << "no paste key without a dispatcher";
}

// The application may release the engine from its handler, on the dispatcher's worker or
// on a messaging thread, both of which the teardown has to wait for.
TEST_F(EngineTest, ReleaseFromInsideAnEventHandlerTakesEffectWithoutWaitingForItself) {
  struct Case {
    const char* thread;
    int event;
    std::function<void(RemoteControlEngineImpl&, PeerEnd&)> trigger;
  };
  const Case cases[] = {
      {"dispatcher worker", VEK_EVENT_MESSAGE,
       [](RemoteControlEngineImpl&, PeerEnd& bob) {
         ASSERT_TRUE(bob.send("alice", vektest::customMessage("bye")));
       }},
      {"messaging thread", VEK_EVENT_STATE_CHANGED,
       [](RemoteControlEngineImpl& engine, PeerEnd&) { ASSERT_EQ(engine.logout(), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thread);
    startAsAlice();
    PeerEnd bob("bob");
    ASSERT_TRUE(bob.login());
    // What release and initialize gave inside the handler.
    vektest::Recorder<std::pair<int, int>> results;
    events_.setHook([&](const Event& e) {
      if (e.event != c.event) return;
      Configuration again = config();
      int r = engine_->release();
      results.add({r, engine_->initialize(again)});
    });
    c.trigger(*engine_, bob);
    ASSERT_TRUE(results.waitForSize(1));
    EXPECT_EQ(results.snapshot()[0].first, 0);
    EXPECT_EQ(results.snapshot()[0].second, 0);
    events_.setHook(nullptr);
    // The initialize takes effect once the handler has returned and the old pieces are gone.
    engine_->waitForInitialize();
    ASSERT_EQ(engine_->login("alice", "token"), 0);
    EXPECT_TRUE(events_.waitForCount(VEK_EVENT_LOGIN, 2));
    ASSERT_EQ(engine_->release(), 0);
  }
}

// Releasing again in the same handler calls off the initialize asked for there, however it
// is timed against the thread that would run it.
TEST_F(EngineTest, ReleaseAfterAnInitializeInsideAHandlerLeavesTheEngineReleased) {
  for (int round = 0; round < 5 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    startAsAlice();
    vektest::Recorder<int> done;
    events_.setHook([&](const Event& e) {
      if (e.event != VEK_EVENT_STATE_CHANGED) return;
      Configuration again = config();
      engine_->release();
      engine_->initialize(again);
      done.add(engine_->release());
    });
    ASSERT_EQ(engine_->logout(), 0);
    ASSERT_TRUE(done.waitForSize(1));
    events_.setHook(nullptr);
    engine_->finishRetired();
    EXPECT_EQ(engine_->login("alice", "token"), -2) << "no transport: released";
  }
}

// Hands the engine a packet as its transport does when bob sends one.
void receiveFromBob(RemoteControlEngineImpl& engine, const RCPacket& packet) {
  std::string bytes = packet.SerializeAsString();
  engine.onRecvBinaryMessage("bob", bytes.data(), bytes.size());
}

// After release returns inside a handler on the worker, the old dispatcher does nothing
// more: neither the rest of the packet being handled nor the packets queued behind it.
TEST_F(EngineTest, ReleaseInsideAHandlerEndsTheOldDispatchersWorkAtOnce) {
  startAsAlice();
  engine_->answerRequestControl("bob", true);  // bob's input is injected here
  // The handler holds the worker until every packet is queued, then releases.
  vektest::Recorder<bool> queued;
  vektest::Recorder<int> released;
  events_.setHook([&](const Event& e) {
    if (!(e == Event{VEK_EVENT_MESSAGE, 10000, "bye"})) return;
    queued.waitForSize(1);
    released.add(engine_->release());
  });

  // The paste is handled after the custom message.
  RCPacket bye = vektest::combined({vektest::customMessage("bye"), vektest::textPaste("pasted after release"),
                                    vektest::pointerBroadcast({})});
  receiveFromBob(*engine_, bye);
  for (int i = 0; i < 3; ++i) {
    RCPacket later = vektest::combined({vektest::pointerInput({vektest::pointerEvent(MET_LEFT_CLICK, 0, 0)}),
                                        vektest::keyInput({vektest::keyEvent('a')}),
                                        vektest::customMessage("later"), vektest::holdNotice(1)});
    receiveFromBob(*engine_, later);
  }
  queued.add(true);
  ASSERT_TRUE(released.waitForSize(1));
  EXPECT_EQ(released.snapshot()[0], 0);
  // From outside a handler release waits for the old pieces to be gone.
  ASSERT_EQ(engine_->release(), 0);
  events_.setHook(nullptr);

  std::vector<std::string> customs;
  for (const Event& e : events_.eventsOf(VEK_EVENT_MESSAGE))
    if (e.code == 10000) customs.push_back(e.msg);
  EXPECT_EQ(customs, std::vector<std::string>{"bye"});
  for (int event : {VEK_EVENT_REMOTE_PASTE, VEK_EVENT_BROADCAST, VEK_EVENT_HOLD})
    EXPECT_TRUE(events_.eventsOf(event).empty()) << "event " << event;
  EXPECT_TRUE(desktop::pasteboard().empty());
  EXPECT_EQ(desktop::pendingMainQueue(), 0u) << "no key pressed";
  EXPECT_TRUE(desktop::journal().empty()) << "no click posted";
}

// The new transport reports its state through the previous dispatcher; a handler that
// releases there must not take the new dispatcher's worker down with the old one. The old
// pieces go on a thread of their own, racing the new start: a few rounds catch a loss.
TEST_F(EngineTest, ReleaseFromTheStateReportOfASecondInitializeLeavesTheNewDispatcherRunning) {
  for (int round = 0; round < 10 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    EventRecorder first, second;
    ASSERT_EQ(init(0, &first), 0);
    int released = 1;
    first.setHook([&](const Event& e) {
      if (e == Event{VEK_EVENT_STATE_CHANGED, 1, "initialized"}) released = engine_->release();
    });
    ASSERT_EQ(init(0, &second), 0);
    EXPECT_EQ(released, 0);

    receiveFromBob(*engine_, vektest::customMessage("dispatched"));
    EXPECT_TRUE(second.waitForEvent(Event{VEK_EVENT_MESSAGE, 10000, "dispatched"}));
    ASSERT_EQ(engine_->login("alice", "token"), 0);
    EXPECT_TRUE(second.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}));
    engine_->release();  // before the handlers go
  }
}

}  // namespace
}  // namespace enginetest
