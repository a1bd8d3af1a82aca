// Media kept by the relay: each belongs to the client that uploaded it, is shared only with
// the users its uploader sent it to, counts against a quota, and goes with its uploader.
#include <WexloKivKit/WexloKivKit.h>

#include <thread>

#include "relay_fixture.h"

namespace relay_test {
namespace {

using namespace wexlo::kiv;

class RelayMedia : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    a = client();
    b = client();
    c = client();
    ASSERT_EQ(a->login("alice", &alice), 0);
    ASSERT_EQ(b->login("bob", &bob), 0);
    ASSERT_EQ(c->login("carol", &carol), 0);
  }

  static KivPayload fileMessage(const std::string& mediaId) {
    KivPayload file;
    file.type = MESSAGE_TYPE_FILE;
    file.mediaId = mediaId;
    file.fileName = "notes.txt";
    return file;
  }

  RecordingEndpoint alice, bob, carol;  // outlive the clients
  std::unique_ptr<SyncClient> a, b, c;  // clients 1, 2 and 3
};

TEST_F(RelayMedia, OnlyItsUploaderAndThePeerItWasSentToMayFetchOrClearIt) {
  std::string bytes;
  for (int i = 0; i < 1 << 20; ++i) bytes.push_back(static_cast<char>(i * 7 + (i >> 8)));
  const std::string id = a->storeMedia(bytes);
  ASSERT_FALSE(id.empty());
  std::string fetched;
  ASSERT_TRUE(a->fetchMedia(id, fetched));
  EXPECT_EQ(fetched, bytes);

  // Before it was sent to anyone, another client has no way to it.
  int code = 0;
  EXPECT_FALSE(b->fetchMedia(id, fetched, &code));
  EXPECT_EQ(code, DOWNLOAD_ERR_NOT_FOUND);
  EXPECT_TRUE(log.waitFor("client 2: refused " + id + ", which it neither uploaded nor was sent"));

  ASSERT_EQ(a->sendToPeer("alice", "bob", fileMessage(id)), 0);
  fetched.clear();
  ASSERT_TRUE(b->fetchMedia(id, fetched));
  EXPECT_EQ(fetched, bytes);
  // A file message from anyone but its uploader passes nothing on.
  ASSERT_EQ(b->sendToPeer("bob", "carol", fileMessage(id)), 0);
  EXPECT_FALSE(c->fetchMedia(id, fetched));
  c->clearMedia();
  EXPECT_TRUE(a->fetchMedia(id, fetched));
  EXPECT_FALSE(b->fetchMedia("media-unknown", fetched, &code));
  EXPECT_EQ(code, DOWNLOAD_ERR_NOT_FOUND);

  // The peer it was sent to may clear it, for its uploader too.
  b->clearMedia();
  EXPECT_FALSE(a->fetchMedia(id, fetched));
}

TEST_F(RelayMedia, ThePeerMayFetchItTheMomentTheFileMessageReachesIt) {
  // The receiver asks for the file as soon as the message is in, while the uploader still
  // waits for its send's reply: the right to fetch must come with the message, not after it.
  for (int round = 0; round < 200; ++round) {
    const std::string id = a->storeMedia("bytes " + std::to_string(round));
    ASSERT_FALSE(id.empty());
    bool fetchedAtOnce = false;
    std::thread receiver([&] {
      if (!bob.waitFor(static_cast<size_t>(round) + 1)) return;
      std::string fetched;
      fetchedAtOnce = b->fetchMedia(id, fetched);
    });
    EXPECT_EQ(a->sendToPeer("alice", "bob", fileMessage(id)), 0);
    receiver.join();
    ASSERT_TRUE(fetchedAtOnce) << "round " << round;
  }
}

TEST_F(RelayMedia, ItGoesWhenItsUploaderLeaves) {
  const std::string id = a->storeMedia("bytes");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(a->sendToPeer("alice", "bob", fileMessage(id)), 0);
  std::string fetched;
  ASSERT_TRUE(b->fetchMedia(id, fetched));
  a.reset();
  ASSERT_TRUE(server->waitForClientCount(2, kDeadline));
  EXPECT_FALSE(b->fetchMedia(id, fetched));
}

TEST_F(RelayMedia, EachClientHasAQuota) {
  KivRelayLimits limits;
  limits.mediaQuotaPerClient = 1000;
  ASSERT_TRUE(startRelay(limits));
  SyncClient uploader(socket), other(socket);  // clients 1 and 2 of the new relay
  ASSERT_TRUE(uploader.waitForConnection());
  ASSERT_TRUE(other.waitForConnection());
  const std::string first = uploader.storeMedia(std::string(600, 'a'));
  ASSERT_FALSE(first.empty());
  int code = 0;
  EXPECT_EQ(uploader.storeMedia(std::string(401, 'b'), &code), "");
  EXPECT_EQ(code, UPLOAD_ERR_SIZE_OVERFLOW);
  EXPECT_TRUE(log.waitFor("client 1: refused to store 401 bytes of media, past its quota of 1000 bytes"));
  // Another client's quota is its own; what is cleared makes room again.
  EXPECT_FALSE(other.storeMedia(std::string(1000, 'c')).empty());
  EXPECT_FALSE(uploader.storeMedia(std::string(400, 'd')).empty());
  uploader.clearMedia();
  EXPECT_FALSE(uploader.storeMedia(std::string(1000, 'e')).empty());
  std::string fetched;
  EXPECT_FALSE(uploader.fetchMedia(first, fetched));
}

}  // namespace
}  // namespace relay_test
