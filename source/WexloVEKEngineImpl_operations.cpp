// Log-in, channels and the control exchange: each exchange operation builds one packet
// and hands it to the transport for one peer.
#include <string>

#include "WexloVEKEngineImpl.h"
#include "qlog.h"
#include "utils/log_escape.h"
#include "utils/string_utils.h"

namespace wexlo {
namespace vek {

namespace {

const char* orEmpty(const char* text) {
  return text ? text : "";
}

int buildRemoteInfoRequest(char* buf, size_t& size, const char* fromId, const char* toId, bool, bool) {
  return MessageFactory::createReqRemoteInfoMessage(buf, size, fromId, toId);
}

}  // namespace

// One request or answer: how it is built and what its failures log.
struct RemoteControlEngineImpl::ControlStep {
  static ControlStep request(ControlBuilder build, PacketTexts texts) {
    return ControlStep(build, false, texts);
  }
  static ControlStep answer(ControlBuilder build, PacketTexts texts) {
    return ControlStep(build, true, texts);
  }
  // An accepting answer gives the addressee control of this side.
  ControlStep grantingControlOnAccept() const {
    ControlStep step = *this;
    step.acceptGrants = true;
    return step;
  }
  // The addressee's acceptance will give this side control of it.
  ControlStep askingForControl() const {
    ControlStep step = *this;
    step.asksForControl = true;
    return step;
  }

  ControlBuilder build;  // refuses a packet larger than its caller's buffer
  bool isAnswer;
  bool acceptGrants = false;
  bool asksForControl = false;
  PacketTexts texts;

