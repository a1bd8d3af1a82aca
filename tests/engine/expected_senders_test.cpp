// Whose enciphered messages the engine has its transport decipher: the peers it deals with,
// or, outside any session and ask, anyone, so that a control request can arrive.
#include <string>

#include "engine_fixture.h"

namespace enginetest {
namespace {

const char* kKey = "0123456789abcdef";
const char* kIv = "abcdefghijkl";

TEST_F(EngineTest, OnlyThePeersOfASessionOrAnAskAreExpected) {
  startAsAlice();
  struct Expectation {
    const char* sender;
    bool expected;
  };
  auto check = [&](const char* state, std::initializer_list<Expectation> cases) {
    for (const auto& c : cases)
      EXPECT_EQ(engine_->expectsRawMessageFrom(c.sender), c.expected) << state << ": " << c.sender;
  };
  check("no session, nothing asked", {{"bob", true}, {"carol", true}, {"", true}});
  ASSERT_EQ(engine_->requestControl("bob"), 0);
  check("bob asked", {{"bob", true}, {"carol", false}, {"", false}});
  makePeerCurrent("dave");
  check("in session with dave, bob still asked", {{"dave", true}, {"bob", true}, {"carol", false}});
  // A new initialize ends the ask; the session's peer stays.
  engine_->release();
  ASSERT_EQ(init(), 0);
  check("in session with dave", {{"dave", true}, {"bob", false}, {"carol", false}, {"", false}});
}

TEST_F(EngineTest, EncipheredPacketsFromOutsideTheSessionReachNothing) {
  startAsAlice();
  ScriptedTransport* transport = scriptTransport();
  ASSERT_TRUE(events_.waitForCount(VEK_EVENT_LOGIN, 2));
  transport->enableCrypto(kKey, kIv, 0);
  PeerEnd bob("bob");
  PeerEnd carol("carol");
  for (PeerEnd* peer : {&bob, &carol}) {
    ASSERT_TRUE(peer->login());
    peer->transport().enableCrypto(kKey, kIv, 0);
  }
  auto custom = vektest::customMessage;
  // Outside a session carol's request arrives.
  ASSERT_TRUE(carol.send("alice", vektest::controlRequest("carol", "alice")));
  ASSERT_TRUE(events_.waitFor(VEK_EVENT_CTRL_REQ));

  // In a session with bob, carol's packets are dropped unread and bob's still arrive, in
  // the order they were sent.
  makePeerCurrent("bob");
  ASSERT_TRUE(carol.send("alice", custom("from carol")));
  ASSERT_TRUE(bob.send("alice", custom("from bob")));
  ASSERT_TRUE(events_.waitForEvent(Event{VEK_EVENT_MESSAGE, 10000, "from bob"}));
  for (const auto& e : events_.eventsOf(VEK_EVENT_MESSAGE)) EXPECT_NE(e.msg, "from carol");
}

}  // namespace
}  // namespace enginetest
