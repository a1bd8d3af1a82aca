// The message cipher and the replay guard on their own.
#include "utils/cipher.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "utils/cipher_replay.h"
#include "utils/cipher_testing.h"

namespace {

using wexlo::vek::Cipher;
using wexlo::vek::CipherTesting;
using wexlo::vek::MessageEnds;
using wexlo::vek::MessageNonce;
using wexlo::vek::ReplayGuard;

const char* kKey = "0123456789abcdef";
const char* kIv = "abcdefghijkl";
const MessageEnds kAliceToBob = MessageEnds::toPeer("alice", "bob");
constexpr int kOverhead = Cipher::kOverhead;

struct Outcome {
  int result = 0;
  std::string bytes;
  MessageNonce nonce;
};

// One process call into a buffer of capacity bytes, with guard bytes behind it that must
// stay untouched.
Outcome run(Cipher& cipher, const std::string& in, const MessageEnds& ends = kAliceToBob,
            int capacity = 4096) {
  const unsigned char kGuard = 0xA5;
  std::vector<unsigned char> out(static_cast<size_t>(capacity) + 64, kGuard);
  Outcome o;
  int n = -1;
  o.result = cipher.process(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()),
                            ends, out.data(), capacity, n, &o.nonce);
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i) {
    EXPECT_EQ(out[i], kGuard) << "written past the buffer at " << i;
    if (out[i] != kGuard) break;
  }
  if (o.result == 0) o.bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
  return o;
}

std::string sealed(Cipher& enc, const std::string& in, const MessageEnds& ends = kAliceToBob) {
  Outcome o = run(enc, in, ends);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.bytes.size(), in.size() + kOverhead);
  return o.bytes;
}

TEST(Cipher, EveryMessageOpensOnItsOwnInAnyOrder) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  ASSERT_TRUE(CipherTesting::ready(enc));
  const std::vector<std::string> messages = {"first", std::string(3, '\0'), "", std::string(1000, 'q'),
                                             "last"};
  std::vector<std::string> sealedOnes;
  for (const auto& m : messages) sealedOnes.push_back(sealed(enc, m));
  // Backwards, and one never opened: nothing depends on what was opened before.
  for (size_t i = messages.size(); i-- > 1;) {
    Outcome o = run(dec, sealedOnes[i]);
    ASSERT_EQ(o.result, 0) << i;
    EXPECT_EQ(o.bytes, messages[i]) << i;
  }
}

TEST(Cipher, EqualPlaintextsGiveUnrelatedCiphertexts) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher other(Cipher::ENCRYPT, kKey, kIv, 0);  // the peer, sealing under the same key
  const std::string plain(1000, 'p');
  const std::string a = sealed(enc, plain);
  const std::string b = sealed(enc, plain);
  const std::string c = sealed(other, plain);
  for (const std::string* x : {&b, &c}) {
    // Same keystream would give the same bytes: count the places where they agree.
    size_t same = 0;
    for (size_t i = 1 + Cipher::kNonceBytes; i < a.size(); ++i) same += a[i] == (*x)[i];
    EXPECT_LT(same, 40u);
    EXPECT_NE(a.substr(1, Cipher::kNonceBytes), x->substr(1, Cipher::kNonceBytes));
  }
  EXPECT_EQ(std::string(a, 1 + Cipher::kNonceBytes, plain.size()).find(plain.substr(0, 8)),
            std::string::npos);
}

TEST(Cipher, AChangedByteAnywhereFailsTheCheck) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  const std::string good = sealed(enc, "pay 100");
  // Version, nonce, body and tag: every byte, each bit.
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
      Outcome o = run(dec, bad);
      EXPECT_EQ(o.result, Cipher::kRejected) << "byte " << i << " bit " << bit;
    }
  }
  const std::vector<std::string> malformed = {
      "",         good.substr(0, kOverhead - 1), good.substr(0, good.size() - 1),
      good + "x", std::string(kOverhead, '\0'),  std::string(1, '\x02') + good.substr(1),  // a later version
  };
  for (const auto& bad : malformed) EXPECT_EQ(run(dec, bad).result, Cipher::kRejected) << bad.size();
  EXPECT_EQ(run(dec, good).bytes, "pay 100") << "the good message still opens";
}

