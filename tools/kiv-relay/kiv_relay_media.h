// Media the relay's clients upload. Each belongs to the client that uploaded it, counts
// against that client's quota and goes when the client leaves; only its uploader, or a user
// its uploader sent it to, may fetch or clear it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace wexlo {
namespace kiv {

class KivRelayMedia {
 public:
  explicit KivRelayMedia(size_t quotaPerClient) : quota_(quotaPerClient) {}

  // The new media id, or empty when it would take the client past its quota.
  std::string store(int client, std::string bytes);
  // What the client may still store.
  size_t room(int client);
  // Lets the users the file message went to fetch and clear it, when client uploaded it.
  void sentTo(int client, const std::string& mediaId, const std::string& userId);
  enum class Fetch { Ok, NotFound, NotAllowed };
  // users: the user ids the client is logged in as.
  Fetch fetch(int client, const std::set<std::string>& users, const std::string& mediaId, std::string& bytes);
  // Forgets what the client uploaded or was sent; how many media went.
  size_t clear(int client, const std::set<std::string>& users);
  // The client has gone: what it uploaded goes with it.
  void dropOwnedBy(int client);
  size_t quota() const { return quota_; }

 private:
  struct Media {
    int owner;
    std::shared_ptr<const std::string> bytes;
    std::set<std::string> readers;
  };
  bool mayUseLocked(const Media& media, int client, const std::set<std::string>& users) const;

  const size_t quota_;
  std::mutex mutex_;
  std::map<std::string, Media> media_;
  std::map<int, size_t> held_;  // bytes per uploader
  long long serial_ = 0;
};

}  // namespace kiv
}  // namespace wexlo
