/*
 * Serves one relay client over a socket. A reader thread decodes request frames and applies them
 * to the hub, while a writer thread sends replies and hub events from a bounded outbox. Each
 * client service is a handle mapped to a KivRelayRemoteEndpoint. The connection ends on an
 * unreadable frame, a non-request op, too many services, or outbox overflow; overflow works by
 * shutting the socket so the reader's read fails. The reader then logs every endpoint out, closes
 * the outbox, joins the writer and calls ended.
 */
#include "kiv_relay_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include "WexloKivKit/WexloKivKit.h"
#include "kiv_relay_log.h"

namespace wexlo {
namespace kiv {

// A service of the client as the hub sees it: what the hub hands it goes to the client.
class KivRelayRemoteEndpoint : public KivEndpoint {
 public:
  // Every frame it queues carries handle_, which is how the client tells its services apart.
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
    frame.code = joined ? 1 : 0;
    outbox_->push(frame);
  }

  void loggedInElsewhere() override {
    // Set before the notice is queued, so from now on user() is empty. holds and speaksAs then
    // refuse this id for this endpoint, and logOutAll names no user for it.
    replaced_ = true;
    outbox_->push(event(RelayOp::LoggedInElsewhere));
  }

  // The user id of its last log-in, for the log; empty once another service took it over.
  void loggedIn(const std::string& userId) {
    user_ = userId;
    replaced_ = false;
  }
  // For example, after loggedIn("u1") and then loggedInElsewhere(), user() is empty until the next
  // loggedIn.
  std::string user() const { return replaced_ ? std::string() : user_; }

 private:
  RelayFrame event(RelayOp op) const {
    RelayFrame frame;
    frame.op = op;
    frame.endpoint = handle_;
    return frame;
  }

  const uint64_t handle_;
  std::shared_ptr<KivRelayOutbox> outbox_;
  std::string user_;                   // the reader thread's alone
  std::atomic<bool> replaced_{false};  // set by whichever client's thread logs in over it
};

// Encodes outside the lock. A frame over kMaxRelayFrameBytes, or one that would push the queued
// total past max_bytes_, closes the outbox for good: with a 1000-byte limit and 900 queued, a
// 200-byte frame does this. After that, nothing more is sent and further pushes are dropped.
void KivRelayOutbox::push(const RelayFrame& frame) {
  std::string body = encodeRelayFrame(frame);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    if (body.size() > kMaxRelayFrameBytes || bytes_ + body.size() > max_bytes_) {
      overflowed_ = true;
      closed_ = true;
    } else {
      bytes_ += body.size();
      bodies_.push_back(std::move(body));
    }
  }
  ready_.notify_one();
  // The reader sees the connection end and says why.
  if (overflowed()) shutdown(fd_, SHUT_RDWR);
}

// Blocks until a body arrives or the outbox closes. Once closed it returns false even if bodies
// remain, which ends writeLoop. Popping frees the body's bytes for later pushes.
bool KivRelayOutbox::pop(std::string& body) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !bodies_.empty(); });
  if (closed_) return false;
  body = std::move(bodies_.front());
  bodies_.pop_front();
  bytes_ -= body.size();
  return true;
}

// Discards anything unsent and wakes every waiter, so writeLoop returns; later pushes are dropped.
void KivRelayOutbox::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    bodies_.clear();
    bytes_ = 0;
  }
  ready_.notify_all();
}

bool KivRelayOutbox::overflowed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return overflowed_;
}

// The outbox gets the socket descriptor so that whichever thread overflows it can shut the socket
// down.
KivRelayConnection::KivRelayConnection(int id, int fd, KivHub& hub, const KivRelayLimits& limits,
                                       std::function<void()> ended)
    : id_(id),
      fd_(fd),
      hub_(hub),
      limits_(limits),
      ended_(std::move(ended)),
      outbox_(std::make_shared<KivRelayOutbox>(fd, limits.maxQueuedBytes)) {}

// The reader is joined before the descriptor is closed, and the reader has already joined the
// writer, so neither thread uses the descriptor after it is closed.
KivRelayConnection::~KivRelayConnection() {
  join();
  ::close(fd_);
}

void KivRelayConnection::start() {
  reader_ = std::thread(&KivRelayConnection::serve, this);
}

// A shutdown, not a close, makes the reader's blocked read return, so serve runs its usual
// cleanup. The descriptor itself is closed only by the destructor.
void KivRelayConnection::close() {
  shutdown(fd_, SHUT_RDWR);
}

void KivRelayConnection::join() {
  if (reader_.joinable()) reader_.join();
}

// Runs on the reader thread and owns the writer: it starts the writer here and joins it on every
// exit path.
void KivRelayConnection::serve() {
  const std::string client = "client " + std::to_string(id_);
  kivRelayLog(client + " connected");
  writer_ = std::thread(&KivRelayConnection::writeLoop, this);
  for (;;) {
    std::string body;
    uint32_t announced = 0;
    FrameRead read = readRelayFrame(fd_, body, announced);
    if (read == FrameRead::Closed || read == FrameRead::Failed) {
      // After an overflow the reader also sees Closed or Failed, so this flag decides which reason
      // is logged.
      if (outbox_->overflowed()) {
        kivRelayLog(client + ": not reading what it is sent (over " + std::to_string(limits_.maxQueuedBytes) +
                    " bytes queued), closing");
      } else {
        kivRelayLog(client + " disconnected");
      }
      break;
    }
    if (read == FrameRead::Truncated) {
      kivRelayLog(client + ": connection ended inside a frame, closing");
      break;
    }
    if (read == FrameRead::TooLarge) {
      kivRelayLog(client + ": frame too large (" + std::to_string(announced) + " > " +
                  std::to_string(kMaxRelayFrameBytes) + " bytes), closing");
      break;
    }
    RelayFrame request;
    std::string why;
    if (!decodeRelayFrame(body, request, why)) {
      kivRelayLog(client + ": malformed frame (" + why + "), closing");
      break;
    }
    if (!handle(request, why)) {
      kivRelayLog(client + ": " + why + ", closing");
      break;
    }
  }
  // The endpoints leave the hub before the outbox closes and the writer is joined. By the time
  // ended_ runs, neither the hub nor either thread touches this connection.
  shutdown(fd_, SHUT_RDWR);
  logOutAll();
  outbox_->close();
  writer_.join();
  finished_ = true;
  if (ended_) ended_();
}

