// Who may do what inside a session: only the side that granted control is driven, a quit
// ends the session, and only the session's own peers can end it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "vek_test_support/received_files.h"
#include "vek_test_support/temp_dir.h"

namespace enginetest {
namespace {

RCPacket cursorReport(const std::string& from) {
  return vektest::cursorReport(from, CT_IBEAM);
}

RCPacket holdNotice() {
  return vektest::holdNotice(1);
}

// A quit request, or an accepting answer to one.
RCPacket quitPacket(const std::string& from, bool answer) {
  return answer ? vektest::quitAnswer(from, "alice", true) : vektest::quitRequest(from, "alice");
}

// What bob's packets left on alice's desktop: posted events, pasteboard items and pastes.
struct Landed {
  size_t posted;
  size_t pasteboard;
  size_t pasteEvents;
};

bool operator==(const Landed& a, const Landed& b) {
  return a.posted == b.posted && a.pasteboard == b.pasteboard && a.pasteEvents == b.pasteEvents;
}

std::ostream& operator<<(std::ostream& os, const Landed& l) {
  return os << "{posted " << l.posted << ", pasteboard " << l.pasteboard << ", pastes " << l.pasteEvents
            << "}";
}

class Session : public AliceAndBob {
 protected:
  void SetUp() override {
    AliceAndBob::SetUp();
    ASSERT_TRUE(dir_.ok());
    carol_.reset(new PeerEnd("carol"));
    ASSERT_TRUE(carol_->login());
  }
  void TearDown() override {
    carol_.reset();
    AliceAndBob::TearDown();
    vektest::removeReceivedFiles();
  }

  Landed landed() const {
    return Landed{desktop::journal().size(), desktop::pasteboard().size(),
                  events_.eventsOf(VEK_EVENT_REMOTE_PASTE).size()};
  }

  // Alice asks bob for control and bob accepts: alice drives bob.
  void aliceControlsBob() {
    ASSERT_EQ(engine_->requestControl("bob"), 0);
    ASSERT_EQ(settle(*bob_, events_, {vektest::controlAnswer("bob", "alice", true)}).size(), 1u);
    ASSERT_EQ(engine_->peerId(), "bob");
  }

  // Bob pastes a file of his own to alice and waits for alice's verdict on it.
  Event pasteFileFromBob() {
    const std::string name = "from-bob-" + std::to_string(++files_) + "-" + std::to_string(getpid()) + ".txt";
    std::ofstream(dir_.file(name)) << "bob's file";
    size_t before = events_.eventsOf(VEK_EVENT_DOWNLOAD_FILE).size();
    EXPECT_TRUE(bob_->transport().sendFileToPeer("alice", dir_.file(name)));
    EXPECT_TRUE(events_.waitForCount(VEK_EVENT_DOWNLOAD_FILE, before + 1));
    auto downloads = events_.eventsOf(VEK_EVENT_DOWNLOAD_FILE);
    return downloads.size() > before ? downloads[before] : Event{};
  }