TEST(Cipher, AMessageOpensOnlyBetweenTheEndsItWasSealedFor) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  const std::string message = sealed(enc, "hello");
  const MessageEnds others[] = {
      MessageEnds::toPeer("carol", "bob"),       // another sender
      MessageEnds::toPeer("alice", "carol"),     // another receiver
      MessageEnds::toPeer("bob", "alice"),       // reflected back
      MessageEnds::toChannelOf("alice", "bob"),  // as if sent to a channel
      MessageEnds::toPeer("alic", "ebob"),       // the same characters split elsewhere
      MessageEnds::toPeer("", ""),
  };
  for (const auto& ends : others) {
    EXPECT_EQ(run(dec, message, ends).result, Cipher::kRejected) << ends.from << " -> " << ends.to;
  }
  EXPECT_EQ(run(dec, message).bytes, "hello");
}

TEST(Cipher, KeyAndIvMustMatchInTheirFirstSixteenAndTwelveBytes) {
  const std::string longKey = std::string(kKey) + std::string(80, 'K');
  const std::string longIv = std::string(kIv) + std::string(30, 'I');
  Cipher enc(Cipher::ENCRYPT, longKey.c_str(), longIv.c_str(), 0);
  const std::string message = sealed(enc, "secret");
  struct Case {
    const char* key;
    const char* iv;
    int result;
  };
  for (auto c : {Case{kKey, kIv, 0}, Case{"0123456789abcdeX", kIv, Cipher::kRejected},
                 Case{kKey, "abcdefghijkX", Cipher::kRejected}}) {
    Cipher dec(Cipher::DECRYPT, c.key, c.iv, 0);
    EXPECT_EQ(run(dec, message).result, c.result) << c.key << " " << c.iv;
  }
}

TEST(Cipher, NoncesCountUpAndTakeANewPrefixWhenTheCountIsSpent) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  Outcome first = run(enc, "a");
  Outcome second = run(enc, "b");
  EXPECT_EQ(first.nonce.counter, 0u);
  EXPECT_EQ(second.nonce.counter, 1u);
  EXPECT_EQ(first.nonce.prefix, second.nonce.prefix);
  CipherTesting::setNextCounter(enc, UINT32_MAX);
  Outcome last = run(enc, "c");
  Outcome renewed = run(enc, "d");
  EXPECT_EQ(last.nonce.counter, UINT32_MAX);
  EXPECT_EQ(last.nonce.prefix, first.nonce.prefix);
  EXPECT_EQ(renewed.nonce.counter, 0u);
  EXPECT_NE(renewed.nonce.prefix, first.nonce.prefix) << "count 0 again under the old prefix";
  // The receiver reads the nonce the message carries.
  Outcome opened = run(dec, renewed.bytes);
  EXPECT_EQ(opened.bytes, "d");
  EXPECT_EQ(opened.nonce.prefix, renewed.nonce.prefix);
  EXPECT_EQ(opened.nonce.counter, 0u);
}

TEST(Cipher, OutputThatWouldNotFitIsRefusedWithNothingWrittenPast) {
  Cipher enc(Cipher::ENCRYPT, kKey, kIv, 0);
  Cipher dec(Cipher::DECRYPT, kKey, kIv, 0);
  const std::string plain(100, 'x');
  EXPECT_EQ(run(enc, plain, kAliceToBob, 100 + kOverhead - 1).result, Cipher::kNoRoom);
  Outcome fits = run(enc, plain, kAliceToBob, 100 + kOverhead);
  ASSERT_EQ(fits.result, 0);
  EXPECT_EQ(run(dec, fits.bytes, kAliceToBob, 99).result, Cipher::kNoRoom);
  EXPECT_EQ(run(dec, fits.bytes, kAliceToBob, 100).bytes, plain);
  EXPECT_EQ(run(enc, "", kAliceToBob, 0).result, Cipher::kNoRoom);
}

TEST(Cipher, ExpiryIsCheckedOnEveryCall) {
  long long now = static_cast<long long>(time(nullptr));
  struct Case {
    long long expire;
    bool expired;
  };
  for (auto c :
       {Case{0, false}, Case{-5, false}, Case{now + 60, false}, Case{now - 1, true}, Case{1, true}}) {
    for (auto mode : {Cipher::ENCRYPT, Cipher::DECRYPT}) {
      Cipher fresh(Cipher::ENCRYPT, kKey, kIv, 0);
      const std::string in = mode == Cipher::ENCRYPT ? std::string("abcd") : sealed(fresh, "abcd");
      Cipher cipher(mode, kKey, kIv, c.expire);
      EXPECT_EQ(run(cipher, in).result, c.expired ? Cipher::kKeyExpired : 0) << c.expire << " mode " << mode;
    }
  }
}

