// A handler for a service and its channels that keeps every event it is given, with the
// thread it came on.
#pragma once

#include <WexloKivKit/WexloKivKit.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay_fixture.h"
#include "vek_test_support/recorder.h"

namespace relay_test {

using namespace wexlo::kiv;

// One record per handler call. kind names the call, and code holds its result code or an integer
// the call carries: message type for "peer", file size for "file", connection state for "state",
// or 1 and 0 for a member joining and leaving.
struct Event {
  std::string kind;
  int code = 0;
  std::string from;
  std::string data;  // bytes, media id or file name
  std::thread::id thread;
};

// Implements both handler interfaces, so one recorder can serve a service and its channels, with
// every event kept in one ordered recorder.
class ServiceRecorder : public IKivServiceEventHandler, public IChannelEventHandler {
 public:
  void onLoginSuccess() override { add("login", 0); }
  void onLoginFailure(int code) override { add("login failure", code); }
  // The state as the code, the reason as the data.
  void onConnectionStateChanged(int state, int reason) override {
    add("state", state, "", std::to_string(reason));
  }
  void onSendMessageResult(long long, int code) override { add("sent", code); }
  void onMessageReceivedFromPeer(const char* peerId, const IMessage* m) override {
    // Copies the raw data by its length, so bytes after a zero byte are kept.
    add("peer", m->getMessageType(), peerId, std::string(m->getRawMessageData(), m->getRawMessageLength()));
  }
  void onFileMessageReceivedFromPeer(const char* peerId, const IFileMessage* m) override {
    add("file", static_cast<int>(m->getSize()), peerId,
        std::string(m->getMediaId()) + "|" + m->getFileName());
  }
  // Sets uploaded_ before recording the "upload" event. A test that has waited for "upload"
  // therefore sees uploaded() already set whenever the call carried a message.
  void onFileMediaUploadResult(long long, IFileMessage* m, int code) override {
    if (m) {
      // The mutex is needed because this runs on the service's thread while forwardUploadsTo and
      // uploaded() run on the test's.
      std::lock_guard<std::mutex> lock(uploadMutex_);
      uploaded_ = std::string(m->getMediaId()) + "|" + m->getFileName() + "|" + std::to_string(m->getSize());
      // Offered to the peer from inside the event, while the message is the service's.
      if (forward_) forward_->sendMessageToPeer(peer_.c_str(), m);
    }
    add("upload", code);
  }
  void forwardUploadsTo(IKivService* service, const std::string& peer) {
    std::lock_guard<std::mutex> lock(uploadMutex_);
    forward_ = service;
    peer_ = peer;
  }
  void onMediaDownloadToFileResult(long long, int code) override { add("download", code); }
  void onJoinSuccess() override { add("joined", 0); }
  void onJoinFailure(int code) override { add("join failure", code); }
  void onLeave(int code) override { add("left", code); }
  void onGetMembers(const char* const* ids, int count, int code) override {
    std::string names;
    // Ids are joined with commas: {"alice", "bob"} gives "alice,bob", and a count of 0 gives an
    // empty string.
    for (int i = 0; i < count; ++i) names += std::string(i ? "," : "") + ids[i];
    add("members", code, "", names);
  }
  void onMessageReceived(const char* userId, const IMessage* m) override {
    add("channel", 0, userId, m->getText());
  }
  void onMemberJoined(const char* userId) override { add("member", 1, userId); }
  void onMemberLeft(const char* userId) override { add("member", 0, userId); }

  // Returns true once count events of this kind have been recorded, and false if the recorder's
  // wait gives up first.
  bool waitFor(const std::string& kind, size_t count = 1) {
    return events_.waitForCount(count, [&](const Event& e) { return e.kind == kind; });
  }
  std::vector<Event> all() { return events_.snapshot(); }
  std::vector<Event> of(const std::string& kind) {
    return events_.filter([&](const Event& e) { return e.kind == kind; });
  }
  std::string uploaded() {
    std::lock_guard<std::mutex> lock(uploadMutex_);
    return uploaded_;
  }

 private:
  // A null from is stored as an empty string. The calling thread's id is kept, so tests can check
  // which thread delivered each event.
  void add(const char* kind, int code, const char* from = "", std::string data = std::string()) {
    events_.add({kind, code, from ? from : "", std::move(data), std::this_thread::get_id()});
  }

  vektest::Recorder<Event> events_;
  std::mutex uploadMutex_;
  std::string uploaded_;
  IKivService* forward_ = nullptr;
  std::string peer_;
};

}  // namespace relay_test
