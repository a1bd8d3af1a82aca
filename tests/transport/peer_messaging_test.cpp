// Two transports in one process: construction, log-in, peer messages and refusals.
#include <WexloKivKit/WexloKivKit.h>

#include <functional>
#include <string>

#include "transport/kiv_channel_handler.h"
#include "transport_fixture.h"

namespace transport_test {
namespace {

namespace hub = wexlo::kiv::hub;
using wexlo::vek::TS_INITIALIZED;
using wexlo::vek::TS_LOGGED_IN;
using wexlo::vek::TS_UNINITIALIZE;

class PeerMessaging : public TransportFixture {};

TEST_F(PeerMessaging, ConstructionReportsInitializedOnTheCallersThreadAndLoginOnTheServices) {
  // Built here without loginBoth, so the construction's own state report is still recorded.
  alice.reset(new KIVTransport("app", &aliceCb));
  auto reports = aliceCb.of("state");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].code, TS_INITIALIZED);
  // The initialized report is made on the test's thread, inside the constructor.
  EXPECT_EQ(reports[0].thread, std::this_thread::get_id());
  EXPECT_EQ(alice->state(), TS_INITIALIZED);

  // true means the service took the call; the result comes later on another thread, hence the
  // wait.
  ASSERT_TRUE(alice->login("alice", "t"));
  ASSERT_TRUE(aliceCb.waitFor("login"));
  auto login = aliceCb.of("login")[0];
  EXPECT_TRUE(login.ok);
  EXPECT_EQ(login.code, 0);
  EXPECT_EQ(login.text, "success");
  EXPECT_NE(login.thread, std::this_thread::get_id());
  EXPECT_EQ(alice->state(), TS_LOGGED_IN);
  // The connected service state is reported as logged in, before the login result.
  auto states = aliceCb.of("state");
  // Initialized from construction, then logged in from the connection.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].code, TS_LOGGED_IN);
  EXPECT_TRUE(hub::isOnline("alice"));
}

TEST_F(PeerMessaging, LogoutKeepsTheStateAndTakesTheUserOffline) {
  loginBoth();
  ASSERT_TRUE(alice->logout());
  // loginBoth cleared earlier reports, so the first state report is the logout's.
  ASSERT_TRUE(aliceCb.waitFor("state"));
  EXPECT_EQ(aliceCb.of("state")[0].code, TS_INITIALIZED);  // disconnected
  // The report says initialized, while state() still answers logged in.
  EXPECT_EQ(alice->state(), TS_LOGGED_IN);
  EXPECT_FALSE(hub::isOnline("alice"));
  // Logged out, the service refuses to send.
  EXPECT_FALSE(alice->sendToPeer("bob", bytesOf("x"), 1));
}

TEST_F(PeerMessaging, RawPacketsArriveByteForByte) {
  loginBoth();
  // Edge sizes and bytes: an empty packet, zeros inside, and packets of 1024 and 20000 bytes.
  const std::vector<std::string> packets = {
      std::string(),                           // length 0
      std::string(1, '\0'),                    // a single zero byte
      std::string("\x08\x00\x12\x00\xff", 5),  // zeros inside
      std::string(1024, '\xAB'),
      std::string(20000, 'z'),
  };
  for (auto& packet : packets) {
    ASSERT_TRUE(alice->sendToPeer("bob", bytesOf(packet), static_cast<int>(packet.size())));
  }
  // One binary report per packet, the empty one included.
  ASSERT_TRUE(bobCb.waitFor("binary", packets.size()));
  auto received = bobCb.of("binary");
  ASSERT_EQ(received.size(), packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(received[i].from, "alice");
    // Compared as std::string, so zero bytes are compared rather than ending the text.
    EXPECT_EQ(received[i].bytes, packets[i]) << "packet " << i;
  }
  // Nothing framed or added on the way out either.
  auto sent = hub::sent();
  // The hub saw one message per packet, so the empty packet was sent too.
  ASSERT_EQ(sent.size(), packets.size());
  EXPECT_EQ(sent[2].data, packets[2]);
  EXPECT_EQ(sent[2].type, wexlo::kiv::MESSAGE_TYPE_RAW);
  EXPECT_TRUE(aliceCb.of("sendFail").empty());
}

