/*
 * Implements KivHub as a client of a relay process reached over a Unix-domain stream socket. Each
 * operation becomes a RelayFrame request, and its answer returns as a Reply frame matched by
 * sequence number. One io thread runs ioLoop: it connects on demand, sends queued requests one at
 * a time, ends a connection whose first pending reply is overdue and pings an idle one. Each
 * connection has a reader thread that completes pending replies and hands deliveries to endpoints.
 * All shared state sits under mutex_, and replies and endpoint calls run while it is held. A lost
 * connection fails everything in flight, calls connectionLost on every endpoint and forgets all
 * handles.
 */
#include "kiv_relay_hub.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <system_error>

#include "WexloKivKit/WexloKivKit.h"
#include "kiv_relay_log.h"

namespace wexlo {
namespace kiv {
namespace {

using Clock = std::chrono::steady_clock;

// A connected socket, or -1 with the error. The attempt itself never waits: a relay whose
// backlog is full answers EAGAIN like one that is still starting.
int connectTo(const std::string& path, int& error) {
  sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // The path plus its terminating zero must fit in sun_path; an empty path is refused the same
  // way.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    error = ENAMETOOLONG;
    return -1;
  }
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking only for connect, so the attempt returns at once instead of waiting on a full
  // backlog.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  // Back to blocking, which the frame reads and writes expect.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string millis(std::chrono::milliseconds ms) {
  return std::to_string(ms.count()) + " ms";
}

}  // namespace

KivRelayHub::KivRelayHub(const std::string& socketPath, Timing timing) : path_(socketPath), timing_(timing) {
  try {
    io_ = std::thread(&KivRelayHub::ioLoop, this);
    // Set only once the thread exists; if it could not start, running_ stays false and every
    // request fails at once.
    running_ = true;
  } catch (const std::system_error& e) {
    kivRelayLog(std::string("cannot start the relay client's thread: ") + e.what());
  }
}

KivRelayHub::~KivRelayHub() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so ioLoop sees it before it next waits. ioLoop then fails whatever is
    // open and joins the readers before the join below returns.
    stopping_ = true;
  }
  wake_.notify_all();
  if (io_.joinable()) io_.join();
}

bool KivRelayHub::connected() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_ != nullptr;
}

bool KivRelayHub::waitForConnection(std::chrono::milliseconds within) {
  // Sampled so the wait below can tell that a connection attempt failed after this call began.
  uint64_t failures = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_) return true;
    failures = failed_attempts_;
  }
  RelayFrame ping;
  ping.op = RelayOp::Ping;
  request(ping, nullptr);
  std::unique_lock<std::mutex> lock(mutex_);
  // Also ends if the hub never started, since then nothing would ever connect.
  changed_.wait_for(lock, within, [&] { return connection_ || failed_attempts_ != failures || !running_; });
  return connection_ != nullptr;
}

void KivRelayHub::request(const RelayFrame& frame, Reply reply, bool connect) {
  // Encoded before taking the lock; the sequence is filled in later, at send time.
  Request r{encodeRelayFrame(frame), frame.op, std::move(reply), connect};
  std::unique_lock<std::mutex> lock(mutex_);
  RelayFrame none;
  if (!running_ || stopping_) {
    // Early failures call reply on the caller's thread while mutex_ is held, as every reply runs.
    if (r.reply) r.reply(Outcome::Failed, none);
    return;
  }
  if (r.body.size() > kMaxRelayFrameBytes) {
    kivRelayLog(std::string(relayOpName(r.op)) + " refused: " + std::to_string(r.body.size()) +
                " bytes exceed the relay's frame limit");
    if (r.reply) r.reply(Outcome::Failed, none);
    return;
  }
  queue_.push_back(std::move(r));
  wake_.notify_all();
}

uint64_t KivRelayHub::handleLocked(KivEndpoint* endpoint) {
  auto it = handles_.find(endpoint);
  if (it != handles_.end()) return it->second;
  // An endpoint keeps its handle until logout or a lost connection. next_handle_ only grows, so a
  // forgotten handle is never handed out again and a late frame for it reaches no newer endpoint.
  uint64_t handle = ++next_handle_;
  handles_[endpoint] = handle;
  endpoints_[handle] = endpoint;
  return handle;
}

