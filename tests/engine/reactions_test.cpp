// The transport's reports turned into events, received packets queued (and checked for
// their sender), and what the dispatcher hands back sent only to a current peer.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "transport/async_notifier.h"
#include "transport/async_notifier_testing.h"

namespace enginetest {
namespace {

TEST_F(EngineTest, TransportReportsBecomeEvents) {
  ASSERT_EQ(init(), 0);
  struct Case {
    const char* name;
    std::function<void(RemoteControlEngineImpl*)> report;
    Event want;
  } cases[] = {
      {"login failed",
       [](RemoteControlEngineImpl* e) { e->onLoginCallback(false, 5, "invalid token"); },
       {VEK_EVENT_LOGIN, 5, "invalid token"}},
      {"login ok",
       [](RemoteControlEngineImpl* e) { e->onLoginCallback(true, 0, "success"); },
       {VEK_EVENT_LOGIN, 0, "success"}},
      {"join",
       [](RemoteControlEngineImpl* e) { e->onJoinCallback(false, 4, "timeout"); },
       {VEK_EVENT_CHANNEL, 4, "timeout"}},
      {"leave",
       [](RemoteControlEngineImpl* e) { e->onLeaveCallback(0, "ok"); },
       {VEK_EVENT_CHANNEL, 0, "ok"}},
      {"state 2",
       [](RemoteControlEngineImpl* e) { e->onStateChanged(TS_LOGGED_IN); },
       {VEK_EVENT_STATE_CHANGED, 2, "Logged in"}},
      {"state 5",
       [](RemoteControlEngineImpl* e) { e->onStateChanged(TS_DISCONNECT); },
       {VEK_EVENT_STATE_CHANGED, 5, "Disconnect"}},
      {"state 6",
       [](RemoteControlEngineImpl* e) { e->onStateChanged(static_cast<TransportState>(6)); },
       {VEK_EVENT_STATE_CHANGED, 0, ""}},
      {"state -1",
       [](RemoteControlEngineImpl* e) { e->onStateChanged(static_cast<TransportState>(-1)); },
       {VEK_EVENT_STATE_CHANGED, 0, ""}},
      {"send failed",
       [](RemoteControlEngineImpl* e) { e->onSendMessageFail(3, "peer is offline"); },
       {VEK_EVENT_MESSAGE, 3, "peer is offline"}},
      {"text",
       [](RemoteControlEngineImpl* e) { e->onRecvTextMessage("stranger", "hi there"); },
       {VEK_EVENT_MESSAGE, 1000, "hi there"}},
      {"text, no sender",
       [](RemoteControlEngineImpl* e) { e->onRecvTextMessage(nullptr, "anon"); },
       {VEK_EVENT_MESSAGE, 1000, "anon"}},
      {"upload",
       [](RemoteControlEngineImpl* e) { e->onUploadFileResult(0, "upload successfully"); },
       {VEK_EVENT_UPLOAD_FILE, 0, "upload successfully"}},
      {"download",
       [](RemoteControlEngineImpl* e) { e->onDownloadFileResult(3, "timeout"); },
       {VEK_EVENT_DOWNLOAD_FILE, 3, "timeout"}},
  };
  for (const auto& c : cases) {
    size_t before = events_.events().size();
    c.report(engine_);
    auto all = events_.events();
    ASSERT_EQ(all.size(), before + 1) << c.name;
    EXPECT_EQ(all.back(), c.want) << c.name;
  }
}

TEST_F(EngineTest, ReceivedFileIsPastedWithTheKeyThenReported) {
  ASSERT_EQ(init(), 0);
  size_t keysAtEvent = 0;
  events_.setHook([&](const Event& e) {
    if (e.event == VEK_EVENT_REMOTE_PASTE) keysAtEvent = desktop::pendingMainQueue();
  });
  engine_->onRecvFileMessage("bob", "/tmp/report.pdf");
  EXPECT_EQ(events_.events().back(), (Event{VEK_EVENT_REMOTE_PASTE, 0, "/tmp/report.pdf"}));
  EXPECT_EQ(keysAtEvent, 1u) << "the paste key is pressed before the event";
  // The key press reaches the desktop from the main queue: v down and up, with control.
  desktop::drainMainQueue();
  auto journal = desktop::journal();
  ASSERT_EQ(journal.size(), 2u);
  for (const auto& e : journal) {
    EXPECT_EQ(e.kind, desktop::PostedEvent::kKeyboard);
    EXPECT_EQ(e.key_code, 0x09);   // V
    EXPECT_EQ(e.flags, 0x40000u);  // control
  }
  EXPECT_TRUE(journal[0].key_down);
  EXPECT_FALSE(journal[1].key_down);
}

TEST_F(EngineTest, ServiceEventsReachTheApplication) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  ASSERT_TRUE(bob.transport().sendToPeer("alice", reinterpret_cast<const unsigned char*>(""), 0));
  // A zero-byte packet parses to all defaults, which reads as the current peer's release
  // notice.
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_HOLD, 0, "{\"hold\":false}"}));
  wexlo::kiv::hub::failNextResult(wexlo::kiv::hub::Op::SendPeer, 3);
  engine_->quitControl("bob");
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_MESSAGE, 3, "peer is offline"}));
}

