// Two transports that enciphered their raw messages, and what others can do to them.
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "proto/msg_factory.h"
#include "transport_fixture.h"
#include "utils/cipher.h"
#include "vek_test_support/received_files.h"
#include "vek_test_support/temp_dir.h"

namespace transport_test {
namespace {

namespace hub = wexlo::kiv::hub;
using wexlo::vek::Cipher;
using wexlo::vek::MessageEnds;

// Sixteen characters of key and twelve of IV, which are the lengths the cipher reads.
const char* kKey = "0123456789abcdef";
const char* kIv = "abcdefghijkl";

// Fixture for two logged-in transports that seal their raw messages under the same key and IV.
class Enciphered : public TransportFixture {
 protected:
  // Expiry 0 means the key never expires.
  void enableBoth() {
    EXPECT_FALSE(alice->enableCrypto(kKey, kIv, 0));  // false even when both ciphers were made
    EXPECT_FALSE(bob->enableCrypto(kKey, kIv, 0));
  }

  // Opens bytes as they travelled, sealed for ends, with a cipher of its own; the result of
  // process, and the plaintext into *plain.
  static int openSealed(const std::string& wire, const MessageEnds& ends, std::string* plain = nullptr) {
    // A fresh cipher is built for each call, so opening depends only on the key, IV, ends and
    // bytes, not on any state held by the transports. The output buffer holds the longest
    // plaintext the transport seals. On any failure, *plain is left untouched.
    Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
    unsigned char out[KIVTransport::kMaxEncipheredMessage];
    int n = 0;
    int r = dec.process(bytesOf(wire), static_cast<int>(wire.size()), ends, out, sizeof(out), n);
    if (r == 0 && plain) plain->assign(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    return r;
  }

  // Sends as a plain user of the service, without any cipher.
  struct Stranger {
    // This logs in through the service itself, so anything it sends reaches the transports
    // unsealed.
    explicit Stranger(const char* id) : service(wexlo::kiv::createKivService()) {
      EXPECT_EQ(service->initialize("app", nullptr), 0);
      EXPECT_EQ(service->login("t", id), 0);
    }
    ~Stranger() { service->release(false); }
    // The bytes go out as they are, as a raw peer message, with no nonce or tag added.
    void send(const char* to, const std::string& bytes) {
      wexlo::kiv::IMessage* m = service->createRawMessage(
          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      EXPECT_EQ(service->sendMessageToPeer(to, m), 0);
      m->release();
    }
    wexlo::kiv::IKivService* service;
  };
};

// The order is varied on purpose: bob enables first and speaks first. Alice's messages include
// embedded zero bytes, an empty one and 1024 bytes. Each side then re-enables mid-conversation,
// and everything still opens in send order at the other end.
TEST_F(Enciphered, AnHonestPairTalksBothWaysInAnyOrderAcrossReEnables) {
  loginBoth();
  // Bob first, and he speaks first.
  EXPECT_FALSE(bob->enableCrypto(kKey, kIv, 0));
  EXPECT_FALSE(alice->enableCrypto(kKey, kIv, 0));
  std::vector<std::string> toAlice, toBob;
  auto say = [&](KIVTransport& from, const char* to, std::vector<std::string>& log, const std::string& m) {
    ASSERT_TRUE(from.sendToPeer(to, bytesOf(m), static_cast<int>(m.size())));
    log.push_back(m);
  };
  say(*bob, "alice", toAlice, "b1");
  for (const auto& m : {std::string("one"), std::string("\0\0two", 5), std::string(), std::string(1024, 'x')})
    say(*alice, "bob", toBob, m);
  // Re-enabling builds new ciphers from the same key and IV. Messages sealed after that still open
  // at the peer.
  alice->enableCrypto(kKey, kIv, 0);
  say(*alice, "bob", toBob, "a after alice re-enabled");
  say(*bob, "alice", toAlice, "b after alice re-enabled");
  bob->enableCrypto(kKey, kIv, 0);
  say(*bob, "alice", toAlice, "b after bob re-enabled");
  say(*alice, "bob", toBob, "a after bob re-enabled");

  ASSERT_TRUE(bobCb.waitFor("binary", toBob.size()));
  ASSERT_TRUE(aliceCb.waitFor("binary", toAlice.size()));
  auto atBob = bobCb.of("binary");
  auto atAlice = aliceCb.of("binary");
  ASSERT_EQ(atBob.size(), toBob.size());
  ASSERT_EQ(atAlice.size(), toAlice.size());
  for (size_t i = 0; i < toBob.size(); ++i) EXPECT_EQ(atBob[i].bytes, toBob[i]) << i;
  for (size_t i = 0; i < toAlice.size(); ++i) EXPECT_EQ(atAlice[i].bytes, toAlice[i]) << i;
  // On the wire: sealed, and longer by the nonce and the tag.
  auto sent = hub::sent();
  // Index 1 is alice's "one", because bob's "b1" was sent first. Its wire form is 3 + kOverhead
  // bytes, and the plaintext does not appear in it.
  ASSERT_EQ(sent[1].from, "alice");
  EXPECT_EQ(sent[1].data.size(), 3u + Cipher::kOverhead);
  EXPECT_EQ(sent[1].data.find("one"), std::string::npos);
  // Bob asked whether he expects alice's messages before taking each.
  for (const auto& r : bobCb.of("expects")) EXPECT_EQ(r.from, "alice");
  EXPECT_EQ(bobCb.of("expects").size(), toBob.size());
}

// The same sealed bytes are delivered twice more, once before and once after bob re-enables.
// Neither copy is taken, so bob's memory of seen nonces survives re-enabling. Alice's next
// message, which has a new nonce, is still accepted.
TEST_F(Enciphered, AReplayedMessageIsRefusedEvenAfterTheReceiverReEnables) {
  loginBoth();
  enableBoth();
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("pay 100"), 7));
  ASSERT_TRUE(bobCb.waitFor("binary"));
  const std::string wire = lastWire("alice", "bob");
  deliver(*bob, "alice", wire);
  bob->enableCrypto(kKey, kIv, 0);
  deliver(*bob, "alice", wire);
  EXPECT_EQ(bobCb.of("binary").size(), 1u);
  // Alice's next message still goes through.
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("pay 5"), 5));
  ASSERT_TRUE(bobCb.waitFor("binary", 2));
  EXPECT_EQ(bobCb.of("binary")[1].bytes, "pay 5");
}

