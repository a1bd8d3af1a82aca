// The process's hub: one in this process, where every operation is answered before it
// returns, or the relay's, when KIV_RELAY_SOCKET names its socket.
#include <stdlib.h>

#include <chrono>

#include "WexloKivKit/WexloKivKit.h"
#include "kiv_local_hub.h"
#include "kiv_relay_hub.h"

namespace wexlo {
namespace kiv {
namespace {

class InProcessHub : public KivHub {
 public:
  void login(const std::string& userId, KivEndpoint* endpoint, Done done) override {
    hub_.login(userId, endpoint);
    done(0);
  }
  void logout(KivEndpoint* endpoint) override { hub_.logout(endpoint); }
  void sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload,
                  Done done) override {
    done(hub_.sendToPeer(fromId, toId, payload));
  }
  void join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint,
            Done done) override {
    done(hub_.join(channelId, userId, endpoint));
  }
  void leave(const std::string& channelId, KivEndpoint* endpoint, Done done) override {
    int code = hub_.leave(channelId, endpoint);
    if (done) done(code);
  }
  void sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                     const KivPayload& payload, Done done) override {
    done(hub_.sendToChannel(channelId, sender, fromId, payload));
  }
  void members(const std::string& channelId,
               std::function<void(int code, std::vector<std::string> ids)> done) override {
    done(0, hub_.members(channelId));
  }
  void storeMedia(std::string bytes, std::function<void(int code, std::string mediaId)> done) override {
    done(0, hub_.storeMedia(std::move(bytes)));
  }
  void fetchMedia(const std::string& mediaId,
                  std::function<void(int code, std::string bytes)> done) override {
    std::string bytes;
    if (!hub_.fetchMedia(mediaId, bytes)) return done(DOWNLOAD_ERR_NOT_FOUND, std::string());
    done(0, std::move(bytes));
  }
  void clearMedia() override { hub_.clearMedia(); }
  bool isOnline(const std::string& userId) override { return hub_.isOnline(userId); }

 private:
  KivLocalHub hub_;
};

std::chrono::milliseconds fromEnvironment(const char* name, std::chrono::milliseconds fallback) {
  const char* text = getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  return *end == '\0' && value > 0 ? std::chrono::milliseconds(value) : fallback;
}

}  // namespace

KivHub& kivHub() {
  // Outlives every service, also at exit. A relay named in the environment joins this
  // process's services to those of others; how long it may stay silent can be set there too.
  static KivHub* hub = []() -> KivHub* {
    const char* relay = getenv("KIV_RELAY_SOCKET");
    if (!relay || !*relay) return new InProcessHub();
    KivRelayHub::Timing timing;
    timing.replyWithin = fromEnvironment("KIV_RELAY_REPLY_MS", timing.replyWithin);
    timing.keepAlive = fromEnvironment("KIV_RELAY_KEEPALIVE_MS", timing.keepAlive);
    return new KivRelayHub(relay, timing);
  }();
  return *hub;
}

}  // namespace kiv
}  // namespace wexlo
