#include "utils/cipher.h"

#include <openssl/err.h>
#include <string.h>

#include <ctime>

#include "qlog.h"

namespace wexlo {
namespace vek {
namespace {

const size_t kMaxKeyText = 64;
const size_t kMaxIvText = 16;
// What AES-128-GCM reads from the key and the IV.
const size_t kKeyBytes = 16;
const size_t kIvBytes = 12;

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

}  // namespace

Cipher::Cipher(Mode mode, const char* key, const char* iv, long long expire) : expired_(expire) {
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
  ctx_ = EVP_CIPHER_CTX_new();
  if (ctx_ == nullptr) {
    VLOG_ERROR("EVP_CIPHER_CTX_new fail");
    return;
  }
  EVP_CIPHER_CTX_reset(ctx_);
  if (EVP_CipherInit_ex(ctx_, EVP_aes_128_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key_),
                        reinterpret_cast<const unsigned char*>(iv_), mode == ENCRYPT ? 1 : 0) != 1) {
    lastError("EVP_CipherInit");
  }
  // Ready even when OpenSSL refused the set-up: process then fails with OpenSSL's own error
  // code for every message, the result owners have always been given for that failure.
  ready_ = true;
}

Cipher::~Cipher() {
  if (ctx_ != nullptr) EVP_CIPHER_CTX_free(ctx_);
  delete[] key_;
  delete[] iv_;
}

int Cipher::process(const unsigned char* in, int len, unsigned char* out, int& outLen) {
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
  if (len < 0 || (len > 0 && (in == nullptr || out == nullptr))) {
    VLOG_ERROR("invalid cipher input");
    return kNotReady;
  }
  outLen = 0;
  // Nothing to do for an empty message; some OpenSSL releases take a null input to GCM as
  // the end of the stream, which would break every later message.
  if (len == 0) return 0;
  if (EVP_CipherUpdate(ctx_, out, &outLen, in, len) != 1) return lastError("EVP_CipherUpdate");
  return 0;
}

int Cipher::post_process(unsigned char* out, int& outLen) {
  if (!ready_ || ctx_ == nullptr) {
    VLOG_ERROR("cipher not ready");
    return kNotReady;
  }
  outLen = 0;
  if (EVP_CipherFinal(ctx_, out, &outLen) != 1) return lastError("EVP_CipherFinal");
  return 0;
}

}  // namespace vek
}  // namespace wexlo