// Carol holds the same key, yet none of the three redeliveries opens. Each one presents ends other
// than alice to bob, and the message was sealed for exactly those ends.
TEST_F(Enciphered, AMessageReattributedToAnotherSenderOrReceiverIsRefused) {
  loginBoth();
  enableBoth();
  RecordingCallback carolCb;
  KIVTransport carol("app", &carolCb);
  ASSERT_TRUE(carol.login("carol", "t"));
  ASSERT_TRUE(carolCb.waitFor("login"));
  carol.enableCrypto(kKey, kIv, 0);
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("for bob"), 7));
  ASSERT_TRUE(bobCb.waitFor("binary"));
  const std::string wire = lastWire("alice", "bob");
  deliver(*bob, "carol", wire);   // the service says carol sent it
  deliver(*alice, "bob", wire);   // reflected to its sender
  deliver(carol, "alice", wire);  // forwarded to another holder of the key
  EXPECT_EQ(bobCb.of("binary").size(), 1u);
  EXPECT_TRUE(aliceCb.of("binary").empty());
  EXPECT_TRUE(carolCb.of("binary").empty());
  // Carol, holding the key, says what she likes only in her own name.
  ASSERT_TRUE(carol.sendToPeer("bob", bytesOf("carol here"), 10));
  ASSERT_TRUE(bobCb.waitFor("binary", 2));
  EXPECT_EQ(bobCb.of("binary")[1].from, "carol");
}