 private:
  ControlStep(ControlBuilder builder, bool answering, PacketTexts failures)
      : build(builder), isAnswer(answering), texts(failures) {}
};

GuardedOwner<Transport>::Use RemoteControlEngineImpl::operationTransport() {
  auto transport = transport_.use();
  if (!transport) VLOG_ERROR("engine uninitialize");
  return transport;
}

int RemoteControlEngineImpl::login(const char* userId, const char* token) {
  if (StringUtils::empty(userId) && StringUtils::empty(token)) {
    VLOG_ERROR("userId or token required");
    return -1;
  }
  auto transport = operationTransport();
  if (!transport) return -2;
  // A null id next to a token is taken as the empty id, like "".
  std::string uid = orEmpty(userId);
  std::string secret = orEmpty(token);
  if (!transport->login(uid, secret)) {
    // The token is a secret: its length is enough to tell an empty one from a given one.
    VLOGF_ERROR("login fail, user:%s, token length:%lu", log_escape(uid).c_str(),
                static_cast<unsigned long>(secret.size()));
    return -3;
  }
  setUserId(uid);
  return 0;
}

int RemoteControlEngineImpl::logout() {
  auto transport = operationTransport();
  if (!transport) return -1;
  if (!transport->logout()) {
    VLOGF_ERROR("logout fail, user:%s", log_escape(userId()).c_str());
    return -2;
  }
  return 0;
}

int RemoteControlEngineImpl::joinChannel(const char* channelId) {
  auto transport = operationTransport();
  if (!transport) return -1;
  if (StringUtils::empty(channelId)) {
    VLOG_ERROR("channelId required");
    return -2;
  }
  if (!transport->joinChannel(std::string(channelId))) {
    VLOG_ERROR("join channel fail");
    return -3;
  }
  return 0;
}

int RemoteControlEngineImpl::leaveChannel() {
  auto transport = operationTransport();
  if (!transport) return -1;
  if (!transport->leaveChannel()) {
    VLOG_ERROR("leave channel fail");
    return -2;
  }
  return 0;
}

int RemoteControlEngineImpl::sendControl(const ControlStep& step, Transport* transport, const char* peerId,
                                         bool accept) {
  if (!transport) return -1;
  if (StringUtils::empty(peerId)) {
    VLOG_ERROR("peer required");
    return -2;
  }
  std::string peer(peerId);
  // Accepting makes the asker the current peer before the answer goes out, so its input
  // is taken even if it arrives before the answer's delivery is confirmed.
  if (step.acceptGrants && accept) rules_.grant(peer);
  // Likewise the ask is on record before it goes out, however fast the answer comes back;
  // it is taken back if nothing went out.
  const bool newAsk = step.asksForControl && rules_.ask(peer);

  const std::string from = userId();
  Sent sent = send<MessageFactory::kControlBufferSize>(
      transport, Addressee::toPeer(peer),
      [&](char* buf, size_t& size) {
        return step.build(buf, size, from.c_str(), peer.c_str(), step.isAnswer, accept);
      },
      step.texts);
  if (sent != Sent::kYes && newAsk) rules_.endAsk(peer);
  return resultOf(sent, -3, -4);
}

int RemoteControlEngineImpl::requestControl(const char* peerId) {
  // Ids reach the application in events and may come back here from a peer's text.
  VLOGF_INFO("%s: pper:%s", "requestControl", peerId ? log_escape(peerId).c_str() : "(null)");
  static const ControlStep step =
      ControlStep::request(&MessageFactory::createRequestControl,
                           {"create req ctrl message fail, ret:%d", "req ctrl send fail, peer:%s"})
          .askingForControl();
  auto transport = operationTransport();
  int r = sendControl(step, transport.get(), peerId, false);
  if (r != 0) return r;

  // The requester's id follows as a custom message; the peer shows it with the request.
  const std::string from = userId();
  Sent sent = send<MessageFactory::kControlBufferSize>(
      transport.get(), Addressee::toPeer(peerId),
      [&from](char* buf, size_t& size) { return MessageFactory::createCustomMessage(buf, size, from); },
      {"create custom message fail, ret:%d", "send custom message fail, peer:%s"});
  return resultOf(sent, -5, -4);
}

int RemoteControlEngineImpl::answerRequestControl(const char* peerId, bool accept) {
  static const ControlStep step =
      ControlStep::answer(&MessageFactory::createRequestControl,
                          {"create req ctrl answer fail, ret:%d", "answer req ctrl send fail"})
          .grantingControlOnAccept();
  return sendControl(step, operationTransport().get(), peerId, accept);
}

int RemoteControlEngineImpl::quitControl(const char* peerId) {
  static const ControlStep step = ControlStep::request(
      &MessageFactory::createQuitControl, {"create quit ctrl fail, ret:%d", "quit ctrl send fail"});
  // Quitting withdraws an ask still unanswered: a late acceptance makes nobody current.
  // An application withdraws a request this way.
  // The session ends here whether or not the quit goes out: a peer that is not told keeps
  // control of nothing on this side.
  if (!StringUtils::empty(peerId)) {
    rules_.endAsk(peerId);
    rules_.endSession(peerId);
  }
  return sendControl(step, operationTransport().get(), peerId, false);
}

int RemoteControlEngineImpl::answerQuitControl(const char* peerId, bool accept) {
  static const ControlStep step =
      ControlStep::answer(&MessageFactory::createQuitControl,
                          {"create quit ctrl answer fail, ret:%d", "answer quit ctrl send fail"});
  if (!StringUtils::empty(peerId)) rules_.endAsk(peerId);
  int r = sendControl(step, operationTransport().get(), peerId, accept);
  // Once the answer is out, control has ended whichever way it went; answering anyone but
  // the current peer ends no session.
  if (r == 0) rules_.endSession(peerId);
  return r;
}

int RemoteControlEngineImpl::requestRemoteInfo(const char* peerId) {
  static const ControlStep step = ControlStep::request(
      &buildRemoteInfoRequest, {"create req remote info fail, ret:%d", "req remote info send fail"});
  return sendControl(step, operationTransport().get(), peerId, false);
}

int RemoteControlEngineImpl::holdControl(bool hold) {
  // Built before anything is checked, and sent even without a current peer: the transport's
  // verdict decides the result. Without a transport nothing is sent and the result is 0, as
  // applications that hold before initialize have always been told.
  Sent sent = send<MessageFactory::kHoldBufferSize>(
      transport_.use().get(), Addressee::toPeer(peerId()),
      [hold](char* buf, size_t& size) { return MessageFactory::createHoldControlMessage(buf, size, hold); },
      {"fail to create hold message", "fail to send hold message"});
  return resultOf(sent, -1, -2);
}

}  // namespace vek
}  // namespace wexlo
