// Result codes and their check order, the control exchange on the wire, and the life of
// the current peer.
#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using wexlo::kiv::hub::Op;

// One operation to call, its name for the failure message, and the code it must return.
struct Call {
  const char* name;
  std::function<int(IRemoteControlEngine*)> run;
  int want;
};

// Without a transport: every operation that needs one says so, in its own code; the
// emptiness test of login and the build of the hold notice come first.
std::vector<Call> withoutTransport() {
  // Without a transport, the paste of text or a file, the hold notice and release all return 0,
  // while an empty paste and an empty login return -1 and a login with ids -2.
  return {
      {"login both empty", [](IRemoteControlEngine* e) { return e->login(nullptr, nullptr); }, -1},
      {"login both empty strings", [](IRemoteControlEngine* e) { return e->login("", ""); }, -1},
      {"login", [](IRemoteControlEngine* e) { return e->login("alice", "token"); }, -2},
      {"logout", [](IRemoteControlEngine* e) { return e->logout(); }, -1},
      {"joinChannel", [](IRemoteControlEngine* e) { return e->joinChannel("c"); }, -1},
      {"joinChannel empty", [](IRemoteControlEngine* e) { return e->joinChannel(""); }, -1},
      {"leaveChannel", [](IRemoteControlEngine* e) { return e->leaveChannel(); }, -1},
      {"requestControl", [](IRemoteControlEngine* e) { return e->requestControl("bob"); }, -1},
      {"requestControl null", [](IRemoteControlEngine* e) { return e->requestControl(nullptr); }, -1},
      {"answerRequestControl", [](IRemoteControlEngine* e) { return e->answerRequestControl("bob", true); },
       -1},
      {"quitControl", [](IRemoteControlEngine* e) { return e->quitControl("bob"); }, -1},
      {"answerQuitControl", [](IRemoteControlEngine* e) { return e->answerQuitControl("bob", true); }, -1},
      {"requestRemoteInfo", [](IRemoteControlEngine* e) { return e->requestRemoteInfo("bob"); }, -1},
      {"holdControl", [](IRemoteControlEngine* e) { return e->holdControl(true); }, 0},
      {"paste text", [](IRemoteControlEngine* e) { return e->remotePasteOp(false, "hi"); }, 0},
      {"paste file", [](IRemoteControlEngine* e) { return e->remotePasteOp(true, "/nonexistent/x"); }, 0},
      {"paste empty", [](IRemoteControlEngine* e) { return e->remotePasteOp(false, ""); }, -1},
      {"release", [](IRemoteControlEngine* e) { return e->release(); }, 0},
  };
}

// Before initialize no call may raise an event or put anything in the hub's sent list.
TEST_F(EngineTest, ResultCodesBeforeInitialize) {
  for (const auto& c : withoutTransport()) EXPECT_EQ(c.run(engine_), c.want) << c.name;
  EXPECT_TRUE(events_.events().empty());
  EXPECT_TRUE(wexlo::kiv::hub::sent().empty());
}

// The same codes after release; the count taken here proves the calls sent nothing more.
TEST_F(EngineTest, ResultCodesAfterRelease) {
  startAsAlice();
  engine_->release();
  size_t sentBefore = wexlo::kiv::hub::sent().size();
  for (const auto& c : withoutTransport()) EXPECT_EQ(c.run(engine_), c.want) << c.name;
  EXPECT_EQ(wexlo::kiv::hub::sent().size(), sentBefore);
  // The login in the list returned -2, so the id from startAsAlice is kept.
  EXPECT_EQ(engine_->userId(), "alice") << "a refused login changes nothing";
}