// Mallory sends junk: empty input, input shorter than the overhead, zeros, long runs of bytes, and
// a real message of alice's with one bit flipped. None of it is reported. Alice's next message
// still arrives as bob's second binary report.
TEST_F(Enciphered, AStrangersJunkDoesNotStopTheNextGoodMessage) {
  loginBoth();
  enableBoth();
  Stranger mallory("mallory");
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("before"), 6));
  ASSERT_TRUE(bobCb.waitFor("binary"));
  std::string flipped = lastWire("alice", "bob");
  flipped[flipped.size() / 2] ^= 1;
  const std::string junk[] = {std::string(),
                              std::string(Cipher::kOverhead - 1, '\x01'),
                              std::string(Cipher::kOverhead, '\0'),
                              std::string(1, '\x02') + std::string(40, 'v'),
                              std::string(1, '\x01') + std::string(60, 'j'),
                              std::string(5000, '\x01'),
                              flipped};
  for (const auto& bytes : junk) mallory.send("bob", bytes);
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("after"), 5));
  ASSERT_TRUE(bobCb.waitFor("binary", 2));
  auto received = bobCb.of("binary");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].bytes, "after");
}

// With expectRaw false, bob's callback refuses alice when asked whether it expects her messages,
// so the message is dropped.
TEST_F(Enciphered, NothingIsDecipheredFromASenderTheOwnerDoesNotExpect) {
  loginBoth();
  enableBoth();
  bobCb.expectRaw = false;
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("unexpected"), 10));
  ASSERT_TRUE(bobCb.waitFor("expects"));
  EXPECT_EQ(bobCb.of("expects")[0].from, "alice");
  // Refused before any cipher work: the same bytes, once expected, are still new to bob.
  bobCb.expectRaw = true;
  // Delivering again runs bob's handling on this thread. The same bytes are now taken, which shows
  // the earlier refusal did not record their nonce.
  deliver(*bob, "alice", lastWire("alice", "bob"));
  auto received = bobCb.of("binary");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, "unexpected");
  EXPECT_EQ(received[0].thread, std::this_thread::get_id()) << "taken when the service delivered it";
}

// Two threads seal through alice's one cipher at the same time. All 100 messages must reach bob. A
// repeated nonce would be refused by bob as a replay, and then the wait would time out.
TEST_F(Enciphered, ConcurrentSendersEachGetTheirOwnNonce) {
  loginBoth();
  enableBoth();
  const int perThread = 50;
  auto send = [&](char tag) {
    for (int i = 0; i < perThread; ++i) {
      std::string m = std::string(1, tag) + std::to_string(i);
      alice->sendToPeer("bob", bytesOf(m), static_cast<int>(m.size()));
    }
  };
  std::thread a(send, 'a');
  std::thread b(send, 'b');
  a.join();
  b.join();
  ASSERT_TRUE(bobCb.waitFor("binary", 2 * perThread));
  for (auto& r : bobCb.of("binary")) {
    ASSERT_FALSE(r.bytes.empty());
    EXPECT_TRUE(r.bytes[0] == 'a' || r.bytes[0] == 'b') << r.bytes;
  }
}

// A message one byte over the limit is refused. So is any send after re-enabling with an expiry
// one second in the past. Neither reaches the hub.
TEST_F(Enciphered, LongMessagesAndExpiredKeysAreRefused) {
  loginBoth();
  alice->enableCrypto(kKey, kIv, 0);
  std::string tooLong(KIVTransport::kMaxEncipheredMessage + 1, 'x');
  EXPECT_FALSE(alice->sendToPeer("bob", bytesOf(tooLong), static_cast<int>(tooLong.size())));
  alice->enableCrypto(kKey, kIv, static_cast<long long>(time(nullptr)) - 1);
  EXPECT_FALSE(alice->sendToPeer("bob", bytesOf("x"), 1));
  EXPECT_TRUE(hub::sent().empty());
}

