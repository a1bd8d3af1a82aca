/*
 * Tells a receiver whether a sender's nonce is new. It keeps, per sender and per nonce prefix, the
 * highest count taken and a 64-bit map of the counts just below it. admit finds or adds the
 * sender, then finds or adds the prefix's window. When either list is full, it evicts the entry
 * with the oldest uses_ stamp.
 */
#include "utils/cipher_replay.h"

#include <algorithm>

namespace wexlo {
namespace vek {

static_assert(ReplayGuard::kWindow <= 64, "the window is one 64-bit word");

namespace {

template <typename T>
typename std::vector<T>::iterator leastRecentlyUsed(std::vector<T>& items) {
  return std::min_element(items.begin(), items.end(),
                          [](const T& a, const T& b) { return a.lastUse < b.lastUse; });
}

}  // namespace

ReplayGuard::Sender& ReplayGuard::senderFor(const std::string& id) {
  for (Sender& sender : senders_)
    if (sender.id == id) return sender;
  if (senders_.size() >= kSenders) senders_.erase(leastRecentlyUsed(senders_));
  senders_.push_back(Sender{id, {}, 0});
  return senders_.back();
}

ReplayGuard::Window* ReplayGuard::windowFor(Sender& sender, uint64_t prefix) {
  for (Window& window : sender.windows)
    if (window.prefix == prefix) return &window;
  return nullptr;
}

bool ReplayGuard::admit(const std::string& senderId, const MessageNonce& nonce) {
  Sender& sender = senderFor(senderId);
  sender.lastUse = ++uses_;
  Window* window = windowFor(sender, nonce.prefix);
  if (window == nullptr) {
    if (sender.windows.size() >= kPrefixesPerSender) sender.windows.erase(leastRecentlyUsed(sender.windows));
    sender.windows.push_back(Window{nonce.prefix, nonce.counter, 1, uses_});
    return true;
  }
  window->lastUse = uses_;
  if (nonce.counter > window->highest) {
    uint32_t ahead = nonce.counter - window->highest;
    // Shifting ages each bit by ahead: highest 10, seen 1, counter 13 gives seen 0b1001, where bit
    // 3 is count 10. At 64 or more the shift would be undefined, so only the new count stays.
    window->seen = ahead >= kWindow ? 1 : (window->seen << ahead) | 1;
    window->highest = nonce.counter;
    return true;
  }
  uint32_t behind = window->highest - nonce.counter;
  // A repeat of the highest count has behind 0 and finds bit 0 already set, so it is refused.
  if (behind >= kWindow) return false;
  uint64_t bit = uint64_t{1} << behind;
  if (window->seen & bit) return false;
  window->seen |= bit;
  return true;
}

size_t ReplayGuard::prefixesOf(const std::string& id) const {
  for (const Sender& sender : senders_)
    if (sender.id == id) return sender.windows.size();
  return 0;
}

}  // namespace vek
}  // namespace wexlo
