// The intruder: a third user, never the controlled side's current peer, that speaks the
// packet format straight through the messaging service. Its pointer, key and paste packets
// must change nothing on the controlled desktop, its answers and quits in the two sides'
// names must reach neither application, its own quit request, answered, must end nothing,
// and its control request must be refused.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "WexloKivKit/WexloKivKit.h"
#include "proto/input_records.h"
#include "proto/rc_message.pb.h"
#include "session_plan.h"
#include "sides.h"
#include "transcript.h"
#include "vek_test_packets/packets.h"

namespace demo {

namespace {

namespace kiv = wexlo::kiv;
using wexlo::vek::RCPacket;

class IntruderEvents : public kiv::IKivServiceEventHandler {
 public:
  void onLoginSuccess() override {
    update([&] { login_ = 0; });
  }
  void onLoginFailure(int code) override {
    update([&] { login_ = code; });
  }
  void onSendMessageResult(long long /*messageId*/, int code) override {
    update([&] { results_.push_back(code); });
  }
  void onMessageReceivedFromPeer(const char* peerId, const kiv::IMessage* message) override {
    if (message == nullptr || message->getMessageType() != kiv::MESSAGE_TYPE_RAW) return;
    RCPacket packet;
    if (!packet.ParseFromArray(message->getRawMessageData(), message->getRawMessageLength())) return;
    std::string from = peerId ? peerId : "";
    update([&] { received_.emplace_back(from, packet); });
  }

  // The login's outcome: 0, a failure code, or -1 when none came in time.
  int waitForLogin(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return login_ != -1; });
    return login_;
  }

  // The outcomes of the first count sends, or fewer when the time ran out.
  std::vector<int> waitForResults(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return results_.size() >= count; });
    return results_;
  }

  // The first control answer, or with quit the first quit answer, from peer.
  bool waitForAnswer(const std::string& peer, std::chrono::milliseconds timeout, bool& accepted,
                     bool quit = false) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool found = false;
    changed_.wait_for(lock, timeout, [&] {
      for (const auto& r : received_) {
        if (r.first != peer) continue;
        const RCPacket& p = r.second;
        if (!quit && p.hasctrlreq() && p.reqandres().answer()) {
          accepted = p.reqandres().accept();
          found = true;
        } else if (quit && p.hasquitreq() && p.quitreqres().answer()) {
          accepted = p.quitreqres().accept();
          found = true;
        }
        if (found) return true;
      }
      return false;
    });
    return found;
  }

 private:
  template <class Change>
  void update(Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int login_ = -1;
  std::vector<int> results_;
  std::vector<std::pair<std::string, RCPacket>> received_;
};

// Pointer, keys and a paste, each as the current peer would send them, and all at once.
std::vector<std::pair<std::string, RCPacket>> forgedInput() {
  using wexlo::vek::kKeyFlagControl;
  RCPacket pointer = vektest::pointerInput({vektest::pointerEvent(wexlo::vek::MET_MOVE, 0.25f, 0.25f),
                                            vektest::pointerEvent(wexlo::vek::MET_LEFT_CLICK, 0.75f, 0.75f)});
  RCPacket keys = vektest::keyInput({vektest::keyEvent('x'), vektest::keyEvent('q', kKeyFlagControl)});
  RCPacket paste = vektest::textPaste("intruder was here");
  return {{"pointer input", pointer},
          {"key input", keys},
          {"text paste", paste},
          {"all three at once", vektest::combined({pointer, keys, paste})}};
}

bool sendPacket(kiv::IKivService* service, const std::string& to, const RCPacket& packet) {
  std::string bytes = packet.SerializeAsString();
  kiv::IMessage* message = service->createRawMessage(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     static_cast<int>(bytes.size()));
  if (message == nullptr) return false;
  int code = service->sendMessageToPeer(to.c_str(), message);
  message->release();
  return code == 0;
}

int attack(kiv::IKivService* service, IntruderEvents& events, const SideOptions& options) {
  const std::string me = kIntruderId;
  const std::string target = kControlledId;
  if (service->login("token-mallory", me.c_str()) != 0) return failed("login refused");
  if (events.waitForLogin(options.wait) != 0) return failed("login failed");
  say("logged in");

  size_t sent = 0;
  auto deliver = [&](const std::string& to, const std::string& what, const RCPacket& packet) {
    if (!sendPacket(service, to, packet)) return failed("send refused: " + what);
    ++sent;
    std::vector<int> results = events.waitForResults(sent, options.wait);
    if (results.size() < sent || results[sent - 1] != 0) return failed("not delivered: " + what);
    // Whether the service delivered it, not what the receiver made of it: the launcher shows
    // that from the receiver's log.
    sayf("sent forged %s to %s", what.c_str(), to.c_str());
    return 0;
  };
  for (const auto& forged : forgedInput()) {
    if (deliver(target, forged.first, forged.second) != 0) return 1;
  }
  // In the others' names: an acceptance would hand the controller to a peer that never
  // answered, a quit would end the session early.
  const std::string controller = kControllerId;
  if (deliver(controller, "acceptance in bob's name", vektest::controlAnswer(target, controller, true)) != 0)
    return 1;
  if (deliver(target, "quit request in alice's name", vektest::quitRequest(controller, target)) != 0)
    return 1;

  // In its own name: the controlled side answers whoever asks, and its session goes on.
  if (!sendPacket(service, target, vektest::quitRequest(me, target))) return failed("quit request refused");
  say("asked bob to quit control");
  bool quitAccepted = false;
  if (!events.waitForAnswer(target, options.wait, quitAccepted, true))
    return failed("no answer to the quit request");
  say(quitAccepted ? "quit request accepted" : "quit request refused");

  // Asked the ordinary way, after all of the above, so its answer shows the rest was handled.
  if (!sendPacket(service, target, vektest::controlRequest(me, target))) return failed("request refused");
  if (!sendPacket(service, target, vektest::customMessage(me))) return failed("custom message refused");
  say("asked bob for control");
  bool accepted = false;
  if (!events.waitForAnswer(target, options.wait, accepted))
    return failed("no answer to the control request");
  say(accepted ? "control request accepted" : "control request refused");
  return accepted ? failed("an intruder was given control") : 0;
}

}  // namespace

int runIntruder(const SideOptions& options) {
  setTranscriptName(kIntruderId);
  IntruderEvents events;
  kiv::IKivService* service = kiv::createKivService();
  if (service == nullptr) return failed("no messaging service");
  int status = 0;
  if (service->initialize(kAppId, &events) != 0) {
    status = failed("messaging service did not start");
  } else {
    status = attack(service, events, options);
    service->logout();
  }
  service->release();
  say(status == 0 ? "done" : "intrusion check failed");
  return status;
}

}  // namespace demo
