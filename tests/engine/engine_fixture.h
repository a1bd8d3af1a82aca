// Drives the process's one engine from outside: an application handler that records
// events, and a peer that is a plain transport logged in as another user on the same
// messaging hub.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WexloVEKEngine.h"
#include "WexloVEKEngineImpl.h"
#include "WexloVEKEngineImpl_testing.h"
#include "desktop.h"
#include "kiv_hub.h"
#include "proto/rc_message.pb.h"
#include "transport/kiv_transport.h"
#include "vek_test_packets/packets.h"
#include "vek_test_support/event_recorder.h"
#include "vek_test_support/log_files.h"
#include "vek_test_support/process_state.h"
#include "vek_test_support/recorder.h"

namespace enginetest {

using namespace wexlo::vek;
using std::chrono::milliseconds;
using vektest::kDeadline;

using vektest::Event;
using vektest::EventRecorder;

// A packet as the peer received it.
struct Received {
  std::string from;
  size_t size;
  RCPacket packet;
};

// Another user of the service, talking to the engine through a transport of its own.
class PeerEnd : public TransportCallback {
 public:
  explicit PeerEnd(const std::string& userId) : userId_(userId), transport_("app", this) {}

  // Logs in and waits for the service's verdict.
  bool login() {
    if (!transport_.login(userId_, "token")) return false;
    return logins_.waitFor([](bool ok) { return ok; });
  }

  void onLoginCallback(bool ok, int, const std::string&) override { logins_.add(ok); }

  // Bytes that do not parse are left out.
  void onRecvBinaryMessage(const char* fromId, const char* data, unsigned long len) override {
    Received r{fromId ? fromId : "", static_cast<size_t>(len), RCPacket()};
    if (r.packet.ParseFromArray(data, static_cast<int>(len))) received_.add(std::move(r));
  }

  void onUploadFileResult(int code, const std::string& msg) override {
    uploads_.add(Event{VEK_EVENT_UPLOAD_FILE, code, msg});
  }

  void onRecvFileMessage(const char* /*peerId*/, const std::string& localPath) override {
    files_.add(localPath);
  }

  // Waits until count files were received; their local paths, in order.
  std::vector<std::string> waitForFiles(size_t count) const {
    files_.waitForSize(count);
    return files_.snapshot();
  }

  // Waits for the transport's report of one of this peer's uploads.
  bool waitForUpload(const Event& wanted) const {
    return uploads_.waitFor([&](const Event& e) { return e == wanted; });
  }

  // Waits until count packets have arrived; false on time-out.
  bool waitForPackets(size_t count, milliseconds limit = vektest::kDeadline) const {
    return received_.waitForSize(count, limit);
  }

  // Waits for a packet that satisfies pred; copies it into found.
  bool waitForPacket(const std::function<bool(const RCPacket&)>& pred, Received* found = nullptr) const {
    return received_.waitFor([&](const Received& r) { return pred(r.packet); }, found);
  }

  std::vector<Received> packets() const { return received_.snapshot(); }