void KivRelayHub::login(const std::string& userId, KivEndpoint* endpoint, Done done) {
  RelayFrame frame;
  frame.op = RelayOp::Login;
  frame.first = userId;
  {
    // The handle is made under the lock that a lost connection clears them under, so a
    // log-in never goes out under a handle the hub has already forgotten.
    std::lock_guard<std::mutex> lock(mutex_);
    frame.endpoint = handleLocked(endpoint);
    Request r{
        encodeRelayFrame(frame), frame.op,
        [done](Outcome outcome, RelayFrame&) { done(outcome == Outcome::Answered ? 0 : LOGIN_ERR_TIMEOUT); },
        true};
    if (running_ && !stopping_) {
      queue_.push_back(std::move(r));
      wake_.notify_all();
      return;
    }
  }
  // Runs after the lock is released, on the caller's thread.
  done(LOGIN_ERR_TIMEOUT);
}

void KivRelayHub::logout(KivEndpoint* endpoint) {
  RelayFrame frame;
  frame.op = RelayOp::Logout;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(endpoint);
    if (it == handles_.end()) return;  // the relay never heard of it, or forgot it with a lost connection
    frame.endpoint = it->second;
    // Deliveries run under this lock: none reaches the endpoint from here on.
    endpoints_.erase(it->second);
    handles_.erase(it);
  }
  // After a log-in still queued, and never worth a new connection on its own.
  request(frame, nullptr, false);
}

void KivRelayHub::sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload,
                             Done done) {
  RelayFrame frame;
  frame.op = RelayOp::SendToPeer;
  frame.first = fromId;
  frame.second = toId;
  frame.payload = payload;
  request(frame, [done](Outcome outcome, RelayFrame& reply) {
    if (outcome == Outcome::Answered) return done(reply.code);
    done(outcome == Outcome::TimedOut ? PEER_MESSAGE_ERR_SENT_TIMEOUT : PEER_MESSAGE_ERR_FAILURE);
  });
}

void KivRelayHub::join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint,
                       Done done) {
  RelayFrame frame;
  frame.op = RelayOp::Join;
  frame.first = channelId;
  frame.second = userId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(endpoint);
    if (it != handles_.end()) frame.endpoint = it->second;
  }
  // Without a handle, done runs at once on the caller's thread; this includes the case where a
  // lost connection cleared the handles.
  if (frame.endpoint == 0) return done(JOIN_CHANNEL_ERR_FAILURE);  // not logged in through this hub
  request(frame, [done](Outcome outcome, RelayFrame& reply) {
    done(outcome == Outcome::Answered ? reply.code : JOIN_CHANNEL_ERR_FAILURE);
  });
}

void KivRelayHub::leave(const std::string& channelId, KivEndpoint* endpoint, Done done) {
  RelayFrame frame;
  frame.op = RelayOp::Leave;
  frame.first = channelId;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(endpoint);
    if (it != handles_.end()) frame.endpoint = it->second;
  }
  if (frame.endpoint == 0) {
    if (done) done(LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL);
    return;
  }
  // Without done, the leave goes out only over an existing connection and its outcome is dropped.
  if (!done) return request(frame, nullptr, false);
  request(frame, [done](Outcome outcome, RelayFrame& reply) {
    done(outcome == Outcome::Answered ? reply.code : LEAVE_CHANNEL_ERR_FAILURE);
  });
}

void KivRelayHub::sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                                const KivPayload& payload, Done done) {
  RelayFrame frame;
  frame.op = RelayOp::SendToChannel;
  frame.first = channelId;
  frame.second = fromId;
  frame.payload = payload;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(sender);
    if (it != handles_.end()) frame.endpoint = it->second;
  }
  if (frame.endpoint == 0) return done(CHANNEL_MESSAGE_ERR_FAILURE);
  request(frame, [done](Outcome outcome, RelayFrame& reply) {
    if (outcome == Outcome::Answered) return done(reply.code);
    done(outcome == Outcome::TimedOut ? CHANNEL_MESSAGE_ERR_SENT_TIMEOUT : CHANNEL_MESSAGE_ERR_FAILURE);
  });
}

void KivRelayHub::members(const std::string& channelId,
                          std::function<void(int code, std::vector<std::string> ids)> done) {
  RelayFrame frame;
  frame.op = RelayOp::Members;
  frame.first = channelId;
  request(frame, [done](Outcome outcome, RelayFrame& reply) {
    // Any failure is reported as code 1 with no ids; an answer is reported as 0 whatever its code.
    if (outcome != Outcome::Answered) return done(1, {});
    done(0, std::move(reply.names));
  });
}

