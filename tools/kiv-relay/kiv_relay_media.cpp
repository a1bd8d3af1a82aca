/*
 * Keeps uploaded media in memory behind one mutex, keyed by generated ids, and counts the bytes
 * held by each uploader to enforce a quota. sentTo grants readers from a file message. fetch and
 * clear then accept the uploader, or a client logged in as any reader. dropOwnedBy removes a
 * departing uploader's media along with its count.
 */
#include "kiv_relay_media.h"

namespace wexlo {
namespace kiv {

std::string KivRelayMedia::store(int client, std::string bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t& held = held_[client];
  // Subtracts rather than adds to avoid overflow, which works because held never exceeds quota_.
  // With a quota of 100 and 60 held, a 41-byte upload is refused and a 40-byte one fits.
  if (bytes.size() > quota_ - held) return std::string();
  held += bytes.size();
  // Ids count up from media-1 and are never reused within a run.
  std::string id = "media-" + std::to_string(++serial_);
  // Held through a shared_ptr, so fetch can copy the bytes outside the lock even if clear erases
  // the entry meanwhile.
  media_[id] = Media{client, std::make_shared<const std::string>(std::move(bytes)), {}};
  return id;
}

size_t KivRelayMedia::room(int client) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = held_.find(client);
  return it == held_.end() ? quota_ : quota_ - it->second;
}

void KivRelayMedia::sentTo(int client, const std::string& mediaId, const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = media_.find(mediaId);
  // Only the uploader can grant readers; an unknown id is ignored.
  if (it != media_.end() && it->second.owner == client) it->second.readers.insert(userId);
}

KivRelayMedia::Fetch KivRelayMedia::fetch(int client, const std::set<std::string>& users,
                                          const std::string& mediaId, std::string& bytes) {
  std::shared_ptr<const std::string> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = media_.find(mediaId);
    if (it == media_.end()) return Fetch::NotFound;
    if (!mayUseLocked(it->second, client, users)) return Fetch::NotAllowed;
    found = it->second.bytes;
  }
  bytes = *found;  // copied without the lock
  return Fetch::Ok;
}

size_t KivRelayMedia::clear(int client, const std::set<std::string>& users) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t cleared = 0;
  for (auto it = media_.begin(); it != media_.end();) {
    if (mayUseLocked(it->second, client, users)) {
      // Frees room in the uploader's quota, not the quota of the client doing the clearing.
      held_[it->second.owner] -= it->second.bytes->size();
      it = media_.erase(it);
      ++cleared;
    } else {
      ++it;
    }
  }
  return cleared;
}

void KivRelayMedia::dropOwnedBy(int client) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = media_.begin(); it != media_.end();) {
    it = it->second.owner == client ? media_.erase(it) : std::next(it);
  }
  held_.erase(client);
}

bool KivRelayMedia::mayUseLocked(const Media& media, int client, const std::set<std::string>& users) const {
  if (media.owner == client) return true;
  for (auto& user : users) {
    if (media.readers.count(user)) return true;
  }
  return false;
}

}  // namespace kiv
}  // namespace wexlo