// With a transport, a null or empty id gives -2 instead of the -1 seen without one, while a login
// with both empty still gives -1.
TEST_F(EngineTest, EmptyIdsAreRefusedOnceATransportExists) {
  ASSERT_EQ(init(), 0);
  struct Case {
    const char* name;
    std::function<int(IRemoteControlEngine*)> run;
    int want;
  } cases[] = {
      {"requestControl null", [](IRemoteControlEngine* e) { return e->requestControl(nullptr); }, -2},
      {"requestControl empty", [](IRemoteControlEngine* e) { return e->requestControl(""); }, -2},
      {"answerRequestControl", [](IRemoteControlEngine* e) { return e->answerRequestControl("", true); }, -2},
      {"quitControl", [](IRemoteControlEngine* e) { return e->quitControl(nullptr); }, -2},
      {"answerQuitControl", [](IRemoteControlEngine* e) { return e->answerQuitControl("", false); }, -2},
      {"requestRemoteInfo", [](IRemoteControlEngine* e) { return e->requestRemoteInfo(""); }, -2},
      {"joinChannel", [](IRemoteControlEngine* e) { return e->joinChannel(""); }, -2},
      {"login both empty", [](IRemoteControlEngine* e) { return e->login(nullptr, ""); }, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(engine_), c.want) << c.name;
  EXPECT_TRUE(engine_->peerId().empty()) << "an empty id never becomes the current peer";
}

TEST_F(EngineTest, RefusedSendsAndLogInsGiveTheirCodes) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  struct Case {
    const char* name;
    Op op;
    std::function<int(IRemoteControlEngine*)> run;
    int want;
  } cases[] = {
      {"login", Op::Login, [](IRemoteControlEngine* e) { return e->login("carol", "t"); }, -3},
      {"logout", Op::Logout, [](IRemoteControlEngine* e) { return e->logout(); }, -2},
      {"joinChannel", Op::Join, [](IRemoteControlEngine* e) { return e->joinChannel("room"); }, -3},
      {"requestControl", Op::SendPeer, [](IRemoteControlEngine* e) { return e->requestControl("bob"); }, -4},
      {"answerRequestControl", Op::SendPeer,
       [](IRemoteControlEngine* e) { return e->answerRequestControl("bob", false); }, -4},
      {"quitControl", Op::SendPeer, [](IRemoteControlEngine* e) { return e->quitControl("bob"); }, -4},
      {"answerQuitControl", Op::SendPeer,
       [](IRemoteControlEngine* e) { return e->answerQuitControl("bob", true); }, -4},
      {"requestRemoteInfo", Op::SendPeer, [](IRemoteControlEngine* e) { return e->requestRemoteInfo("bob"); },
       -4},
      {"holdControl", Op::SendPeer, [](IRemoteControlEngine* e) { return e->holdControl(true); }, -2},
      {"paste text", Op::SendPeer, [](IRemoteControlEngine* e) { return e->remotePasteOp(false, "x"); }, -6},
  };
  // Each case arms a single refusal of its own hub operation just before the call, so the cases do
  // not affect each other.
  for (const auto& c : cases) {
    wexlo::kiv::hub::failNextCall(c.op, 1);
    EXPECT_EQ(c.run(engine_), c.want) << c.name;
  }
  EXPECT_EQ(engine_->userId(), "alice") << "a refused login keeps the previous id";
  // Every send was refused, so bob's side received nothing.
  EXPECT_TRUE(bob.packets().empty());
}

TEST_F(EngineTest, PacketsLargerThanTheirBufferAreNotBuilt) {
  startAsAlice();
  // No control packet holds a 300-byte id in its 255 bytes (128 for remote info).
  const std::string huge(300, 'z');
  const char* id = huge.c_str();
  // bob is made current first so the failed builds can show they leave him current.
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  size_t sentBefore = wexlo::kiv::hub::sent().size();
  struct Case {
    const char* name;
    std::function<int(IRemoteControlEngine*)> run;
  } cases[] = {
      {"requestControl", [id](IRemoteControlEngine* e) { return e->requestControl(id); }},
      {"quitControl", [id](IRemoteControlEngine* e) { return e->quitControl(id); }},
      {"answerQuitControl", [id](IRemoteControlEngine* e) { return e->answerQuitControl(id, true); }},
      {"requestRemoteInfo", [id](IRemoteControlEngine* e) { return e->requestRemoteInfo(id); }},
      {"answerRequestControl refusing",
       [id](IRemoteControlEngine* e) { return e->answerRequestControl(id, false); }},
  };
  // Every build fails with -3 before anything is sent.
  for (const auto& c : cases) EXPECT_EQ(c.run(engine_), -3) << c.name;
  EXPECT_EQ(engine_->peerId(), "bob") << "a quit answer that was never built ends nothing";
  // Accepting makes the asker current before the build, so even a failed build does.
  EXPECT_EQ(engine_->answerRequestControl(id, true), -3);
  EXPECT_EQ(engine_->peerId(), huge);
  EXPECT_EQ(wexlo::kiv::hub::sent().size(), sentBefore) << "nothing was sent";
}

