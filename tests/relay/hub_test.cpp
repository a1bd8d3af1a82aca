// Clients in the roles of separate processes meet in the relay's hub as services of one
// process would: peers, take-overs, channels and stored media.
#include <WexloKivKit/WexloKivKit.h>

#include <algorithm>

#include "relay_fixture.h"

namespace relay_test {
namespace {

using namespace wexlo::kiv;

// Adds nothing to RelayFixture; it only groups these tests under their own name.
class RelayHub : public RelayFixture {};

TEST_F(RelayHub, PeerMessagesArriveByteForByteAtTheRightClient) {
  RecordingEndpoint alice, bob, carol;
  auto a = client(), b = client(), c = client();
  a->login("alice", &alice);
  b->login("bob", &bob);
  c->login("carol", &carol);

  KivPayload file;
  file.type = MESSAGE_TYPE_FILE;
  file.mediaId = "media-9";
  file.fileName = "notes.txt";
  file.size = 1234567;
  file.messageId = 42;
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  KivPayload raw;
  raw.type = MESSAGE_TYPE_RAW;
  raw.messageId = 7;
  // Covers an empty text, non-ASCII text, a file message with all its metadata set, and raw bodies
  // that are empty, a single NUL, every byte value, and 32 KiB of 0xff.
  std::vector<KivPayload> payloads = {textPayload(""), textPayload("h\xc3\xa9llo, bob"), file};
  for (std::string bytes : {std::string(), std::string(1, '\0'), allBytes, std::string(32 * 1024, '\xff')}) {
    raw.data = bytes;
    payloads.push_back(raw);
  }
  // Everything is sent before bob is waited on, so the loop that follows also checks that one
  // sender's messages arrive in the order they were sent.
  for (auto& p : payloads) EXPECT_EQ(a->sendToPeer("alice", "bob", p), 0);

  ASSERT_TRUE(bob.waitFor(payloads.size()));
  auto got = bob.all();
  ASSERT_EQ(got.size(), payloads.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, "peer");
    EXPECT_EQ(got[i].from, "alice");
    EXPECT_EQ(got[i].payload.type, payloads[i].type) << i;
    EXPECT_EQ(got[i].payload.data, payloads[i].data) << i;
    EXPECT_EQ(got[i].payload.mediaId, payloads[i].mediaId) << i;
    EXPECT_EQ(got[i].payload.fileName, payloads[i].fileName) << i;
    EXPECT_EQ(got[i].payload.size, payloads[i].size) << i;
    EXPECT_EQ(got[i].payload.messageId, payloads[i].messageId) << i;
  }
  // And back, from a third client, over the same connections.
  EXPECT_EQ(c->sendToPeer("carol", "alice", textPayload("hi")), 0);
  ASSERT_TRUE(alice.waitFor(1));
  EXPECT_EQ(alice.all()[0].from, "carol");
  EXPECT_EQ(alice.all()[0].payload.data, "hi");
  // carol sent a message but receives nothing, so a sender is not handed its own message.
  EXPECT_TRUE(carol.all().empty());
}

TEST_F(RelayHub, PeersNobodyHoldsAreUnreachable) {
  RecordingEndpoint alice, bob;
  auto a = client(), b = client();
  a->login("alice", &alice);
  EXPECT_EQ(a->sendToPeer("alice", "bob", textPayload("x")), PEER_MESSAGE_ERR_PEER_UNREACHABLE);
  EXPECT_FALSE(a->isOnline("bob"));

  b->login("bob", &bob);
  EXPECT_TRUE(a->isOnline("bob"));
  EXPECT_EQ(a->sendToPeer("alice", "bob", textPayload("x")), 0);
  ASSERT_TRUE(bob.waitFor(1));

  // After logout bob is unreachable again, and the second message never reaches his endpoint,
  // which keeps only the first.
  b->logout(&bob);
  EXPECT_FALSE(a->isOnline("bob"));
  EXPECT_EQ(a->sendToPeer("alice", "bob", textPayload("y")), PEER_MESSAGE_ERR_PEER_UNREACHABLE);
  EXPECT_EQ(bob.all().size(), 1u);
}

TEST_F(RelayHub, ALoginInAnotherClientTakesTheUserIdOver) {
  RecordingEndpoint first, second, amy;
  auto a = client(), b = client();
  a->login("bob", &first);
  b->login("bob", &second);
  // The first endpoint for bob is told that bob is now held elsewhere, as its only delivery.
  ASSERT_TRUE(first.waitFor(1));
  EXPECT_EQ(first.all()[0].kind, "elsewhere");

  a->login("amy", &amy);
  // The message to bob reaches only the second endpoint; the first still holds just the notice.
  EXPECT_EQ(a->sendToPeer("amy", "bob", textPayload("to the new bob")), 0);
  ASSERT_TRUE(second.waitFor(1));
  EXPECT_EQ(second.all()[0].payload.data, "to the new bob");
  EXPECT_EQ(first.all().size(), 1u);
  // The replaced client no longer speaks as bob.
  EXPECT_EQ(a->sendToPeer("bob", "amy", textPayload("x")), PEER_MESSAGE_ERR_FAILURE);
  // The replaced client going away leaves the new holder online.
  a.reset();
  // Waiting for one client confirms that the relay has handled a's disconnect before bob's status
  // is checked.
  ASSERT_TRUE(server->waitForClientCount(1, kDeadline));
  EXPECT_TRUE(b->isOnline("bob"));
  // a no longer holds bob, so its departure must not log bob out.
  for (auto& line : log.lines()) EXPECT_NE(line, "client 1: logged out bob");
}

TEST_F(RelayHub, AClientSpeaksOnlyForItsOwnLogins) {
  RecordingEndpoint alice, bob, idle;
  auto a = client(), b = client();
  a->login("alice", &alice);
  b->login("bob", &bob);
  ASSERT_EQ(b->join("room", "bob", &bob), 0);
  // Each call runs while the array is initialized, before any check, and only its returned code is
  // kept for comparison.
  struct Case {
    const char* name;
    int got;
    int refused;
  } cases[] = {
      {"peer message as another user", a->sendToPeer("bob", "bob", textPayload("forged")),
       PEER_MESSAGE_ERR_FAILURE},
      {"peer message as nobody", a->sendToPeer("", "bob", textPayload("forged")), PEER_MESSAGE_ERR_FAILURE},
      {"peer message from a client without log-ins",
       client()->sendToPeer("carol", "bob", textPayload("forged")), PEER_MESSAGE_ERR_FAILURE},
      {"join under another user's name", a->join("room", "bob", &alice), JOIN_CHANNEL_ERR_FAILURE},
      {"join by a service not logged in", a->join("room", "idle", &idle), JOIN_CHANNEL_ERR_FAILURE},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.refused) << c.name;
  // alice joins properly, so the forged channel send that follows is refused for its sender name,
  // not for a missing membership.
  ASSERT_EQ(a->join("room", "alice", &alice), 0);
  EXPECT_EQ(a->sendToChannel("room", &alice, "bob", textPayload("forged")), CHANNEL_MESSAGE_ERR_FAILURE);
  EXPECT_TRUE(log.waitFor("client 1: refused to speak as 'bob', which it is not logged in as"));

  // Only alice's genuine join reached bob.
  EXPECT_EQ(a->sendToPeer("alice", "bob", textPayload("real")), 0);
  // bob must see exactly alice's join notice and then the real message; kind and sender are joined
  // into one string for the check.
  ASSERT_TRUE(bob.waitFor(2));
  auto got = bob.all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind + got[0].from, "memberalice");
  EXPECT_EQ(got[1].payload.data, "real");
}

