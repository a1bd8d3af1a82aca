// The hub itself: user ids, channels and stored media of the services that meet in it,
// answering at once. Services of one process reach it through kivHub(); the relay hosts one
// for the services of other processes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv_hub_link.h"

namespace wexlo {
namespace kiv {

class KivLocalHub {
 public:
  // Binds userId to endpoint; an earlier holder of the id is told loggedInElsewhere.
  void login(const std::string& userId, KivEndpoint* endpoint);
  // Unbinds the endpoint and takes it out of every channel.
  void logout(KivEndpoint* endpoint);
  // 0 when delivered, PEER_MESSAGE_ERR_PEER_UNREACHABLE when nobody holds toId.
  int sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload);
  // 0, or JOIN_CHANNEL_ERR_ALREADY_JOINED.
  int join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint);
  // 0, or LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL.
  int leave(const std::string& channelId, KivEndpoint* endpoint);
  // 0 when the sender is a member (the others receive it), else CHANNEL_MESSAGE_ERR_FAILURE.
  int sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                    const KivPayload& payload);
  std::vector<std::string> members(const std::string& channelId);
  // Keeps the bytes and returns their media id.
  std::string storeMedia(std::string bytes);
  bool fetchMedia(const std::string& mediaId, std::string& bytes);
  // Forgets every stored media, as if it had expired.
  void clearMedia();
  bool isOnline(const std::string& userId);

 private:
  void dropLocked(KivEndpoint* endpoint);
  bool leaveLocked(const std::string& channelId, KivEndpoint* endpoint);

  std::mutex mutex_;
  std::map<std::string, KivEndpoint*> users_;
  std::map<KivEndpoint*, std::string> ids_;
  std::map<std::string, std::map<KivEndpoint*, std::string>> channels_;
  std::map<std::string, std::string> media_;
  long long media_serial_ = 0;
};

std::unique_ptr<KivLocalHub> newLocalKivHub();

}  // namespace kiv
}  // namespace wexlo