TEST_F(EngineTest, LoginKeepsTheIdWhateverTheVerdictAndLogoutKeepsItToo) {
  ASSERT_EQ(init(), 0);
  // The login call itself succeeds (0); the refusal arrives later as an event with code 5.
  wexlo::kiv::hub::failNextResult(Op::Login, 5);
  EXPECT_EQ(engine_->login("alice", nullptr), 0) << "a null token is sent as \"\"";
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_LOGIN, 5, "invalid token"}));
  EXPECT_EQ(engine_->userId(), "alice");

  // A second login replaces the id, and the logout after it keeps the new one.
  ASSERT_EQ(engine_->login("carol", "token"), 0);
  ASSERT_TRUE(events_.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}));
  EXPECT_EQ(engine_->logout(), 0);
  EXPECT_EQ(engine_->userId(), "carol");
}

TEST_F(EngineTest, ControlRequestIsFollowedByTheRequestersId) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->requestControl("bob"), 0);
  // A control request goes out as two packets: the request, then a custom message holding the
  // requester's id.
  ASSERT_TRUE(bob.waitForPackets(2));
  auto got = bob.packets();
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[0].packet.hasctrlreq());
  EXPECT_EQ(got[0].from, "alice");
  EXPECT_EQ(got[0].packet.reqandres().fromid(), "alice");
  EXPECT_EQ(got[0].packet.reqandres().toid(), "bob");
  EXPECT_FALSE(got[0].packet.reqandres().answer());
  // In a plain request the hold field reads -1.
  EXPECT_EQ(got[0].packet.holdcontrol(), -1);
  ASSERT_TRUE(got[1].packet.hascustommsg());
  EXPECT_EQ(got[1].packet.custommsg().message(), "alice");
  EXPECT_TRUE(engine_->peerId().empty()) << "asking makes nobody current";
}

TEST_F(EngineTest, RefusedControlRequestSendsNoCustomMessage) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  wexlo::kiv::hub::failNextCall(Op::SendPeer, 1);
  // The request's send is refused, so the custom message that would follow it is never sent.
  EXPECT_EQ(engine_->requestControl("bob"), -4);
  // A marker proves nothing else went out before it.
  ASSERT_EQ(engine_->quitControl("bob"), 0);
  ASSERT_TRUE(bob.waitForPackets(1));
  auto got = bob.packets();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].packet.hasquitreq());
}

TEST_F(EngineTest, AcceptingMakesThePeerCurrentBeforeTheAnswerGoesOut) {
  startAsAlice();
  // Even an answer that cannot be sent leaves the peer current.
  wexlo::kiv::hub::failNextCall(Op::SendPeer, 1);
  EXPECT_EQ(engine_->answerRequestControl("bob", true), -4);
  EXPECT_EQ(engine_->peerId(), "bob");

  PeerEnd carol("carol");
  ASSERT_TRUE(carol.login());
  // A refusal from carol leaves bob current; carol then receives two answers, the refusal first.
  EXPECT_EQ(engine_->answerRequestControl("carol", false), 0);
  EXPECT_EQ(engine_->peerId(), "bob") << "a refusal leaves the current peer";
  EXPECT_EQ(engine_->answerRequestControl("carol", true), 0);
  EXPECT_EQ(engine_->peerId(), "carol");
  ASSERT_TRUE(carol.waitForPackets(2));
  auto got = carol.packets();
  EXPECT_TRUE(got[0].packet.reqandres().answer());
  EXPECT_FALSE(got[0].packet.reqandres().accept());
  EXPECT_TRUE(got[1].packet.reqandres().accept());
  EXPECT_EQ(got[1].packet.reqandres().fromid(), "alice");
}

// Builds the bytes of an accepting answer from one id to another, as a peer would send it; size is
// set by the factory.
std::string acceptingAnswer(const char* from, const char* to) {
  char buf[MessageFactory::kControlBufferSize];
  size_t size = 0;
  EXPECT_EQ(MessageFactory::createRequestControl(buf, size, from, to, true, true), 0);
  return std::string(buf, size);
}

