// The kit: one shared kit, its configuration, the engine calls with their conversions,
// destroy and re-creation.
#include <atomic>
#include <memory>
#include <thread>

#include "WexloVEKEngineImpl.h"
#include "desktop.h"
#import "kit_fixture.h"
#include "kiv_hub.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/fresh_process.h"

namespace kit_test {
namespace {

namespace hub = wexlo::kiv::hub;

using KitTest = KitFixture;

TEST_F(KitTest, LaterCallsReturnTheFirstKitAndIgnoreTheirConfig) {
  WexloVEKEngineKit* kit = makeKit();
  ASSERT_NE(kit, nil);
  EXPECT_EQ(kit.engine, createVEKEngine());
  EXPECT_EQ([WexloVEKEngineKit sharedEngineWithConfig:nil], kit);

  WexloVEKConfig* other = [[WexloVEKConfig alloc] init];
  other.appId = nil;  // would be refused if it reached the engine
  other.role = 1;
  EXPECT_EQ([WexloVEKEngineKit sharedEngineWithConfig:other], kit);
  [other release];
  // Still the first configuration's engine: it has a transport and logs in.
  EXPECT_EQ([kit login:@"alice" token:@"token"], 0);
}

TEST_F(KitTest, NilConfigMakesAKitWhoseCallsGetTheEngineRefusals) {
  size_t monitors = desktop::localMonitorCount();
  kit_ = [WexloVEKEngineKit sharedEngineWithConfig:nil];
  ASSERT_NE(kit_, nil);
  EXPECT_EQ([kit_ login:@"alice" token:@"token"], -2);  // no transport: initialize refused
  EXPECT_EQ([kit_ logout], -1);
  EXPECT_GE(desktop::localMonitorCount(), 1u);
  EXPECT_LE(desktop::localMonitorCount(), monitors + 1);
}

TEST_F(KitTest, DestroyedKitReturnsAnErrorAndNeverReachesALaterOne) {
  WexloVEKEngineKit* first = makeKit();
  size_t monitors = desktop::localMonitorCount();
  [first destroy];
  EXPECT_EQ([first login:@"alice" token:@"token"], WexloVEKResultKitDestroyed);
  EXPECT_EQ([first updateViewPort:0 top:0 right:10 bottom:10], WexloVEKResultKitDestroyed);
  [first destroy];  // a second destroy does nothing

  WexloVEKEngineKit* second = makeKit();
  EXPECT_NE(second, first);
  EXPECT_EQ(second.engine, first.engine);             // the one engine, initialised again
  EXPECT_EQ(desktop::localMonitorCount(), monitors);  // the one monitor, reused

  [first destroy];  // must not release the new kit's engine
  EXPECT_EQ([second login:@"alice" token:@"token"], 0);
  EXPECT_TRUE([delegate_ waitForEvent:WexloVEKEventTypeLogin]);
  EXPECT_EQ([WexloVEKEngineKit sharedEngineWithConfig:nil], second);
}

TEST_F(KitTest, ConcurrentFirstCallsShareOneCompleteKit) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<WexloVEKEngineKit*> kits(kThreads, nil);
  std::vector<wexlo::vek::IRemoteControlEngine*> engines(kThreads, nullptr);
  WexloVEKConfig* config = [[WexloVEKConfig alloc] init];
  config.appId = @"app";
  config.view = view_;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      @autoreleasepool {
        ++ready;
        while (ready.load() < kThreads) {
        }
        kits[i] = [WexloVEKEngineKit sharedEngineWithConfig:config];
        engines[i] = kits[i].engine;
      }
    });
  }
  for (auto& t : threads) t.join();
  [config release];
  kit_ = kits[0];
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(kits[i], kits[0]);
    EXPECT_EQ(engines[i], createVEKEngine());
  }
}

TEST_F(KitTest, EngineResultsComeBackUnchanged) {
  makeKit();
  EXPECT_EQ([kit_ login:nil token:nil], -1);
  EXPECT_EQ([kit_ login:nil token:@""], -1);  // an empty token goes over as none
  EXPECT_EQ([kit_ joinChannel:nil], -2);
  EXPECT_EQ([kit_ updateView:0], -1);  // role 0 refuses a monitor choice
  EXPECT_EQ([kit_ updateViewPort:0 top:0 right:800 bottom:600], 0);
  EXPECT_EQ([kit_ login:@"alice" token:@""], 0);
}

TEST_F(KitTest, RetrievedMousePositionIsAlwaysTheOrigin) {
  makeKit();
  desktop::setMouseLocation(NSMakePoint(321, 123));
  CGPoint p = [kit_ retriveMousePosition];
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
}