TEST_F(PeerMessaging, TextMessagesFromAPeerArriveAsText) {
  loginBoth();
  // Carol talks to the service directly, with no transport and no callback.
  wexlo::kiv::IKivService* carol = wexlo::kiv::createKivService();
  ASSERT_NE(carol, nullptr);
  ASSERT_EQ(carol->initialize("app", nullptr), 0);
  // The service's login takes the token first and the uid second, the reverse order of the
  // transport's login.
  ASSERT_EQ(carol->login("t", "carol"), 0);
  wexlo::kiv::IMessage* text = carol->createTextMessage("hello bob");
  ASSERT_EQ(carol->sendMessageToPeer("bob", text, wexlo::kiv::SendMessageOptions()), 0);
  text->release();
  ASSERT_TRUE(bobCb.waitFor("text"));
  EXPECT_EQ(bobCb.of("text")[0].from, "carol");
  EXPECT_EQ(bobCb.of("text")[0].text, "hello bob");
  // A text message is reported as text only, never as binary.
  EXPECT_TRUE(bobCb.of("binary").empty());
  carol->release(false);
}

TEST_F(PeerMessaging, AnOfflinePeerIsReportedAsASendFailure) {
  loginBoth();
  hub::setOffline("bob", true);
  // The send is accepted; the offline peer shows up later as a send failure with code 3.
  EXPECT_TRUE(alice->sendToPeer("bob", bytesOf("p"), 1));  // taken, fails later
  // A user who never logged in counts as offline in the same way.
  EXPECT_TRUE(alice->sendToPeer("nobody", bytesOf("p"), 1));
  ASSERT_TRUE(aliceCb.waitFor("sendFail", 2));
  for (auto& r : aliceCb.of("sendFail")) {
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.text, "peer is offline");
  }
  EXPECT_TRUE(bobCb.of("binary").empty());
}

TEST_F(PeerMessaging, RefusedCallsReturnFalse) {
  loginBoth();
  // Each failNextCall refuses the next call of its op, and the transport returns false at once.
  hub::failNextCall(hub::Op::SendPeer, 5);
  EXPECT_FALSE(alice->sendToPeer("bob", bytesOf("p"), 1));
  hub::failNextCall(hub::Op::Logout, 1);
  EXPECT_FALSE(alice->logout());
  hub::failNextCall(hub::Op::Login, 8);
  EXPECT_FALSE(bob->login("bob", "again"));
  // Malformed sends never reach the service.
  EXPECT_FALSE(alice->sendToPeer("bob", nullptr, 4));
  EXPECT_FALSE(alice->sendToPeer("bob", bytesOf("p"), -1));
  // The refused send left no entry in the hub either.
  EXPECT_TRUE(hub::sent().empty());
}

TEST_F(PeerMessaging, ALoginRefusedLaterReportsTheServicesCode) {
  alice.reset(new KIVTransport("app", &aliceCb));
  // failNextResult lets the call succeed and fails its later result with code 101, whereas
  // failNextCall refuses the call itself.
  hub::failNextResult(hub::Op::Login, 101);
  ASSERT_TRUE(alice->login("alice", "t"));
  ASSERT_TRUE(aliceCb.waitFor("login"));
  auto login = aliceCb.of("login")[0];
  EXPECT_FALSE(login.ok);
  EXPECT_EQ(login.code, 101);
  EXPECT_EQ(login.text, "not initialized");
  // The refused login leaves the state at initialized.
  EXPECT_EQ(alice->state(), TS_INITIALIZED);
}

TEST_F(PeerMessaging, AServiceThatCannotBeMadeOrInitialisedLeavesTheTransportUnusable) {
  struct Case {
    hub::Op op;
    const char* name;
  };
  // The two cases break construction at different steps: making the service, or initialising it.
  for (auto c : {Case{hub::Op::CreateService, "create"}, Case{hub::Op::Initialize, "initialize"}}) {
    SCOPED_TRACE(c.name);
    RecordingCallback cb;
    hub::failNextCall(c.op, 4);
    KIVTransport transport("app", &cb);
    EXPECT_EQ(transport.state(), TS_UNINITIALIZE);
    // Not even the initialized state is reported.
    EXPECT_EQ(cb.count(), 0u);
    // The other calls are checked only when no service was made.
    if (c.op == hub::Op::CreateService) {
      EXPECT_FALSE(transport.login("alice", "t"));
      EXPECT_FALSE(transport.logout());
      EXPECT_FALSE(transport.joinChannel("room"));
      EXPECT_FALSE(transport.sendToPeer("bob", bytesOf("p"), 1));
      EXPECT_FALSE(transport.sendFileToPeer("bob", "/tmp/x"));
    }
    EXPECT_FALSE(transport.sendToChannel("room", bytesOf("p"), 1));
  }
}