TEST_F(EngineTest, UnparsableBytesAreDropped) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  // Truncated record, then a valid custom message as a marker.
  ASSERT_TRUE(bob.sendRaw("alice", std::string("\x92\x01\x05\x0a", 4)));
  ASSERT_TRUE(bob.send("alice", vektest::customMessage("marker")));
  ASSERT_TRUE(events_.waitForEvent(Event{VEK_EVENT_MESSAGE, 10000, "marker"}));
  for (const auto& e : events_.events()) EXPECT_NE(e.event, VEK_EVENT_HOLD) << "the bad bytes queued nothing";
}

TEST_F(EngineTest, InputFromAnyoneButTheCurrentPeerIsDropped) {
  startAsAlice(1);
  PeerEnd bob("bob"), carol("carol");
  ASSERT_TRUE(bob.login());
  ASSERT_TRUE(carol.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);

  settle(carol, events_, {inputPacket("carol")});
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_MESSAGE, 10000, "custom from carol"}));
  EXPECT_TRUE(desktop::journal().empty()) << "no pointer event, no key";
  EXPECT_TRUE(desktop::pasteboard().empty());
  EXPECT_TRUE(events_.eventsOf(VEK_EVENT_REMOTE_PASTE).empty());

  settle(bob, events_, {inputPacket("bob")});
  bool mouse = false, key = false;
  for (const auto& e : desktop::journal()) {
    mouse |= e.kind == desktop::PostedEvent::kMouse;
    key |= e.kind == desktop::PostedEvent::kKeyboard;
  }
  EXPECT_TRUE(mouse);
  EXPECT_TRUE(key);
  auto board = desktop::pasteboard();
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].value, "pasted by bob");
  EXPECT_EQ(events_.eventsOf(VEK_EVENT_REMOTE_PASTE),
            (std::vector<Event>{{VEK_EVENT_REMOTE_PASTE, 0, "done"}}));
}

TEST_F(EngineTest, WithoutACurrentPeerAllInputIsDropped) {
  startAsAlice(1);
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  settle(bob, events_, {inputPacket("bob")});
  EXPECT_TRUE(desktop::journal().empty());
  EXPECT_TRUE(desktop::pasteboard().empty());
}

