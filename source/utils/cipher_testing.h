// What tests read of a cipher, and the one state they set: whether its set-up ran to its
// end, and how far its count has gone. Owners learn the first from process's result.
#pragma once

#include <cstdint>

#include "utils/cipher.h"

namespace wexlo {
namespace vek {

class CipherTesting {
 public:
  static bool ready(const Cipher& cipher) { return cipher.ready_; }
  // The count the next sealed message gets; past UINT32_MAX a new prefix is taken.
  static void setNextCounter(Cipher& cipher, uint64_t next) { cipher.next_counter_ = next; }
};

}  // namespace vek
}  // namespace wexlo
