// A service and its channels released in either order, with the hub in this process.
#include <WexloKivKit/WexloKivKit.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kiv_hub.h"
#include "service_recorder.h"
#include "vek_test_support/deadline.h"

namespace relay_test {
namespace {

using namespace wexlo::kiv;

TEST(ServiceRelease, AChannelOutlivingItsServiceAnswersWithoutIt) {
  ServiceRecorder recorder;
  IKivService* service = createKivService();
  ASSERT_EQ(service->initialize("app", &recorder), 0);
  ASSERT_EQ(service->login("token", "alice"), 0);
  ASSERT_TRUE(recorder.waitFor("login"));
  IChannel* channel = service->createChannel("room", &recorder);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->join(), 0);
  ASSERT_TRUE(recorder.waitFor("joined"));
  IMessage* message = service->createTextMessage("after");
  const size_t before = recorder.all().size();

  service->release();
  EXPECT_FALSE(hub::isOnline("alice"));
  struct Case {
    const char* call;
    int got;
    int expected;
  } cases[] = {
      {"join", channel->join(), JOIN_CHANNEL_ERR_NOT_INITIALIZED},
      {"leave", channel->leave(), LEAVE_CHANNEL_ERR_NOT_INITIALIZED},
      {"send", channel->sendMessage(message, SendMessageOptions()), CHANNEL_MESSAGE_ERR_NOT_INITIALIZED},
      {"members", channel->getMembers(), JOIN_CHANNEL_ERR_NOT_INITIALIZED},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.call;
  EXPECT_STREQ(channel->getId(), "room");
  channel->release();
  message->release();
  EXPECT_EQ(recorder.all().size(), before);
}

// Holds its first message until let go, then asks for the member list of its channel, whose
// answer comes after the channel's release has begun; counts the calls that run after that
// release has returned.
class LateCallWatch : public IChannelEventHandler {
 public:
  void onMessageReceived(const char*, const IMessage*) override {
    if (entered.exchange(true)) return;
    vektest::waitUntil([this] { return letGo.load(); });
    channel->getMembers();
  }
  void onGetMembers(const char* const*, int, int) override {
    if (released.load()) ++late;
    // A call that began before the release returned and still runs after it is as late: the
    // owner may destroy the handler as soon as the release returns.
    vektest::waitUntil([this] { return released.load(); }, std::chrono::milliseconds(100));
    if (released.load()) ++late;
  }

  IChannel* channel = nullptr;
  std::atomic<bool> entered{false};
  std::atomic<bool> letGo{false};
  std::atomic<bool> released{false};
  std::atomic<int> late{0};
};

TEST(ServiceRelease, NoChannelEventReachesTheHandlerOnceTheReleaseHasReturned) {
  ServiceRecorder aliceEvents, bobEvents;
  LateCallWatch watch;
  IKivService* alice = createKivService();
  IKivService* bob = createKivService();
  ASSERT_EQ(alice->initialize("app", &aliceEvents), 0);
  ASSERT_EQ(bob->initialize("app", &bobEvents), 0);
  ASSERT_EQ(alice->login("token", "alice"), 0);
  ASSERT_EQ(bob->login("token", "bob"), 0);
  ASSERT_TRUE(aliceEvents.waitFor("login") && bobEvents.waitFor("login"));
  IChannel* bobRoom = bob->createChannel("room", &bobEvents);
  ASSERT_EQ(bobRoom->join(), 0);
  ASSERT_TRUE(bobEvents.waitFor("joined"));
  watch.channel = alice->createChannel("room", &watch);
  ASSERT_EQ(watch.channel->join(), 0);
  ASSERT_TRUE(bobEvents.waitFor("member"));

  // Alice's service thread is held inside the handler while the release begins.
  IMessage* message = bob->createTextMessage("hold on");
  ASSERT_EQ(bobRoom->sendMessage(message, SendMessageOptions()), 0);
  message->release();
  ASSERT_TRUE(vektest::waitUntil([&watch] { return watch.entered.load(); }));
  std::thread releaser([&watch] {
    watch.channel->release();
    watch.released = true;
  });
  ASSERT_TRUE(bobEvents.waitFor("member", 2));  // alice has left: the release is under way
  watch.letGo = true;
  releaser.join();
  // Whatever alice's service thread had taken on by now has run once a later event has.
  IMessage* after = bob->createTextMessage("after");
  ASSERT_EQ(bob->sendMessageToPeer("alice", after), 0);
  after->release();
  ASSERT_TRUE(aliceEvents.waitFor("peer"));
  EXPECT_EQ(watch.late.load(), 0);

  bobRoom->release();
  alice->release();
  bob->release();
}

}  // namespace
}  // namespace relay_test
