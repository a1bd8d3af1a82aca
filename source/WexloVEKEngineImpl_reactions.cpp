// What the engine does with its transport's reports: a trace each, then an application
// event, or, for a received packet, a parse and a place in the dispatcher's queue.
#include <string>

#include "WexloVEKEngineImpl.h"
#include "os/sysop.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

namespace {

const char* orEmpty(const char* text) {
  return text ? text : "";
}

// Wire key code of the letter v; with control it pastes.
constexpr int kPasteKeyCode = 118;

}  // namespace

void RemoteControlEngineImpl::onLoginCallback(bool /*ok*/, int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onLoginCallback", code, msg.c_str());
  raise(VEK_EVENT_LOGIN, code, msg);
}

void RemoteControlEngineImpl::onJoinCallback(bool /*ok*/, int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onJoinCallback", code, msg.c_str());
  raise(VEK_EVENT_CHANNEL, code, msg);
}

void RemoteControlEngineImpl::onLeaveCallback(int code, const std::string& msg) {
  VLOGF_INFO("%s: code=%d, msg=%s", "onLeaveCallback", code, msg.c_str());
  raise(VEK_EVENT_CHANNEL, code, msg);
}

void RemoteControlEngineImpl::onStateChanged(const TransportState& state) {
  int code = static_cast<int>(state);
  std::string text;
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
  VLOGF_INFO("%s: peer=%s, msg=%s", "onRecvTextMessage", orEmpty(fromId), text.c_str());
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

bool RemoteControlEngineImpl::acceptsFileFrom(const char* peerId) {
  const std::string from = orEmpty(peerId);
  const std::string peer = this->peerId();
  if (!peer.empty() && from == peer) return true;
  VLOGF_ERROR("drop file from %s: not the current peer (%s)", from.c_str(), peer.c_str());
  return false;
}

void RemoteControlEngineImpl::onRecvFileMessage(const char* /*peerId*/, const std::string& localPath) {
  VLOGF_INFO("%s: recv file=%s", "onRecvFileMessage", localPath.c_str());
  auto notifier = notifier_.use();
  if (!notifier || !notifier->processor()) return;
  // The transport has put the file on the pasteboard already.
  Environment::keyboard()->key_input(kPasteKeyCode, true, false, false, false);
  notifier->push_event(VEK_EVENT_REMOTE_PASTE, 0, localPath);
}

void RemoteControlEngineImpl::onRecvBinaryMessage(const char* fromId, const char* data, unsigned long len) {
  auto notifier = notifier_.use();
  if (!notifier) return;
  RCPacket* packet = new RCPacket();
  if (MessageFactory::parse(data, static_cast<size_t>(len), packet) != 0) {
    VLOG_ERROR("fail to parse binary message");
    delete packet;
    return;
  }
  dropForeignInput(fromId, packet);
  // A control request or answer is from whoever the service says sent it: an answer in
  // another user's name must not make that user the current peer.
  const std::string from = orEmpty(fromId);
  if (packet->hasctrlreq() && packet->reqandres().fromid() != from) {
    VLOGF_ERROR("control message in the name of %s from %s", packet->reqandres().fromid().c_str(),
                from.c_str());
    packet->mutable_reqandres()->set_fromid(from);
  }
  notifier->push_packet(packet);
}

void RemoteControlEngineImpl::dropForeignInput(const char* fromId, RCPacket* packet) {
  if (!packet->hasmousedata() && !packet->haskbdata() && !packet->haspastemsg()) return;
  std::string from = orEmpty(fromId);
  std::string peer = peerId();
  if (!peer.empty() && from == peer) return;
  // Only the current peer may type, point or paste here; the rest of the packet stands.
  VLOGF_ERROR("drop input from %s: not the current peer (%s)", from.c_str(), peer.c_str());
  packet->set_hasmousedata(false);
  packet->clear_mousedata();
  packet->set_haskbdata(false);
  packet->clear_kbdata();
  packet->set_haspastemsg(false);
  packet->clear_pastemsg();
}

}  // namespace vek
}  // namespace wexlo