void KivRelayHub::storeMedia(std::string bytes, std::function<void(int code, std::string mediaId)> done) {
  RelayFrame frame;
  frame.op = RelayOp::StoreMedia;
  frame.payload.data = std::move(bytes);
  request(frame, [done](Outcome outcome, RelayFrame& reply) {
    // A success must also carry a media id; an answered code 0 without one becomes
    // UPLOAD_ERR_FAILURE.
    if (outcome == Outcome::Answered && reply.code == 0 && !reply.first.empty()) {
      return done(0, std::move(reply.first));
    }
    if (outcome == Outcome::Answered)
      return done(reply.code ? reply.code : UPLOAD_ERR_FAILURE, std::string());
    done(outcome == Outcome::TimedOut ? UPLOAD_ERR_TIMEOUT : UPLOAD_ERR_FAILURE, std::string());
  });
}

void KivRelayHub::fetchMedia(const std::string& mediaId,
                             std::function<void(int code, std::string bytes)> done) {
  RelayFrame frame;
  frame.op = RelayOp::FetchMedia;
  frame.first = mediaId;
  request(frame, [done](Outcome outcome, RelayFrame& reply) {
    if (outcome == Outcome::Answered) {
      // The relay marks a found item with code 1; any other answered code means not found.
      if (reply.code != 1) return done(DOWNLOAD_ERR_NOT_FOUND, std::string());
      return done(0, std::move(reply.payload.data));
    }
    done(outcome == Outcome::TimedOut ? DOWNLOAD_ERR_TIMEOUT : DOWNLOAD_ERR_FAILURE, std::string());
  });
}

void KivRelayHub::clearMedia() {
  RelayFrame frame;
  frame.op = RelayOp::ClearMedia;
  request(frame, nullptr, false);  // a new connection holds no media of this process
}

bool KivRelayHub::isOnline(const std::string& userId) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool online = false;
  };
  // Shared with the callback, which may still run after this function has stopped waiting and
  // returned.
  auto answer = std::make_shared<Answer>();
  RelayFrame frame;
  frame.op = RelayOp::IsOnline;
  frame.first = userId;
  request(frame, [answer](Outcome outcome, RelayFrame& reply) {
    std::lock_guard<std::mutex> lock(answer->mutex);
    answer->online = outcome == Outcome::Answered && reply.code == 1;
    answer->done = true;
    answer->cv.notify_all();
  });
  // The request itself ends within these, answered or not; the margin is for a busy machine.
  std::unique_lock<std::mutex> lock(answer->mutex);
  // For example, connectWithin of 1000 ms and replyWithin of 2000 ms give a wait of 5000 ms; a
  // wait that ends unanswered returns false.
  answer->cv.wait_for(lock, timing_.connectWithin + 2 * timing_.replyWithin, [&] { return answer->done; });
  return answer->online;
}

void KivRelayHub::ioLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!ended_.empty()) {
      // Reaping comes first, so ended readers are joined and their sockets closed before anything
      // else.
      reapEnded(lock);
      continue;
    }
    auto now = Clock::now();
    // An overdue reply ends the whole connection, and every pending request gets TimedOut.
    if (connection_ && !pending_.empty() && pending_.begin()->second.deadline <= now) {
      lostLocked(connection_->generation, "no reply from the relay within " + millis(timing_.replyWithin),
                 Outcome::TimedOut);
      continue;
    }
    // next_ping_ moves forward on every send, so a ping goes out only after keepAlive of silence.
    if (connection_ && queue_.empty() && now >= next_ping_) {
      RelayFrame ping;
      ping.op = RelayOp::Ping;
      queue_.push_back(Request{encodeRelayFrame(ping), ping.op, nullptr, false});
    }
    if (queue_.empty()) {
      waitForWork(lock);
      continue;
    }
    // One request per pass, so deadlines and reaping are checked again between sends.
    if (connection_ || connectForNext(lock)) sendNext(lock);
  }
  // Closing: whatever is still open fails, and the hub says nothing of the connection it ends.
  if (connection_) {
    // shutdown wakes the reader blocked in recv; with connection_ moved out, its lostLocked call
    // does nothing.
    shutdown(connection_->fd, SHUT_RDWR);
    ended_.push_back(std::move(connection_));
  }
  failPendingLocked(Outcome::Failed);
  failQueuedLocked();
  reapEnded(lock);
}

