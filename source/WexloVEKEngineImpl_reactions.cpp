// What the engine does with its transport's reports: a trace each, then an application
// event, or, for a received packet, a parse and a place in the dispatcher's queue.
#include <string>

#include "WexloVEKEngineImpl.h"
#include "os/sysop.h"
#include "qlog.h"
#include "utils/log_escape.h"
#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

namespace {

// A null id becomes "", so a missing sender is checked and logged as the empty id.
const char* orEmpty(const char* text) {
  return text ? text : "";
}

}  // namespace

// The ok flag is unused: the application tells success from failure only by code and message.
void RemoteControlEngineImpl::onLoginCallback(bool /*ok*/, int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onLoginCallback", code, msg.c_str());
  raise(VEK_EVENT_LOGIN, code, msg);
}

void RemoteControlEngineImpl::onJoinCallback(bool /*ok*/, int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onJoinCallback", code, msg.c_str());
  raise(VEK_EVENT_CHANNEL, code, msg);
}

// Leaving raises the same channel event as joining, so code and message are all that tell the two
// apart.
void RemoteControlEngineImpl::onLeaveCallback(int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onLeaveCallback", code, msg.c_str());
  raise(VEK_EVENT_CHANNEL, code, msg);
}

void RemoteControlEngineImpl::onStateChanged(const TransportState& state) {
  int code = static_cast<int>(state);
  std::string text;
  // transportStateText is asked only for values within this range.
  if (code >= TS_UNINITIALIZE && code <= TS_DISCONNECT) {
    text = transportStateText(state);
  } else {
    code = 0;  // an unknown state is reported as 0 with no text
  }
  VLOGF_INFO("%s: state=%d, msg=%s", "onStateChanged", code, text.c_str());
  raise(VEK_EVENT_STATE_CHANGED, code, text);
}

void RemoteControlEngineImpl::onSendMessageFail(int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onSendMessageFail", code, msg.c_str());
  raise(VEK_EVENT_MESSAGE, code, msg);
}

void RemoteControlEngineImpl::onRecvTextMessage(const char* fromId, const std::string& text) {
  VLOGF_INFO("%s: peer=%s, msg=%s", "onRecvTextMessage", log_escape(fromId).c_str(),
             log_escape(text).c_str());
  // Received text always goes out under code 1000 on the message event, which send failures share
  // with the transport's own code.
  raise(VEK_EVENT_MESSAGE, 1000, text);
}

void RemoteControlEngineImpl::onUploadFileResult(int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onUploadFileResult", code, msg.c_str());
  raise(VEK_EVENT_UPLOAD_FILE, code, msg);
}

void RemoteControlEngineImpl::onDownloadFileResult(int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onDownloadFileResult", code, msg.c_str());
  raise(VEK_EVENT_DOWNLOAD_FILE, code, msg);
}

// A file is accepted only from a sender the session rules allow input from; any other is refused
// with the rules' stated reason.
bool RemoteControlEngineImpl::acceptsFileFrom(const char* peerId) {
  const std::string from = orEmpty(peerId);
  if (rules_.allows(from, SessionRules::Payload::kInput)) return true;
  VLOGF_ERROR("drop file from %s: %s", log_escape(from).c_str(),
              SessionRules::whyRefused(SessionRules::Payload::kInput));
  return false;
}

void RemoteControlEngineImpl::onRecvFileMessage(const char* /*peerId*/, const std::string& localPath) {
  VLOGF_INFO("%s: recv file=%s", "onRecvFileMessage", log_escape(localPath).c_str());
  auto notifier = notifier_.use();
  // With no notifier or no processor, no paste key is pressed and no event is raised.
  if (!notifier || !notifier->processor()) return;
  // The transport has put the file on the pasteboard already.
  Environment::keyboard()->key_input(kPasteKeyCode, true, false, false, false);
  notifier->push_event(VEK_EVENT_REMOTE_PASTE, 0, localPath);
}

void RemoteControlEngineImpl::onRecvBinaryMessage(const char* fromId, const char* data, unsigned long len) {
  auto notifier = notifier_.use();
  if (!notifier) return;
  // The packet is owned here until pushed: each early return deletes it, and push_packet_from
  // takes it over.
  RCPacket* packet = new RCPacket();
  if (MessageFactory::parse(data, static_cast<size_t>(len), packet) != 0) {
    VLOG_ERROR("fail to parse binary message");
    delete packet;
    return;
  }
  const std::string sender = orEmpty(fromId);
  // A packet with any payload claiming another sender is dropped whole, before it reaches the
  // queue.
  if (!speaksForItsSender(sender, *packet)) {
    delete packet;
    return;
  }
  // Whether the sender is the current peer is decided when the packet is applied.
  notifier->push_packet_from(sender, packet);
}

// Null is checked as the empty id, like any other sender.
bool RemoteControlEngineImpl::expectsRawMessageFrom(const char* peerId) {
  return rules_.expectsMessagesFrom(orEmpty(peerId));
}

}  // namespace vek
}  // namespace wexlo
