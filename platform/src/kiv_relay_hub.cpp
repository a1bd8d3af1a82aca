/*
 * Carries the hub's operations over a Unix stream socket to a relay process and turns what the
 * relay sends back into endpoint callbacks. A caller's call() numbers its request, registers a
 * Pending entry under pending_mutex_, writes the frame under write_mutex_ and sleeps on replied_.
 * The reader thread in readLoop matches each Reply to its caller by sequence number and wakes the
 * waiting callers. Frames that are not replies go through deliver, which maps the wire handle back
 * to an endpoint under endpoints_mutex_. Any read, write or protocol failure goes through lost,
 * which marks the hub unconnected for good.
 */
#include "kiv_relay_hub.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "WexloKivKit/WexloKivKit.h"
#include "kiv_relay_log.h"

namespace wexlo {
namespace kiv {
namespace {

// Returns a connected descriptor, or -1 with the cause in error; if connect fails, the socket is
// closed before returning, so nothing is left open on error.
int connectTo(const std::string& path, int& error) {
  sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path; an empty path is refused with the same
  // code.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    error = ENAMETOOLONG;
    return -1;
  }
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

KivRelayHub::KivRelayHub(const std::string& socketPath, std::chrono::milliseconds connectWithin,
                         std::chrono::milliseconds replyWithin)
    : path_(socketPath), reply_within_(replyWithin) {
  auto deadline = std::chrono::steady_clock::now() + connectWithin;
  int error = 0;
  // Retries every 20 ms only while the error means the relay is not up yet; any other error, or
  // reaching the deadline, ends the attempts. With the default 5000 ms that is at most about 250
  // tries.
  for (;;) {
    fd_ = connectTo(path_, error);
    if (fd_ >= 0) break;
    // A relay that is still starting has no socket yet, or is not yet listening on it.
    bool starting = error == ENOENT || error == ECONNREFUSED;
    if (!starting || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On failure fd_ stays -1, open_ stays false and no reader is started, so every call fails at
  // once and the destructor has nothing to undo.
  if (fd_ < 0) {
    kivRelayLog("cannot connect to " + path_ + ": " + strerror(error));
    return;
  }
  open_ = true;
  reader_ = std::thread(&KivRelayHub::readLoop, this);
}

KivRelayHub::~KivRelayHub() {
  if (fd_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    open_ = false;  // a closing hub says nothing of the connection it ends
  }
  // open_ was cleared first, so the lost() the reader runs when its read ends logs nothing.
  // shutdown unblocks that read. The descriptor is closed only after the join, so the reader never
  // reads a closed or reused number.
  shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  close(fd_);
}

bool KivRelayHub::connected() {
  std::lock_guard<std::mutex> lock(pending_mutex_);
  return open_;
}

// Returns only after the reply, the timeout or the loss of the connection. Its pending_ entry is
// erased on every path after registration, so a late reply finds nothing and readLoop drops it.
bool KivRelayHub::call(RelayFrame request, RelayFrame& reply) {
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    if (!open_) {
      kivRelayLog(std::string("not connected to the relay: ") + relayOpName(request.op) + " fails");
      return false;
    }
    // Sequence numbers start at 1 and are handed out under pending_mutex_, so concurrent callers
    // never share one.
    request.seq = ++next_seq_;
    pending_[request.seq] = pending;
  }
  std::string body = encodeRelayFrame(request);
  bool written = false;
  // An oversized frame is never written: it is refused with a log line and the connection stays
  // usable.
  if (body.size() <= kMaxRelayFrameBytes) {
    std::lock_guard<std::mutex> lock(write_mutex_);
    written = writeRelayFrame(fd_, body);
  }
  if (!written && body.size() <= kMaxRelayFrameBytes) {
    // A frame cut off halfway would leave the stream unreadable: give the connection up.
    lost("the connection to the relay broke");
  } else if (!written) {
    kivRelayLog(std::string(relayOpName(request.op)) + " refused: " + std::to_string(body.size()) +
                " bytes exceed the relay's frame limit");
  }
  std::unique_lock<std::mutex> lock(pending_mutex_);
  // wait_for returns the predicate, which is also true when the connection was lost, so done is
  // tested again; a frame that was never written skips the wait.
  bool answered = written &&
                  replied_.wait_for(lock, reply_within_, [&] { return pending->done || !open_; }) &&
                  pending->done;
  pending_.erase(request.seq);
  if (!answered) {
    // Only a timeout is logged here; lost() has already logged a broken connection, and a refused
    // frame was logged above.
    if (written && open_) kivRelayLog(std::string("no reply from the relay to ") + relayOpName(request.op));
    return false;
  }
  reply = std::move(pending->reply);
  return true;
}

// Handles start at 1 and each endpoint keeps its first one, so repeated calls for the same
// endpoint give the same number.
uint64_t KivRelayHub::handleOf(KivEndpoint* endpoint) {
  std::lock_guard<std::mutex> lock(endpoints_mutex_);
  auto it = handles_.find(endpoint);
  if (it != handles_.end()) return it->second;
  uint64_t handle = ++next_handle_;
  handles_[endpoint] = handle;
  endpoints_[handle] = endpoint;
  return handle;
}

// Unlike handleOf, never makes a handle: an endpoint that never logged in or joined stays unknown.
bool KivRelayHub::knownHandle(KivEndpoint* endpoint, uint64_t& handle) {
  std::lock_guard<std::mutex> lock(endpoints_mutex_);
  auto it = handles_.find(endpoint);
  if (it == handles_.end()) return false;
  handle = it->second;
  return true;
}

// Taking endpoints_mutex_ waits for a running deliver to finish; afterwards no frame can reach the
// endpoint, since its handle is gone from endpoints_.
void KivRelayHub::forget(KivEndpoint* endpoint) {
  std::lock_guard<std::mutex> lock(endpoints_mutex_);
  auto it = handles_.find(endpoint);
  if (it == handles_.end()) return;
  endpoints_.erase(it->second);
  handles_.erase(it);
}

void KivRelayHub::login(const std::string& userId, KivEndpoint* endpoint) {
  RelayFrame request, reply;
  request.op = RelayOp::Login;
  request.endpoint = handleOf(endpoint);
  request.first = userId;
  call(std::move(request), reply);
}

void KivRelayHub::logout(KivEndpoint* endpoint) {
  uint64_t handle = 0;
  if (!knownHandle(endpoint, handle)) return;  // the relay never heard of it
  RelayFrame request, reply;
  request.op = RelayOp::Logout;
  request.endpoint = handle;
  call(std::move(request), reply);
  // Whatever the relay delivered before its reply has been handed over by now; the caller
  // may free the endpoint once this returns.
  forget(endpoint);
}

int KivRelayHub::sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload) {
  RelayFrame request, reply;
  request.op = RelayOp::SendToPeer;
  request.first = fromId;
  request.second = toId;
  request.payload = payload;
  // Without a reply the caller gets the operation's failure code; otherwise the relay's code is
  // passed through.
  return call(std::move(request), reply) ? reply.code : PEER_MESSAGE_ERR_FAILURE;
}

int KivRelayHub::join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint) {
  RelayFrame request, reply;
  request.op = RelayOp::Join;
  request.endpoint = handleOf(endpoint);
  request.first = channelId;
  request.second = userId;
  return call(std::move(request), reply) ? reply.code : JOIN_CHANNEL_ERR_FAILURE;
}

int KivRelayHub::leave(const std::string& channelId, KivEndpoint* endpoint) {
  uint64_t handle = 0;
  if (!knownHandle(endpoint, handle)) return LEAVE_CHANNEL_ERR_NOT_IN_CHANNEL;
  RelayFrame request, reply;
  request.op = RelayOp::Leave;
  request.endpoint = handle;
  request.first = channelId;
  return call(std::move(request), reply) ? reply.code : LEAVE_CHANNEL_ERR_FAILURE;
}

int KivRelayHub::sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                               const KivPayload& payload) {
  uint64_t handle = 0;
  if (!knownHandle(sender, handle)) return CHANNEL_MESSAGE_ERR_FAILURE;
  RelayFrame request, reply;
  request.op = RelayOp::SendToChannel;
  request.endpoint = handle;
  request.first = channelId;
  request.second = fromId;
  request.payload = payload;
  return call(std::move(request), reply) ? reply.code : CHANNEL_MESSAGE_ERR_FAILURE;
}

std::vector<std::string> KivRelayHub::members(const std::string& channelId) {
  RelayFrame request, reply;
  request.op = RelayOp::Members;
  request.first = channelId;
  // A failed call and an empty channel both give an empty list.
  if (!call(std::move(request), reply)) return {};
  return std::move(reply.names);
}

std::string KivRelayHub::storeMedia(std::string bytes) {
  RelayFrame request, reply;
  request.op = RelayOp::StoreMedia;
  request.payload.data = std::move(bytes);
  if (!call(std::move(request), reply)) return std::string();
  return std::move(reply.first);
}

bool KivRelayHub::fetchMedia(const std::string& mediaId, std::string& bytes) {
  RelayFrame request, reply;
  request.op = RelayOp::FetchMedia;
  request.first = mediaId;
  // Code 1 marks media the relay found; any other code means nothing was fetched.
  if (!call(std::move(request), reply) || reply.code != 1) return false;
  bytes = std::move(reply.payload.data);
  return true;
}

void KivRelayHub::clearMedia() {
  RelayFrame request, reply;
  request.op = RelayOp::ClearMedia;
  call(std::move(request), reply);
}

bool KivRelayHub::isOnline(const std::string& userId) {
  RelayFrame request, reply;
  request.op = RelayOp::IsOnline;
  request.first = userId;
  return call(std::move(request), reply) && reply.code == 1;
}

// Runs on reader_ until the connection ends, and every exit goes through lost, which wakes each
// waiting caller. Deliveries run on this thread in arrival order, before any later reply is
// matched.
void KivRelayHub::readLoop() {
  for (;;) {
    std::string body;
    uint32_t announced = 0;
    FrameRead read = readRelayFrame(fd_, body, announced);
    if (read == FrameRead::Closed) return lost("the relay closed the connection");
    if (read == FrameRead::TooLarge) {
      return lost(("frame from the relay too large (" + std::to_string(announced) + " bytes)").c_str());
    }
    if (read != FrameRead::Ok) return lost("the connection to the relay broke");
    RelayFrame frame;
    std::string why;
    if (!decodeRelayFrame(body, frame, why)) return lost(("malformed frame from the relay: " + why).c_str());
    // A request coming from the relay breaks the protocol, so the stream is given up rather than
    // answered.
    if (isRelayRequest(frame.op)) {
      return lost((std::string("unexpected ") + relayOpName(frame.op) + " from the relay").c_str());
    }
    if (frame.op != RelayOp::Reply) {
      deliver(frame);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(pending_mutex_);
      auto it = pending_.find(frame.seq);
      if (it == pending_.end()) continue;  // its caller gave up waiting
      it->second->reply = std::move(frame);
      it->second->done = true;
    }
    // Every waiter wakes and rechecks its own Pending, since all of them share one condition
    // variable.
    replied_.notify_all();
  }
}

// Holds endpoints_mutex_ for the whole callback, so forget blocks until it returns; frames for
// unknown handles and other operations are dropped.
void KivRelayHub::deliver(const RelayFrame& frame) {
  std::lock_guard<std::mutex> lock(endpoints_mutex_);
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
    default:
      break;
  }
}

// May run from the reader and from callers at the same time. shutdown ends the reader's read and
// further writes, and only the first call while open_ is set logs.
void KivRelayHub::lost(const char* why) {
  shutdown(fd_, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    // Said once, and before anyone can see the hub unconnected.
    if (open_) kivRelayLog(std::string(why));
    open_ = false;
  }
  replied_.notify_all();
}

}  // namespace kiv
}  // namespace wexlo
