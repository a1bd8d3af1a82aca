// A packet speaks only for the sender the messaging service reported: a third user of the
// service can neither answer, quit, report nor hold in the current peer's name, and an
// acceptance counts only while this side's request is still open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// Packets to alice, each from the sender its ids name.
RCPacket controlAnswer(const std::string& from, bool accept) {
  return vektest::controlAnswer(from, "alice", accept);
}

RCPacket controlRequest(const std::string& from) {
  return vektest::controlRequest(from, "alice");
}

RCPacket quitRequest(const std::string& from) {
  return vektest::quitRequest(from, "alice");
}

RCPacket remoteInfoAnswer(const std::string& from) {
  return vektest::remoteInfoAnswer(from, "alice", 1920, 1080);
}

RCPacket cursorReport(const std::string& from) {
  return vektest::cursorReport(from, CT_IBEAM, 0.5f, 0.5f);
}

// The packet carries no sender id, so only the transport it arrives on can tell bob's notice from
// mallory's.
RCPacket holdNotice(bool hold) {
  return vektest::holdNotice(hold ? 1 : 0);
}

class Senders : public EngineTest {
 protected:
  // Alice starts the engine, then bob and mallory log in as two separate users of the same
  // service, so each can send to her on its own.
  void SetUp() override {
    EngineTest::SetUp();
    startAsAlice();
    bob_.reset(new PeerEnd("bob"));
    mallory_.reset(new PeerEnd("mallory"));
    ASSERT_TRUE(bob_->login());
    ASSERT_TRUE(mallory_->login());
  }
  void TearDown() override {
    bob_.reset();
    mallory_.reset();
    EngineTest::TearDown();
  }

  // Sends the packets through that peer's transport and returns the events they raised in alice's
  // recorder, in order; an empty vector means each packet was dropped.
  std::vector<Event> settle(PeerEnd& from, const std::vector<RCPacket>& packets) {
    return enginetest::settle(from, events_, packets);
  }

  std::unique_ptr<PeerEnd> bob_;
  std::unique_ptr<PeerEnd> mallory_;
};

// The event for bob's acceptance of alice's request; an accepting answer carries "1" as its msg.
const Event kBobAccepts{VEK_EVENT_CTRL_REQ, 0, "{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}"};
const Event kBobsCursor{VEK_EVENT_MOUSE_STATUS, 0, "{\"cursor\":1,\"x\":640,\"y\":360,\"peer\":\"bob\"}"};

TEST_F(Senders, NobodyElseSpeaksInTheCurrentPeersName) {
  ASSERT_EQ(engine_->requestControl("bob"), 0);
  // Mallory's acceptance names bob as sender, yet it raises nothing, even though alice's request
  // to bob is open.
  EXPECT_EQ(settle(*mallory_, {controlAnswer("bob", true)}), std::vector<Event>{});
  EXPECT_EQ(engine_->peerId(), "") << "an acceptance in bob's name made bob current";

  // Bob's own acceptance, with its first cursor report right behind it.
  EXPECT_EQ(settle(*bob_, {controlAnswer("bob", true), cursorReport("bob")}),
            (std::vector<Event>{kBobAccepts, kBobsCursor}));
  EXPECT_EQ(engine_->peerId(), "bob");

  struct Case {
    const char* name;
    RCPacket packet;
  } forged[] = {
      {"accepting answer in bob's name", controlAnswer("bob", true)},
      {"refusing answer in bob's name", controlAnswer("bob", false)},
      {"control request in bob's name", controlRequest("bob")},
      {"quit request in bob's name", quitRequest("bob")},
      {"remote-info answer in bob's name", remoteInfoAnswer("bob")},
      {"cursor report in bob's name", cursorReport("bob")},
      {"its own cursor report", cursorReport("mallory")},
      {"hold notice", holdNotice(true)},
      {"release notice", holdNotice(false)},
  };
  // Each forged packet must raise no event and leave bob current; a quit or a refusal in bob's
  // name would otherwise end the session.
  for (const Case& c : forged) {
    EXPECT_EQ(settle(*mallory_, {c.packet}), std::vector<Event>{}) << c.name;
    EXPECT_EQ(engine_->peerId(), "bob") << c.name;
  }

  // The same from bob itself.
  struct Honest {
    RCPacket packet;
    Event raised;
  } honest[] = {
      {quitRequest("bob"),
       {VEK_EVENT_QUIT_REQ, 0, "{\"peer\":\"bob\",\"answer\":false,\"msg\":\"quit screen control\"}"}},
      {remoteInfoAnswer("bob"),
       {VEK_EVENT_REMOTE_INFO, 0, "{\"peer\":\"bob\",\"os\":\"\",\"ver\":\"\",\"w\":1920,\"h\":1080}"}},
      {cursorReport("bob"), kBobsCursor},
      {holdNotice(true), {VEK_EVENT_HOLD, 0, "{\"hold\":true}"}},
  };
  // Each of the same kinds, sent by bob himself, raises exactly one event.
  for (const Honest& h : honest) EXPECT_EQ(settle(*bob_, {h.packet}), std::vector<Event>{h.raised});
}