void KivRelayHub::reapEnded(std::unique_lock<std::mutex>& lock) {
  std::vector<std::unique_ptr<Connection>> ended;
  ended.swap(ended_);
  // Readers take mutex_ for their last step, so joining them while holding it would deadlock.
  lock.unlock();
  for (auto& c : ended) {
    if (c->reader.joinable()) c->reader.join();
    close(c->fd);
  }
  lock.lock();
}

void KivRelayHub::waitForWork(std::unique_lock<std::mutex>& lock) {
  auto until = Clock::time_point::max();
  // Sleeps until the next ping or the first pending deadline, whichever is sooner, or until
  // notified when neither applies.
  if (connection_) until = next_ping_;
  if (!pending_.empty() && pending_.begin()->second.deadline < until)
    until = pending_.begin()->second.deadline;
  if (until == Clock::time_point::max()) {
    wake_.wait(lock);
  } else {
    wake_.wait_until(lock, until);
  }
}

bool KivRelayHub::connectForNext(std::unique_lock<std::mutex>& lock) {
  // A request that may not open a connection fails by itself, and the loop moves on to the next
  // one.
  if (!queue_.front().connect) {
    Request dropped = std::move(queue_.front());
    queue_.pop_front();
    RelayFrame none;
    if (dropped.reply) dropped.reply(Outcome::Failed, none);
    return false;
  }
  int fd = connectWithRetry(lock);
  // The destructor may have started while connecting; a fresh socket is closed, and the queue is
  // failed after the loop ends.
  if (stopping_) {
    if (fd >= 0) close(fd);
    return false;
  }
  if (fd < 0 || !openLocked(fd)) {
    ++failed_attempts_;
    changed_.notify_all();
    // A failed connection fails every queued request, not only the one that asked for it.
    failQueuedLocked();
    return false;
  }
  changed_.notify_all();
  return true;
}

void KivRelayHub::sendNext(std::unique_lock<std::mutex>& lock) {
  Request next = std::move(queue_.front());
  queue_.pop_front();
  uint32_t seq = ++next_seq_;
  setRelayFrameSeq(next.body, seq);
  // Registered before writing, so a reply that arrives during the write finds its entry.
  pending_[seq] = Pending{std::move(next.reply), Clock::now() + timing_.replyWithin};
  const int fd = connection_->fd;
  const uint64_t generation = connection_->generation;
  next_ping_ = Clock::now() + timing_.keepAlive;
  lock.unlock();
  // Written without the lock so other threads go on during a slow send; errno is saved before the
  // lock is taken again.
  bool written = writeRelayFrame(fd, next.body);
  int error = errno;
  lock.lock();
  if (!written) {
    // The generation keeps a write failure from ending a newer connection that replaced this one
    // meanwhile.
    lostLocked(generation,
               error == EAGAIN || error == EWOULDBLOCK
                   ? "the relay took nothing for " + millis(timing_.replyWithin)
                   : std::string("the connection to the relay broke"),
               Outcome::Failed);
  }
}

int KivRelayHub::connectWithRetry(std::unique_lock<std::mutex>& lock) {
  const auto deadline = Clock::now() + timing_.connectWithin;
  for (;;) {
    lock.unlock();
    int error = 0;
    int fd = connectTo(path_, error);
    lock.lock();
    if (fd >= 0) return fd;
    // A relay that is still starting has no socket yet, or does not listen on it yet.
    bool starting = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
    if (!starting || stopping_ || Clock::now() >= deadline) {
      kivRelayLog("cannot connect to " + path_ + ": " + strerror(error));
      return -1;
    }
    // Retries every 20 ms and stops early when the hub is stopping.
    wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping_; });
  }
}

