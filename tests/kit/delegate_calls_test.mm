// A delegate that calls the kit from the library's threads while the application calls it
// too: nothing may deadlock, and a kit the delegate re-creates works once the delegate has
// returned. A hang must fail its case within the deadline rather than hang the run, so each
// case runs in a process of its own with the application's side on a thread it can abandon.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "WexloVEKEngineImpl.h"
#import "kit_fixture.h"
#include "proto/rc_message.pb.h"
#include "vek_test_packets/packets.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/fresh_process.h"

namespace kit_test {
namespace {

using DelegateCalls = KitFixture;

using Flag = std::shared_ptr<std::atomic<bool>>;

Flag newFlag() {
  return std::make_shared<std::atomic<bool>>(false);
}

bool waitFor(const Flag& flag) {
  return vektest::waitUntil([flag] { return flag->load(); });
}

// Runs body on a thread of its own; false, with the thread left behind, when it has not
// returned by the deadline (the process then ends without it).
bool returnsInTime(std::function<void()> body) {
  Flag done = newFlag();
  std::thread thread([body, done] {
    @autoreleasepool {
      body();
    }
    *done = true;
  });
  if (!waitFor(done)) {
    thread.detach();
    return false;
  }
  thread.join();
  return true;
}

// A kit handed from one thread to another (atomics take no object pointers).
class KitSlot {
 public:
  void set(WexloVEKEngineKit* kit) { kit_.store((void*)kit); }
  WexloVEKEngineKit* get() const { return (WexloVEKEngineKit*)kit_.load(); }