// A control request and the custom message that follows it need no session, so mallory's are
// passed to the application.
TEST_F(Senders, RequestsAndTheirCustomMessagesStillComeFromAnyone) {
  RCPacket custom = vektest::customMessage("mallory");
  EXPECT_EQ(
      settle(*mallory_, {controlRequest("mallory"), custom}),
      (std::vector<Event>{{VEK_EVENT_CTRL_REQ, 0,
                           "{\"peer\":\"mallory\",\"answer\":false,\"msg\":\"screen control request\"}"},
                          {VEK_EVENT_MESSAGE, 10000, "mallory"}}));
}

// A remote-info answer with the extra argument 1; as bobPasted shows, it raises an event that
// names only the peer.
RCPacket pasteConfirmation(const std::string& from) {
  return vektest::remoteInfoAnswer(from, "alice", 1920, 1080, 1);
}

TEST_F(Senders, RemoteInfoAnswersAndPasteConfirmationsCountFromTheCurrentOrAnAskedPeerOnly) {
  const Event bobsInfo{VEK_EVENT_REMOTE_INFO, 0,
                       "{\"peer\":\"bob\",\"os\":\"\",\"ver\":\"\",\"w\":1920,\"h\":1080}"};
  const Event bobPasted{VEK_EVENT_REMOTE_INFO, 0, "{\"peer\":\"bob\"}"};
  // Bob is neither current nor asked at this point, so both packets are dropped.
  EXPECT_EQ(settle(*bob_, {remoteInfoAnswer("bob"), pasteConfirmation("bob")}), std::vector<Event>{})
      << "never asked";
  // The open request makes bob an asked peer.
  ASSERT_EQ(engine_->requestControl("bob"), 0);
  EXPECT_EQ(settle(*bob_, {remoteInfoAnswer("bob"), pasteConfirmation("bob")}),
            (std::vector<Event>{bobsInfo, bobPasted}))
      << "asked";
  // Bob's acceptance makes him current, so the two packets behind it in the same batch count
  // again.
  EXPECT_EQ(settle(*bob_, {controlAnswer("bob", true), remoteInfoAnswer("bob"), pasteConfirmation("bob")}),
            (std::vector<Event>{kBobAccepts, bobsInfo, bobPasted}))
      << "current";
  // Mallory was never asked and is not current, so nothing is raised.
  EXPECT_EQ(settle(*mallory_, {remoteInfoAnswer("mallory"), pasteConfirmation("mallory")}),
            std::vector<Event>{})
      << "a third user";
}

TEST_F(Senders, AnAcceptanceAfterTheRequestEndedMakesNobodyCurrent) {
  struct Case {
    const char* name;
    // An ASSERT inside this lambda returns only from the lambda, so the loop goes on to the checks
    // below.
    std::function<void()> end;
  } cases[] = {
      {"bob refused", [&] { settle(*bob_, {controlAnswer("bob", false)}); }},
      {"bob quit", [&] { settle(*bob_, {quitRequest("bob")}); }},
      {"this side quit", [&] { ASSERT_EQ(engine_->quitControl("bob"), 0); }},
      {"this side answered a quit", [&] { ASSERT_EQ(engine_->answerQuitControl("bob", true), 0); }},
      {"released",
       [&] {
         engine_->release();
         startAgain();
       }},
      {"initialised again", [&] { startAgain(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new request for each case; each earlier case ended with nobody current.
    ASSERT_EQ(engine_->requestControl("bob"), 0);
    c.end();
    // Nothing was accepted, so the application hears nothing.
    EXPECT_EQ(settle(*bob_, {controlAnswer("bob", true)}), std::vector<Event>{});
    EXPECT_EQ(engine_->peerId(), "");
  }
  // A request still open is accepted once.
  ASSERT_EQ(engine_->requestControl("bob"), 0);
  // Nothing earlier left a stale acceptance behind, so this single answer raises exactly one
  // event.
  EXPECT_EQ(settle(*bob_, {controlAnswer("bob", true)}), std::vector<Event>{kBobAccepts});
  EXPECT_EQ(engine_->peerId(), "bob");
}

}  // namespace
}  // namespace enginetest
