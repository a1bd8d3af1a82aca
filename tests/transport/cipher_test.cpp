// The message cipher alone, and between two transports.
#include "utils/cipher.h"

#include <unistd.h>

#include <ctime>
#include <fstream>

#include "proto/msg_factory.h"
#include "received_files.h"
#include "temp_dir.h"
#include "transport_fixture.h"
#include "utils/cipher_testing.h"

namespace transport_test {
namespace {

namespace hub = wexlo::kiv::hub;
using wexlo::vek::Cipher;
using wexlo::vek::CipherTesting;

const char* kKey = "0123456789abcdef";
const char* kIv = "abcdefghijkl";

std::string run(Cipher& cipher, const std::string& in, int* result = nullptr) {
  std::string out(in.size(), '\0');
  int n = -1;
  int r =
      cipher.process(bytesOf(in), static_cast<int>(in.size()), reinterpret_cast<unsigned char*>(&out[0]), n);
  if (result) *result = r;
  if (r != 0) return std::string();
  EXPECT_EQ(n, static_cast<int>(in.size()));
  return out.substr(0, static_cast<size_t>(n));
}

TEST(CipherStream, DecipheringInTheSameOrderRestoresEveryMessage) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  ASSERT_TRUE(CipherTesting::ready(enc));
  const std::vector<std::string> messages = {"first", std::string(3, '\0'), "", std::string(1000, 'q'),
                                             "first"};
  std::vector<std::string> sealed;
  for (auto& m : messages) sealed.push_back(run(enc, m));
  // The stream runs on: the same text later enciphers differently.
  EXPECT_NE(sealed[0], sealed[4]);
  EXPECT_NE(sealed[3], messages[3]);
  for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(run(dec, sealed[i]), messages[i]) << i;
}

TEST(CipherStream, AnEmptyMessageWithoutBytesLeavesTheStreamInStep) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  std::string first = run(enc, "before");
  unsigned char out[4];
  int n = -1;
  EXPECT_EQ(enc.process(nullptr, 0, out, n), 0);
  EXPECT_EQ(n, 0);
  std::string second = run(enc, "after");
  EXPECT_EQ(run(dec, first), "before");
  EXPECT_EQ(dec.process(nullptr, 0, out, n), 0);
  EXPECT_EQ(run(dec, second), "after");
}

TEST(CipherStream, AReceiverOutOfStepReadsGarbage) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  run(enc, "missed");
  EXPECT_NE(run(dec, run(enc, "hello")), "hello");
}

