// Input packets: key and pointer batches, the channel broadcast and the cursor report.
#include "proto/msg_factory.h"
#include "proto/msg_factory_envelope.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

namespace {

// The worker builds a batch every few tens of milliseconds. Each thread keeps one
// packet whose cleared entries the next batch reuses, instead of allocating every
// entry again; a batch larger than any buffer can hold gives its entries back.
class ReusedPacket {
 public:
  ReusedPacket() : packet_(slot()) { packet_.Clear(); }
  ~ReusedPacket() {
    if (packet_.mousedata_size() + packet_.bcmousedata_size() + packet_.kbdata_size() > kKeepEntries) {
      RCPacket empty;
      packet_.Swap(&empty);
    }
  }
  ReusedPacket(const ReusedPacket&) = delete;
  ReusedPacket& operator=(const ReusedPacket&) = delete;
  RCPacket& operator*() { return packet_; }

 private:
  static constexpr int kKeepEntries = 128;
  static RCPacket& slot() {
    thread_local RCPacket packet;
    return packet;
  }
  RCPacket& packet_;
};

// One read, so a concurrent updateConstraints never mixes two calls' dimensions.
bool constraints_set(MessageFactory::Constraints& out) {
  out = MessageFactory::constraints();
  if (out.width < 1 || out.height < 1) {
    VLOG_ERROR("constraints not set yet");
    return false;
  }
  return true;
}

void fill(MouseEvent* event, const MouseEventDataItem& item, const MessageFactory::Constraints& c) {
  event->set_type(item.type);
  event->set_px(envelope::normalised(item.x, c.width));
  event->set_py(envelope::normalised(item.y, c.height));
}

}  // namespace

int MessageFactory::createKeyboardMessage(char* buf, size_t& size,
                                          std::vector<KeyboardEventDataItem*> items) {
  ReusedPacket reused;
  RCPacket& packet = *reused;
  envelope::stamp(packet);
  for (const KeyboardEventDataItem* item : items) {
    if (!item) continue;
    KeyboardEvent* key = packet.add_kbdata();
    key->set_keycode(static_cast<uint32_t>(item->keyCode));
    key->set_kbflags((item->ctrl ? 1u : 0u) | (item->alt ? 2u : 0u) | (item->shift ? 4u : 0u));
  }
  packet.set_haskbdata(true);
  return envelope::serialize(packet, buf, size, kControlBufferSize, -1, "fail to serialize kb event");
}

int MessageFactory::createMouseMessage(char* buf, size_t& size, std::vector<MouseEventDataItem*> items) {
  Constraints c;
  if (!constraints_set(c)) return -1;
  ReusedPacket reused;
  RCPacket& packet = *reused;
  envelope::stamp(packet);
  for (const MouseEventDataItem* item : items) {
    if (!item) continue;
    MouseEvent* event = packet.add_mousedata();
    fill(event, *item, c);
    if (item->type == MET_SCROLL) event->set_deltaz(item->deltaZ);
  }
  packet.set_hasmousedata(true);
  return envelope::serialize(packet, buf, size, kMouseBufferSize, -2, "fail to serialize mouse event");
}

int MessageFactory::createBroadcastMouseData(char* buf, size_t& size,
                                             std::vector<MouseEventDataItem*> items) {
  Constraints c;
  if (!constraints_set(c)) return -1;
  ReusedPacket reused;
  RCPacket& packet = *reused;
  envelope::stamp(packet);
  for (const MouseEventDataItem* item : items) {
    // Others only follow where the pointer is, not what it does.
    if (!item || (item->type != MET_MOVE && item->type != MET_DRAG_MOVE)) continue;
    fill(packet.add_bcmousedata(), *item, c);
  }
  packet.set_hasbroadcast(true);
  return envelope::serialize(packet, buf, size, kMouseBufferSize, -2,
                             "fail to serialize broadcast mouse event");
}

int MessageFactory::createSlaveMouseMessage(char* buf, size_t& size, const char* fromId,
                                            CursorStatus status) {
  Constraints c;
  if (!constraints_set(c)) return -1;
  RCPacket packet;
  envelope::stamp(packet);
  packet.set_hasrmousestat(true);
  RemoteMouseStatus* stat = packet.mutable_remotemousestat();
  stat->set_cursor(static_cast<CursorType>(status.cursor));
  stat->set_px(envelope::normalised(status.x, c.width));
  stat->set_py(envelope::normalised(status.y, c.height));
  stat->set_fromid(envelope::text(fromId));
  return envelope::serialize(packet, buf, size, kControlBufferSize, -1, "fail to serialize mouse status");
}

}  // namespace vek
}  // namespace wexlo