TEST(Cipher, AKeyExpiringThisSecondStillWorks) {
  // Expired only once the clock has passed the expiry second. Retried when the second
  // turns between reading the clock and the call.
  for (int attempt = 0; attempt < 100; ++attempt) {
    long long now = static_cast<long long>(time(nullptr));
    Cipher cipher(Cipher::ENCRYPT, kKey, kIv, now);
    Outcome o = run(cipher, "abcd");
    if (static_cast<long long>(time(nullptr)) != now) continue;
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.bytes.size(), 4u + kOverhead);
    return;
  }
  FAIL() << "the clock never stood still for one call";
}

TEST(Cipher, ShortOrMissingKeyAndIvAreRefused) {
  struct Case {
    const char* key;
    const char* iv;
  };
  for (auto c :
       {Case{"short", kIv}, Case{kKey, "tiny"}, Case{nullptr, kIv}, Case{kKey, nullptr}, Case{"", ""}}) {
    for (auto mode : {Cipher::ENCRYPT, Cipher::DECRYPT}) {
      Cipher cipher(mode, c.key, c.iv, 0);
      EXPECT_FALSE(CipherTesting::ready(cipher));
      EXPECT_EQ(run(cipher, std::string(40, 'd')).result, Cipher::kNotReady);
    }
  }
}

// The replay guard: (sender, prefix, counter) in order, and whether each is taken.
TEST(ReplayGuard, TakesEachNonceOnceWithinTheWindow) {
  struct Step {
    const char* sender;
    uint64_t prefix;
    uint32_t counter;
    bool taken;
  };
  const Step steps[] = {
      {"alice", 7, 5, true},    // first of its prefix, wherever it starts
      {"alice", 7, 5, false},   // again
      {"alice", 7, 6, true},    //
      {"alice", 7, 4, true},    // late, not seen yet
      {"alice", 7, 4, false},   //
      {"bob", 7, 5, true},      // another sender's count is its own
      {"alice", 8, 5, true},    // so is another prefix's
      {"alice", 7, 70, true},   // far ahead: 6 falls out of the window
      {"alice", 7, 6, false},   //
      {"alice", 7, 7, true},    // 63 behind: still inside
      {"alice", 7, 7, false},   //
      {"alice", 7, 200, true},  // a jump past the window forgets what was inside it
      {"alice", 7, 70, false},  // ... as too old
      {"alice", 7, 199, true},  //
      {"alice", 8, 5, false},   // the other prefix still remembers
  };
  ReplayGuard guard;
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(guard.admit(s.sender, MessageNonce{s.prefix, s.counter}), s.taken) << "step " << i;
  }
}

TEST(ReplayGuard, RemembersABoundedNumberOfSendersAndPrefixes) {
  ReplayGuard guard;
  for (uint64_t p = 0; p < ReplayGuard::kPrefixesPerSender + 5; ++p) {
    ASSERT_TRUE(guard.admit("alice", MessageNonce{p, 0}));
    ASSERT_TRUE(guard.admit("alice", MessageNonce{0, static_cast<uint32_t>(p + 1)}));  // prefix 0 kept in use
  }
  EXPECT_EQ(guard.prefixesOf("alice"), ReplayGuard::kPrefixesPerSender);
  EXPECT_FALSE(guard.admit("alice", MessageNonce{0, 1})) << "the prefix in use is kept";
  // The least recently heard one is forgotten: its messages are taken once more.
  EXPECT_TRUE(guard.admit("alice", MessageNonce{1, 0}));

  for (size_t s = 0; s < ReplayGuard::kSenders + 5; ++s) {
    ASSERT_TRUE(guard.admit("sender" + std::to_string(s), MessageNonce{1, 1}));
    ASSERT_FALSE(guard.admit("alice", MessageNonce{0, 1}));  // alice kept in use
  }
  EXPECT_EQ(guard.senders(), ReplayGuard::kSenders);
  EXPECT_EQ(guard.prefixesOf("alice"), ReplayGuard::kPrefixesPerSender);
  EXPECT_EQ(guard.prefixesOf("sender0"), 0u);
}

}  // namespace