TEST_F(KitTest, AnswersToQuitRequestsCarryTheAnswer) {
  makeKit();
  controlBob();
  ASSERT_EQ([kit_ answerQuitControl:@"bob" answer:NO], 0);
  ASSERT_EQ([kit_ answerQuitControl:@"bob" answer:YES], 0);
  std::vector<bool> accepts;
  for (const hub::Sent& sent : hub::sent()) {
    wexlo::vek::RCPacket packet;
    if (sent.to != "bob" || !packet.ParseFromArray(sent.data.data(), static_cast<int>(sent.data.size())))
      continue;
    if (packet.hasquitreq()) {
      EXPECT_TRUE(packet.quitreqres().answer());
      accepts.push_back(packet.quitreqres().accept());
    }
  }
  EXPECT_EQ(accepts, (std::vector<bool>{false, true}));
}

TEST_F(KitTest, PeerOperationsReachTheWireAsTheirOwnPackets) {
  makeKit();
  controlBob();
  hub::reset();
  ASSERT_EQ([kit_ requestControl:@"bob"], 0);
  ASSERT_EQ([kit_ holdControl:YES], 0);
  ASSERT_EQ([kit_ holdControl:NO], 0);
  ASSERT_EQ([kit_ requestRemoteInfo:@"bob"], 0);
  // Last: the quit ends the session, after which hold notices have nobody to go to.
  ASSERT_EQ([kit_ quitControl:@"bob"], 0);
  std::vector<std::string> got;
  for (const hub::Sent& sent : hub::sent()) {
    wexlo::vek::RCPacket p;
    if (sent.to != "bob" || !p.ParseFromArray(sent.data.data(), static_cast<int>(sent.data.size()))) continue;
    if (p.hasctrlreq() && !p.reqandres().answer() && p.reqandres().fromid() == "alice")
      got.push_back("control request");
    else if (p.hascustommsg())
      got.push_back("custom " + p.custommsg().message());
    else if (p.hasquitreq() && !p.quitreqres().answer())
      got.push_back("quit request");
    else if (p.holdcontrol() >= 0)
      got.push_back("hold " + std::to_string(p.holdcontrol()));
    else if (p.hasinforeq() && !p.remoteinfo().answer())
      got.push_back("remote info request");
    else
      got.push_back("other");
  }
  EXPECT_EQ(got, (std::vector<std::string>{"control request", "custom alice", "hold 1", "hold 0",
                                           "remote info request", "quit request"}));
}

