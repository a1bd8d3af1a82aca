/*
 * Serves one relay client over a socket with two threads. serve reads and decodes frames, carries
 * each request out against the shared hub and media store, and queues a reply. writeLoop drains
 * the KivRelayOutbox onto the socket. Hub deliveries reach the client through
 * KivRelayRemoteEndpoint objects, one per service handle, which turn each callback into an event
 * frame in that same outbox, so replies and events leave in one order. Either thread ends the
 * other by shutting the socket down. serve then logs out every endpoint, drops the client's media,
 * closes the outbox, joins the writer and runs the ended callback.
 */
#include "kiv_relay_connection.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <system_error>

#include "WexloKivKit/WexloKivKit.h"
#include "kiv_relay_log.h"

namespace wexlo {
namespace kiv {

// A service of the client as the hub sees it: what the hub hands it goes to the client.
class KivRelayRemoteEndpoint : public KivEndpoint {
 public:
  // Shares the connection's outbox, so its events queue in order with the connection's replies.
  KivRelayRemoteEndpoint(uint64_t handle, std::shared_ptr<KivRelayOutbox> outbox)
      : handle_(handle), outbox_(std::move(outbox)) {}

  void deliverFromPeer(const std::string& fromId, const KivPayload& payload) override {
    RelayFrame frame = event(RelayOp::DeliverFromPeer);
    frame.first = fromId;
    frame.payload = payload;
    outbox_->push(frame);
  }

  void deliverFromChannel(const std::string& channelId, const std::string& fromId,
                          const KivPayload& payload) override {
    RelayFrame frame = event(RelayOp::DeliverFromChannel);
    frame.first = channelId;
    frame.second = fromId;
    frame.payload = payload;
    outbox_->push(frame);
  }

  void memberChanged(const std::string& channelId, const std::string& userId, bool joined) override {
    RelayFrame frame = event(RelayOp::MemberChanged);
    frame.first = channelId;
    frame.second = userId;
    // Joined or left travels as code 1 or 0.
    frame.code = joined ? 1 : 0;
    outbox_->push(frame);
  }

  void loggedInElsewhere() override {
    // Marked before the event is queued, so holds, speaksAs and users stop treating this service
    // as the user as soon as another log-in takes it over.
    replaced_ = true;
    outbox_->push(event(RelayOp::LoggedInElsewhere));
  }

  // The hub in the relay never loses its way to its endpoints.
  void connectionLost() override {}

  // The user id of its last log-in, for the log; empty once another service took it over.
  void loggedIn(const std::string& userId) {
    user_ = userId;
    // A fresh log-in clears an earlier replacement, so the service counts as holding the new user
    // again.
    replaced_ = false;
  }
  std::string user() const { return replaced_ ? std::string() : user_; }

 private:
  RelayFrame event(RelayOp op) const {
    RelayFrame frame;
    frame.op = op;
    // Every event carries the client's own handle for this service, so the client can tell which
    // of its services the event is for.
    frame.endpoint = handle_;
    return frame;
  }

  const uint64_t handle_;
  std::shared_ptr<KivRelayOutbox> outbox_;
  std::string user_;                   // the reader thread's alone
  std::atomic<bool> replaced_{false};  // set by whichever client's thread logs in over it
};

// Encodes outside the lock, then queues the body only if the frame fits the relay frame limit and
// the queue stays within max_bytes_. For example, with max_bytes_ 1000 and 900 queued, a 200-byte
// body cuts the client off instead of blocking the hub's thread.
void KivRelayOutbox::push(const RelayFrame& frame) {
  std::string body = encodeRelayFrame(frame);
  bool over = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // After close or cut-off, frames are dropped silently.
    if (closed_) return;
    over = body.size() > kMaxRelayFrameBytes || bytes_ + body.size() > max_bytes_;
    if (!over) {
      bytes_ += body.size();
      bodies_.push_back(std::move(body));
    }
  }
  // cutOff runs after the lock is released because it takes the same mutex.
  if (over)
    return cutOff("not reading what it is sent (over " + std::to_string(max_bytes_) + " bytes queued)");
  ready_.notify_one();
}

bool KivRelayOutbox::pop(std::string& body) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !bodies_.empty(); });
  if (closed_) return false;
  body = std::move(bodies_.front());
  bodies_.pop_front();
  // Keeps bytes_ equal to the summed size of the queued bodies, which push checks against
  // max_bytes_.
  bytes_ -= body.size();
  return true;
}

