// The hub of another process, reached through the relay's Unix socket. Each call goes out
// as a request frame and waits for its reply; what the relay delivers to this process's
// endpoints arrives on a reader thread, in the order the relay sent it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kiv_hub_link.h"
#include "kiv_relay_frames.h"

namespace wexlo {
namespace kiv {

class KivRelayHub : public KivHub {
 public:
  // Connects to the relay at socketPath, retrying until connectWithin has passed (the relay
  // may still be starting). Unconnected, every call fails at once.
  KivRelayHub(const std::string& socketPath,
              std::chrono::milliseconds connectWithin = std::chrono::milliseconds(5000),
              std::chrono::milliseconds replyWithin = std::chrono::milliseconds(10000));
  ~KivRelayHub() override;
  KivRelayHub(const KivRelayHub&) = delete;
  KivRelayHub& operator=(const KivRelayHub&) = delete;

  bool connected();

  void login(const std::string& userId, KivEndpoint* endpoint) override;
  void logout(KivEndpoint* endpoint) override;
  int sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload) override;
  int join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint) override;
  int leave(const std::string& channelId, KivEndpoint* endpoint) override;
  int sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                    const KivPayload& payload) override;
  std::vector<std::string> members(const std::string& channelId) override;
  std::string storeMedia(std::string bytes) override;
  bool fetchMedia(const std::string& mediaId, std::string& bytes) override;
  void clearMedia() override;
  bool isOnline(const std::string& userId) override;

 private:
  struct Pending {
    bool done = false;
    RelayFrame reply;
  };

  // Sends the request and waits for its reply; false when the relay is gone, refused the
  // frame or did not answer in time.
  bool call(RelayFrame request, RelayFrame& reply);
  // The wire handle of endpoint, made on first use.
  uint64_t handleOf(KivEndpoint* endpoint);
  bool knownHandle(KivEndpoint* endpoint, uint64_t& handle);
  void forget(KivEndpoint* endpoint);
  void readLoop();
  void deliver(const RelayFrame& frame);
  void lost(const char* why);

  const std::string path_;
  const std::chrono::milliseconds reply_within_;
  int fd_ = -1;
  std::thread reader_;

  std::mutex write_mutex_;  // one frame at a time on the socket

  std::mutex pending_mutex_;
  std::condition_variable replied_;
  bool open_ = false;
  uint32_t next_seq_ = 0;
  std::map<uint32_t, std::shared_ptr<Pending>> pending_;

  // Held while a delivery runs, so an endpoint that is forgotten is never called again.
  std::mutex endpoints_mutex_;
  uint64_t next_handle_ = 0;
  std::map<KivEndpoint*, uint64_t> handles_;
  std::map<uint64_t, KivEndpoint*> endpoints_;
};

}  // namespace kiv
}  // namespace wexlo