TEST_F(KitTest, PasteContentConversions) {
  makeKit();
  controlBob();
  desktop::setPasteboard({{false, "from the pasteboard"}});
  const struct {
    const char* name;
    id content;
    const char* pasted;
  } cases[] = {
      {"nil", nil, "from the pasteboard"},
      {"the text NULL", @"NULL", "from the pasteboard"},
      {"the shared NSNull", [NSNull null], "from the pasteboard"},
      {"a text", @"hello", "hello"},
      {"lowercase null is a text", @"null", "null"},
      {"a number goes over as its description", @42, "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hub::reset();
    ASSERT_EQ([kit_ remotePasteOp:NO content:c.content], 0);
    std::string pasted = "<none>";
    for (const hub::Sent& sent : hub::sent()) {
      wexlo::vek::RCPacket packet;
      if (sent.to == "bob" && packet.ParseFromArray(sent.data.data(), static_cast<int>(sent.data.size())) &&
          packet.haspastemsg())
        pasted = packet.pastemsg().message();
    }
    EXPECT_EQ(pasted, c.pasted);
  }
}

TEST_F(KitTest, DelegateMayCallTheKitFromInsideAnEventOnTheSameThread) {
  makeKit();
  auto nested = std::make_shared<std::atomic<int>>(1);
  WexloVEKEngineKit* kit = kit_;
  std::thread::id caller = std::this_thread::get_id();
  [delegate_ setOnEvent:[nested, kit, caller](NSInteger) {
    if (std::this_thread::get_id() == caller) *nested = [kit updateViewPort:0 top:0 right:800 bottom:600];
  }];
  // A refused file paste raises its event on this thread, inside the kit's call.
  EXPECT_NE([kit_ remotePasteOp:YES content:@"/nonexistent/file"], 0);
  EXPECT_EQ(nested->load(), 0);
  bool refused = false;
  for (const RecordedEvent& e : [delegate_ events]) refused |= e.code == 99;
  EXPECT_TRUE(refused);
}

TEST_F(KitTest, DestroyWhileTheDelegateCallsTheKitFromAnEngineThread) {
  // A hang here must fail the case rather than the whole run: it runs in its own process.
  RunInFreshProcess([this](std::string& problems) {
    makeKit();
    WexloVEKEngineKit* kit = kit_;
    std::thread::id caller = std::this_thread::get_id();
    auto inside = std::make_shared<std::atomic<bool>>(false);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    [delegate_ setOnEvent:[=](NSInteger value) {
      if (value != WexloVEKEventTypeLogin || std::this_thread::get_id() == caller || inside->exchange(true))
        return;
      // Wait until destroy is under way (the engine has lost its transport), then call the
      // kit as a delegate answering an event would.
      vektest::waitUntil([kit] { return kit.engine->joinChannel(nullptr) == -1; });
      [kit holdControl:YES];
      *answered = true;
    }];
    FRESH_CHECK(problems, [kit login:@"alice" token:@"token"] == 0);
    FRESH_CHECK(problems, vektest::waitUntil([inside] { return inside->load(); }));

    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    std::thread destroyer([kit, destroyed] {
      @autoreleasepool {
        [kit destroy];
        *destroyed = true;
      }
    });
    FRESH_CHECK(problems, vektest::waitUntil([destroyed] { return destroyed->load(); }));
    FRESH_CHECK(problems, answered->load());
    if (!destroyed->load()) {
      destroyer.detach();  // deadlocked: the process ends without it
      return;
    }
    destroyer.join();
    FRESH_CHECK(problems, [WexloVEKEngineKit sharedEngineWithConfig:nil] != kit);
  });
}

TEST_F(KitTest, DestroyFromTheDelegateOnAnEngineThreadReturns) {
  RunInFreshProcess([this](std::string& problems) {
    makeKit();
    WexloVEKEngineKit* kit = kit_;
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    [delegate_ setOnEvent:[=](NSInteger value) {
      if (value != WexloVEKEventTypeLogin || destroyed->load()) return;
      [kit destroy];  // on the messaging thread that raised the event
      *destroyed = true;
    }];
    FRESH_CHECK(problems, [kit login:@"alice" token:@"token"] == 0);
    FRESH_CHECK(problems, vektest::waitUntil([destroyed] { return destroyed->load(); }));
    FRESH_CHECK(problems, [kit logout] == WexloVEKResultKitDestroyed);
    FRESH_CHECK(problems, kit.engine->logout() == -1);  // the engine is released
  });
}

// The application destroys the kit while its delegate, called on one of the library's
// threads, destroys it too: whichever comes first, both return. A hang fails the case
// within its deadline rather than the run: each case runs in its own process.
TEST_F(KitTest, DestroyOnTheApplicationThreadAndFromTheDelegateBothReturn) {
  enum class First { kApplication, kDelegate };
  const struct {
    const char* name;
    bool onWorker;  // else on the messaging thread that reports the log-in
    First first;
  } cases[] = {
      {"messaging thread, application first", false, First::kApplication},
      {"messaging thread, delegate first", false, First::kDelegate},
      {"dispatcher worker, application first", true, First::kApplication},
      {"dispatcher worker, delegate first", true, First::kDelegate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&](std::string& problems) {
      makeKit();
      WexloVEKEngineKit* kit = kit_;
      auto* engine = static_cast<wexlo::vek::RemoteControlEngineImpl*>(kit.engine);
      auto inside = std::make_shared<std::atomic<bool>>(false);
      auto delegateDone = std::make_shared<std::atomic<bool>>(false);
      auto appDone = std::make_shared<std::atomic<bool>>(false);
      std::thread::id app = std::this_thread::get_id();
      NSInteger trigger = c.onWorker ? WexloVEKEventTypeHold : WexloVEKEventTypeLogin;
      First first = c.first;
      [delegate_ setOnEvent:[=](NSInteger value) {
        if (value != trigger || std::this_thread::get_id() == app || inside->exchange(true)) return;
        // Application first: wait until its release is under way (the transport is gone).
        if (first == First::kApplication)
          vektest::waitUntil([engine] { return engine->joinChannel(nullptr) == -1; });
        [kit destroy];
        *delegateDone = true;
        // Delegate first: the application's destroy must not wait for this handler to end.
        if (first == First::kDelegate) vektest::waitUntil([appDone] { return appDone->load(); });
      }];

      if (c.onWorker) {
        controlBob();
        wexlo::vek::RCPacket hold;
        hold.set_holdcontrol(1);
        std::string bytes = hold.SerializeAsString();
        engine->onRecvBinaryMessage("bob", bytes.data(), bytes.size());
      } else {
        FRESH_CHECK(problems, [kit login:@"alice" token:@"token"] == 0);
      }
      FRESH_CHECK(problems, vektest::waitUntil([inside] { return inside->load(); }));
      if (first == First::kDelegate)
        FRESH_CHECK(problems, vektest::waitUntil([delegateDone] { return delegateDone->load(); }));
      std::thread destroyer([kit, appDone] {
        @autoreleasepool {
          [kit destroy];
          *appDone = true;
        }
      });
      bool returned = vektest::waitUntil([&] { return appDone->load() && delegateDone->load(); });
      FRESH_CHECK(problems, appDone->load());
      FRESH_CHECK(problems, delegateDone->load());
      if (!returned) {
        destroyer.detach();  // deadlocked: the process ends without it
        return;
      }
      destroyer.join();
      FRESH_CHECK(problems, engine->logout() == -1);  // released
      FRESH_CHECK(problems, [WexloVEKEngineKit sharedEngineWithConfig:nil] != kit);
    });
  }
}

}  // namespace
}  // namespace kit_test