// Sets closed_ and wakes the writer, so pop returns false and writeLoop ends; queued frames are
// discarded, not flushed.
void KivRelayOutbox::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    bodies_.clear();
    bytes_ = 0;
  }
  ready_.notify_all();
}

void KivRelayOutbox::cutOff(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the first reason when both a pusher and the writer cut the client off.
    if (cut_off_.empty()) cut_off_ = why;
    closed_ = true;
    bodies_.clear();
    bytes_ = 0;
  }
  ready_.notify_all();
  // The reader sees the connection end and says why.
  shutdown(fd_, SHUT_RDWR);
}

std::string KivRelayOutbox::cutOffReason() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cut_off_;
}

// The outbox gets the same descriptor so cutOff can shut the socket down; the connection still
// owns fd and closes it in its destructor.
KivRelayConnection::KivRelayConnection(int id, int fd, KivLocalHub& hub, KivRelayMedia& media,
                                       const KivRelayLimits& limits, std::function<void()> ended)
    : id_(id),
      name_("client " + std::to_string(id)),
      fd_(fd),
      hub_(hub),
      media_(media),
      limits_(limits),
      ended_(std::move(ended)),
      outbox_(std::make_shared<KivRelayOutbox>(fd, limits.maxQueuedBytes)) {}

// Only the reader is joined here, because serve joins the writer before it returns; the descriptor
// is closed once both threads are done.
KivRelayConnection::~KivRelayConnection() {
  join();
  ::close(fd_);
}

bool KivRelayConnection::start(std::string& why) {
  // A client that sends nothing, or takes nothing, for the idle limit is closed.
  timeval idle;
  // Splits the millisecond limit into seconds and microseconds; for example, 90500 ms becomes 90 s
  // and 500000 µs.
  idle.tv_sec = static_cast<time_t>(limits_.idleLimit.count() / 1000);
  idle.tv_usec = static_cast<suseconds_t>((limits_.idleLimit.count() % 1000) * 1000);
  // With these timeouts, a recv or send blocked for the idle limit gives up; writeLoop tells that
  // case apart by EAGAIN or EWOULDBLOCK.
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof(idle));
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof(idle));
  try {
    // The writer starts first, so the reader never queues into an outbox that nobody drains.
    writer_ = std::thread(&KivRelayConnection::writeLoop, this);
  } catch (const std::system_error& e) {
    why = std::string("cannot start its threads (") + e.what() + ")";
    return false;
  }
  try {
    reader_ = std::thread(&KivRelayConnection::serve, this);
  } catch (const std::system_error& e) {
    // Closing the outbox makes pop return false, so the already running writer can be joined.
    outbox_->close();
    writer_.join();
    why = std::string("cannot start its threads (") + e.what() + ")";
    return false;
  }
  return true;
}

// Only shuts the socket down; the reader sees the end and tears the client down on its own thread.
void KivRelayConnection::close() {
  shutdown(fd_, SHUT_RDWR);
}

void KivRelayConnection::join() {
  // The joinable check lets join run after a failed start and a second time from the destructor.
  if (reader_.joinable()) reader_.join();
}

