// AES-128-GCM over one running stream per object: every process call continues where the
// previous one ended, so both ends must process the same messages in the same order.
#pragma once

#include <openssl/evp.h>

namespace wexlo {
namespace vek {

class Cipher {
 public:
  enum Mode { ENCRYPT = 0, DECRYPT = 1 };

  // process result once the key has expired.
  static constexpr int kKeyExpired = -1000;
  // process result of a cipher whose set-up failed (no usable key, IV or context).
  static constexpr int kNotReady = -1;

  // The first 16 bytes of key and 12 bytes of iv are used; shorter texts are refused and
  // leave the cipher unusable. expire is in seconds since the epoch; 0 or less never expires.
  Cipher(Mode mode, const char* key, const char* iv, long long expire);
  ~Cipher();
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // out must hold len bytes; outLen receives the count written. 0, kKeyExpired, kNotReady
  // or the OpenSSL error code.
  int process(const unsigned char* in, int len, unsigned char* out, int& outLen);
  // Ends the stream. 0, kNotReady or the OpenSSL error code.
  int post_process(unsigned char* out, int& outLen);

 private:
  friend class CipherTesting;

  EVP_CIPHER_CTX* ctx_ = nullptr;
  char* key_ = nullptr;
  char* iv_ = nullptr;
  long long expired_ = 0;
  bool ready_ = false;
};

}  // namespace vek
}  // namespace wexlo
