// The hub inside this process: services in one process talk to each other directly.
#include "kiv_local_hub.h"

#include <stdlib.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "WexloKivKit/WexloKivKit.h"
#include "kiv_hub_link.h"
#include "kiv_relay_hub.h"

namespace wexlo {
namespace kiv {
namespace {

// One mutex guards all state, and endpoint callbacks run while it is held; KivEndpoint's contract
// permits this. users_ and ids_ map user ids and endpoints both ways. channels_ maps each channel
// to its members and the user id each one joined as.
class LocalHub : public KivHub {
 public:
  // If a different endpoint holds userId, it is dropped first: unbound, and taken out of every
  // channel with the other members told. Only then does it hear loggedInElsewhere. A repeat login
  // by the same endpoint just rebinds it.
  void login(const std::string& userId, KivEndpoint* endpoint) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = users_.find(userId);
    if (it != users_.end() && it->second != endpoint) {
      KivEndpoint* previous = it->second;
      dropLocked(previous);
      previous->loggedInElsewhere();
    }
    users_[userId] = endpoint;
    ids_[endpoint] = userId;
  }

  void logout(KivEndpoint* endpoint) override {
    std::lock_guard<std::mutex> lock(mutex_);
    dropLocked(endpoint);
  }

  // Finds the receiver by user id alone; fromId is passed on as given.
  int sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = users_.find(toId);
    if (it == users_.end()) return PEER_MESSAGE_ERR_PEER_UNREACHABLE;
    it->second->deliverFromPeer(fromId, payload);
    return 0;
  }

  // Existing members are told before the newcomer is added, so the joiner does not hear of its own
  // arrival. A channel comes into being on its first join.
  int join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& members = channels_[channelId];
    if (members.count(endpoint)) return JOIN_CHANNEL_ERR_ALREADY_JOINED;
    for (auto& member : members) member.first->memberChanged(channelId, userId, true);
    members[endpoint] = userId;
    return 0;
  }

  int leave(const std::string& channelId, KivEndpoint* endpoint) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return leaveLocked(channelId, endpoint) ? 0 : LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL;
  }

  int sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                    const KivPayload& payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = channels_.find(channelId);
    // Only a member may send. Every other member receives the message, and the sender does not get
    // it back.
    if (it == channels_.end() || !it->second.count(sender)) return CHANNEL_MESSAGE_ERR_FAILURE;
    for (auto& member : it->second) {
      if (member.first != sender) member.first->deliverFromChannel(channelId, fromId, payload);
    }
    return 0;
  }

  // Ids come in the map's order of endpoint pointers, not join order; an unknown channel gives an
  // empty list.
  std::vector<std::string> members(const std::string& channelId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> ids;
    auto it = channels_.find(channelId);
    if (it != channels_.end()) {
      for (auto& member : it->second) ids.push_back(member.second);
    }
    return ids;
  }

  std::string storeMedia(std::string bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids run media-1, media-2 and so on. clearMedia does not reset the counter, so a cleared id
    // is never handed out again.
    std::string id = "media-" + std::to_string(++media_serial_);
    media_[id] = std::move(bytes);
    return id;
  }

  bool fetchMedia(const std::string& mediaId, std::string& bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = media_.find(mediaId);
    if (it == media_.end()) return false;
    bytes = it->second;
    return true;
  }

  void clearMedia() override {
    std::lock_guard<std::mutex> lock(mutex_);
    media_.clear();
  }

  bool isOnline(const std::string& userId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return users_.count(userId) != 0;
  }

 private:
  // Also works for an endpoint that never logged in: it only leaves its channels. users_ is erased
  // only while the id still maps to this endpoint.
  void dropLocked(KivEndpoint* endpoint) {
    auto id = ids_.find(endpoint);
    if (id != ids_.end()) {
      auto user = users_.find(id->second);
      if (user != users_.end() && user->second == endpoint) users_.erase(user);
      ids_.erase(id);
    }
    // Channel ids are collected first because leaveLocked may erase a channel, which would
    // invalidate the loop's iterator.
    std::vector<std::string> joined;
    for (auto& channel : channels_) {
      if (channel.second.count(endpoint)) joined.push_back(channel.first);
    }
    for (auto& channelId : joined) leaveLocked(channelId, endpoint);
  }

  // The remaining members are told, using the id the leaver joined as. An emptied channel is
  // removed, so members() and sendToChannel then treat it as unknown.
  bool leaveLocked(const std::string& channelId, KivEndpoint* endpoint) {
    auto it = channels_.find(channelId);
    if (it == channels_.end()) return false;
    auto member = it->second.find(endpoint);
    if (member == it->second.end()) return false;
    std::string userId = member->second;
    it->second.erase(member);
    for (auto& other : it->second) other.first->memberChanged(channelId, userId, false);
    if (it->second.empty()) channels_.erase(it);
    return true;
  }

  std::mutex mutex_;
  std::map<std::string, KivEndpoint*> users_;
  std::map<KivEndpoint*, std::string> ids_;
  std::map<std::string, std::map<KivEndpoint*, std::string>> channels_;
  std::map<std::string, std::string> media_;
  long long media_serial_ = 0;
};

}  // namespace

std::unique_ptr<KivHub> newLocalKivHub() {
  return std::unique_ptr<KivHub>(new LocalHub());
}

// The hub is chosen once, on the first call; later changes to the variable have no effect.
KivHub& kivHub() {
  // Outlives every service, also at exit. A relay named in the environment joins this
  // process's services to those of others.
  static KivHub* hub = []() -> KivHub* {
    const char* relay = getenv("KIV_RELAY_SOCKET");
    if (relay && *relay) return new KivRelayHub(relay);
    return new LocalHub();
  }();
  return *hub;
}

}  // namespace kiv
}  // namespace wexlo