  // Sends a packet as this user.
  bool send(const std::string& to, const RCPacket& packet) {
    std::string bytes = packet.SerializeAsString();
    return transport_.sendToPeer(to, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
  }

  bool sendRaw(const std::string& to, const std::string& bytes) {
    return transport_.sendToPeer(to, reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
  }

  KIVTransport& transport() { return transport_; }
  const std::string& id() const { return userId_; }

 private:
  std::string userId_;
  vektest::Recorder<bool> logins_;  // the service's verdicts
  vektest::Recorder<Received> received_;
  vektest::Recorder<Event> uploads_;
  vektest::Recorder<std::string> files_;  // local paths of received files
  KIVTransport transport_;                // last: its threads may report into the members above
};

// The engine's own transport, with refusals the messaging service never gives: a leave
// that fails, the n-th send refused, something of the test's run inside each send. It
// holds the real one rather than deriving from it, as the service's threads call into
// that one until its destructor has stopped them.
class ScriptedTransport : public Transport {
 public:
  explicit ScriptedTransport(TransportCallback* callback) : real_("app", callback) {}

  bool login(const std::string& uid, const std::string& token) override { return real_.login(uid, token); }
  bool logout() override { return real_.logout(); }
  bool joinChannel(const std::string& channelId) override { return real_.joinChannel(channelId); }
  bool leaveChannel() override {
    bool left = real_.leaveChannel();
    return refuseLeave ? false : left;
  }
  bool sendToPeer(const std::string& peerId, const unsigned char* data, int len) override {
    int call = ++sends;
    if (duringSend) duringSend(call);
    if (call == refuseSend) return false;
    return real_.sendToPeer(peerId, data, len);
  }
  bool sendToChannel(const std::string& name, const unsigned char* data, int len) override {
    return real_.sendToChannel(name, data, len);
  }
  TransportState state() const override { return real_.state(); }
  bool sendFileToPeer(const std::string& peerId, const std::string& path) override {
    return real_.sendFileToPeer(peerId, path);
  }
  FileUploadStart startFileUpload(const std::string& peerId, const std::string& path) override {
    return real_.startFileUpload(peerId, path);
  }
  bool enableCrypto(const char* key, const char* iv, long long expire) override {
    return real_.enableCrypto(key, iv, expire);
  }
  bool mouseEvent(MouseEventDataItem& item) override { return real_.mouseEvent(item); }
  bool keyboardEvent(KeyboardEventDataItem& item) override { return real_.keyboardEvent(item); }

  std::atomic<int> sends{0};
  std::atomic<int> refuseSend{0};  // the number of the send to refuse; 0 for none
  std::atomic<bool> refuseLeave{false};
  std::function<void(int)> duringSend;  // set before the sends it is for

 private:
  KIVTransport real_;
};

inline bool isControl(const RCPacket& p) {
  return p.hasctrlreq();
}
inline bool isCustom(const RCPacket& p) {
  return p.hascustommsg();
}
inline bool isInfo(const RCPacket& p) {
  return p.hasinforeq();
}

using vektest::envelope;

// A packet carrying every kind of input a peer can send: a click, a key and a text paste,
// and a custom message, which is handled whoever sent it.
inline RCPacket inputPacket(const std::string& from) {
  return vektest::combined({vektest::pointerInput({vektest::pointerEvent(MET_LEFT_CLICK, 0.5f, 0.5f)}),
                            vektest::keyInput({vektest::keyEvent('a')}),
                            vektest::textPaste("pasted by " + from),
                            vektest::customMessage("custom from " + from)});
}

// Sends the packets to `to`, then a marker; one sender's packets are handled in order, so
// once the marker's event is in, they have been handled whole, and so are the keys they
// queued for the main thread. Returns the events they raised, the marker's left out.
inline std::vector<Event> settle(PeerEnd& from, EventRecorder& events, const std::vector<RCPacket>& packets,
                                 const std::string& to = "alice") {
  static std::atomic<int> markers{0};
  size_t before = events.events().size();
  for (const RCPacket& p : packets) EXPECT_TRUE(from.send(to, p));
  RCPacket marker = vektest::customMessage("marker " + std::to_string(++markers) + " from " + from.id());
  const Event settled{VEK_EVENT_MESSAGE, 10000, marker.custommsg().message()};
  EXPECT_TRUE(from.send(to, marker));
  EXPECT_TRUE(events.waitForEvent(settled));
  desktop::drainMainQueue();
  std::vector<Event> all = events.events();
  std::vector<Event> raised;
  for (size_t i = before; i < all.size(); ++i)
    if (!(all[i] == settled)) raised.push_back(all[i]);
  return raised;
}

class EngineTest : public vektest::ProcessStateTest {
 protected:
  void SetUp() override {
    vektest::ProcessStateTest::SetUp();
    engine_ = static_cast<RemoteControlEngineImpl*>(createVEKEngine());
    logPath_ = vektest::libraryLogDir();  // before a case starts a fresh process
  }

  void TearDown() override {
    engine_->release();
    vektest::ProcessStateTest::TearDown();
  }

  // Starts a case in the middle of a session with peerId.
  void makePeerCurrent(const std::string& peerId) {
    RemoteControlEngineTesting::setCurrentPeer(*engine_, peerId);
  }

  Configuration config(int role = 0, IRemoteControlEventHandler* handler = nullptr,
                       const char* appId = "app") {
    Configuration c{};
    c.eventHandler = handler ? handler : &events_;
    c.appId = appId;
    c.logPath = logPath_.c_str();
    c.logFileName = "engine_test";
    c.logLevel = 2;
    c.role = role;
    return c;
  }

  int init(int role = 0, IRemoteControlEventHandler* handler = nullptr) {
    Configuration c = config(role, handler);
    return engine_->initialize(c);
  }

  // Puts a scripted transport in place of the engine's and logs it in as alice.
  ScriptedTransport* scriptTransport() {
    auto* scripted = new ScriptedTransport(engine_);
    RemoteControlEngineTesting::replaceTransport(*engine_, std::unique_ptr<Transport>(scripted));
    EXPECT_TRUE(scripted->login("alice", "token"));
    return scripted;
  }

  // Initialises in role 0 with a 1280x720 view and logs in as alice.
  void startAsAlice(int role = 0) {
    ASSERT_EQ(init(role), 0);
    if (role == 0) engine_->updateViewPort(0, 0, 1280, 720);
    ASSERT_EQ(engine_->login("alice", "token"), 0);
    ASSERT_TRUE(events_.waitForEvent(Event{VEK_EVENT_LOGIN, 0, "success"}));
  }

  // Initialises and logs in again, through a new transport.
  void startAgain() {
    size_t logins = events_.eventsOf(VEK_EVENT_LOGIN).size();
    ASSERT_EQ(init(), 0);
    engine_->updateViewPort(0, 0, 1280, 720);
    ASSERT_EQ(engine_->login("alice", "token"), 0);
    ASSERT_TRUE(events_.waitForCount(VEK_EVENT_LOGIN, logins + 1));
  }

  RemoteControlEngineImpl* engine_ = nullptr;
  std::string logPath_;
  EventRecorder events_;
};

// Alice logged in with a 1280x720 view, and bob logged in at a peer end of his own. A
// remote-info request that alice sends after something marks its end at bob's: the hub
// keeps a sender's order.
class AliceAndBob : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    startAsAlice();
    bob_.reset(new PeerEnd("bob"));
    ASSERT_TRUE(bob_->login());
  }
  void TearDown() override {
    bob_.reset();
    EngineTest::TearDown();
  }

  // Everything bob received up to the marker, the marker excluded.
  std::vector<Received> receivedBeforeMarker() {
    EXPECT_EQ(engine_->requestRemoteInfo("bob"), 0);
    EXPECT_TRUE(
        bob_->waitForPacket([](const RCPacket& p) { return p.hasinforeq() && !p.remoteinfo().answer(); }));
    auto got = bob_->packets();
    got.pop_back();
    return got;
  }

  std::unique_ptr<PeerEnd> bob_;
};

}  // namespace enginetest