TEST_F(EngineTest, AnAcceptingAnswerMakesTheAskedPeerCurrentBeforeTheEvent) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  std::string peerAtEvent = "unset";
  // The hook runs when the event arrives and records the current peer, proving it was set before
  // the application heard.
  events_.setHook([&](const Event& e) {
    if (e.event == VEK_EVENT_CTRL_REQ) peerAtEvent = engine_->peerId();
  });
  ASSERT_EQ(engine_->requestControl("bob"), 0);
  ASSERT_TRUE(bob.sendRaw("alice", acceptingAnswer("bob", "alice")));
  Event got;
  ASSERT_TRUE(events_.waitFor(VEK_EVENT_CTRL_REQ, &got));
  EXPECT_EQ(got.msg, "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}");
  EXPECT_EQ(peerAtEvent, "bob");
}

TEST_F(EngineTest, AnUnaskedAcceptingAnswerMakesNobodyCurrentAndRaisesNothing) {
  startAsAlice();
  PeerEnd bob("bob"), mallory("mallory");
  ASSERT_TRUE(bob.login());
  ASSERT_TRUE(mallory.login());
  ASSERT_EQ(engine_->requestControl("bob"), 0);

  // Mallory answers a request it never got, in its own name and in bob's: the application
  // hears of neither, and nobody becomes the peer that local input goes to.
  ASSERT_TRUE(mallory.sendRaw("alice", acceptingAnswer("mallory", "alice")));
  // The second answer names bob as sender although mallory sends it; neither answer may raise an
  // event.
  ASSERT_TRUE(mallory.sendRaw("alice", acceptingAnswer("bob", "alice")));
  // Checked after settle, so mallory's packets have been handled first.
  settle(mallory, events_, {});
  EXPECT_TRUE(events_.eventsOf(VEK_EVENT_CTRL_REQ).empty());
  EXPECT_TRUE(engine_->peerId().empty());

  const Event bobAccepts{VEK_EVENT_CTRL_REQ, 0, "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}"};
  ASSERT_TRUE(bob.sendRaw("alice", acceptingAnswer("bob", "alice")));
  ASSERT_TRUE(events_.waitForEvent(bobAccepts));
  EXPECT_EQ(engine_->peerId(), "bob");

  // One request, one acceptance: a second answer from bob after quitting changes nothing.
  ASSERT_EQ(engine_->answerQuitControl("bob", true), 0);
  ASSERT_TRUE(bob.sendRaw("alice", acceptingAnswer("bob", "alice")));
  settle(bob, events_, {});
  EXPECT_EQ(events_.eventsOf(VEK_EVENT_CTRL_REQ), std::vector<Event>{bobAccepts});
  EXPECT_TRUE(engine_->peerId().empty());
}

TEST_F(EngineTest, AQuitSentOrAnsweredEndsOnlyTheSessionWithThatPeer) {
  startAsAlice();
  PeerEnd bob("bob"), carol("carol");
  ASSERT_TRUE(bob.login());
  ASSERT_TRUE(carol.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);

  // A third user's quit, asked or answered, leaves bob in control.
  EXPECT_EQ(engine_->quitControl("carol"), 0);
  EXPECT_EQ(engine_->answerQuitControl("carol", true), 0);
  EXPECT_EQ(engine_->peerId(), "bob");

  // The quit to bob is refused, yet bob stops being the current peer.
  wexlo::kiv::hub::failNextCall(Op::SendPeer, 1);
  EXPECT_EQ(engine_->quitControl("bob"), -4);
  EXPECT_TRUE(engine_->peerId().empty()) << "a quit ends the session here even when it is not sent";
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  EXPECT_EQ(engine_->quitControl("bob"), 0);
  EXPECT_TRUE(engine_->peerId().empty()) << "a quit sent ends the session on this side at once";

  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  wexlo::kiv::hub::failNextCall(Op::SendPeer, 1);
  // A refused quit answer leaves bob current; a refusing answer that is sent ends control.
  EXPECT_EQ(engine_->answerQuitControl("bob", true), -4);
  EXPECT_EQ(engine_->peerId(), "bob") << "an answer not sent changes nothing";
  EXPECT_EQ(engine_->answerQuitControl("bob", false), 0);
  EXPECT_TRUE(engine_->peerId().empty()) << "a refusing answer ends control as well";

  // Logout and leaving a channel keep bob current.
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  EXPECT_EQ(engine_->logout(), 0);
  EXPECT_EQ(engine_->leaveChannel(), 0);
  EXPECT_EQ(engine_->peerId(), "bob") << "neither logout nor leaving a channel ends control";
}

