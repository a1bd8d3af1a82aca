// A relay on a temporary socket, clients connected to it, endpoints that record what the
// relay delivers, and the relay's log lines.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kiv_local_hub.h"
#include "kiv_relay_frames.h"
#include "kiv_relay_hub.h"
#include "kiv_relay_log.h"
#include "kiv_relay_server.h"
#include "vek_test_support/recorder.h"
#include "vek_test_support/temp_dir.h"

namespace relay_test {

using wexlo::kiv::KivEndpoint;
using wexlo::kiv::KivHub;
using wexlo::kiv::KivLocalHub;
using wexlo::kiv::KivPayload;
using wexlo::kiv::KivRelayHub;
using wexlo::kiv::KivRelayLimits;
using wexlo::kiv::KivRelayServer;
using wexlo::kiv::KivRelayTiming;
using wexlo::kiv::RelayFrame;
using wexlo::kiv::RelayOp;

using vektest::kDeadline;
using vektest::TempDir;

// Bytes of the relay's wire made by hand, for what a well-behaved client never sends: a frame
// is its body's length in four bytes, most significant first, then the body.
inline std::string lengthPrefix(uint32_t length) {
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

inline std::string framed(const std::string& body) {
  return lengthPrefix(static_cast<uint32_t>(body.size())) + body;
}

// Takes the relay's log lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    wexlo::kiv::setKivRelayLogSink([this](const std::string& line) { lines_.add(line); });
  }
  ~LogCapture() { wexlo::kiv::setKivRelayLogSink(nullptr); }

  bool waitFor(const std::string& line) {
    return lines_.waitFor([&](const std::string& l) { return l == line; });
  }

  std::vector<std::string> lines() { return lines_.snapshot(); }

 private:
  vektest::Recorder<std::string> lines_;
};

struct Delivery {
  std::string kind;  // peer channel member elsewhere
  std::string channel;
  std::string from;  // sender, or the member for member
  bool joined = false;
  KivPayload payload;
};

class RecordingEndpoint : public KivEndpoint {
 public:
  void deliverFromPeer(const std::string& fromId, const KivPayload& payload) override {
    Delivery d;
    d.kind = "peer";
    d.from = fromId;
    d.payload = payload;
    add(d);
  }
  void deliverFromChannel(const std::string& channelId, const std::string& fromId,
                          const KivPayload& payload) override {
    Delivery d;
    d.kind = "channel";
    d.channel = channelId;
    d.from = fromId;
    d.payload = payload;
    add(d);
  }
  void memberChanged(const std::string& channelId, const std::string& userId, bool joined) override {
    Delivery d;
    d.kind = "member";
    d.channel = channelId;
    d.from = userId;
    d.joined = joined;
    add(d);
  }
  void loggedInElsewhere() override {
    Delivery d;
    d.kind = "elsewhere";
    add(d);
  }
  void connectionLost() override {
    Delivery d;
    d.kind = "lost";
    add(d);
  }

  bool waitFor(size_t count) { return deliveries_.waitForSize(count); }
  std::vector<Delivery> all() { return deliveries_.snapshot(); }

 private:
  void add(const Delivery& d) { deliveries_.add(d); }

  vektest::Recorder<Delivery> deliveries_;
};

// A client that speaks the wire directly, to send what a well-behaved client never would.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool sendBytes(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool sendFrame(const RelayFrame& frame) {
    return wexlo::kiv::writeRelayFrame(fd_, encodeRelayFrame(frame));
  }

  // Logs in as user; true once the relay answered.
  bool logIn(const std::string& user) {
    RelayFrame login, reply;
    login.op = RelayOp::Login;
    login.seq = 1;
    login.endpoint = 1;
    login.first = user;
    return sendFrame(login) && replyTo(1, reply);
  }

  // Reads frames until one is the reply to seq.
  bool replyTo(uint32_t seq, RelayFrame& reply) {
    for (;;) {
      if (!readable()) return false;
      std::string body;
      uint32_t announced = 0;
      if (wexlo::kiv::readRelayFrame(fd_, body, announced) != wexlo::kiv::FrameRead::Ok) return false;
      std::string why;
      if (!wexlo::kiv::decodeRelayFrame(body, reply, why)) return false;
      if (reply.op == RelayOp::Reply && reply.seq == seq) return true;
    }
  }

  // True once the relay has closed this connection (anything it still sent is skipped).
  bool closedByRelay() {
    char buffer[4096];
    for (;;) {
      if (!readable()) return false;
      ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

 private:
  bool readable() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(kDeadline.count())) == 1;
  }

  int fd_ = -1;
};