// Bob's expiry of 1 is long past, so his cipher refuses what arrives.
TEST_F(Enciphered, AnExpiredReceiverDropsWhatArrives) {
  loginBoth();
  alice->enableCrypto(kKey, kIv, 0);
  bob->enableCrypto(kKey, kIv, 1);
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("lost"), 4));
  // Bob's events run in arrival order: a text sent after it shows the raw one was dropped.
  Stranger carol("carol");
  wexlo::kiv::IMessage* text = carol.service->createTextMessage("after");
  ASSERT_EQ(carol.service->sendMessageToPeer("bob", text), 0);
  text->release();
  ASSERT_TRUE(bobCb.waitFor("text"));
  EXPECT_TRUE(bobCb.of("binary").empty());
}

// Sending a file makes bob answer with a paste confirmation. It reaches alice as a raw message and
// is deciphered before her callback sees it. The answer is a remote-info packet from bob with
// pasted set to 1.
TEST_F(Enciphered, ThePasteConfirmationIsEncipheredLikeEveryRawMessage) {
  loginBoth();
  enableBoth();
  vektest::TempDir dir("kivcipher");
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("confirm.bin");
  std::ofstream(path) << "abc";
  ASSERT_TRUE(alice->sendFileToPeer("bob", path));

  // Alice deciphers the confirmation into a remote-info answer marked as pasted.
  ASSERT_TRUE(aliceCb.waitFor("binary"));
  std::string plain = aliceCb.of("binary")[0].bytes;
  wexlo::vek::RCPacket packet;
  ASSERT_EQ(wexlo::vek::MessageFactory::parse(plain.data(), plain.size(), &packet), 0);
  EXPECT_TRUE(packet.remoteinfo().answer());
  EXPECT_EQ(packet.remoteinfo().fromid(), "bob");
  EXPECT_EQ(packet.remoteinfo().pasted(), 1);
  // It travelled sealed from bob to alice.
  const std::string wire = lastWire("bob", "alice");
  // On the wire it is the plaintext plus the overhead. It opens only with bob-to-alice ends, and
  // gives back exactly the bytes alice was handed.
  EXPECT_EQ(wire.size(), plain.size() + Cipher::kOverhead);
  std::string opened;
  ASSERT_EQ(openSealed(wire, MessageEnds::toPeer("bob", "alice"), &opened), 0);
  EXPECT_EQ(opened, plain);
  // This removes the files the paste left behind, so they do not outlive the test.
  vektest::removeReceivedFiles();
}

// Both transports join before enabling. Alice's channel message is sealed, but bob gets the sealed
// bytes exactly as the hub carried them. No expects query is made for it. The message opens with
// the ends for alice's channel, not with alice-to-bob.
TEST_F(Enciphered, ChannelMessagesAreSealedButNotDeciphered) {
  loginBoth();
  ASSERT_TRUE(alice->joinChannel("room"));
  ASSERT_TRUE(bob->joinChannel("room"));
  enableBoth();
  ASSERT_TRUE(alice->sendToChannel("room", bytesOf("plain"), 5));
  ASSERT_TRUE(bobCb.waitFor("binary"));
  auto got = bobCb.of("binary")[0].bytes;
  EXPECT_EQ(got.size(), 5u + Cipher::kOverhead);
  EXPECT_EQ(got, hub::sent()[0].data);
  EXPECT_TRUE(bobCb.of("expects").empty());
  // Sealed for the channel, not for any one peer.
  EXPECT_EQ(openSealed(got, MessageEnds::toChannelOf("alice", "room")), 0);
  EXPECT_EQ(openSealed(got, MessageEnds::toPeer("alice", "bob")), Cipher::kRejected);
}

}  // namespace
}  // namespace transport_test
