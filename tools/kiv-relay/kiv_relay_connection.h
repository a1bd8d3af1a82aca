// One client of the relay: a reader thread that carries out its requests against the hub,
// and a writer thread that sends it replies and deliveries in the order they were queued.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "kiv_hub_link.h"
#include "kiv_relay_frames.h"
#include "kiv_relay_server.h"

namespace wexlo {
namespace kiv {

// Frames waiting for the writer. The hub pushes into it while holding its own lock, so a
// push never blocks: a client that lets too much pile up is cut off instead.
class KivRelayOutbox {
 public:
  KivRelayOutbox(int fd, size_t maxBytes) : fd_(fd), max_bytes_(maxBytes) {}

  void push(const RelayFrame& frame);
  // False once closed.
  bool pop(std::string& body);
  void close();
  // Closes the client because it does not take what it is sent; why says how.
  void cutOff(const std::string& why);
  // Why the client was cut off, or empty.
  std::string cutOffReason();

 private:
  const int fd_;
  const size_t max_bytes_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> bodies_;
  size_t bytes_ = 0;
  bool closed_ = false;
  std::string cut_off_;
};

class KivRelayRemoteEndpoint;

class KivRelayConnection {
 public:
  // ended runs on the client's thread once it is logged out and finished() holds.
  KivRelayConnection(int id, int fd, KivLocalHub& hub, KivRelayMedia& media, const KivRelayLimits& limits,
                     std::function<void()> ended);
  ~KivRelayConnection();
  KivRelayConnection(const KivRelayConnection&) = delete;
  KivRelayConnection& operator=(const KivRelayConnection&) = delete;

  // Starts the client's threads; false, with why, when they cannot be started.
  bool start(std::string& why);
  // Ends the client from outside; join waits until it is logged out and its threads are gone.
  void close();
  void join();
  bool finished() const { return finished_; }

 private:
  void serve();
  void writeLoop();
  // False when the client must be closed; why then says what it did.
  bool handle(RelayFrame& request, std::string& why);
  KivRelayRemoteEndpoint* endpoint(uint64_t handle, bool create, std::string& why);
  void logOutAll();
  // Whether one of the client's services holds userId. A client speaks only for its own
  // log-ins, as the service would name the sender from the session itself.
  bool holds(const std::string& userId);
  bool speaksAs(const KivRelayRemoteEndpoint& endpoint, const std::string& userId);
  // The user ids the client's services are logged in as.
  std::set<std::string> users();

  const int id_;
  const std::string name_;  // "client N", for the log
  const int fd_;
  KivLocalHub& hub_;
  KivRelayMedia& media_;
  const KivRelayLimits limits_;
  const std::function<void()> ended_;
  std::shared_ptr<KivRelayOutbox> outbox_;
  std::thread reader_;
  std::thread writer_;
  std::atomic<bool> finished_{false};
  // The reader thread's alone.
  std::map<uint64_t, std::unique_ptr<KivRelayRemoteEndpoint>> endpoints_;
};

}  // namespace kiv
}  // namespace wexlo