// Local input, sent in batches by the dispatcher's worker.
TEST_F(EngineTest, LocalInputReachesTheCurrentPeer) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  // Dropped: off the view, or beyond what the record's float holds exactly (2^24 itself it
  // holds, 2^24 + 1 it does not).
  const int kExact = 1 << 24;
  const std::pair<int, int> refused[] = {
      {-1, 10}, {10, -1}, {kExact + 1, 10}, {10, kExact + 1}, {INT_MAX, INT_MAX}};
  for (const auto& at : refused) engine_->onMouse(MET_MOVE, at.first, at.second, 0);
  engine_->onMouse(MET_MOVE, 640, 360, 0);
  engine_->onMouse(MET_SCROLL, 0, 0, -120);
  engine_->onMouse(MET_MOVE, kExact - 1, 0, 0);
  engine_->onMouse(MET_MOVE, kExact, kExact, 0);
  engine_->onChar('q', true, false, true);

  Received mouse, keys;
  ASSERT_TRUE(bob.waitForPacket([](const RCPacket& p) { return p.hasmousedata(); }, &mouse));
  ASSERT_TRUE(bob.waitForPacket([](const RCPacket& p) { return p.haskbdata(); }, &keys));
  ASSERT_EQ(mouse.packet.mousedata_size(), 4);
  EXPECT_EQ(mouse.packet.mousedata(0).type(), MET_MOVE);
  EXPECT_FLOAT_EQ(mouse.packet.mousedata(0).px(), 0.5f);
  EXPECT_FLOAT_EQ(mouse.packet.mousedata(0).py(), 0.5f);
  EXPECT_EQ(mouse.packet.mousedata(1).deltaz(), -120);
  EXPECT_FLOAT_EQ(mouse.packet.mousedata(2).px(), (kExact - 1) / 1280.f);
  EXPECT_FLOAT_EQ(mouse.packet.mousedata(3).px(), kExact / 1280.f);
  EXPECT_FLOAT_EQ(mouse.packet.mousedata(3).py(), kExact / 720.f);
  ASSERT_EQ(keys.packet.kbdata_size(), 1);
  EXPECT_EQ(keys.packet.kbdata(0).keycode(), static_cast<uint32_t>('q'));
  EXPECT_EQ(keys.packet.kbdata(0).kbflags(), 5u);
}

// The sleeps the dispatcher's worker asks for; each lasts 1 ms instead.
vektest::Recorder<int> g_sleeps;