void KivRelayConnection::serve() {
  kivRelayLog(name_ + " connected");
  for (;;) {
    std::string body;
    uint32_t announced = 0;
    FrameRead read = readRelayFrame(fd_, body, announced);
    if (read == FrameRead::Closed || read == FrameRead::Failed) {
      // When the read failed because the outbox cut the client off, the log gives that reason
      // instead of a plain disconnect.
      std::string cutOff = outbox_->cutOffReason();
      kivRelayLog(cutOff.empty() ? name_ + " disconnected" : name_ + ": " + cutOff + ", closing");
      break;
    }
    if (read == FrameRead::TimedOut) {
      kivRelayLog(name_ + ": silent for " + std::to_string(limits_.idleLimit.count()) + " ms, closing");
      break;
    }
    if (read == FrameRead::Truncated) {
      kivRelayLog(name_ + ": connection ended inside a frame, closing");
      break;
    }
    if (read == FrameRead::TooLarge) {
      kivRelayLog(name_ + ": frame too large (" + std::to_string(announced) + " > " +
                  std::to_string(kMaxRelayFrameBytes) + " bytes), closing");
      break;
    }
    RelayFrame request;
    std::string why;
    if (!decodeRelayFrame(body, request, why)) {
      kivRelayLog(name_ + ": malformed frame (" + why + "), closing");
      break;
    }
    // The raw frame's buffer is released before the request is handled, since the decoded request
    // holds what is needed.
    body.clear();
    body.shrink_to_fit();
    if (!handle(request, why)) {
      kivRelayLog(name_ + ": " + why + ", closing");
      break;
    }
  }
  // Also wakes a writer blocked in send, whichever way the loop ended.
  shutdown(fd_, SHUT_RDWR);
  // Logs out first, so the hub stops pushing events for this client's services before the outbox
  // closes.
  logOutAll();
  media_.dropOwnedBy(id_);
  outbox_->close();
  writer_.join();
  // Set after the writer is joined, so the server counts the client gone only when just the ended
  // callback remains.
  finished_ = true;
  if (ended_) ended_();
}

void KivRelayConnection::writeLoop() {
  std::string body;
  while (outbox_->pop(body)) {
    if (!writeRelayFrame(fd_, body)) {
      // A send timeout means the client stopped taking data for the idle limit; other write
      // failures end the client without a reason.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        outbox_->cutOff("not reading what it is sent (nothing taken for " +
                        std::to_string(limits_.idleLimit.count()) + " ms)");
      }
      shutdown(fd_, SHUT_RDWR);  // the reader sees the end and logs the client out
      return;
    }
  }
}

void KivRelayConnection::logOutAll() {
  for (auto& entry : endpoints_) {
    // Read before logout; a service taken over by another client reports an empty user and gets no
    // log line.
    std::string user = entry.second->user();
    hub_.logout(entry.second.get());
    if (!user.empty()) kivRelayLog(name_ + ": logged out " + user);
  }
  endpoints_.clear();
}

// Looks the service up by the client's handle; only Login creates one, and passing the per-client
// cap sets why, which closes the client.
KivRelayRemoteEndpoint* KivRelayConnection::endpoint(uint64_t handle, bool create, std::string& why) {
  auto it = endpoints_.find(handle);
  if (it != endpoints_.end()) return it->second.get();
  if (!create) return nullptr;
  if (endpoints_.size() >= limits_.maxEndpointsPerClient) {
    why = "too many services (more than " + std::to_string(limits_.maxEndpointsPerClient) + ")";
    return nullptr;
  }
  auto& slot = endpoints_[handle];
  slot.reset(new KivRelayRemoteEndpoint(handle, outbox_));
  return slot.get();
}

bool KivRelayConnection::holds(const std::string& userId) {
  // An empty id never matches, so a client with no log-ins cannot send as anyone.
  if (!userId.empty() && users().count(userId)) return true;
  kivRelayLog(name_ + ": refused to speak as '" + userId + "', which it is not logged in as");
  return false;
}

bool KivRelayConnection::speaksAs(const KivRelayRemoteEndpoint& endpoint, const std::string& userId) {
  // Stricter than holds: this particular service must be logged in as userId, not just any of the
  // client's services.
  if (!userId.empty() && endpoint.user() == userId) return true;
  kivRelayLog(name_ + ": refused to speak as '" + userId + "', which it is not logged in as");
  return false;
}

std::set<std::string> KivRelayConnection::users() {
  // Rebuilt on each call from the endpoints, leaving out services another log-in has taken over.
  std::set<std::string> ids;
  for (auto& entry : endpoints_) {
    std::string user = entry.second->user();
    if (!user.empty()) ids.insert(user);
  }
  return ids;
}