void KivRelayConnection::writeLoop() {
  std::string body;
  while (outbox_->pop(body)) {
    // A failed write shuts the socket so that the reader stops too.
    if (!writeRelayFrame(fd_, body)) {
      shutdown(fd_, SHUT_RDWR);  // the reader sees the end and logs the client out
      return;
    }
  }
}

void KivRelayConnection::logOutAll() {
  for (auto& entry : endpoints_) {
    // Read before the logout, so an endpoint whose id was taken over elsewhere is logged out
    // without naming that user.
    std::string user = entry.second->user();
    hub_.logout(entry.second.get());
    if (!user.empty()) kivRelayLog("client " + std::to_string(id_) + ": logged out " + user);
  }
  endpoints_.clear();
}

// Finds a client handle's endpoint. With create, a new one is made unless maxEndpointsPerClient
// are already held; then why is set and null comes back. For example, with a limit of 4 and four
// handles, a fifth handle fails while the existing four can still log in again. Without create, an
// unknown handle gives null and leaves why unchanged.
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

// SendToPeer is allowed only under an id that one of this client's endpoints is logged in as now;
// an empty or taken-over id is refused. A refusal gives an error code and the connection stays
// open.
bool KivRelayConnection::holds(const std::string& userId) {
  for (auto& entry : endpoints_) {
    if (!userId.empty() && entry.second->user() == userId) return true;
  }
  kivRelayLog("client " + std::to_string(id_) + ": refused to speak as '" + userId +
              "', which it is not logged in as");
  return false;
}

// Stricter than holds: the named endpoint itself must be logged in as userId.
bool KivRelayConnection::speaksAs(const KivRelayRemoteEndpoint& endpoint, const std::string& userId) {
  if (!userId.empty() && endpoint.user() == userId) return true;
  kivRelayLog("client " + std::to_string(id_) + ": refused to speak as '" + userId +
              "', which it is not logged in as");
  return false;
}

// Each accepted request gets exactly one Reply carrying its seq, queued after the hub call. It
// returns false only for a non-request op or an endpoint that cannot be created, and that false
// closes the connection.
bool KivRelayConnection::handle(const RelayFrame& request, std::string& why) {
  if (!isRelayRequest(request.op)) {
    why = std::string("malformed frame (") + relayOpName(request.op) + " is not a request)";
    return false;
  }
  RelayFrame reply;
  reply.op = RelayOp::Reply;
  reply.seq = request.seq;
  switch (request.op) {
    case RelayOp::Login: {
      KivRelayRemoteEndpoint* ep = endpoint(request.endpoint, true, why);
      if (!ep) return false;
      // The endpoint records the id before the hub binds it. Logging in again on the same handle
      // rebinds it under the new id.
      ep->loggedIn(request.first);
      hub_.login(request.first, ep);
      break;
    }
    case RelayOp::Logout: {
      // An unknown handle is ignored, but the reply is still sent.
      auto it = endpoints_.find(request.endpoint);
      if (it != endpoints_.end()) {
        hub_.logout(it->second.get());
        endpoints_.erase(it);  // the hub holds it no more
      }
      break;
    }
    case RelayOp::SendToPeer:
      reply.code = holds(request.first) ? hub_.sendToPeer(request.first, request.second, request.payload)
                                        : PEER_MESSAGE_ERR_FAILURE;
      break;
    case RelayOp::Join: {
      KivRelayRemoteEndpoint* ep = endpoint(request.endpoint, false, why);
      reply.code = ep && speaksAs(*ep, request.second) ? hub_.join(request.first, request.second, ep)
                                                       : JOIN_CHANNEL_ERR_FAILURE;
      break;
    }
    case RelayOp::Leave: {
      KivRelayRemoteEndpoint* ep = endpoint(request.endpoint, false, why);
      // A handle that never logged in counts as not being in the channel.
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
    // These need no endpoint, so any client may list members, use media or ask who is online.
    case RelayOp::Members:
      reply.names = hub_.members(request.first);
      break;
    case RelayOp::StoreMedia:
      reply.first = hub_.storeMedia(request.payload.data);
      break;
    case RelayOp::FetchMedia:
      // The code carries the result: 1 with the bytes in payload.data, 0 when the id is unknown or
      // cleared.
      reply.code = hub_.fetchMedia(request.first, reply.payload.data) ? 1 : 0;
      break;
    case RelayOp::ClearMedia:
      hub_.clearMedia();
      break;
    case RelayOp::IsOnline:
      reply.code = hub_.isOnline(request.first) ? 1 : 0;
      break;
    default:
      break;
  }
  // If the outbox is already closed, the reply is silently dropped.
  outbox_->push(reply);
  return true;
}

}  // namespace kiv
}  // namespace wexlo
