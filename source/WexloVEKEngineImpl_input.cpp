// Local input in and out: the view's events become queued records, and the dispatcher's
// worker hands back batches, cursor changes and remote-info requests to send to the
// current peer.
#include <string>
#include <utility>
#include <vector>

#include "WexloVEKEngineImpl.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

namespace {

// The record keeps a position as a float, which holds every int up to 2^24 exactly; beyond
// that a position would move, and from 2^31 - 64 on it would not even convert back.
constexpr int kExactPositionLimit = 1 << 24;

}  // namespace

void RemoteControlEngineImpl::onMouse(MouseEventType type, int x, int y, int deltaZ) {
  if (x < 0 || y < 0 || x > kExactPositionLimit || y > kExactPositionLimit) return;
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
  auto transport = transport_.use();
  Sent sent = send<MessageFactory::kMouseBufferSize>(
      transport.get(), Addressee::toPeer(peer),
      [&items](char* buf, size_t capacity, const MessageFactory::PacketSink& sink) {
        return MessageFactory::createMouseMessages(buf, capacity, items, sink);
      },
      {"serialize mouse event fail", nullptr});
  if (sent == Sent::kNotBuilt) return;

  std::string channel = channelId();
  if (channel.empty()) return;
  send<MessageFactory::kMouseBufferSize>(
      transport.get(), Addressee::toChannel(channel),
      [&items](char* buf, size_t capacity, const MessageFactory::PacketSink& sink) {
        return MessageFactory::createBroadcastMouseMessages(buf, capacity, items, sink);
      },
      {"serialize bc mouse event fail", nullptr});
}

void RemoteControlEngineImpl::onKeyboardBatch(std::vector<KeyboardEventDataItem*>& items) {
  std::string peer = peerId();
  if (peer.empty()) return;
  send<MessageFactory::kControlBufferSize>(
      transport_.use().get(), Addressee::toPeer(peer),
      [&items](char* buf, size_t capacity, const MessageFactory::PacketSink& sink) {
        return MessageFactory::createKeyboardMessages(buf, capacity, items, sink);
      },
      {"serialize keyboard event fail", nullptr});
}

void RemoteControlEngineImpl::onCursorStatus(CursorStatus status) {
  std::string peer = peerId();
  if (peer.empty()) return;
  const std::string from = userId();
  auto build = [&](char* buf, size_t& size) {
    return MessageFactory::createSlaveMouseMessage(buf, size, from.c_str(), status);
  };
  send<MessageFactory::kControlBufferSize>(transport_.use().get(), Addressee::toPeer(peer), build,
                                           {"serialize mouse status fail", nullptr});
}

void RemoteControlEngineImpl::onRemoteInfoRequest(RemoteInfoReqRes info) {
  // Answered only when the current peer asked; a third user's request gets nothing.
  const std::string peer = info.fromid();
  if (!rules_.allows(peer, SessionRules::Payload::kInfoRequest)) return;
  // In this side's own name, which its peer checks against the service's word, rather than
  // whatever id the request addressed (the same for an honest asker).
  info.set_fromid(userId());
  auto build = [&](char* buf, size_t& size) {
    return MessageFactory::createResRemoteInfoMessage(buf, size, peer.c_str(), std::move(info));
  };
  send<MessageFactory::kControlBufferSize>(transport_.use().get(), Addressee::toPeer(peer), build,
                                           {"serialize res remote info fail", nullptr});
}

}  // namespace vek
}  // namespace wexlo