TEST(CipherStream, OnlyTheFirstSixteenKeyBytesAndTwelveIvBytesCount) {
  std::string longKey = std::string(kKey) + std::string(80, 'K');
  std::string longIv = std::string(kIv) + std::string(30, 'I');
  Cipher a(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher b(Cipher::ENCRYPT, longKey.c_str(), longIv.c_str(), 0);
  EXPECT_EQ(run(a, "same stream"), run(b, "same stream"));
}

TEST(CipherStream, ExpiryIsCheckedOnEveryCall) {
  long long now = static_cast<long long>(time(nullptr));
  struct Case {
    long long expire;
    bool expired;
  };
  for (auto c :
       {Case{0, false}, Case{-5, false}, Case{now + 60, false}, Case{now - 1, true}, Case{1, true}}) {
    Cipher cipher(Cipher::ENCRYPT, kKey, kIv, c.expire);
    int r = 0;
    unsigned char out[4] = {7, 7, 7, 7};
    int n = 0;
    r = cipher.process(bytesOf("abcd"), 4, out, n);
    EXPECT_EQ(r, c.expired ? Cipher::kKeyExpired : 0) << c.expire;
    if (c.expired) EXPECT_EQ(out[0], 7) << "output touched";
  }
}

TEST(CipherStream, AKeyExpiringThisSecondStillWorks) {
  // Expired only once the clock has passed the expiry second. Retried when the second
  // turns between reading the clock and the call.
  for (int attempt = 0; attempt < 100; ++attempt) {
    long long now = static_cast<long long>(time(nullptr));
    Cipher cipher(Cipher::ENCRYPT, kKey, kIv, now);
    unsigned char out[4];
    int n = 0;
    int r = cipher.process(bytesOf("abcd"), 4, out, n);
    if (static_cast<long long>(time(nullptr)) != now) continue;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(n, 4);
    return;
  }
  FAIL() << "the clock never stood still for one call";
}

TEST(CipherStream, ShortOrMissingKeyAndIvAreRefused) {
  struct Case {
    const char* key;
    const char* iv;
  };
  for (auto c :
       {Case{"short", kIv}, Case{kKey, "tiny"}, Case{nullptr, kIv}, Case{kKey, nullptr}, Case{"", ""}}) {
    Cipher cipher(Cipher::ENCRYPT, c.key, c.iv, 0);
    EXPECT_FALSE(CipherTesting::ready(cipher));
    int r = 0;
    EXPECT_EQ(run(cipher, "data", &r), "");
    EXPECT_EQ(r, Cipher::kNotReady);
    unsigned char out[16];
    int n = 0;
    EXPECT_EQ(cipher.post_process(out, n), Cipher::kNotReady);
  }
}

class Enciphered : public TransportFixture {};

TEST_F(Enciphered, TwoPeersWithTheSameKeyExchangeInBothDirections) {
  loginBoth();
  EXPECT_FALSE(alice->enableCrypto(kKey, kIv, 0));  // false even when both ciphers were made
  EXPECT_FALSE(bob->enableCrypto(kKey, kIv, 0));
  const std::vector<std::string> toBob = {"one", std::string("\0\0two", 5), "", std::string(1024, 'x')};
  for (auto& m : toBob) ASSERT_TRUE(alice->sendToPeer("bob", bytesOf(m), static_cast<int>(m.size())));
  ASSERT_TRUE(bob->sendToPeer("alice", bytesOf("back"), 4));
  ASSERT_TRUE(bobCb.waitFor("binary", toBob.size()));
  ASSERT_TRUE(aliceCb.waitFor("binary"));
  auto received = bobCb.of("binary");
  for (size_t i = 0; i < toBob.size(); ++i) EXPECT_EQ(received[i].bytes, toBob[i]) << i;
  EXPECT_EQ(aliceCb.of("binary")[0].bytes, "back");
  // On the wire the bytes were enciphered.
  auto sent = hub::sent();
  EXPECT_EQ(sent[0].data.size(), 3u);
  EXPECT_NE(sent[0].data, "one");
}

TEST_F(Enciphered, ConcurrentSendersKeepTheStreamInStep) {
  loginBoth();
  alice->enableCrypto(kKey, kIv, 0);
  bob->enableCrypto(kKey, kIv, 0);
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

TEST_F(Enciphered, LongMessagesAndExpiredKeysAreRefused) {
  loginBoth();
  alice->enableCrypto(kKey, kIv, 0);
  std::string tooLong(1025, 'x');
  EXPECT_FALSE(alice->sendToPeer("bob", bytesOf(tooLong), 1025));
  alice->enableCrypto(kKey, kIv, static_cast<long long>(time(nullptr)) - 1);
  EXPECT_FALSE(alice->sendToPeer("bob", bytesOf("x"), 1));
  EXPECT_TRUE(hub::sent().empty());
}

TEST_F(Enciphered, AMessageLongerThanTheDecipherBufferIsRefused) {
  loginBoth();
  bob->enableCrypto(kKey, kIv, 0);
  // Alice sends without a cipher: bob deciphers whatever arrives, up to his 1024 bytes.
  const std::string tooLong(1025, 'L');
  const std::string longest(1024, 'F');
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf(tooLong), 1025));
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf(longest), 1024));
  // Bob's events run in arrival order: once the second is in, the first was handled.
  ASSERT_TRUE(bobCb.waitFor("binary"));
  auto received = bobCb.of("binary");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes.size(), 1024u);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  EXPECT_EQ(received[0].bytes, run(dec, longest)) << "the refused message left the stream alone";
}

TEST_F(Enciphered, ThePasteConfirmationIsEncipheredLikeEveryRawMessage) {
  loginBoth();
  alice->enableCrypto(kKey, kIv, 0);
  bob->enableCrypto(kKey, kIv, 0);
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
  // It travelled as the first bytes of bob's stream: enciphered, and nothing else before it.
  std::string wire;
  for (const auto& sent : hub::sent())
    if (sent.from == "bob" && sent.type == wexlo::kiv::MESSAGE_TYPE_RAW) wire = sent.data;
  EXPECT_NE(wire, plain);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  EXPECT_EQ(run(dec, wire), plain);
  vektest::removeReceivedFiles();
}

TEST_F(Enciphered, AnExpiredReceiverDropsWhatArrives) {
  loginBoth();
  alice->enableCrypto(kKey, kIv, 0);
  bob->enableCrypto(kKey, kIv, 1);
  ASSERT_TRUE(alice->sendToPeer("bob", bytesOf("lost"), 4));
  // Bob's events run in arrival order: a text sent after it shows the raw one was dropped.
  wexlo::kiv::IKivService* carol = wexlo::kiv::createKivService();
  ASSERT_EQ(carol->initialize("app", nullptr), 0);
  ASSERT_EQ(carol->login("t", "carol"), 0);
  wexlo::kiv::IMessage* text = carol->createTextMessage("after");
  ASSERT_EQ(carol->sendMessageToPeer("bob", text), 0);
  text->release();
  ASSERT_TRUE(bobCb.waitFor("text"));
  EXPECT_TRUE(bobCb.of("binary").empty());
  carol->release(false);
}

TEST_F(Enciphered, ChannelMessagesAreNotDeciphered) {
  loginBoth();
  ASSERT_TRUE(alice->joinChannel("room"));
  ASSERT_TRUE(bob->joinChannel("room"));
  alice->enableCrypto(kKey, kIv, 0);
  bob->enableCrypto(kKey, kIv, 0);
  ASSERT_TRUE(alice->sendToChannel("room", bytesOf("plain"), 5));
  ASSERT_TRUE(bobCb.waitFor("binary"));
  auto got = bobCb.of("binary")[0].bytes;
  EXPECT_EQ(got.size(), 5u);
  EXPECT_NE(got, "plain");
  EXPECT_EQ(got, hub::sent()[0].data);
}

}  // namespace
}  // namespace transport_test
