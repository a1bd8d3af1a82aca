// One channel per transport: join, messages to the other members, leave and rejoin.
#include "transport_fixture.h"

namespace transport_test {
namespace {

namespace hub = wexlo::kiv::hub;

// Fixture for the channel tests. It adds one helper that puts both logged-in transports into the
// same channel.
class Channel : public TransportFixture {
 protected:
  // joinChannel returning true only means the request was taken. The outcome comes later as a
  // "join" report, so each side waits for its own report. Only alice's first report is checked for
  // success. Tests that join again count from here, with waitFor("join", 2). A failed ASSERT only
  // leaves this helper, so the calling test carries on.
  void joinBoth(const std::string& channel) {
    ASSERT_TRUE(alice->joinChannel(channel));
    ASSERT_TRUE(bob->joinChannel(channel));
    ASSERT_TRUE(aliceCb.waitFor("join"));
    ASSERT_TRUE(bobCb.waitFor("join"));
    EXPECT_TRUE(aliceCb.of("join")[0].ok);
    EXPECT_EQ(aliceCb.of("join")[0].text, "ok");
  }
};

// Both sends reach bob, in the order they were sent. The zero-length send with a null pointer
// arrives as an empty message. Alice never receives her own traffic. The hub records exactly two
// sends, and the first one's target is "room", the joined channel, not the name that was passed.
TEST_F(Channel, MessagesReachTheOtherMembersByteForByte) {
  loginBoth();
  joinBoth("room");
  const std::string packet("\x01\x00\x02\x00", 4);
  // The name is only logged: the message goes to the joined channel.
  ASSERT_TRUE(alice->sendToChannel("some other name", bytesOf(packet), 4));
  ASSERT_TRUE(alice->sendToChannel("room", nullptr, 0));
  // Waits until bob has two binary reports, one for each send.
  ASSERT_TRUE(bobCb.waitFor("binary", 2));
  auto received = bobCb.of("binary");
  EXPECT_EQ(received[0].from, "alice");
  EXPECT_EQ(received[0].bytes, packet);
  EXPECT_EQ(received[1].bytes, "");
  EXPECT_TRUE(aliceCb.of("binary").empty());
  auto sent = hub::sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].toChannel);
  EXPECT_EQ(sent[0].to, "room");
}

// Carol is a bare service user, not a transport. She joins the same channel and sends a text
// message. Each of alice and bob then gets exactly one text report from her, and no binary report.
TEST_F(Channel, TextMessagesReachTheOwnerWithTheirText) {
  loginBoth();
  joinBoth("room");
  // The transport sends only raw bytes: another member's own service sends the text.
  wexlo::kiv::IKivService* carol = wexlo::kiv::createKivService();
  ASSERT_EQ(carol->initialize("app", nullptr), 0);
  ASSERT_EQ(carol->login("t", "carol"), 0);
  wexlo::kiv::IChannelEventHandler quiet;
  wexlo::kiv::IChannel* room = carol->createChannel("room", &quiet);
  ASSERT_NE(room, nullptr);
  ASSERT_EQ(room->join(), 0);
  wexlo::kiv::IMessage* text = carol->createTextMessage("hello, room");
  ASSERT_EQ(room->sendMessage(text, wexlo::kiv::SendMessageOptions()), 0);
  text->release();

  ASSERT_TRUE(bobCb.waitFor("text"));
  ASSERT_TRUE(aliceCb.waitFor("text"));
  for (auto* cb : {&aliceCb, &bobCb}) {
    auto got = cb->of("text");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].from, "carol");
    EXPECT_EQ(got[0].text, "hello, room");
    EXPECT_TRUE(cb->of("binary").empty());
  }
  // Carol is torn down in this order: leave, release the channel, then release the service.
  room->leave();
  room->release();
  carol->release(false);
}

// After the leave report (code 0, "ok"), a send to the channel returns false. A second leave
// returns true without a second report. Traffic from bob after that does not reach alice.
TEST_F(Channel, LeavingReportsAndStopsSends) {
  loginBoth();
  joinBoth("room");
  EXPECT_TRUE(alice->leaveChannel());
  ASSERT_TRUE(aliceCb.waitFor("leave"));
  EXPECT_EQ(aliceCb.of("leave")[0].code, 0);
  EXPECT_EQ(aliceCb.of("leave")[0].text, "ok");
  EXPECT_FALSE(alice->sendToChannel("room", bytesOf("x"), 1));
  // Without a channel, leaving again does nothing.
  EXPECT_TRUE(alice->leaveChannel());
  ASSERT_TRUE(bob->sendToChannel("room", bytesOf("y"), 1));
  // The checks on alice below only run once the hub has recorded bob's send.
  ASSERT_TRUE(hub::waitForSent(1, kDeadline));
  EXPECT_EQ(aliceCb.of("leave").size(), 1u);
  EXPECT_TRUE(aliceCb.of("binary").empty());
}