TEST_F(PeerMessaging, ANullCallbackOperatesAndReportsNothing) {
  KIVTransport transport("app", nullptr);
  EXPECT_EQ(transport.state(), TS_INITIALIZED);
  ASSERT_TRUE(transport.login("solo", "t"));
  // With no callback to wait on, the test polls state() until the login takes effect.
  ASSERT_TRUE(vektest::waitUntil([&] { return transport.state() == TS_LOGGED_IN; }));
  EXPECT_TRUE(transport.sendToPeer("nobody", bytesOf("p"), 1));
  ASSERT_TRUE(transport.joinChannel("room"));
  EXPECT_TRUE(transport.leaveChannel());
  // These results go nowhere; no check follows them, so returning normally is what is tested.
  transport.onLoginFailure(3);
  transport.onMediaDownloadToFileResult(1, 4);
}

TEST_F(PeerMessaging, MessagesOfAnotherTypeReachNobody) {
  Delivered foreign(3, "x", 1);  // of a type the transport does not handle
  alice.reset(new KIVTransport("app", &aliceCb));
  // Drops the construction's state report, so only the deliveries below can add to the count.
  aliceCb.clear();
  alice->onMessageReceivedFromPeer("bob", &foreign);
  alice->onMessageReceivedFromPeer("bob", nullptr);
  EXPECT_EQ(aliceCb.count(), 0u);
}

// A message reaches the owner the same way from a peer and from the channel; one that is
// malformed reaches it from neither.
TEST_F(PeerMessaging, PeerAndChannelMessagesAreDeliveredAlike) {
  alice.reset(new KIVTransport("app", &aliceCb));
  // A channel handler reporting to the same callback as alice, so both paths can be compared.
  wexlo::vek::KIVChannelHandler channel(&aliceCb);
  // Three bytes with a zero in the middle, held in a std::string so the size is not cut at the
  // zero.
  const std::string zeros("a\0b", 3);
  struct Case {
    const char* name;
    const char* from;
    Delivered message;
    const char* kind;  // the report it makes, or null for none
    std::string content;
  } cases[] = {
      {"text", "bob", {wexlo::kiv::MESSAGE_TYPE_TEXT, "hello", 5}, "text", "hello"},
      {"text without sender", nullptr, {wexlo::kiv::MESSAGE_TYPE_TEXT, "hi", 2}, "text", "hi"},
      {"raw with zeros", "bob", {wexlo::kiv::MESSAGE_TYPE_RAW, zeros.data(), 3}, "binary", zeros},
      {"empty raw", "bob", {wexlo::kiv::MESSAGE_TYPE_RAW, nullptr, 0}, "binary", ""},
      {"negative length", "bob", {wexlo::kiv::MESSAGE_TYPE_RAW, "abc", -1}, nullptr, ""},
      {"length without bytes", "bob", {wexlo::kiv::MESSAGE_TYPE_RAW, nullptr, 4}, nullptr, ""},
      {"another type", "bob", {3, "x", 1}, nullptr, ""},
  };
  // Each case goes through both the peer path and the channel path, with the same expectations.
  for (const auto& c : cases) {
    const std::function<void()> sources[] = {
        [&] { alice->onMessageReceivedFromPeer(c.from, &c.message); },
        [&] { channel.onMessageReceived(c.from, &c.message); },
    };
    for (const auto& deliver : sources) {
      // Cleared before each delivery, so the checks see only that delivery's reports.
      aliceCb.clear();
      deliver();
      // A negative length, a length without bytes, or another type makes no report at all.
      if (!c.kind) {
        EXPECT_EQ(aliceCb.count(), 0u) << c.name;
        continue;
      }
      auto got = aliceCb.of(c.kind);
      ASSERT_EQ(got.size(), 1u) << c.name;
      // A null sender is reported as an empty string.
      EXPECT_EQ(got[0].from, c.from ? c.from : "") << c.name;
      // Text reports are compared by text, binary ones by bytes.
      EXPECT_EQ(std::string(c.kind) == "text" ? got[0].text : got[0].bytes, c.content) << c.name;
    }
  }
}

TEST_F(PeerMessaging, TheServiceTakesOverAUserWhoLogsInElsewhere) {
  loginBoth();
  RecordingCallback otherCb;
  // A second transport logs in as bob while bob's first one is still logged in.
  KIVTransport other("app", &otherCb);
  ASSERT_TRUE(other.login("bob", "t"));
  ASSERT_TRUE(otherCb.waitFor("login"));
  // The takeover reaches the first transport as a state report of initialized.
  ASSERT_TRUE(bobCb.waitFor("state"));  // aborted
  EXPECT_EQ(bobCb.of("state")[0].code, TS_INITIALIZED);
  // Messages to bob now reach the new log-in and not the first.
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("hi"), 2));
  ASSERT_TRUE(otherCb.waitFor("binary"));
  EXPECT_TRUE(bobCb.of("binary").empty());
}

}  // namespace
}  // namespace transport_test