void recordSleep(int ms) {
  g_sleeps.add(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The sleeps, a run of equal ones written once.
std::vector<int> collapsed(const std::vector<int>& sleeps) {
  std::vector<int> out;
  for (int ms : sleeps)
    if (out.empty() || out.back() != ms) out.push_back(ms);
  return out;
}

bool waitForSleeps(const std::vector<int>& wanted) {
  return g_sleeps.waitUntil([&](const std::vector<int>& sleeps) { return collapsed(sleeps) == wanted; });
}

TEST_F(EngineTest, TheDispatcherRunsAtItsDefaultIntervals) {
  g_sleeps.clear();
  ScopedWorkerSleep recording(&recordSleep);
  // Idle 100 ms; 50 after a key batch; 50 while polling the cursor after received
  // traffic; 100 after a mouse batch, and idle again.
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  EXPECT_TRUE(waitForSleeps({100}));
  engine_->onChar('k', false, false, false);
  EXPECT_TRUE(waitForSleeps({100, 50, 100}));
  ASSERT_TRUE(bob.send("alice", vektest::customMessage("from bob")));
  EXPECT_TRUE(waitForSleeps({100, 50, 100, 50}));
  engine_->onMouse(MET_MOVE, 10, 10, 0);
  ASSERT_TRUE(bob.waitForPacket([](const RCPacket& p) { return p.hasmousedata(); }));
  EXPECT_TRUE(waitForSleeps({100, 50, 100, 50, 100}));
  EXPECT_EQ(collapsed(g_sleeps.snapshot()), (std::vector<int>{100, 50, 100, 50, 100}));
}

TEST_F(EngineTest, InputBeforeInitializeOrAfterReleaseIsIgnored) {
  // Nothing to queue it in: dropped, and not sent by a later dispatcher either.
  engine_->onMouse(MET_MOVE, 1, 1, 0);
  engine_->onChar('a', false, false, false);
  startAsAlice();
  engine_->release();
  engine_->onMouse(MET_MOVE, 2, 2, 0);
  engine_->onChar('b', false, false, false);

  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  engine_->onMouse(MET_MOVE, 640, 360, 0);
  engine_->onChar('z', false, false, false);
  // Keys go after the mouse queue: once they are in, so is every pointer batch.
  ASSERT_TRUE(bob.waitForPacket([](const RCPacket& p) { return p.haskbdata(); }));
  std::vector<float> xs;
  std::vector<uint32_t> keys;
  for (const Received& r : bob.packets()) {
    for (const auto& m : r.packet.mousedata()) xs.push_back(m.px());
    for (const auto& k : r.packet.kbdata()) keys.push_back(k.keycode());
  }
  EXPECT_EQ(xs, std::vector<float>{0.5f});
  EXPECT_EQ(keys, std::vector<uint32_t>{'z'});
}

// The dispatcher's callbacks, called as its worker would.
class DispatcherCallbacks : public AliceAndBob {
 protected:
  // The remote-info request comes from asker.
  void runAll(const std::string& asker = "bob") {
    MouseEventDataItem move(MET_MOVE, 10, 10, 0);
    std::vector<MouseEventDataItem*> mice{&move};
    engine_->onMouseBatch(mice);
    KeyboardEventDataItem key('k', false, false, false);
    std::vector<KeyboardEventDataItem*> keys{&key};
    engine_->onKeyboardBatch(keys);
    engine_->onCursorStatus(CursorStatus(CT_IBEAM, 0, 0));
    RemoteInfoReqRes info;
    info.set_fromid(asker);
    info.set_toid("alice-as-addressed");
    info.set_os("os");
    engine_->onRemoteInfoRequest(info);
  }
};

TEST_F(DispatcherCallbacks, NothingIsSentWithoutACurrentPeer) {
  runAll();
  EXPECT_TRUE(receivedBeforeMarker().empty());
}

TEST_F(DispatcherCallbacks, EverythingGoesToTheCurrentPeer) {
  makePeerCurrent("bob");
  EXPECT_EQ(engine_->peerId(), "bob");
  runAll();
  auto got = receivedBeforeMarker();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].packet.hasmousedata());
  EXPECT_TRUE(got[1].packet.haskbdata());
  ASSERT_TRUE(got[2].packet.hasrmousestat());
  EXPECT_EQ(got[2].packet.remotemousestat().fromid(), "alice");
  EXPECT_EQ(got[2].packet.remotemousestat().cursor(), CT_IBEAM);
  // The current peer's request is answered in this side's own name, whatever id it addressed.
  ASSERT_TRUE(got[3].packet.hasinforeq());
  EXPECT_TRUE(got[3].packet.remoteinfo().answer());
  EXPECT_EQ(got[3].packet.remoteinfo().toid(), "bob");
  EXPECT_EQ(got[3].packet.remoteinfo().fromid(), "alice");
}

TEST_F(DispatcherCallbacks, OnlyTheCurrentPeersRemoteInfoRequestIsAnswered) {
  makePeerCurrent("bob");
  runAll("carol");
  auto got = receivedBeforeMarker();
  ASSERT_EQ(got.size(), 3u);
  for (const Received& r : got) EXPECT_FALSE(r.packet.hasinforeq());
}

TEST_F(DispatcherCallbacks, PointerPacketsWaitForTheConstraints) {
  makePeerCurrent("bob");
  MessageFactory::updateConstraints(0, 0);
  runAll();
  auto got = receivedBeforeMarker();
  ASSERT_EQ(got.size(), 2u) << "keys and the remote-info answer need no constraints";
  EXPECT_TRUE(got[0].packet.haskbdata());
  EXPECT_TRUE(got[1].packet.hasinforeq());
}

TEST_F(DispatcherCallbacks, QuitAnswerStopsTheFlow) {
  makePeerCurrent("bob");
  ASSERT_EQ(engine_->answerQuitControl("bob", true), 0);
  runAll();
  auto got = receivedBeforeMarker();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].packet.hasquitreq());
}

}  // namespace
}  // namespace enginetest