// Joining "hall" while in "room" produces a leave report and a second join report. Bob's "old"
// goes to "room" and his "new" goes to "hall" after he joins it. Alice gets only "new", which
// shows she no longer belongs to "room".
TEST_F(Channel, JoiningAnotherChannelLeavesTheHeldOneFirst) {
  loginBoth();
  joinBoth("room");
  ASSERT_TRUE(alice->joinChannel("hall"));
  // The old channel's leave result came before the release, to the old handler.
  ASSERT_TRUE(aliceCb.waitFor("leave"));
  ASSERT_TRUE(aliceCb.waitFor("join", 2));
  ASSERT_TRUE(bob->sendToChannel("room", bytesOf("old"), 3));
  ASSERT_TRUE(bob->joinChannel("hall"));
  ASSERT_TRUE(bob->sendToChannel("hall", bytesOf("new"), 3));
  ASSERT_TRUE(aliceCb.waitFor("binary"));
  auto received = aliceCb.of("binary");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, "new");
}

// Resetting alice destroys the transport while it is still joined. No leave report follows.
// aliceCb outlives the transport, so the later checks can still read it.
TEST_F(Channel, DestroyingATransportReleasesItsChannelWithoutALeaveReport) {
  loginBoth();
  joinBoth("room");
  alice.reset();
  EXPECT_TRUE(aliceCb.of("leave").empty());
  // The others' traffic no longer reaches the gone member's handler.
  ASSERT_TRUE(bob->sendToChannel("room", bytesOf("after"), 5));
  ASSERT_TRUE(hub::waitForSent(1, kDeadline));
  EXPECT_TRUE(aliceCb.of("binary").empty());
}

// Three failures are covered. A failed channel creation and a failed join call both make
// joinChannel return false, and a send afterwards also fails. A join that is taken but later fails
// with code 5 comes back as a not-ok report with that code and its text.
TEST_F(Channel, RefusedAndFailedJoins) {
  loginBoth();
  hub::failNextCall(hub::Op::CreateChannel, 0);
  EXPECT_FALSE(alice->joinChannel("room"));
  hub::failNextCall(hub::Op::Join, 7);
  EXPECT_FALSE(alice->joinChannel("room"));
  EXPECT_FALSE(alice->sendToChannel("room", bytesOf("x"), 1));
  // Taken, then failed by the service: the code comes back with its text.
  hub::failNextResult(hub::Op::Join, 5);
  EXPECT_TRUE(alice->joinChannel("room"));
  ASSERT_TRUE(aliceCb.waitFor("join"));
  EXPECT_FALSE(aliceCb.of("join")[0].ok);
  EXPECT_EQ(aliceCb.of("join")[0].code, 5);
  EXPECT_EQ(aliceCb.of("join")[0].text, "channels limited");
}

// A fresh transport that never logged in still takes the join request. The failure arrives as a
// report with code 102.
TEST_F(Channel, JoiningBeforeLoginFailsWithLoginFirst) {
  alice.reset(new KIVTransport("app", &aliceCb));
  EXPECT_TRUE(alice->joinChannel("room"));
  ASSERT_TRUE(aliceCb.waitFor("join"));
  EXPECT_EQ(aliceCb.of("join")[0].code, 102);
  EXPECT_EQ(aliceCb.of("join")[0].text, "login first");
}

// One thread sends in a loop while the main thread leaves and rejoins 20 times. Send results are
// ignored, since some sends fall between a leave and the next join. The test asserts only that
// every rejoin is taken and that nothing crashes. The atomic flag lets the sender see the stop.
TEST_F(Channel, SendsFromAnotherThreadRaceLeaveAndRejoinSafely) {
  loginBoth();
  joinBoth("room");
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) alice->sendToChannel("room", bytesOf("m"), 1);
  });
  for (int i = 0; i < 20; ++i) {
    alice->leaveChannel();
    ASSERT_TRUE(alice->joinChannel("room"));
  }
  stop = true;
  sender.join();
}

}  // namespace
}  // namespace transport_test
