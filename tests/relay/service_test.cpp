// The messaging service itself with its hub behind the relay (chosen by KIV_RELAY_SOCKET):
// it behaves as with the hub in the process, and its events still come on its own thread.
#include <WexloKivKit/WexloKivKit.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "kiv_hub.h"
#include "relay_fixture.h"
#include "service_recorder.h"
#include "vek_test_support/process_state.h"

namespace relay_test {
namespace {

using namespace wexlo::kiv;

// The relay every service of this test program reaches through kivHub(); it is chosen once,
// on the first use of the hub, so it is set up before any service exists and kept for good.
class ServiceThroughRelay : public vektest::ProcessStateTest {
 protected:
  static void SetUpTestSuite() {
    // Removed at exit: the listening socket keeps serving without its name.
    static TempDir dir("kivrelay_services");
    // Kept to the very end, like the relay serving the services' last requests at exit.
    static KivLocalHub* hub = newLocalKivHub().release();
    static KivRelayServer* server = new KivRelayServer(*hub);
    static bool started = server->start(dir.file("services.sock"));
    ASSERT_TRUE(started);
    setenv("KIV_RELAY_SOCKET", dir.file("services.sock").c_str(), 1);
    folder_ = &dir;
  }

  void TearDown() override {
    for (IKivService* s : services_) s->release();
    vektest::ProcessStateTest::TearDown();
  }

  IKivService* loggedIn(const char* user, ServiceRecorder& recorder) {
    IKivService* s = createKivService();
    services_.push_back(s);
    EXPECT_EQ(s->initialize("app", &recorder), 0);
    EXPECT_EQ(s->login("token", user), 0);
    EXPECT_TRUE(recorder.waitFor("login"));
    return s;
  }

  static TempDir* folder_;
  ServiceRecorder a, b;  // outlive the services, released in TearDown
  std::vector<IKivService*> services_;
};

TempDir* ServiceThroughRelay::folder_ = nullptr;

TEST_F(ServiceThroughRelay, RawMessagesArriveOnTheReceiversOwnThread) {
  IKivService* alice = loggedIn("alice", a);
  loggedIn("bob", b);
  EXPECT_TRUE(hub::isOnline("bob"));

  const std::string bytes("\x08\x00\xff\x01 raw", 8);
  IMessage* m = alice->createRawMessage(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
  EXPECT_EQ(alice->sendMessageToPeer("bob", m, SendMessageOptions()), 0);
  EXPECT_EQ(alice->sendMessageToPeer("nobody", m, SendMessageOptions()), 0);
  m->release();

  ASSERT_TRUE(b.waitFor("peer"));
  auto got = b.of("peer")[0];
  EXPECT_EQ(got.from, "alice");
  EXPECT_EQ(got.code, MESSAGE_TYPE_RAW);
  EXPECT_EQ(got.data, bytes);
  EXPECT_EQ(got.thread, b.of("login")[0].thread);  // the service's thread, not the relay reader's
  EXPECT_NE(got.thread, std::this_thread::get_id());

  ASSERT_TRUE(a.waitFor("sent", 2));
  EXPECT_EQ(a.of("sent")[0].code, 0);
  EXPECT_EQ(a.of("sent")[1].code, PEER_MESSAGE_ERR_PEER_UNREACHABLE);
}

TEST_F(ServiceThroughRelay, AnUploadedFileIsDownloadedByThePeer) {
  IKivService* alice = loggedIn("alice", a);
  IKivService* bob = loggedIn("bob", b);
  const std::string source = folder_->file("paste me.bin");
  std::string content;
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>(i % 251));
  std::ofstream(source, std::ios::binary) << content;

  long long request = 0;
  a.forwardUploadsTo(alice, "bob");
  ASSERT_EQ(alice->createFileMessageByUploading(source.c_str(), request), 0);
  ASSERT_TRUE(a.waitFor("upload"));
  ASSERT_EQ(a.of("upload")[0].code, 0);
  std::string uploaded = a.uploaded();
  std::string mediaId = uploaded.substr(0, uploaded.find('|'));
  EXPECT_EQ(uploaded, mediaId + "|paste me.bin|300000");

  // The file message reaches the peer as the sender made it.
  ASSERT_TRUE(b.waitFor("file"));
  auto offered = b.of("file")[0];
  EXPECT_EQ(offered.from, "alice");
  EXPECT_EQ(offered.data, mediaId + "|paste me.bin");
  EXPECT_EQ(offered.code, 300000);

  const std::string target = folder_->file("received.bin");
  ASSERT_EQ(bob->downloadMediaToFile(mediaId.c_str(), target.c_str(), request), 0);
  ASSERT_TRUE(b.waitFor("download"));
  EXPECT_EQ(b.of("download")[0].code, 0);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), content);

  ASSERT_EQ(bob->downloadMediaToFile("media-none", target.c_str(), request), 0);
  ASSERT_TRUE(b.waitFor("download", 2));
  EXPECT_EQ(b.of("download")[1].code, DOWNLOAD_ERR_NOT_FOUND);
}

TEST_F(ServiceThroughRelay, ChannelMessagesReachTheOtherMembers) {
  IKivService* alice = loggedIn("alice", a);
  IKivService* bob = loggedIn("bob", b);
  IChannel* ca = alice->createChannel("room", &a);
  IChannel* cb = bob->createChannel("room", &b);
  ASSERT_EQ(ca->join(), 0);
  ASSERT_TRUE(a.waitFor("joined"));
  ASSERT_EQ(cb->join(), 0);
  ASSERT_TRUE(b.waitFor("joined"));
  ASSERT_TRUE(a.waitFor("member"));
  EXPECT_EQ(a.of("member")[0].from, "bob");

  IMessage* m = alice->createTextMessage("hello room");
  EXPECT_EQ(ca->sendMessage(m, SendMessageOptions()), 0);
  m->release();
  ASSERT_TRUE(b.waitFor("channel"));
  EXPECT_EQ(b.of("channel")[0].from, "alice");
  EXPECT_EQ(b.of("channel")[0].data, "hello room");
  EXPECT_EQ(b.of("channel")[0].thread, b.of("login")[0].thread);
  ca->release();
  cb->release();
}

}  // namespace
}  // namespace relay_test
