// Input packets: key and pointer batches, the channel broadcast and the cursor report.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <limits.h>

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

// What tells the three kinds of batch apart: the records each takes, the entry it makes of
// one, its presence flag, its caller's buffer and its failure.
struct KeyEntries {
  using Item = KeyboardEventDataItem;
  static constexpr int kField = RCPacket::kKbDataFieldNumber;
  static constexpr size_t kCapacity = MessageFactory::kControlBufferSize;
  static constexpr int kFailCode = -1;
  static constexpr const char* kFailText = "fail to serialize kb event";
  static bool takes(const Item* item) { return item != nullptr; }
  static const KeyboardEvent& add(RCPacket& packet, const Item& item, const MessageFactory::Constraints&) {
    KeyboardEvent* key = packet.add_kbdata();
    key->set_keycode(static_cast<uint32_t>(item.keyCode));
    key->set_kbflags((item.ctrl ? kKeyFlagControl : 0u) | (item.alt ? kKeyFlagAlt : 0u) |
                     (item.shift ? kKeyFlagShift : 0u));
    return *key;
  }
  static void removeLast(RCPacket& packet) { packet.mutable_kbdata()->RemoveLast(); }
  static void flag(RCPacket& packet) { packet.set_haskbdata(true); }
};

struct MouseEntries {
  using Item = MouseEventDataItem;
  static constexpr int kField = RCPacket::kMouseDataFieldNumber;
  static constexpr size_t kCapacity = MessageFactory::kMouseBufferSize;
  static constexpr int kFailCode = -2;
  static constexpr const char* kFailText = "fail to serialize mouse event";
  static bool takes(const Item* item) { return item != nullptr; }
  static const MouseEvent& add(RCPacket& packet, const Item& item, const MessageFactory::Constraints& c) {
    MouseEvent* event = packet.add_mousedata();
    fill(event, item, c);
    if (item.type == MET_SCROLL) event->set_deltaz(item.deltaZ);
    return *event;
  }
  static void removeLast(RCPacket& packet) { packet.mutable_mousedata()->RemoveLast(); }
  static void flag(RCPacket& packet) { packet.set_hasmousedata(true); }
};

struct BroadcastEntries {
  using Item = MouseEventDataItem;
  static constexpr int kField = RCPacket::kBcMouseDataFieldNumber;
  static constexpr size_t kCapacity = MessageFactory::kMouseBufferSize;
  static constexpr int kFailCode = -2;
  static constexpr const char* kFailText = "fail to serialize broadcast mouse event";
  // Others only follow where the pointer is, not what it does.
  static bool takes(const Item* item) {
    return item != nullptr && (item->type == MET_MOVE || item->type == MET_DRAG_MOVE);
  }
  static const MouseEvent& add(RCPacket& packet, const Item& item, const MessageFactory::Constraints& c) {
    MouseEvent* event = packet.add_bcmousedata();
    fill(event, item, c);
    return *event;
  }
  static void removeLast(RCPacket& packet) { packet.mutable_bcmousedata()->RemoveLast(); }
  static void flag(RCPacket& packet) { packet.set_hasbroadcast(true); }
};

// Bytes one entry of a repeated message field takes in the packet: tag, length, body.
size_t entrySize(int field, size_t body) {
  using google::protobuf::io::CodedOutputStream;
  return CodedOutputStream::VarintSize32(static_cast<uint32_t>(field) << 3) +
         CodedOutputStream::VarintSize64(body) + body;
}

// The whole batch in one packet, refused when it does not fit its caller's buffer.
template <typename Kind>
int buildOne(char* buf, size_t& size, const std::vector<typename Kind::Item*>& items,
             const MessageFactory::Constraints& c) {
  ReusedPacket reused;
  RCPacket& packet = *reused;
  envelope::stamp(packet);
  for (const typename Kind::Item* item : items) {
    if (Kind::takes(item)) Kind::add(packet, *item, c);
  }
  Kind::flag(packet);
  return envelope::serialize(packet, buf, size, Kind::kCapacity, Kind::kFailCode, Kind::kFailText);
}

