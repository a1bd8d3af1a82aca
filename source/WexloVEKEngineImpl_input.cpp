// Local input in and out: the view's events become queued records, and the dispatcher's
// worker hands back batches, cursor changes and remote-info requests to send to the
// current peer.
#include <cstring>
#include <string>
#include <vector>

#include "WexloVEKEngineImpl.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

namespace {

const unsigned char* bytes(const char* buf) {
  return reinterpret_cast<const unsigned char*>(buf);
}

// The record keeps a position as a float, which holds every int below 2^24 exactly; beyond
// that a position would move, and from 2^31 - 64 on it would not even convert back.
constexpr int kExactPositionLimit = 1 << 24;

}  // namespace

void RemoteControlEngineImpl::onMouse(MouseEventType type, int x, int y, int deltaZ) {
  if (x < 0 || y < 0 || x >= kExactPositionLimit || y >= kExactPositionLimit) return;
  if (auto notifier = notifier_.use()) {
    notifier->push_mouse_event(
        new MouseEventDataItem(type, static_cast<float>(x), static_cast<float>(y), deltaZ));
  }
}

void RemoteControlEngineImpl::onChar(int keyCode, bool ctrl, bool alt, bool shift) {
  if (auto notifier = notifier_.use()) {
    notifier->push_keyboard_event(new KeyboardEventDataItem(keyCode, ctrl, alt, shift));
  }
}

// A batch larger than one packet can hold goes as several packets, in order.
void RemoteControlEngineImpl::onMouseBatch(std::vector<MouseEventDataItem*>& items) {
  std::string peer = peerId();
  if (peer.empty()) return;
  char buf[MessageFactory::kMouseBufferSize];
  memset(buf, 0, sizeof(buf));
  auto transport = transport_.use();
  auto toPeer = [&](const char* data, size_t size) {
    if (transport) transport->sendToPeer(peer, bytes(data), static_cast<int>(size));
  };
  if (MessageFactory::createMouseMessages(buf, sizeof(buf), items, toPeer) != 0) {
    VLOG_ERROR("serialize mouse event fail");
    return;
  }

  std::string channel = channelId();
  if (channel.empty()) return;
  memset(buf, 0, sizeof(buf));
  auto toChannel = [&](const char* data, size_t size) {
    if (transport) transport->sendToChannel(channel, bytes(data), static_cast<int>(size));
  };
  if (MessageFactory::createBroadcastMouseMessages(buf, sizeof(buf), items, toChannel) != 0) {
    VLOG_ERROR("serialize bc mouse event fail");
  }
}

void RemoteControlEngineImpl::onKeyboardBatch(std::vector<KeyboardEventDataItem*>& items) {
  std::string peer = peerId();
  if (peer.empty()) return;
  char buf[MessageFactory::kControlBufferSize];
  memset(buf, 0, sizeof(buf));
  auto transport = transport_.use();
  auto toPeer = [&](const char* data, size_t size) {
    if (transport) transport->sendToPeer(peer, bytes(data), static_cast<int>(size));
  };
  if (MessageFactory::createKeyboardMessages(buf, sizeof(buf), items, toPeer) != 0) {
    VLOG_ERROR("serialize keyboard event fail");
  }
}

void RemoteControlEngineImpl::onCursorStatus(CursorStatus status) {
  std::string peer = peerId();
  if (peer.empty()) return;
  char buf[MessageFactory::kControlBufferSize];
  memset(buf, 0, sizeof(buf));
  size_t size = 0;
  std::string from = userId();
  if (MessageFactory::createSlaveMouseMessage(buf, size, from.c_str(), status) != 0) {
    VLOG_ERROR("serialize mouse status fail");
    return;
  }
  if (auto transport = transport_.use()) transport->sendToPeer(peer, bytes(buf), static_cast<int>(size));
}

void RemoteControlEngineImpl::onRemoteInfoRequest(RemoteInfoReqRes info) {
  // Answered to the current peer, whoever asked; without one, not at all.
  std::string peer = peerId();
  if (peer.empty()) return;
  // In this side's own name, which its peer checks against the service's word, rather than
  // whatever id the request addressed (the same for an honest asker).
  info.set_fromid(userId());
  char buf[MessageFactory::kControlBufferSize];
  memset(buf, 0, sizeof(buf));
  size_t size = 0;
  if (MessageFactory::createResRemoteInfoMessage(buf, size, peer.c_str(), std::move(info)) != 0) {
    VLOG_ERROR("serialize res remote info fail");
    return;
  }
  if (auto transport = transport_.use()) transport->sendToPeer(peer, bytes(buf), static_cast<int>(size));
}

void RemoteControlEngineImpl::onPeerAccepted(const std::string& peerId) {
  setPeerId(peerId);
}

}  // namespace vek
}  // namespace wexlo
