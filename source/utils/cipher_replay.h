// What a receiver remembers of the sealed messages it took, so that none is taken twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/cipher.h"

namespace wexlo {
namespace vek {

// Per sender, per sealing cipher (nonce prefix), a window over that cipher's counts. Memory
// is bounded: the senders and, per sender, the prefixes heard from least recently are
// forgotten first. Only messages that passed their check belong here, so only holders of
// the key can make it forget. Not thread-safe.
class ReplayGuard {
 public:
  static constexpr size_t kSenders = 32;
  static constexpr size_t kPrefixesPerSender = 8;
  // How far behind the highest count seen a message may still arrive.
  static constexpr uint32_t kWindow = 64;

  // True, and remembered, when this sender's message with this nonce was not taken before
  // and is inside the window; false for a replay or a message too far behind.
  bool admit(const std::string& sender, const MessageNonce& nonce);

  size_t senders() const { return senders_.size(); }
  size_t prefixesOf(const std::string& sender) const;

 private:
  struct Window {
    uint64_t prefix = 0;
    uint32_t highest = 0;
    uint64_t seen = 0;  // bit i: the count highest - i was taken
    uint64_t lastUse = 0;
  };
  struct Sender {
    std::string id;
    std::vector<Window> windows;
    uint64_t lastUse = 0;
  };

  Sender& senderFor(const std::string& id);
  Window* windowFor(Sender& sender, uint64_t prefix);

  std::vector<Sender> senders_;
  uint64_t uses_ = 0;
};

}  // namespace vek
}  // namespace wexlo
