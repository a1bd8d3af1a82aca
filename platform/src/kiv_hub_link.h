// Where services meet: user ids, peer and channel routing, and stored media. Services see
// the hub only through this interface, so it can live in this process or behind a relay.
#pragma once

#include <string>
#include <vector>

namespace wexlo {
namespace kiv {

// One message as it travels between services.
struct KivPayload {
  int type = 0;          // MESSAGE_TYPE
  std::string data;      // text or raw bytes
  std::string mediaId;   // file messages only
  std::string fileName;  // file messages only
  long long size = 0;    // file messages only
  long long messageId = 0;
};

// A logged-in service as the hub sees it. The hub may call these from any thread, also
// while it holds its own lock: implementations only queue work and never call the hub back.
class KivEndpoint {
 public:
  virtual ~KivEndpoint() {}
  virtual void deliverFromPeer(const std::string& fromId, const KivPayload& payload) = 0;
  virtual void deliverFromChannel(const std::string& channelId, const std::string& fromId,
                                  const KivPayload& payload) = 0;
  virtual void memberChanged(const std::string& channelId, const std::string& userId, bool joined) = 0;
  // Another service logged in under this endpoint's user id and took it over.
  virtual void loggedInElsewhere() = 0;
};

class KivHub {
 public:
  virtual ~KivHub() {}
  // Binds userId to endpoint; an earlier holder of the id is told loggedInElsewhere.
  virtual void login(const std::string& userId, KivEndpoint* endpoint) = 0;
  // Unbinds the endpoint and takes it out of every channel.
  virtual void logout(KivEndpoint* endpoint) = 0;
  // 0 when delivered, PEER_MESSAGE_ERR_PEER_UNREACHABLE when nobody holds toId.
  virtual int sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload) = 0;
  // 0, or JOIN_CHANNEL_ERR_ALREADY_JOINED.
  virtual int join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint) = 0;
  // 0, or LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL.
  virtual int leave(const std::string& channelId, KivEndpoint* endpoint) = 0;
  // 0 when the sender is a member (the others receive it), else CHANNEL_MESSAGE_ERR_FAILURE.
  virtual int sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                            const KivPayload& payload) = 0;
  // The user ids of the channel's members.
  virtual std::vector<std::string> members(const std::string& channelId) = 0;
  // Keeps the bytes and returns their media id.
  virtual std::string storeMedia(std::string bytes) = 0;
  virtual bool fetchMedia(const std::string& mediaId, std::string& bytes) = 0;
  // Forgets every stored media, as if it had expired.
  virtual void clearMedia() = 0;
  virtual bool isOnline(const std::string& userId) = 0;
};

// The process's hub.
KivHub& kivHub();

}  // namespace kiv
}  // namespace wexlo