TEST_F(EngineTest, HoldNoticeGoesToTheCurrentPeer) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->answerRequestControl("bob", true), 0);
  EXPECT_EQ(engine_->holdControl(true), 0);
  EXPECT_EQ(engine_->holdControl(false), 0);
  // bob receives the acceptance, then hold true as 1, then hold false as 0 with no control
  // request.
  ASSERT_TRUE(bob.waitForPackets(3));
  auto got = bob.packets();
  EXPECT_EQ(got[1].packet.holdcontrol(), 1);
  EXPECT_EQ(got[2].packet.holdcontrol(), 0);
  EXPECT_FALSE(got[2].packet.hasctrlreq());
}

TEST_F(EngineTest, WithoutAPeerHoldAndPasteGoToTheEmptyIdWhichTheServiceRefuses) {
  startAsAlice();
  // With no current peer the hold and paste give the same codes as the refused sends above.
  EXPECT_EQ(engine_->holdControl(true), -2);
  EXPECT_EQ(engine_->remotePasteOp(false, "text"), -6);
}

TEST_F(EngineTest, RemoteInfoRequestCarriesBothIdsAndChangesNothing) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ASSERT_EQ(engine_->requestRemoteInfo("bob"), 0);
  Received r;
  ASSERT_TRUE(bob.waitForPacket(isInfo, &r));
  EXPECT_EQ(r.packet.remoteinfo().fromid(), "alice");
  EXPECT_EQ(r.packet.remoteinfo().toid(), "bob");
  EXPECT_FALSE(r.packet.remoteinfo().answer());
  EXPECT_TRUE(engine_->peerId().empty());
}

TEST_F(EngineTest, ALeaveTheTransportRefusesGivesMinusTwo) {
  startAsAlice();
  ScriptedTransport* transport = scriptTransport();
  // The scripted transport accepts the first leave; only after refuseLeave is set does
  // leaveChannel give -2.
  EXPECT_EQ(engine_->leaveChannel(), 0);
  transport->refuseLeave = true;
  EXPECT_EQ(engine_->leaveChannel(), -2);
}

TEST_F(EngineTest, TheCustomMessageCanFailAfterTheControlRequestWentOut) {
  startAsAlice();
  PeerEnd bob("bob");
  ASSERT_TRUE(bob.login());
  ScriptedTransport* transport = scriptTransport();
  // The custom message's send refused.
  transport->refuseSend = transport->sends + 2;
  // The request went out but its custom message was refused, which still gives -4.
  EXPECT_EQ(engine_->requestControl("bob"), -4);
  // The custom message not built: the requester's id, changed while the request went
  // out, no longer fits its buffer.
  const std::string huge(300, 'z');
  // Runs inside the request's send: logging in with the 300-character id makes the custom message
  // built after it fail with -5.
  transport->duringSend = [&](int) {
    EXPECT_EQ(engine_->logout(), 0);
    EXPECT_EQ(engine_->login(huge.c_str(), "token"), 0);
  };
  EXPECT_EQ(engine_->requestControl("bob"), -5);
  transport->duringSend = nullptr;

  // A quit request as alice marks the end: bob got the two requests and nothing else.
  ASSERT_EQ(engine_->logout(), 0);
  ASSERT_EQ(engine_->login("alice", "token"), 0);
  ASSERT_EQ(engine_->quitControl("bob"), 0);
  ASSERT_TRUE(bob.waitForPacket([](const RCPacket& p) { return p.hasquitreq(); }));
  auto got = bob.packets();
  // Three packets: the first request, the second request built as alice, and the quit.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0].packet.hasctrlreq());
  EXPECT_TRUE(got[1].packet.hasctrlreq());
  EXPECT_EQ(got[1].packet.reqandres().fromid(), "alice") << "built before the id changed";
  EXPECT_TRUE(got[2].packet.hasquitreq());
}

TEST_F(EngineTest, ChannelJoinAndLeaveReportTheirOutcome) {
  startAsAlice();
  EXPECT_EQ(engine_->joinChannel("room"), 0);
  EXPECT_TRUE(events_.waitForEvent(Event{VEK_EVENT_CHANNEL, 0, "ok"}));
  // The join is reported by an event with message "ok", yet the channel id stays empty.
  EXPECT_TRUE(engine_->channelId().empty()) << "joining records no channel id";
  EXPECT_EQ(engine_->leaveChannel(), 0);
}

}  // namespace
}  // namespace enginetest