// Every request that keeps the client open gets a reply carrying the request's seq; a false return
// skips the reply and closes the client.
bool KivRelayConnection::handle(RelayFrame& request, std::string& why) {
  // Only request ops are accepted from a client; other ops, such as Reply, are frames the relay
  // sends.
  if (!isRelayRequest(request.op)) {
    why = std::string("malformed frame (") + relayOpName(request.op) + " is not a request)";
    return false;
  }
  RelayFrame reply;
  reply.op = RelayOp::Reply;
  reply.seq = request.seq;
  switch (request.op) {
    case RelayOp::Login: {
      // An existing handle is reused, so a service that logs in again keeps its endpoint; a new
      // handle counts against the per-client cap.
      KivRelayRemoteEndpoint* ep = endpoint(request.endpoint, true, why);
      if (!ep) return false;
      ep->loggedIn(request.first);
      hub_.login(request.first, ep);
      break;
    }
    case RelayOp::Logout: {
      // Logging out an unknown handle is not an error, and the reply is still sent.
      auto it = endpoints_.find(request.endpoint);
      if (it != endpoints_.end()) {
        hub_.logout(it->second.get());
        endpoints_.erase(it);  // the hub holds it no more
      }
      break;
    }
    case RelayOp::SendToPeer:
      if (!holds(request.first)) {
        reply.code = PEER_MESSAGE_ERR_FAILURE;
        break;
      }
      // A file message from its uploader lets the receiver fetch the file; granted before the
      // message goes, since the receiver may ask for the file the moment it has the message.
      if (request.payload.type == MESSAGE_TYPE_FILE)
        media_.sentTo(id_, request.payload.mediaId, request.second);
      reply.code = hub_.sendToPeer(request.first, request.second, request.payload);
      break;
    case RelayOp::Join: {
      KivRelayRemoteEndpoint* ep = endpoint(request.endpoint, false, why);
      // A Join on an unknown handle, or as a user that service does not hold, fails without
      // reaching the hub.
      reply.code = ep && speaksAs(*ep, request.second) ? hub_.join(request.first, request.second, ep)
                                                       : JOIN_CHANNEL_ERR_FAILURE;
      break;
    }
    case RelayOp::Leave: {
      KivRelayRemoteEndpoint* ep = endpoint(request.endpoint, false, why);
      // Leave needs no user check, only an existing service.
      reply.code = ep ? hub_.leave(request.first, ep) : LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL;
      break;
    }
    case RelayOp::SendToChannel: {
      KivRelayRemoteEndpoint* ep = endpoint(request.endpoint, false, why);
      reply.code = ep && speaksAs(*ep, request.second)
                       ? hub_.sendToChannel(request.first, ep, request.second, request.payload)
                       : CHANNEL_MESSAGE_ERR_FAILURE;
      break;
    }
    case RelayOp::Members:
      reply.names = hub_.members(request.first);
      break;
    case RelayOp::StoreMedia: {
      const size_t size = request.payload.data.size();
      // The size is taken before the bytes are moved into the store, because the payload is empty
      // afterwards.
      reply.first = media_.store(id_, std::move(request.payload.data));
      if (reply.first.empty()) {
        kivRelayLog(name_ + ": refused to store " + std::to_string(size) +
                    " bytes of media, past its quota of " + std::to_string(media_.quota()) + " bytes");
        reply.code = UPLOAD_ERR_SIZE_OVERFLOW;
      }
      break;
    }
    case RelayOp::FetchMedia:
      // users() lets the client fetch media sent to any of its logged-in users. reply.code stays 0
      // unless the fetch succeeds, so NotAllowed and NotFound look alike to the client.
      switch (media_.fetch(id_, users(), request.first, reply.payload.data)) {
        case KivRelayMedia::Fetch::Ok:
          reply.code = 1;
          break;
        case KivRelayMedia::Fetch::NotAllowed:
          kivRelayLog(name_ + ": refused " + request.first + ", which it neither uploaded nor was sent");
          break;
        case KivRelayMedia::Fetch::NotFound:
          break;
      }
      break;
    case RelayOp::ClearMedia:
      media_.clear(id_, users());
      break;
    case RelayOp::Ping:
      break;
    case RelayOp::IsOnline:
      reply.code = hub_.isOnline(request.first) ? 1 : 0;
      break;
    default:
      break;
  }
  // Replies share the outbox with events, so the client receives them in the order they were
  // queued.
  outbox_->push(reply);
  return true;
}

}  // namespace kiv
}  // namespace wexlo
