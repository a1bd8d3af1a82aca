// What tests read of a cipher: whether its set-up ran to its end. Owners learn it from
// process's result instead.
#pragma once

#include "utils/cipher.h"

namespace wexlo {
namespace vek {

class CipherTesting {
 public:
  static bool ready(const Cipher& cipher) { return cipher.ready_; }
};

}  // namespace vek
}  // namespace wexlo