inline KivPayload textPayload(const std::string& text) {
  KivPayload p;
  p.type = 1;
  p.data = text;
  return p;
}

// Waits for the outcome an operation hands to its callback; fallback when none came in time.
template <typename T>
class Awaited {
 public:
  std::function<void(T)> callback() {
    auto outcomes = outcomes_;
    return [outcomes](T value) { outcomes->add(std::move(value)); };
  }
  T wait(T fallback) {
    T value{};
    if (!outcomes_->waitFor([](const T&) { return true; }, &value)) return fallback;
    return value;
  }

 private:
  // Shared with the callback, which may come after a wait has given up.
  std::shared_ptr<vektest::Recorder<T>> outcomes_ = std::make_shared<vektest::Recorder<T>>();
};

// A relay client whose calls wait for their outcomes, as the tests read best. A log-out and
// a clear return once the relay has carried them out.
class SyncClient {
 public:
  explicit SyncClient(const std::string& socket, KivRelayTiming timing = KivRelayTiming())
      : hub_(socket, timing) {}

  KivRelayHub& hub() { return hub_; }
  bool connected() { return hub_.connected(); }
  bool waitForConnection() { return hub_.waitForConnection(kDeadline); }

  int login(const std::string& userId, KivEndpoint* endpoint) {
    Awaited<int> answer;
    hub_.login(userId, endpoint, answer.callback());
    return answer.wait(-1);
  }
  void logout(KivEndpoint* endpoint) {
    hub_.logout(endpoint);
    roundTrip();
  }
  int sendToPeer(const std::string& fromId, const std::string& toId, const KivPayload& payload) {
    Awaited<int> answer;
    hub_.sendToPeer(fromId, toId, payload, answer.callback());
    return answer.wait(-1);
  }
  int join(const std::string& channelId, const std::string& userId, KivEndpoint* endpoint) {
    Awaited<int> answer;
    hub_.join(channelId, userId, endpoint, answer.callback());
    return answer.wait(-1);
  }
  int leave(const std::string& channelId, KivEndpoint* endpoint) {
    Awaited<int> answer;
    hub_.leave(channelId, endpoint, answer.callback());
    return answer.wait(-1);
  }
  int sendToChannel(const std::string& channelId, KivEndpoint* sender, const std::string& fromId,
                    const KivPayload& payload) {
    Awaited<int> answer;
    hub_.sendToChannel(channelId, sender, fromId, payload, answer.callback());
    return answer.wait(-1);
  }
  std::vector<std::string> members(const std::string& channelId) {
    Awaited<std::vector<std::string>> answer;
    auto done = answer.callback();
    hub_.members(channelId, [done](int, std::vector<std::string> ids) { done(std::move(ids)); });
    return answer.wait({});
  }
  // The media id, or empty with the code in *code.
  std::string storeMedia(std::string bytes, int* code = nullptr) {
    Awaited<std::pair<int, std::string>> answer;
    auto done = answer.callback();
    hub_.storeMedia(std::move(bytes), [done](int c, std::string id) { done({c, std::move(id)}); });
    auto got = answer.wait({-1, ""});
    if (code) *code = got.first;
    return got.second;
  }
  bool fetchMedia(const std::string& mediaId, std::string& bytes, int* code = nullptr) {
    Awaited<std::pair<int, std::string>> answer;
    auto done = answer.callback();
    hub_.fetchMedia(mediaId, [done](int c, std::string b) { done({c, std::move(b)}); });
    auto got = answer.wait({-1, ""});
    if (code) *code = got.first;
    if (got.first != 0) return false;
    bytes = std::move(got.second);
    return true;
  }
  void clearMedia() {
    hub_.clearMedia();
    roundTrip();
  }
  bool isOnline(const std::string& userId) { return hub_.isOnline(userId); }

 private:
  // Requests on one connection are carried out in order: once this is answered, the relay
  // has dealt with everything sent before it.
  void roundTrip() { members(""); }

  KivRelayHub hub_;
};

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(startRelay()); }

  bool startRelay(KivRelayLimits limits = KivRelayLimits()) {
    server.reset();
    hub = wexlo::kiv::newLocalKivHub();
    server.reset(new KivRelayServer(*hub, limits));
    return server->start(socket);
  }

  std::unique_ptr<SyncClient> client() {
    std::unique_ptr<SyncClient> c(new SyncClient(socket));
    EXPECT_TRUE(c->waitForConnection());
    return c;
  }

  TempDir dir{"kivrelay"};
  const std::string socket = dir.file("relay.sock");
  LogCapture log;
  std::unique_ptr<KivLocalHub> hub;
  std::unique_ptr<KivRelayServer> server;
};

}  // namespace relay_test
