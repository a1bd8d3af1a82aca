#include "utils/cipher.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <string.h>

#include <ctime>

#include "qlog.h"
#include "utils/log_escape.h"

namespace wexlo {
namespace vek {
namespace {

const size_t kMaxKeyText = 64;
const size_t kMaxIvText = 16;
// What AES-128-GCM reads from the key and the IV.
const size_t kKeyBytes = 16;
const size_t kIvBytes = 12;
static_assert(kIvBytes == static_cast<size_t>(Cipher::kNonceBytes), "the IV masks the whole nonce");

// Where the parts of a sealed message lie.
constexpr int kNonceAt = 1;
constexpr int kBodyAt = kNonceAt + Cipher::kNonceBytes;

// A NUL-terminated copy of at most max characters of text; null for a null text.
char* copyText(const char* text, size_t max, size_t& length) {
  length = 0;
  if (text == nullptr) return nullptr;
  length = strnlen(text, max);
  char* copy = new char[length + 1];
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The code of the OpenSSL error just raised, never 0 so that a failure never reads as success.
int lastError(const char* what) {
  unsigned long err = ERR_get_error();
  char desc[256] = {0};
  ERR_error_string_n(err, desc, sizeof(desc));
  VLOGF_ERROR("%s failed: err=%d, desc=%s", what, static_cast<int>(err), desc);
  return err == 0 ? Cipher::kNotReady : static_cast<int>(err);
}

bool randomPrefix(uint64_t& prefix) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    lastError("RAND_bytes");
    return false;
  }
  prefix = 0;
  for (unsigned char b : bytes) prefix = (prefix << 8) | b;
  return true;
}

void writeNonce(const MessageNonce& nonce, unsigned char* at) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(nonce.prefix >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) at[8 + i] = static_cast<unsigned char>(nonce.counter >> (24 - 8 * i));
}

MessageNonce readNonce(const unsigned char* at) {
  MessageNonce nonce;
  for (int i = 0; i < 8; ++i) nonce.prefix = (nonce.prefix << 8) | at[i];
  for (int i = 0; i < 4; ++i) nonce.counter = (nonce.counter << 8) | at[8 + i];
  return nonce;
}

void appendLength(std::string& out, size_t length) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
}

// The associated data: the version, whether the message went to a channel, and both ends,
// each with its length so that no two pairs of ids read alike.
std::string associatedData(const MessageEnds& ends) {
  std::string aad;
  aad.reserve(2 + 8 + ends.from.size() + ends.to.size());
  aad.push_back(static_cast<char>(Cipher::kVersion));
  aad.push_back(ends.toChannel ? 2 : 1);
  appendLength(aad, ends.from.size());
  aad += ends.from;
  appendLength(aad, ends.to.size());
  aad += ends.to;
  return aad;
}

}  // namespace

Cipher::Cipher(Mode mode, const char* key, const char* iv, long long expire) : expired_(expire), mode_(mode) {
  size_t keyLength = 0;
  key_ = copyText(key, kMaxKeyText, keyLength);
  if (key_ == nullptr) {
    VLOG_ERROR("fail to copy key");
    return;
  }
  size_t ivLength = 0;
  iv_ = copyText(iv, kMaxIvText, ivLength);
  if (iv_ == nullptr) {
    VLOG_ERROR("fail to copy iv");
    return;
  }
  // OpenSSL reads a fixed number of bytes from both: shorter texts would be read past.
  if (keyLength < kKeyBytes) {
    VLOGF_ERROR("cipher key too short (%lu < %lu)", static_cast<unsigned long>(keyLength),
                static_cast<unsigned long>(kKeyBytes));
    return;
  }
  if (ivLength < kIvBytes) {
    VLOGF_ERROR("cipher iv too short (%lu < %lu)", static_cast<unsigned long>(ivLength),
                static_cast<unsigned long>(kIvBytes));
    return;
  }
  // Both peers seal under the same key: a random prefix keeps their nonces apart, and apart
  // from those of every earlier cipher under that key.
  if (mode_ == ENCRYPT && !randomPrefix(prefix_)) return;
  ctx_ = EVP_CIPHER_CTX_new();
  if (ctx_ == nullptr) {
    VLOG_ERROR("EVP_CIPHER_CTX_new fail");
    return;
  }
  EVP_CIPHER_CTX_reset(ctx_);
  // The key now; each message brings its own nonce.
  if (EVP_CipherInit_ex(ctx_, EVP_aes_128_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key_),
                        nullptr, mode_ == ENCRYPT ? 1 : 0) != 1) {
    lastError("EVP_CipherInit");
  }
  // Ready even when OpenSSL refused the set-up: process then fails with OpenSSL's own error
  // code for every message, the result owners have always been given for that failure.
  ready_ = true;
}

Cipher::~Cipher() {
  if (ctx_ != nullptr) EVP_CIPHER_CTX_free(ctx_);
  if (key_ != nullptr) OPENSSL_cleanse(key_, strlen(key_));
  if (iv_ != nullptr) OPENSSL_cleanse(iv_, strlen(iv_));
  delete[] key_;
  delete[] iv_;
}