bool KivRelayHub::openLocked(int fd) {
  // A relay that takes nothing for this long has stalled; the write fails instead of waiting.
  timeval limit;
  // For example, replyWithin of 2500 ms gives 2 seconds and 500000 microseconds.
  limit.tv_sec = static_cast<time_t>(timing_.replyWithin.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timing_.replyWithin.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  std::unique_ptr<Connection> c(new Connection());
  c->fd = fd;
  // Each connection gets a new generation, so events from one that already ended are ignored.
  c->generation = ++generation_;
  try {
    c->reader = std::thread(&KivRelayHub::readLoop, this, fd, c->generation);
  } catch (const std::system_error& e) {
    kivRelayLog(std::string("cannot start a reader for the relay: ") + e.what());
    // The socket is closed here, and connectForNext counts this as a failed attempt.
    close(fd);
    return false;
  }
  connection_ = std::move(c);
  next_ping_ = Clock::now() + timing_.keepAlive;
  return true;
}

void KivRelayHub::readLoop(int fd, uint64_t generation) {
  for (;;) {
    std::string body;
    uint32_t announced = 0;
    // Frames are read and decoded without the lock; only the result is handled under it.
    FrameRead read = readRelayFrame(fd, body, announced);
    std::string why;
    RelayFrame frame;
    if (read == FrameRead::Closed) {
      why = "the relay closed the connection";
    } else if (read == FrameRead::TooLarge) {
      why = "frame from the relay too large (" + std::to_string(announced) + " bytes)";
    } else if (read != FrameRead::Ok) {
      why = "the connection to the relay broke";
    } else if (!decodeRelayFrame(body, frame, why)) {
      why = "malformed frame from the relay: " + why;
    } else if (isRelayRequest(frame.op)) {
      why = std::string("unexpected ") + relayOpName(frame.op) + " from the relay";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A bad read, a bad frame or a request op from the relay ends the connection, and pending
    // requests get Failed; lostLocked ignores it if this connection is already gone.
    if (!why.empty()) return lostLocked(generation, why, Outcome::Failed);
    if (!connection_ || connection_->generation != generation) return;  // given up meanwhile
    if (frame.op != RelayOp::Reply) {
      deliverLocked(frame);
      continue;
    }
    auto it = pending_.find(frame.seq);
    // A reply whose sequence is no longer pending is dropped.
    if (it == pending_.end()) continue;
    Reply reply = std::move(it->second.reply);
    // Taken out of pending_ before it runs, so it runs once.
    pending_.erase(it);
    if (reply) reply(Outcome::Answered, frame);
  }
}

void KivRelayHub::deliverLocked(const RelayFrame& frame) {
  auto it = endpoints_.find(frame.endpoint);
  if (it == endpoints_.end()) return;  // logged out meanwhile
  KivEndpoint* endpoint = it->second;
  switch (frame.op) {
    case RelayOp::DeliverFromPeer:
      endpoint->deliverFromPeer(frame.first, frame.payload);
      break;
    case RelayOp::DeliverFromChannel:
      endpoint->deliverFromChannel(frame.first, frame.second, frame.payload);
      break;
    case RelayOp::MemberChanged:
      // A non-zero code means the user joined, zero that they left.
      endpoint->memberChanged(frame.first, frame.second, frame.code != 0);
      break;
    case RelayOp::LoggedInElsewhere:
      endpoint->loggedInElsewhere();
      break;
    // readLoop handles Reply frames and refuses request ops, so neither arrives here.
    default:
      break;
  }
}

void KivRelayHub::lostLocked(uint64_t generation, const std::string& why, Outcome pendingOutcome) {
  if (!connection_ || connection_->generation != generation) return;  // said once per connection
  kivRelayLog(why);
  // shutdown wakes this connection's reader; the socket is closed only after reapEnded joins it.
  shutdown(connection_->fd, SHUT_RDWR);
  ended_.push_back(std::move(connection_));
  failPendingLocked(pendingOutcome);
  failQueuedLocked();
  // The relay logged this process's services out when the connection ended.
  for (auto& e : endpoints_) e.second->connectionLost();
  // With the handles gone, join, leave and sendToChannel fail locally until the endpoint logs in
  // again.
  endpoints_.clear();
  handles_.clear();
  // wake_ lets ioLoop reap the ended connection; changed_ wakes waitForConnection.
  wake_.notify_all();
  changed_.notify_all();
}

void KivRelayHub::failPendingLocked(Outcome outcome) {
  RelayFrame none;
  for (auto& p : pending_) {
    if (p.second.reply) p.second.reply(outcome, none);
  }
  pending_.clear();
}

void KivRelayHub::failQueuedLocked() {
  RelayFrame none;
  std::deque<Request> queued;
  // Swapped out first, so queue_ is already empty while the replies run.
  queued.swap(queue_);
  for (auto& r : queued) {
    if (r.reply) r.reply(Outcome::Failed, none);
  }
}

}  // namespace kiv
}  // namespace wexlo