 private:
  std::atomic<void*> kit_{nullptr};
};

WexloVEKConfig* newConfig(id<WexloVEKEngineDelegate> delegate, NSView* view) {
  WexloVEKConfig* config = [[WexloVEKConfig alloc] init];
  config.appId = @"app";
  config.delegate = delegate;
  config.view = view;
  return config;
}

// The application leaves the channel it joined while its delegate, on the messaging thread
// that reports the join, calls the kit: leaving waits for that thread, which must not wait
// for the leaving in turn.
TEST_F(DelegateCalls, TheApplicationLeavesAChannelWhileTheDelegateCallsTheKit) {
  const struct {
    const char* name;
    std::function<int(WexloVEKEngineKit*)> call;
  } cases[] = {
      {"hold", [](WexloVEKEngineKit* kit) { return [kit holdControl:YES]; }},
      {"remote info", [](WexloVEKEngineKit* kit) { return [kit requestRemoteInfo:@"bob"]; }},
      {"control request", [](WexloVEKEngineKit* kit) { return [kit requestControl:@"bob"]; }},
      {"paste", [](WexloVEKEngineKit* kit) { return [kit remotePasteOp:NO content:@"text"]; }},
      {"join another", [](WexloVEKEngineKit* kit) { return [kit joinChannel:@"other"]; }},
      {"leave", [](WexloVEKEngineKit* kit) { return [kit leaveChannel]; }},
      {"view port", [](WexloVEKEngineKit* kit) { return [kit updateViewPort:0 top:0 right:10 bottom:10]; }},
      {"logout", [](WexloVEKEngineKit* kit) { return [kit logout]; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&](std::string& problems) {
      makeKit();
      controlBob();
      WexloVEKEngineKit* kit = kit_;
      std::function<int(WexloVEKEngineKit*)> call = c.call;
      Flag leaving = newFlag(), called = newFlag(), inside = newFlag();
      [delegate_ setOnEvent:[=](NSInteger value) {
        if (value != WexloVEKEventTypeChannel || inside->exchange(true)) return;
        // The application is about to leave, and to wait for this thread.
        vektest::waitUntil([leaving] { return leaving->load(); });
        call(kit);
        *called = true;
      }];
      bool returned = returnsInTime([kit, leaving] {
        [kit joinChannel:@"room"];
        *leaving = true;
        [kit leaveChannel];
      });
      FRESH_CHECK(problems, returned);
      FRESH_CHECK(problems, waitFor(called));
    });
  }
}

// The delegate destroys the kit and makes a new one while the application asks for the kit:
// the application's call must not hold the kit class while it waits for the old engine's
// teardown, which waits for the delegate.
TEST_F(DelegateCalls, TheDelegateRecreatesTheKitWhileTheApplicationAsksForIt) {
  RunInFreshProcess([this](std::string& problems) {
    makeKit();
    WexloVEKEngineKit* first = kit_;
    WexloVEKConfig* config = newConfig(delegate_, view_);
    Flag destroyed = newFlag(), asking = newFlag(), inside = newFlag();
    auto recreated = std::make_shared<KitSlot>();
    [delegate_ setOnEvent:[=](NSInteger value) {
      if (value != WexloVEKEventTypeLogin || inside->exchange(true)) return;
      [first destroy];
      *destroyed = true;
      vektest::waitUntil([asking] { return asking->load(); });
      recreated->set([WexloVEKEngineKit sharedEngineWithConfig:config]);
    }];
    FRESH_CHECK(problems, [first login:@"alice" token:@"token"] == 0);
    FRESH_CHECK(problems, waitFor(destroyed));
    auto asked = std::make_shared<KitSlot>();
    FRESH_CHECK(problems, returnsInTime([config, asking, asked] {
                  *asking = true;
                  asked->set([WexloVEKEngineKit sharedEngineWithConfig:config]);
                }));
    WexloVEKEngineKit* kit = asked->get();
    FRESH_CHECK(problems, kit != nil && kit != first);
    FRESH_CHECK(problems, vektest::waitUntil([recreated] { return recreated->get() != nil; }));
    FRESH_CHECK(problems, recreated->get() == kit);  // one new kit, whoever made it
    if (kit == nil) return;
    kit_ = kit;
    FRESH_CHECK(problems, [kit login:@"alice" token:@"token"] == 0);
    FRESH_CHECK(problems, [delegate_ waitForEvent:WexloVEKEventTypeLogin count:2]);
  });
}

// Re-creating the kit when the peer quits or the service drops the log-in is the usual
// pattern: the new kit must work once the delegate has returned.
TEST_F(DelegateCalls, AKitRecreatedInsideTheDelegateWorksOnceTheDelegateReturns) {
  const struct {
    const char* name;
    NSInteger trigger;
    bool onWorker;  // else on the messaging thread
  } cases[] = {
      {"log-in reported on the messaging thread", WexloVEKEventTypeLogin, false},
      {"peer's quit request on the dispatcher worker", WexloVEKEventTypeQuitReq, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshProcess([&](std::string& problems) {
      makeKit();
      WexloVEKEngineKit* first = kit_;
      WexloVEKConfig* config = newConfig(delegate_, view_);
      NSInteger trigger = c.trigger;
      Flag inside = newFlag();
      auto recreated = std::make_shared<KitSlot>();
      [delegate_ setOnEvent:[=](NSInteger value) {
        if (value != trigger || inside->exchange(true)) return;
        [first destroy];
        recreated->set([WexloVEKEngineKit sharedEngineWithConfig:config]);
      }];
      if (c.onWorker) {
        controlBob();
        std::string bytes = vektest::quitRequest("bob", "alice").SerializeAsString();
        static_cast<wexlo::vek::RemoteControlEngineImpl*>(first.engine)
            ->onRecvBinaryMessage("bob", bytes.data(), bytes.size());
      } else {
        FRESH_CHECK(problems, [first login:@"alice" token:@"token"] == 0);
      }
      FRESH_CHECK(problems, vektest::waitUntil([recreated] { return recreated->get() != nil; }));
      WexloVEKEngineKit* kit = recreated->get();
      if (kit == nil) return;
      kit_ = kit;
      FRESH_CHECK(problems, kit != first);
      FRESH_CHECK(problems, [WexloVEKEngineKit sharedEngineWithConfig:nil] == kit);
      size_t logins = [delegate_ countOfEvent:WexloVEKEventTypeLogin];
      FRESH_CHECK(problems, [kit login:@"carol" token:@"token"] == 0);
      FRESH_CHECK(problems, [delegate_ waitForEvent:WexloVEKEventTypeLogin count:logins + 1]);
    });
  }
}

}  // namespace
}  // namespace kit_test
