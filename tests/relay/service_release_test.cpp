// A service and its channels released in either order, with the hub in this process.
#include <WexloKivKit/WexloKivKit.h>

#include "kiv_hub.h"
#include "service_recorder.h"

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

}  // namespace
}  // namespace relay_test
