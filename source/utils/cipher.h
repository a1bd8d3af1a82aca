// AES-128-GCM for one direction of a transport's raw messages. Each message is sealed on its
// own, with a nonce of its own carried in front of it and its tag behind it, and with who
// sent it and to whom as associated data: no two messages share a keystream, a changed byte
// fails the check, a message does not verify for another sender or receiver, and a lost or
// foreign message leaves the next one readable.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>

namespace wexlo {
namespace vek {

// Who a message is from and to, as the messaging service names them: a peer's user id, or
// the joined channel's id.
struct MessageEnds {
  static MessageEnds toPeer(const std::string& from, const std::string& peer) { return {from, peer, false}; }
  static MessageEnds toChannelOf(const std::string& from, const std::string& channel) {
    return {from, channel, true};
  }

  std::string from;
  std::string to;
  bool toChannel = false;
};

// Where a message's nonce places it: the random prefix of the cipher that sealed it and that
// cipher's count of messages.
struct MessageNonce {
  uint64_t prefix = 0;
  uint32_t counter = 0;
};

class Cipher {
 public:
  enum Mode { ENCRYPT = 0, DECRYPT = 1 };

  // process result once the key has expired.
  static constexpr int kKeyExpired = -1000;
  // process result of a cipher whose set-up failed (no usable key, IV or context).
  static constexpr int kNotReady = -1;
  // process result when the output would not fit the caller's buffer.
  static constexpr int kNoRoom = -2;
  // process result for a message that is too short, of an unknown version, or fails its check.
  static constexpr int kRejected = -3;

  // A sealed message: this version byte, the nonce, the enciphered bytes, the tag.
  static constexpr uint8_t kVersion = 1;
  static constexpr int kNonceBytes = 12;
  static constexpr int kTagBytes = 16;
  static constexpr int kOverhead = 1 + kNonceBytes + kTagBytes;

  // The first 16 bytes of key and 12 bytes of iv are used; shorter texts are refused and
  // leave the cipher unusable. expire is in seconds since the epoch; 0 or less never expires.
  Cipher(Mode mode, const char* key, const char* iv, long long expire);
  ~Cipher();
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // ENCRYPT seals len bytes of in (kOverhead bytes longer); DECRYPT opens a sealed message
  // (kOverhead bytes shorter) and writes nothing the caller may use unless it returns 0. out
  // holds capacity bytes; outLen receives the count written and nonce, when given, the
  // message's nonce. 0, kKeyExpired, kNotReady, kNoRoom, kRejected or the OpenSSL error code;
  // each failure is logged once.
  int process(const unsigned char* in, int len, const MessageEnds& ends, unsigned char* out, int capacity,
              int& outLen, MessageNonce* nonce = nullptr);

 private:
  friend class CipherTesting;

  int seal(const unsigned char* in, int len, const MessageEnds& ends, unsigned char* out, int capacity,
           int& outLen, MessageNonce* nonce);
  int open(const unsigned char* in, int len, const MessageEnds& ends, unsigned char* out, int capacity,
           int& outLen, MessageNonce* nonce);
  // Sets the context up for one message under the nonce as it travels.
  bool startMessage(const unsigned char* wireNonce, const MessageEnds& ends);
  // The next nonce of this cipher; false when no random prefix could be had.
  bool nextNonce(MessageNonce& nonce);

  EVP_CIPHER_CTX* ctx_ = nullptr;
  char* key_ = nullptr;
  char* iv_ = nullptr;
  long long expired_ = 0;
  bool ready_ = false;
  const Mode mode_;
  // Sealing only: the prefix of this cipher's nonces and the count of the next message.
  uint64_t prefix_ = 0;
  uint64_t next_counter_ = 0;
};

}  // namespace vek
}  // namespace wexlo
