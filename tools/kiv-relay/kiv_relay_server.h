// The relay: hosts a hub on a Unix socket so that services in other processes meet there as
// services in one process do. One client per connection; each endpoint a client names is a
// remote endpoint in the hub. A client that sends a malformed or oversized frame, stays
// silent too long or does not read what it is sent is closed, and a client that goes away
// is logged out and loses the media it uploaded; none of it touches the other clients. Every
// refusal is one log line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kiv_local_hub.h"
#include "kiv_relay_frames.h"
#include "kiv_relay_media.h"

namespace wexlo {
namespace kiv {

struct KivRelayLimits {
  // Replies and deliveries waiting for a client that does not read; past this it is closed.
  // Room for the largest frame, a fetched media, and what comes with it.
  size_t maxQueuedBytes = kMaxRelayFrameBytes + 8u * 1024u * 1024u;
  // Endpoints (services) one client may bring.
  size_t maxEndpointsPerClient = 256;
  // Clients connected at once; one more is refused.
  size_t maxClients = 64;
  // Bytes of media one client may keep stored.
  size_t mediaQuotaPerClient = 64u * 1024u * 1024u;
  // A client that sends nothing for this long, or takes nothing it is sent, is closed.
  std::chrono::milliseconds idleLimit{30000};
};

class KivRelayConnection;

class KivRelayServer {
 public:
  explicit KivRelayServer(KivLocalHub& hub, KivRelayLimits limits = KivRelayLimits());
  ~KivRelayServer();
  KivRelayServer(const KivRelayServer&) = delete;
  KivRelayServer& operator=(const KivRelayServer&) = delete;

  // Listens on socketPath (a stale socket left there is replaced; anything else there, or a
  // relay still answering on it, is left alone and start fails).
  bool start(const std::string& socketPath);
  // Closes every client (logging each out), stops listening and removes the socket.
  void stop();
  // Clients connected now.
  size_t clientCount();
  // Waits until exactly count clients are connected (an ended client counts once it is
  // logged out); false when the time ran out.
  bool waitForClientCount(size_t count, std::chrono::milliseconds within);

 private:
  void acceptLoop();
  void reapFinished();
  void clientEnded();
  size_t connectedLocked();

  KivLocalHub& hub_;
  const KivRelayLimits limits_;
  KivRelayMedia media_;
  std::string path_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // a byte here wakes the accept loop: a client ended, or stop
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex clients_mutex_;
  std::condition_variable clients_changed_;
  std::list<std::shared_ptr<KivRelayConnection>> clients_;
  int next_client_ = 0;
};

}  // namespace kiv
}  // namespace wexlo
