// The hub of another process, reached through the relay's Unix socket. No call waits for the
// relay: requests queue for a thread of the hub's own that connects when there is something
// to send (again after a connection was lost) and writes them in order; replies and what the
// relay delivers to this process's endpoints arrive on a reader thread, in the order the
// relay sent them. A relay that stops answering is given up like one that went away: every
// open request fails and every endpoint is told its connection is lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kiv_hub_link.h"
#include "kiv_relay_frames.h"

namespace wexlo {
namespace kiv {

struct KivRelayTiming {
  // How long one connection attempt keeps trying a relay that is still starting.
  std::chrono::milliseconds connectWithin{5000};
  // A request unanswered this long means the relay has stalled.
  std::chrono::milliseconds replyWithin{10000};
  // An open connection pings the relay this often, so that the relay does not close it as
  // idle and a stalled relay is found while nothing else is being sent.
  std::chrono::milliseconds keepAlive{5000};
};

class KivRelayHub : public KivHub {
 public:
  using Timing = KivRelayTiming;

  explicit KivRelayHub(const std::string& socketPath, Timing timing = Timing());
  ~KivRelayHub() override;
  KivRelayHub(const KivRelayHub&) = delete;
  KivRelayHub& operator=(const KivRelayHub&) = delete;

  // Whether a connection to the relay is open now.
  bool connected();
  // Connects if need be and waits for the attempt; for tests and tools.
  bool waitForConnection(std::chrono::milliseconds within);

  void login(const std::string& userId, KivEndpoint* endpoint, Done done) override;
  void logout(KivEndpoint* endpoint) override;
  void sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload,
                  Done done) override;
  void join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint,
            Done done) override;
  void leave(const std::string& channelId, KivEndpoint* endpoint, Done done) override;
  void sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                     const KivPayload& payload, Done done) override;
  void members(const std::string& channelId,
               std::function<void(int code, std::vector<std::string> ids)> done) override;
  void storeMedia(std::string bytes, std::function<void(int code, std::string mediaId)> done) override;
  void fetchMedia(const std::string& mediaId, std::function<void(int code, std::string bytes)> done) override;
  void clearMedia() override;
  bool isOnline(const std::string& userId) override;

 private:
  enum class Outcome { Answered, TimedOut, Failed };
  // Runs with the hub's lock held, so it only queues work.
  using Reply = std::function<void(Outcome outcome, RelayFrame& reply)>;

  struct Request {
    std::string body;  // encoded; its sequence is set when it is written
    RelayOp op;
    Reply reply;   // may be empty
    bool connect;  // may open a connection; otherwise dropped while there is none
  };
  struct Pending {
    Reply reply;
    std::chrono::steady_clock::time_point deadline;
  };
  struct Connection {
    int fd = -1;
    uint64_t generation = 0;
    std::thread reader;
  };

  void request(const RelayFrame& frame, Reply reply, bool connect = true);
  uint64_t handleLocked(KivEndpoint* endpoint);
  // The I/O thread: reaps ended readers, gives up a connection whose reply is overdue, keeps
  // it alive, and sends the queued requests, connecting for them when it must.
  void ioLoop();
  // Joins the readers of lost connections, which end by themselves, without the lock.
  void reapEnded(std::unique_lock<std::mutex>& lock);
  // Sleeps until a request comes, the next keep-alive is due or the oldest reply is overdue.
  void waitForWork(std::unique_lock<std::mutex>& lock);
  // Connects for the request at the head of the queue; false when there is no connection to
  // send it on (it was dropped, the attempt failed and failed the queue, or the hub stops).
  bool connectForNext(std::unique_lock<std::mutex>& lock);
  // Writes the request at the head of the queue; its reply is awaited until its deadline.
  void sendNext(std::unique_lock<std::mutex>& lock);
  // Connects, retrying a relay that is still starting; -1 when the attempt failed.
  int connectWithRetry(std::unique_lock<std::mutex>& lock);
  bool openLocked(int fd);
  void readLoop(int fd, uint64_t generation);
  void deliverLocked(const RelayFrame& frame);
  // Gives the connection up: the relay has forgotten this process's services with it.
  void lostLocked(uint64_t generation, const std::string& why, Outcome pendingOutcome);
  void failPendingLocked(Outcome outcome);
  void failQueuedLocked();

  const std::string path_;
  const Timing timing_;

  std::mutex mutex_;
  std::condition_variable wake_;     // the I/O thread's
  std::condition_variable changed_;  // a connection attempt ended
  bool stopping_ = false;
  bool running_ = false;  // the I/O thread started
  std::deque<Request> queue_;
  std::map<uint32_t, Pending> pending_;
  uint32_t next_seq_ = 0;
  std::unique_ptr<Connection> connection_;
  std::vector<std::unique_ptr<Connection>> ended_;  // readers to join, sockets to close
  uint64_t generation_ = 0;
  uint64_t failed_attempts_ = 0;
  std::chrono::steady_clock::time_point next_ping_;
  uint64_t next_handle_ = 0;
  std::map<KivEndpoint*, uint64_t> handles_;
  std::map<uint64_t, KivEndpoint*> endpoints_;
  std::thread io_;
};

}  // namespace kiv
}  // namespace wexlo
