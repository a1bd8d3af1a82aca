// Where services meet: user ids, peer and channel routing, and stored media. Services see
// the hub only through this interface, so it can live in this process or behind a relay.
#pragma once

#include <functional>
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
  // The hub lost its way to the other services: the endpoint's log-in and channels are gone,
  // and nothing comes back by itself; a new log-in starts afresh.
  virtual void connectionLost() = 0;
};

// Every operation returns at once and hands its outcome to done, which may run on any
// thread (the caller's own included, before the call returns) and, like the endpoint
// calls, only queues work. A hub that cannot reach the others reports the failure code
// given in each comment.
class KivHub {
 public:
  using Done = std::function<void(int code)>;

  virtual ~KivHub() {}
  // Binds userId to endpoint; an earlier holder of the id is told loggedInElsewhere.
  // 0, or LOGIN_ERR_TIMEOUT.
  virtual void login(const std::string& userId, KivEndpoint* endpoint, Done done) = 0;
  // Unbinds the endpoint and takes it out of every channel; nothing reaches the endpoint once
  // this returns.
  virtual void logout(KivEndpoint* endpoint) = 0;
  // 0 when delivered, PEER_MESSAGE_ERR_PEER_UNREACHABLE when nobody holds toId;
  // PEER_MESSAGE_ERR_SENT_TIMEOUT or PEER_MESSAGE_ERR_FAILURE.
  virtual void sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload,
                          Done done) = 0;
  // 0, or JOIN_CHANNEL_ERR_ALREADY_JOINED; JOIN_CHANNEL_ERR_FAILURE.
  virtual void join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint,
                    Done done) = 0;
  // 0, or LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL; LEAVE_CHANNEL_ERR_FAILURE. done may be empty.
  virtual void leave(const std::string& channelId, KivEndpoint* endpoint, Done done) = 0;
  // 0 when the sender is a member (the others receive it), else CHANNEL_MESSAGE_ERR_FAILURE.
  virtual void sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                             const KivPayload& payload, Done done) = 0;
  // The user ids of the channel's members; on failure a non-zero code and no ids.
  virtual void members(const std::string& channelId,
                       std::function<void(int code, std::vector<std::string> ids)> done) = 0;
  // Keeps the bytes: 0 with their media id, or UPLOAD_ERR_SIZE_OVERFLOW, UPLOAD_ERR_TIMEOUT,
  // UPLOAD_ERR_FAILURE.
  virtual void storeMedia(std::string bytes, std::function<void(int code, std::string mediaId)> done) = 0;
  // 0 with the bytes, DOWNLOAD_ERR_NOT_FOUND, DOWNLOAD_ERR_TIMEOUT or DOWNLOAD_ERR_FAILURE.
  virtual void fetchMedia(const std::string& mediaId,
                          std::function<void(int code, std::string bytes)> done) = 0;

  // For tests: forgets the stored media this process may clear, as if it had expired.
  virtual void clearMedia() = 0;
  // For tests: whether a service is logged in under userId. Waits for the answer.
  virtual bool isOnline(const std::string& userId) = 0;
};

// The process's hub.
KivHub& kivHub();

}  // namespace kiv
}  // namespace wexlo
