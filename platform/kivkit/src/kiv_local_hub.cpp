/*
 * Keeps the hub's state in four maps under one mutex and answers each call at once on the caller's
 * thread. users_ and ids_ map a user id to its endpoint and back, channels_ holds each channel's
 * members with the user id they joined under, and media_ holds stored bytes by generated id.
 * Endpoint callbacks run while the mutex is held. dropLocked and leaveLocked are the shared
 * teardown behind login, logout and leave, and both expect the caller to hold the mutex.
 */
#include "kiv_local_hub.h"

#include "WexloKivKit/WexloKivKit.h"

namespace wexlo {
namespace kiv {

void KivLocalHub::login(const std::string& userId, KivEndpoint* endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = users_.find(userId);
  // Logging in again with the same endpoint only rewrites the maps. A different endpoint holding
  // the id is first dropped from the maps and its channels and only then told, so it gets no more
  // deliveries.
  if (it != users_.end() && it->second != endpoint) {
    KivEndpoint* previous = it->second;
    dropLocked(previous);
    previous->loggedInElsewhere();
  }
  users_[userId] = endpoint;
  ids_[endpoint] = userId;
}

void KivLocalHub::logout(KivEndpoint* endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropLocked(endpoint);
}

int KivLocalHub::sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = users_.find(toId);
  if (it == users_.end()) return PEER_MESSAGE_ERR_PEER_UNREACHABLE;
  it->second->deliverFromPeer(fromId, payload);
  return 0;
}

int KivLocalHub::join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] creates the channel on first join; leaveLocked erases it again once its last member
  // goes.
  auto& members = channels_[channelId];
  if (members.count(endpoint)) return JOIN_CHANNEL_ERR_ALREADY_JOINED;
  // Existing members hear of the newcomer before it is added, so the joiner gets no memberChanged
  // about itself.
  for (auto& member : members) member.first->memberChanged(channelId, userId, true);
  members[endpoint] = userId;
  return 0;
}

int KivLocalHub::leave(const std::string& channelId, KivEndpoint* endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  return leaveLocked(channelId, endpoint) ? 0 : LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL;
}

int KivLocalHub::sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                               const KivPayload& payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = channels_.find(channelId);
  if (it == channels_.end() || !it->second.count(sender)) return CHANNEL_MESSAGE_ERR_FAILURE;
  for (auto& member : it->second) {
    // The sender is skipped, so a channel whose only member is the sender delivers to nobody yet
    // still returns 0.
    if (member.first != sender) member.first->deliverFromChannel(channelId, fromId, payload);
  }
  return 0;
}

std::vector<std::string> KivLocalHub::members(const std::string& channelId) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ids;
  auto it = channels_.find(channelId);
  if (it != channels_.end()) {
    for (auto& member : it->second) ids.push_back(member.second);
  }
  return ids;
}

std::string KivLocalHub::storeMedia(std::string bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids count up from media-1 and never repeat within this hub, even after clearMedia.
  std::string id = "media-" + std::to_string(++media_serial_);
  media_[id] = std::move(bytes);
  return id;
}

bool KivLocalHub::fetchMedia(const std::string& mediaId, std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = media_.find(mediaId);
  if (it == media_.end()) return false;
  bytes = it->second;
  return true;
}

void KivLocalHub::clearMedia() {
  std::lock_guard<std::mutex> lock(mutex_);
  media_.clear();
}

bool KivLocalHub::isOnline(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  return users_.count(userId) != 0;
}

void KivLocalHub::dropLocked(KivEndpoint* endpoint) {
  auto id = ids_.find(endpoint);
  if (id != ids_.end()) {
    auto user = users_.find(id->second);
    // The id is erased only while it still points at this endpoint, so an endpoint already
    // replaced by a newer log-in cannot unbind its successor.
    if (user != users_.end() && user->second == endpoint) users_.erase(user);
    ids_.erase(id);
  }
  // Channel ids are collected first because leaveLocked may erase a channel from channels_, which
  // would break this loop's iteration.
  std::vector<std::string> joined;
  for (auto& channel : channels_) {
    if (channel.second.count(endpoint)) joined.push_back(channel.first);
  }
  for (auto& channelId : joined) leaveLocked(channelId, endpoint);
}

bool KivLocalHub::leaveLocked(const std::string& channelId, KivEndpoint* endpoint) {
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

std::unique_ptr<KivLocalHub> newLocalKivHub() {
  return std::unique_ptr<KivLocalHub>(new KivLocalHub());
}

}  // namespace kiv
}  // namespace wexlo