// One client holding two logins still routes between them as separate endpoints, and the sender's
// endpoint receives nothing.
TEST_F(RelayHub, TwoServicesOfOneClientAreTwoEndpoints) {
  RecordingEndpoint alice, bob;
  auto a = client();
  a->login("alice", &alice);
  a->login("bob", &bob);
  EXPECT_EQ(a->sendToPeer("alice", "bob", textPayload("next door")), 0);
  ASSERT_TRUE(bob.waitFor(1));
  EXPECT_EQ(bob.all()[0].payload.data, "next door");
  EXPECT_TRUE(alice.all().empty());
}

TEST_F(RelayHub, ChannelMembersMessagesAndLeaving) {
  RecordingEndpoint alice, bob, carol;
  auto a = client(), b = client(), c = client();
  a->login("alice", &alice);
  b->login("bob", &bob);
  c->login("carol", &carol);

  EXPECT_EQ(a->join("room", "alice", &alice), 0);
  EXPECT_EQ(b->join("room", "bob", &bob), 0);
  // A second join by the same member is refused, not counted twice.
  EXPECT_EQ(b->join("room", "bob", &bob), JOIN_CHANNEL_ERR_ALREADY_JOINED);
  // carol is logged in but not yet a member, so her channel send fails.
  EXPECT_EQ(c->sendToChannel("room", &carol, "carol", textPayload("not a member")),
            CHANNEL_MESSAGE_ERR_FAILURE);
  EXPECT_EQ(c->join("room", "carol", &carol), 0);
  auto members = c->members("room");
  // Sorted first, because the check does not depend on the order in which members are listed.
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"alice", "bob", "carol"}));

  KivPayload raw;
  raw.type = MESSAGE_TYPE_RAW;
  raw.data = std::string("\0\1\2", 3);
  EXPECT_EQ(b->sendToChannel("room", &bob, "bob", raw), 0);
  EXPECT_EQ(c->leave("room", &carol), 0);
  // Leaving a channel one is no longer in reports not-in-channel.
  EXPECT_EQ(c->leave("room", &carol), LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL);

  // alice: bob joined, carol joined, bob's message, carol left.
  ASSERT_TRUE(alice.waitFor(4));
  auto seen = alice.all();
  ASSERT_EQ(seen.size(), 4u);
  // The joined flag is shown as + or -, so each check covers the kind, the member and the
  // direction at once.
  EXPECT_EQ(seen[0].kind + seen[0].from + (seen[0].joined ? "+" : "-"), "memberbob+");
  EXPECT_EQ(seen[1].kind + seen[1].from + (seen[1].joined ? "+" : "-"), "membercarol+");
  EXPECT_EQ(seen[2].kind, "channel");
  EXPECT_EQ(seen[2].channel, "room");
  EXPECT_EQ(seen[2].from, "bob");
  EXPECT_EQ(seen[2].payload.data, raw.data);
  EXPECT_EQ(seen[3].kind + seen[3].from + (seen[3].joined ? "+" : "-"), "membercarol-");
  // bob does not receive his own message; carol got it while still a member.
  ASSERT_TRUE(carol.waitFor(1));
  EXPECT_EQ(carol.all()[0].kind, "channel");
  // bob's two deliveries are carol's join and her leave; neither is a channel message.
  ASSERT_TRUE(bob.waitFor(2));
  for (auto& d : bob.all()) EXPECT_EQ(d.kind, "member");
  // A channel nobody joined lists no members.
  EXPECT_TRUE(c->members("gone").empty());
}

}  // namespace
}  // namespace relay_test