// Encodes a packet of `size` bytes whose entries were sized as they went in, through a
// stream: it reads the entries' cached sizes and never the packet's own, so no entry is
// sized a second time.
int serializeCounted(const RCPacket& packet, size_t size, char* buf, size_t capacity, int failCode,
                     const char* failText) {
  // Beyond the buffer, or not to be encoded at all: refused, and told, as by every builder.
  if (size > capacity || size > static_cast<size_t>(INT_MAX) || buf == nullptr) {
    return envelope::serialize(packet, buf, size, capacity, failCode, failText);
  }
  google::protobuf::io::ArrayOutputStream array(buf, static_cast<int>(size));
  google::protobuf::io::CodedOutputStream out(&array);
  packet.SerializeWithCachedSizes(&out);
  out.Trim();
  if (out.HadError() || static_cast<size_t>(out.ByteCount()) != size) {
    VLOG_ERROR(failText);
    return failCode;
  }
  return 0;
}

// The batch in as many packets as it takes. Each packet takes entries while they fit,
// counting each entry's size once as it is added, so a batch costs time in proportion to
// its length. An entry too large for a packet of its own is refused when encoded.
template <typename Kind>
int buildInPackets(char* buf, size_t capacity, const std::vector<typename Kind::Item*>& items,
                   const MessageFactory::Constraints& c, const MessageFactory::PacketSink& send) {
  ReusedPacket reused;
  RCPacket& packet = *reused;
  size_t next = 0;
  do {
    packet.Clear();
    envelope::stamp(packet);
    Kind::flag(packet);
    size_t used = packet.ByteSizeLong();
    bool any = false;
    for (; next < items.size(); ++next) {
      const typename Kind::Item* item = items[next];
      if (!Kind::takes(item)) continue;
      size_t entry = entrySize(Kind::kField, Kind::add(packet, *item, c).ByteSizeLong());
      if (any && used + entry > capacity) {
        Kind::removeLast(packet);  // it opens the next packet
        break;
      }
      used += entry;
      any = true;
    }
    int result = serializeCounted(packet, used, buf, capacity, Kind::kFailCode, Kind::kFailText);
    if (result != 0) return result;
    send(buf, used);
  } while (next < items.size());
  return 0;
}

}  // namespace

int MessageFactory::createKeyboardMessage(char* buf, size_t& size,
                                          std::vector<KeyboardEventDataItem*> items) {
  return buildOne<KeyEntries>(buf, size, items, Constraints{});
}

int MessageFactory::createMouseMessage(char* buf, size_t& size, std::vector<MouseEventDataItem*> items) {
  Constraints c;
  if (!constraints_set(c)) return -1;
  return buildOne<MouseEntries>(buf, size, items, c);
}

int MessageFactory::createBroadcastMouseData(char* buf, size_t& size,
                                             std::vector<MouseEventDataItem*> items) {
  Constraints c;
  if (!constraints_set(c)) return -1;
  return buildOne<BroadcastEntries>(buf, size, items, c);
}

int MessageFactory::createKeyboardMessages(char* buf, size_t capacity,
                                           const std::vector<KeyboardEventDataItem*>& items,
                                           const PacketSink& send) {
  return buildInPackets<KeyEntries>(buf, capacity, items, Constraints{}, send);
}

int MessageFactory::createMouseMessages(char* buf, size_t capacity,
                                        const std::vector<MouseEventDataItem*>& items,
                                        const PacketSink& send) {
  Constraints c;
  if (!constraints_set(c)) return -1;
  return buildInPackets<MouseEntries>(buf, capacity, items, c, send);
}

int MessageFactory::createBroadcastMouseMessages(char* buf, size_t capacity,
                                                 const std::vector<MouseEventDataItem*>& items,
                                                 const PacketSink& send) {
  Constraints c;
  if (!constraints_set(c)) return -1;
  return buildInPackets<BroadcastEntries>(buf, capacity, items, c, send);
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
