// A recording TransportCallback and two logged-in transports, alice and bob.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiv_hub.h"
#include "transport/kiv_transport.h"
#include "vek_test_support/process_state.h"
#include "vek_test_support/recorder.h"

namespace transport_test {

using wexlo::vek::KIVTransport;
using wexlo::vek::TransportCallback;
using wexlo::vek::TransportState;

using vektest::kDeadline;

struct Report {
  std::string kind;  // login join leave state sendFail text binary file upload download expects
  bool ok = false;
  int code = 0;
  std::string text;  // message text, received text, local path
  std::string from;
  std::string bytes;
  std::thread::id thread;
};

class RecordingCallback : public TransportCallback {
 public:
  void onLoginCallback(bool ok, int code, const std::string& msg) override { add("login", ok, code, msg); }
  void onJoinCallback(bool ok, int code, const std::string& msg) override { add("join", ok, code, msg); }
  void onLeaveCallback(int code, const std::string& msg) override { add("leave", false, code, msg); }
  void onStateChanged(const TransportState& state) override { add("state", false, state, ""); }
  void onSendMessageFail(int code, const std::string& msg) override { add("sendFail", false, code, msg); }
  void onRecvTextMessage(const char* fromId, const std::string& text) override {
    add("text", false, 0, text, fromId);
  }
  void onRecvBinaryMessage(const char* fromId, const char* data, unsigned long len) override {
    add("binary", false, 0, "", fromId, std::string(data, len));
  }
  void onRecvFileMessage(const char* peerId, const std::string& localPath) override {
    add("file", false, 0, localPath, peerId);
  }
  void onUploadFileResult(int code, const std::string& msg) override { add("upload", false, code, msg); }
  void onDownloadFileResult(int code, const std::string& msg) override { add("download", false, code, msg); }
  bool acceptsFileFrom(const char* /*peerId*/) override { return acceptFiles; }
  bool expectsRawMessageFrom(const char* peerId) override {
    bool expected = expectRaw;
    add("expects", expected, 0, "", peerId);
    return expected;
  }

  // What acceptsFileFrom and expectsRawMessageFrom answer.
  std::atomic<bool> acceptFiles{true};
  std::atomic<bool> expectRaw{true};

  std::vector<Report> of(const std::string& kind) const {
    return reports_.filter([&](const Report& r) { return r.kind == kind; });
  }

  // Waits until count reports of kind arrived; false when the deadline passed.
  bool waitFor(const std::string& kind, size_t count = 1) const {
    return reports_.waitForCount(count, [&](const Report& r) { return r.kind == kind; });
  }

  size_t count() const { return reports_.size(); }
  void clear() { reports_.clear(); }

 private:
  void add(const char* kind, bool ok, int code, const std::string& text, const char* from = "",
           std::string bytes = std::string()) {
    Report r;
    r.kind = kind;
    r.ok = ok;
    r.code = code;
    r.text = text;
    r.from = from ? from : "";
    r.bytes = std::move(bytes);
    r.thread = std::this_thread::get_id();
    reports_.add(std::move(r));
  }

  vektest::Recorder<Report> reports_;
};

inline const unsigned char* bytesOf(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

class TransportFixture : public vektest::ProcessStateTest {
 protected:
  void TearDown() override {
    alice.reset();
    bob.reset();
    vektest::ProcessStateTest::TearDown();
  }

  // Makes and logs in alice and bob, then forgets the reports so far.
  void loginBoth() {
    alice.reset(new KIVTransport("app", &aliceCb));
    bob.reset(new KIVTransport("app", &bobCb));
    ASSERT_TRUE(alice->login("alice", "token-a"));
    ASSERT_TRUE(bob->login("bob", "token-b"));
    ASSERT_TRUE(aliceCb.waitFor("login"));
    ASSERT_TRUE(bobCb.waitFor("login"));
    // The connected report comes before the login result on the same thread.
    aliceCb.clear();
    bobCb.clear();
  }

  RecordingCallback aliceCb;
  RecordingCallback bobCb;
  std::unique_ptr<KIVTransport> alice;
  std::unique_ptr<KIVTransport> bob;
};

// A message as the service hands it over, with any type, text and raw bytes.
struct Delivered : wexlo::kiv::IMessage {
  Delivered(int type, const char* data, int length) : type(type), data(data), length(length) {}
  long long getMessageId() const override { return 1; }
  int getMessageType() const override { return type; }
  void setText(const char*) override {}
  const char* getText() const override { return data; }
  const char* getRawMessageData() const override { return data; }
  int getRawMessageLength() const override { return length; }
  long long getServerReceivedTs() const override { return 0; }
  bool isOfflineMessage() const override { return false; }
  void release() override {}

  int type;
  const char* data;
  int length;
};

// Hands bytes to a transport as if the service had delivered them from `from`; the report,
// if any, is made on this thread before the call returns.
inline void deliver(KIVTransport& to, const char* from, const std::string& bytes) {
  Delivered message(wexlo::kiv::MESSAGE_TYPE_RAW, bytes.data(), static_cast<int>(bytes.size()));
  to.onMessageReceivedFromPeer(from, &message);
}

// The bytes of the last raw message from one user to another, as they travelled.
inline std::string lastWire(const std::string& from, const std::string& to) {
  std::string wire;
  for (const auto& sent : wexlo::kiv::hub::sent())
    if (sent.from == from && sent.to == to && sent.type == wexlo::kiv::MESSAGE_TYPE_RAW) wire = sent.data;
  return wire;
}

}  // namespace transport_test