  vektest::TempDir dir_{"vek_session"};
  std::unique_ptr<PeerEnd> carol_;
  int files_ = 0;
};

const Event kFileRefused{VEK_EVENT_DOWNLOAD_FILE, 91, "file refused: the sender does not control this side"};
const std::vector<Event> kBobsCustomMessage{{VEK_EVENT_MESSAGE, 10000, "custom from bob"}};

TEST_F(Session, TheControlledSidesInputPastesAndFilesReachNothingOnTheController) {
  aliceControlsBob();
  EXPECT_EQ(settle(*bob_, events_, {inputPacket("bob")}), kBobsCustomMessage);
  EXPECT_EQ(pasteFileFromBob(), kFileRefused);
  EXPECT_EQ(landed(), (Landed{0, 0, 0}));

  // What alice needs from bob still counts, and her own input still reaches him.
  EXPECT_EQ(settle(*bob_, events_, {cursorReport("bob"), holdNotice()}).size(), 2u);
  engine_->onChar('k', false, false, false);
  EXPECT_TRUE(bob_->waitForPacket([](const RCPacket& p) { return p.haskbdata(); }));
}

TEST_F(Session, AfterItsQuitTheControlledSideTakesNothingMoreFromItsController) {
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  settle(*bob_, events_, {inputPacket("bob")});
  ASSERT_EQ(landed(), (Landed{6, 1, 1}))
      << "a click, a key and the paste key, each down and up, and the text";
  desktop::clearJournal();
  desktop::setPasteboard({});

  ASSERT_EQ(engine_->quitControl("bob"), 0);
  EXPECT_EQ(engine_->peerId(), "");
  // Bob ignores the quit and keeps going.
  EXPECT_EQ(settle(*bob_, events_, {inputPacket("bob"), cursorReport("bob"), holdNotice()}),
            kBobsCustomMessage);
  EXPECT_EQ(pasteFileFromBob(), kFileRefused);
  EXPECT_EQ(landed(), (Landed{0, 0, 1}));
}

// The controlled side's user ends control in the same stroke as the quit, even when the
// quit cannot go out: a controller that is not told drives nothing here.
TEST_F(Session, AQuitThatDoesNotGoOutStillEndsTheSessionHere) {
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  size_t logins = events_.eventsOf(VEK_EVENT_LOGIN).size();
  ScriptedTransport* scripted = scriptTransport();
  ASSERT_TRUE(events_.waitForCount(VEK_EVENT_LOGIN, logins + 1));
  scripted->refuseSend = scripted->sends + 1;
  EXPECT_EQ(engine_->quitControl("bob"), -4);
  EXPECT_EQ(engine_->peerId(), "");
  EXPECT_EQ(settle(*bob_, events_, {inputPacket("bob")}), kBobsCustomMessage);
  EXPECT_EQ(landed(), (Landed{0, 0, 0}));
}

// A quit made while a packet of the controller's is being applied ends its input between two
// of its events: the rest of its clicks, its keys and its paste land nowhere.
TEST_F(Session, AQuitWhileAPacketIsAppliedStopsItsInputThere) {
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  std::atomic<bool> quit{false};
  desktop::setPostHook([this, &quit](const desktop::PostedEvent&) {
    if (!quit.exchange(true)) engine_->quitControl("bob");
  });
  const auto click = vektest::pointerEvent(MET_LEFT_CLICK, 0.5f, 0.5f);
  RCPacket packet =
      vektest::combined({vektest::pointerInput({click, click, click}),
                         vektest::keyInput({vektest::keyEvent('a')}), vektest::textPaste("pasted by bob")});
  settle(*bob_, events_, {packet});
  desktop::setPostHook(nullptr);
  EXPECT_TRUE(quit);
  EXPECT_EQ(landed(), (Landed{2, 0, 0})) << "the first click's press and release only";
}

// Releasing the engine ends the control this side granted: once it is initialised again,
// the old controller's input lands nowhere until this side accepts it anew. Control this
// side was granted goes on: its input still reaches its peer.
TEST_F(Session, ReleasingTheEngineEndsTheControlItGrantedOnly) {
  auto restart = [this] {
    engine_->release();
    startAgain();
  };
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  ASSERT_NO_FATAL_FAILURE(restart());
  EXPECT_EQ(engine_->peerId(), "bob");
  EXPECT_EQ(settle(*bob_, events_, {inputPacket("bob")}), kBobsCustomMessage);
  EXPECT_EQ(landed(), (Landed{0, 0, 0}));

  aliceControlsBob();
  ASSERT_NO_FATAL_FAILURE(restart());
  engine_->onChar('k', false, false, false);
  EXPECT_TRUE(bob_->waitForPacket([](const RCPacket& p) { return p.haskbdata(); }));
}

TEST_F(Session, AThirdUsersQuitAnsweredLeavesTheControllerInControl) {
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  const Event carolQuits{VEK_EVENT_QUIT_REQ, 0,
                         "{\"peer\":\"carol\",\"answer\":false,\"msg\":\"quit screen control\"}"};
  EXPECT_EQ(settle(*carol_, events_, {quitPacket("carol", false)}), std::vector<Event>{carolQuits});
  // An application that answers whoever asks.
  ASSERT_EQ(engine_->answerQuitControl("carol", true), 0);
  EXPECT_EQ(engine_->peerId(), "bob");
  settle(*bob_, events_, {inputPacket("bob")});
  EXPECT_EQ(landed(), (Landed{6, 1, 1}));
}

TEST_F(Session, AQuitAnswerFromTheCurrentPeerEndsTheSessionHere) {
  aliceControlsBob();
  EXPECT_EQ(settle(*carol_, events_, {quitPacket("carol", true)}).size(), 1u) << "news, from anyone";
  EXPECT_EQ(engine_->peerId(), "bob");
  EXPECT_EQ(settle(*bob_, events_, {quitPacket("bob", true)}).size(), 1u);
  EXPECT_EQ(engine_->peerId(), "");
  EXPECT_EQ(settle(*bob_, events_, {cursorReport("bob")}), std::vector<Event>{});
  // Nor does alice's input go anywhere.
  KeyboardEventDataItem key('k', false, false, false);
  std::vector<KeyboardEventDataItem*> keys{&key};
  engine_->onKeyboardBatch(keys);
  for (const Received& r : receivedBeforeMarker()) EXPECT_FALSE(r.packet.haskbdata());
}

// A file offered while bob controlled alice whose download ends only after that control has
// lands nowhere, as any other input from him would not.
TEST_F(Session, AFileWhoseDownloadEndsAfterItsSendersControlLandsNowhere) {
  namespace hub = wexlo::kiv::hub;
  // Shared with the hook: a file worker may still be inside it when the case ends.
  auto outcomes = std::make_shared<vektest::Recorder<Event>>();
  events_.setHook([outcomes](const Event& e) {
    if (e.event == VEK_EVENT_REMOTE_PASTE || e.event == VEK_EVENT_DOWNLOAD_FILE) outcomes->add(e);
  });
  struct Case {
    const char* name;
    std::function<void()> endControl;
  };
  const Case cases[] = {{"alice quits", [this] { ASSERT_EQ(engine_->quitControl("bob"), 0); }},
                        {"alice grants carol control instead",
                         [this] { ASSERT_EQ(engine_->answerRequestControl("carol", true), 0); }},
                        {"bob's quit answer", [this] {
                           settle(*bob_, events_, {quitPacket("bob", true)});
                           ASSERT_EQ(engine_->peerId(), "");
                         }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outcomes->clear();
    desktop::clearJournal();
    desktop::setPasteboard({});
    ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
    const std::string name = "late-" + std::to_string(++files_) + "-" + std::to_string(getpid()) + ".txt";
    std::ofstream(dir_.file(name)) << "bob's file";

    hub::holdResults(hub::Op::Download, "alice", true);
    ASSERT_TRUE(bob_->transport().sendFileToPeer("alice", dir_.file(name)));
    ASSERT_TRUE(hub::waitForHeld(hub::Op::Download, "alice", 1, kDeadline)) << "offered while bob controls";
    c.endControl();
    hub::holdResults(hub::Op::Download, "alice", false);

    ASSERT_TRUE(outcomes->waitForSize(1));
    EXPECT_EQ(outcomes->snapshot()[0], kFileRefused);
    desktop::drainMainQueue();
    EXPECT_TRUE(desktop::pasteboard().empty());
    EXPECT_TRUE(desktop::journal().empty()) << "no paste key";
    EXPECT_NE(access(vektest::receivedFile(name).c_str(), F_OK), 0) << "not left on disk";
  }
  events_.setHook(nullptr);
}

}  // namespace
}  // namespace enginetest