int Cipher::process(const unsigned char* in, int len, const MessageEnds& ends, unsigned char* out,
                    int capacity, int& outLen, MessageNonce* nonce) {
  if (expired_ > 0) {
    long long now = static_cast<long long>(time(nullptr));
    if (now > expired_) {
      VLOGF_ERROR("cipher key expired, now=%lld, expired=%lld", now, expired_);
      return kKeyExpired;
    }
  }
  if (!ready_ || ctx_ == nullptr) {
    VLOG_ERROR("cipher not ready");
    return kNotReady;
  }
  if (len < 0 || capacity < 0 || (len > 0 && in == nullptr) || (capacity > 0 && out == nullptr)) {
    VLOG_ERROR("invalid cipher input");
    return kNotReady;
  }
  outLen = 0;
  return mode_ == ENCRYPT ? seal(in, len, ends, out, capacity, outLen, nonce)
                          : open(in, len, ends, out, capacity, outLen, nonce);
}

bool Cipher::nextNonce(MessageNonce& nonce) {
  // A prefix's counts are spent: a new prefix, rather than a count used twice.
  if (next_counter_ > UINT32_MAX) {
    if (!randomPrefix(prefix_)) return false;
    next_counter_ = 0;
  }
  nonce.prefix = prefix_;
  nonce.counter = static_cast<uint32_t>(next_counter_++);
  return true;
}

bool Cipher::startMessage(const unsigned char* wireNonce, const MessageEnds& ends) {
  // The IV text masks each nonce, as TLS does with its record numbers: peers must share it.
  unsigned char iv[kNonceBytes];
  for (int i = 0; i < kNonceBytes; ++i) iv[i] = wireNonce[i] ^ static_cast<unsigned char>(iv_[i]);
  if (EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, iv, -1) != 1) return false;
  const std::string aad = associatedData(ends);
  int n = 0;
  return EVP_CipherUpdate(ctx_, nullptr, &n, reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) == 1;
}

int Cipher::seal(const unsigned char* in, int len, const MessageEnds& ends, unsigned char* out, int capacity,
                 int& outLen, MessageNonce* nonce) {
  if (len > capacity - kOverhead) {
    VLOGF_ERROR("message too long to encipher (%d > %d)", len,
                capacity > kOverhead ? capacity - kOverhead : 0);
    return kNoRoom;
  }
  MessageNonce next;
  if (!nextNonce(next)) return kNotReady;
  out[0] = kVersion;
  writeNonce(next, out + kNonceAt);
  if (!startMessage(out + kNonceAt, ends)) return lastError("EVP_CipherInit");
  int n = 0;
  // No update for an empty message: some OpenSSL releases take a null input as the end.
  if (len > 0 && EVP_CipherUpdate(ctx_, out + kBodyAt, &n, in, len) != 1)
    return lastError("EVP_CipherUpdate");
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx_, out + kBodyAt + n, &tail) != 1) return lastError("EVP_CipherFinal");
  n += tail;
  if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kTagBytes, out + kBodyAt + n) != 1)
    return lastError("EVP_CIPHER_CTX_ctrl");
  outLen = kBodyAt + n + kTagBytes;
  if (nonce) *nonce = next;
  return 0;
}

int Cipher::open(const unsigned char* in, int len, const MessageEnds& ends, unsigned char* out, int capacity,
                 int& outLen, MessageNonce* nonce) {
  // The sender is named only in a refusal's line.
  auto from = [&ends] { return log_escape(ends.from); };
  if (len < kOverhead) {
    VLOGF_ERROR("drop enciphered message from %s: too short (%d < %d)", from().c_str(), len, kOverhead);
    return kRejected;
  }
  if (in[0] != kVersion) {
    VLOGF_ERROR("drop enciphered message from %s: unknown version %d", from().c_str(),
                static_cast<int>(in[0]));
    return kRejected;
  }
  const int body = len - kOverhead;
  if (body > capacity) {
    VLOGF_ERROR("drop enciphered message from %s: too long (%d > %d)", from().c_str(), len,
                capacity + kOverhead);
    return kNoRoom;
  }
  if (!startMessage(in + kNonceAt, ends)) return lastError("EVP_CipherInit");
  int n = 0;
  if (body > 0 && EVP_CipherUpdate(ctx_, out, &n, in + kBodyAt, body) != 1)
    return lastError("EVP_CipherUpdate");
  unsigned char tag[kTagBytes];
  memcpy(tag, in + kBodyAt + body, kTagBytes);
  if (EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) != 1)
    return lastError("EVP_CIPHER_CTX_ctrl");
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx_, out + n, &tail) != 1) {
    // Not OpenSSL's failure but the message's: nothing of it is left behind, the error either.
    ERR_clear_error();
    if (n > 0) OPENSSL_cleanse(out, static_cast<size_t>(n));
    VLOGF_ERROR("drop enciphered message from %s: failed its check", from().c_str());
    return kRejected;
  }
  outLen = n + tail;
  if (nonce) *nonce = readNonce(in + kNonceAt);
  return 0;
}

}  // namespace vek
}  // namespace wexlo
