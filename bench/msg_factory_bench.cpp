// Cost of the factory over the bare protocol library, for every packet kind it builds.
// For each kind: the factory's build against the same packet built by hand with the
// generated API (set the fields, SerializeToArray into a buffer of the same size), the
// serialisation alone of that packet prebuilt, and the factory's parse against a bare
// ParseFromArray. Each hand-built packet is first checked byte for byte against the
// factory's. Prints the times and the ratios per kind after Google Benchmark's own lines.
//
// Then the batch builders that the engine calls for local input (createMouseMessages,
// createBroadcastMouseMessages, createKeyboardMessages: a batch in as many packets as it
// takes, each handed to a sink), against a hand-written build of the same packets that
// reuses one packet as the factory does and knows beforehand where each packet ends; and,
// for a batch that fits one packet, against the factory's single-packet builder.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "proto/input_records.h"
#include "proto/msg_factory.h"
#include "proto/msg_factory_testing.h"

using namespace wexlo::vek;

namespace {

// Both the factory (through updateConstraints) and fraction are given this extent, so a move's
// coordinate comes out as the same share of the screen on both sides of the byte check.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kMoves = 71;           // the most a mouse packet holds
constexpr int kBroadcastMoves = 66;  // its entries take a byte more each
constexpr int kKeys = 24;
constexpr int kManyMoves = 200;  // three mouse packets
constexpr int kManyKeys = 100;   // three key packets
constexpr size_t kPasteBytes = 8000;
// During the byte check the factory reads its clock through pinnedClock, and the hand-written
// builds get this same value, so the time field cannot make the two packets differ.
constexpr uint64_t kPinnedTime = 1700000000;

// What the application hands the factory; the hand-written builds read the same values.
struct Inputs {
  // Each factory wrapper and hand-written builder reads these same pointers, so both sides put
  // identical ids into their packets.
  const char* self = "user-alice-0001";
  const char* peer = "user-bob-0002";
  RemoteInfoReqRes info;  // as the engine answers a request: our screen filled in, our own id as sender
  std::string custom;
  std::string paste;
  // ownedMoves and ownedKeys own the items. The other vectors hold raw pointers into them, in the
  // form the factory's API takes, so they stay valid only as long as this object lives.
  std::vector<std::unique_ptr<MouseEventDataItem>> ownedMoves;
  std::vector<MouseEventDataItem*> moves;
  std::vector<MouseEventDataItem*> broadcastMoves;
  std::vector<MouseEventDataItem*> manyMoves;
  std::vector<std::unique_ptr<KeyboardEventDataItem>> ownedKeys;
  std::vector<KeyboardEventDataItem*> keys;
  std::vector<KeyboardEventDataItem*> manyKeys;

  // Move i is at (100 + 7i, 50 + 3i): i = 0 gives (100, 50) and i = 199 gives (1493, 647), so
  // every move lies inside the 1920 by 1080 extent. Key i = 0 sets all three flag arguments and i
  // = 1 sets none, which mixes the flag bits.
  Inputs() {
    info.set_fromid(self);
    info.set_toid(self);
    info.set_os("macOS");
    info.set_osver("14.4.1");
    info.set_screenw(kWidth);
    info.set_screenh(kHeight);
    custom = R"({"kind":"annotation","text":"look at the second chart","x":0.25,"y":0.75})";
    paste.assign(kPasteBytes, 'p');
    for (int i = 0; i < kManyMoves; ++i) {
      ownedMoves.push_back(std::make_unique<MouseEventDataItem>(MET_MOVE, 100.f + 7 * i, 50.f + 3 * i, 0));
      manyMoves.push_back(ownedMoves.back().get());
    }
    // The single-packet sets are prefixes of the 200-move set. mouse_71 therefore measures the
    // same items whether it is built by createMouseMessage or by the batch builder.
    moves.assign(manyMoves.begin(), manyMoves.begin() + kMoves);
    broadcastMoves.assign(manyMoves.begin(), manyMoves.begin() + kBroadcastMoves);
    for (int i = 0; i < kManyKeys; ++i) {
      ownedKeys.push_back(std::make_unique<KeyboardEventDataItem>(4 + i, i % 3 == 0, i % 5 == 0, i % 2 == 0));
      manyKeys.push_back(ownedKeys.back().get());
    }
    keys.assign(manyKeys.begin(), manyKeys.begin() + kKeys);
  }
};

// A function-local static is built once, on the first call. Every later caller gets the same
// object, so the pointers stored in the Batch lambdas never dangle.
const Inputs& inputs() {
  static const Inputs in;
  return in;
}

// ---- The factory, as callers use it.

int factoryRequest(char* buf, size_t& size) {
  // The two trailing flags are false here and true in factoryAnswer. bareRequestOrAnswer sets both
  // accept and answer from one flag, and the byte check then holds it to match.
  return MessageFactory::createRequestControl(buf, size, inputs().self, inputs().peer, false, false);
}
int factoryAnswer(char* buf, size_t& size) {
  return MessageFactory::createRequestControl(buf, size, inputs().self, inputs().peer, true, true);
}
int factoryQuit(char* buf, size_t& size) {
  return MessageFactory::createQuitControl(buf, size, inputs().self, inputs().peer, false, false);
}
int factoryHold(char* buf, size_t& size) {
  return MessageFactory::createHoldControlMessage(buf, size, true);
}
int factoryInfoRequest(char* buf, size_t& size) {
  return MessageFactory::createReqRemoteInfoMessage(buf, size, inputs().self, inputs().peer);
}
int factoryInfoAnswer(char* buf, size_t& size) {
  return MessageFactory::createResRemoteInfoMessage(buf, size, inputs().peer, inputs().info);
}
int factoryPasteConfirm(char* buf, size_t& size) {
  return MessageFactory::createResRemotePasteMessage(buf, size, inputs().self);
}
int factoryCustom(char* buf, size_t& size) {
  return MessageFactory::createCustomMessage(buf, size, inputs().custom);
}
int factoryPaste(char* buf, size_t& size) {
  return MessageFactory::createPasteMessage(buf, size, MessageFactory::kPasteBufferSize, inputs().paste);
}
int factoryKeys(char* buf, size_t& size) {
  return MessageFactory::createKeyboardMessage(buf, size, inputs().keys);
}
int factoryMouse(char* buf, size_t& size) {
  return MessageFactory::createMouseMessage(buf, size, inputs().moves);
}
int factoryBroadcast(char* buf, size_t& size) {
  return MessageFactory::createBroadcastMouseData(buf, size, inputs().broadcastMoves);
}
int factoryCursor(char* buf, size_t& size) {
  // bareCursor must reproduce this packet byte for byte, so its cursor, position and sender are
  // checked against what this call produces under the pinned clock.
  return MessageFactory::createSlaveMouseMessage(buf, size, inputs().self, CursorStatus(1, 640, 360));
}

// ---- The same packets written by hand: a local packet, its fields, SerializeToArray.

void stampBare(RCPacket& packet, uint64_t sno, uint64_t time) {
  // This is the envelope every hand-written packet starts with. A hold of -1 is the default here,
  // and bareHold overwrites it afterwards.
  packet.set_sno(sno);
  packet.set_time(time);
  packet.set_holdcontrol(-1);
}

// SerializeToArray returns false when the packet needs more than capacity bytes. After it
// succeeds, GetCachedSize returns the size computed during that call, so the length costs no
// second pass over the packet.
bool serializeBare(const RCPacket& packet, char* buf, size_t capacity, size_t& size) {
  if (!packet.SerializeToArray(buf, static_cast<int>(capacity))) return false;
  size = static_cast<size_t>(packet.GetCachedSize());
  return true;
}

// Gives a position as a share of its extent: 640 of 1920 and 360 of 1080 both give about 0.333.
float fraction(int value, int extent) {
  float f = static_cast<float>(value) / static_cast<float>(extent);
  return f == 0.0f ? 0.0f : f;
}

// deltaz is written only for MET_SCROLL items. Inputs holds only MET_MOVE items, so no entry built
// here carries it.
void addMove(RCPacket& packet, const MouseEventDataItem& item) {
  MouseEvent* event = packet.add_mousedata();
  event->set_type(item.type);
  event->set_px(fraction(item.x, kWidth));
  event->set_py(fraction(item.y, kHeight));
  if (item.type == MET_SCROLL) event->set_deltaz(item.deltaZ);
}
// Broadcast entries go into their own repeated field and never carry deltaz.
void addBroadcastMove(RCPacket& packet, const MouseEventDataItem& item) {
  MouseEvent* event = packet.add_bcmousedata();
  event->set_type(item.type);
  event->set_px(fraction(item.x, kWidth));
  event->set_py(fraction(item.y, kHeight));
}
// The three modifiers become one bitmask, for example ctrl with shift gives kKeyFlagControl |
// kKeyFlagShift.
void addKey(RCPacket& packet, const KeyboardEventDataItem& item) {
  KeyboardEvent* key = packet.add_kbdata();
  key->set_keycode(static_cast<uint32_t>(item.keyCode));
  key->set_kbflags((item.ctrl ? kKeyFlagControl : 0u) | (item.alt ? kKeyFlagAlt : 0u) |
                   (item.shift ? kKeyFlagShift : 0u));
}
// This one builder serves both request and answer. The flag fills accept and answer alike, which
// mirrors the factory calls that pass true, true or false, false.
bool bareRequestOrAnswer(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time, bool answer) {
  RCPacket packet;
  stampBare(packet, sno, time);
  ControlReqRes* req = packet.mutable_reqandres();
  req->set_fromid(inputs().self);
  req->set_toid(inputs().peer);
  req->set_accept(answer);
  req->set_answer(answer);
  packet.set_hasctrlreq(true);
  return serializeBare(packet, buf, capacity, size);
}
bool bareRequest(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  return bareRequestOrAnswer(buf, capacity, size, sno, time, false);
}
bool bareAnswer(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  return bareRequestOrAnswer(buf, capacity, size, sno, time, true);
}
bool bareQuit(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  QuitControlReqRes* quit = packet.mutable_quitreqres();
  quit->set_fromid(inputs().self);
  quit->set_toid(inputs().peer);
  packet.set_hasquitreq(true);
  return serializeBare(packet, buf, capacity, size);
}
// This packet carries no ids, only the envelope. Its hold of 1 replaces stampBare's -1.
bool bareHold(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  packet.set_holdcontrol(1);
  return serializeBare(packet, buf, capacity, size);
}
bool bareInfoRequest(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  RemoteInfoReqRes* info = packet.mutable_remoteinfo();
  info->set_fromid(inputs().self);
  info->set_toid(inputs().peer);
  packet.set_hasinforeq(true);
  return serializeBare(packet, buf, capacity, size);
}
// The answer copies the prepared info, then marks it as an answer addressed to peer, as
// factoryInfoAnswer is given peer together with that info.
bool bareInfoAnswer(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  const RemoteInfoReqRes& in = inputs().info;
  RCPacket packet;
  stampBare(packet, sno, time);
  RemoteInfoReqRes* info = packet.mutable_remoteinfo();
  info->set_answer(true);
  info->set_toid(inputs().peer);
  info->set_fromid(in.fromid());
  info->set_os(in.os());
  info->set_osver(in.osver());
  info->set_screenw(in.screenw());
  info->set_screenh(in.screenh());
  packet.set_hasinforeq(true);
  return serializeBare(packet, buf, capacity, size);
}
// A paste confirmation reuses the remote-info message with pasted set to 1. It carries no toid, as
// the factory call is given only self.
bool barePasteConfirm(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  RemoteInfoReqRes* info = packet.mutable_remoteinfo();
  info->set_answer(true);
  info->set_fromid(inputs().self);
  info->set_pasted(1);
  packet.set_hasinforeq(true);
  return serializeBare(packet, buf, capacity, size);
}
bool bareCustom(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  packet.mutable_custommsg()->set_message(inputs().custom);
  packet.set_hascustommsg(true);
  return serializeBare(packet, buf, capacity, size);
}
bool barePaste(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  packet.mutable_pastemsg()->set_message(inputs().paste);
  packet.set_haspastemsg(true);
  return serializeBare(packet, buf, capacity, size);
}
bool bareKeys(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  for (const KeyboardEventDataItem* item : inputs().keys) addKey(packet, *item);
  packet.set_haskbdata(true);
  return serializeBare(packet, buf, capacity, size);
}
bool bareMouse(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  for (const MouseEventDataItem* item : inputs().moves) addMove(packet, *item);
  packet.set_hasmousedata(true);
  return serializeBare(packet, buf, capacity, size);
}
// Only moves and drag moves become broadcast entries. All 66 inputs are MET_MOVE, so every one of
// them goes in.
bool bareBroadcast(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  for (const MouseEventDataItem* item : inputs().broadcastMoves) {
    if (item->type == MET_MOVE || item->type == MET_DRAG_MOVE) addBroadcastMove(packet, *item);
  }
  packet.set_hasbroadcast(true);
  return serializeBare(packet, buf, capacity, size);
}
bool bareCursor(char* buf, size_t capacity, size_t& size, uint64_t sno, uint64_t time) {
  RCPacket packet;
  stampBare(packet, sno, time);
  packet.set_hasrmousestat(true);
  RemoteMouseStatus* stat = packet.mutable_remotemousestat();
  stat->set_cursor(CT_IBEAM);
  stat->set_px(fraction(640, kWidth));
  stat->set_py(fraction(360, kHeight));
  stat->set_fromid(inputs().self);
  return serializeBare(packet, buf, capacity, size);
}

// Pairs a factory call with its hand-written twin. prepareAndCheck fills wire and prebuilt before
// any benchmark reads them.
struct Kind {
  const char* name;
  size_t capacity;  // the buffer the factory's callers give this kind
  int (*factory)(char*, size_t&);
  bool (*bare)(char*, size_t, size_t&, uint64_t, uint64_t);
  std::vector<char> wire;  // the factory's packet, for the parse and the prebuilt serialisation
  RCPacket prebuilt;
};

std::vector<Kind>& kinds() {
  // The list is built once and never grown. registerKind captures each Kind by reference, and a
  // reallocation would leave those references dangling.
  static std::vector<Kind> all = [] {
    std::vector<Kind> k;
    auto add = [&k](const char* name, size_t capacity, int (*factory)(char*, size_t&),
                    bool (*bare)(char*, size_t, size_t&, uint64_t, uint64_t)) {
      k.push_back(Kind{name, capacity, factory, bare, {}, {}});
    };
    add("control_request", MessageFactory::kControlBufferSize, factoryRequest, bareRequest);
    add("control_answer", MessageFactory::kControlBufferSize, factoryAnswer, bareAnswer);
    add("quit", MessageFactory::kControlBufferSize, factoryQuit, bareQuit);
    add("hold", MessageFactory::kHoldBufferSize, factoryHold, bareHold);
    add("info_request", MessageFactory::kHoldBufferSize, factoryInfoRequest, bareInfoRequest);
    add("info_answer", MessageFactory::kControlBufferSize, factoryInfoAnswer, bareInfoAnswer);
    add("paste_confirm", MessageFactory::kControlBufferSize, factoryPasteConfirm, barePasteConfirm);
    add("custom", MessageFactory::kControlBufferSize, factoryCustom, bareCustom);
    add("paste_8000", MessageFactory::kPasteBufferSize, factoryPaste, barePaste);
    add("keyboard_24", MessageFactory::kControlBufferSize, factoryKeys, bareKeys);
    add("mouse_71", MessageFactory::kMouseBufferSize, factoryMouse, bareMouse);
    add("broadcast_66", MessageFactory::kMouseBufferSize, factoryBroadcast, bareBroadcast);
    add("cursor", MessageFactory::kControlBufferSize, factoryCursor, bareCursor);
    return k;
  }();
  return all;
}

// A single counter across all hand-written builds gives each packet a new sno. An atomic fetch_add
// matches the per-packet envelope work credited to the factory.
std::atomic<uint64_t> g_bare_serial{0};

// ---- The batch builders the engine calls, and the same packets by hand.

using Sink = MessageFactory::PacketSink;

// These wrappers only adapt each factory batch call to the function-pointer type that makeBatch
// takes.
int factoryMouseBatch(const std::vector<MouseEventDataItem*>& items, char* buf, size_t capacity,
                      const Sink& send) {
  return MessageFactory::createMouseMessages(buf, capacity, items, send);
}
int factoryBroadcastBatch(const std::vector<MouseEventDataItem*>& items, char* buf, size_t capacity,
                          const Sink& send) {
  return MessageFactory::createBroadcastMouseMessages(buf, capacity, items, send);
}
int factoryKeyBatch(const std::vector<KeyboardEventDataItem*>& items, char* buf, size_t capacity,
                    const Sink& send) {
  return MessageFactory::createKeyboardMessages(buf, capacity, items, send);
}

// Each flag function sets the packet's has-flag for its entry kind. It is passed as a template
// argument so that bareBatch can call it for every packet.
void flagMouse(RCPacket& packet) {
  packet.set_hasmousedata(true);
}
void flagBroadcast(RCPacket& packet) {
  packet.set_hasbroadcast(true);
}
void flagKeys(RCPacket& packet) {
  packet.set_haskbdata(true);
}

// Where the envelope's numbers come from: pinned for the byte check, else the same work as
// the factory's for each packet (a shared counter and the clock).
struct Stamps {
  // In pinned mode sno starts at the factory's first packet and rises by one per packet, so 5
  // gives 5, 6, 7 for three packets. The byte check fails unless the factory numbers its packets
  // the same way.
  bool live;
  uint64_t sno;
  uint64_t next() { return live ? g_bare_serial.fetch_add(1) : sno++; }
  uint64_t time() const { return live ? static_cast<uint64_t>(std::time(nullptr)) : kPinnedTime; }
};

// The packets the factory made of the batch, written by hand into one reused packet:
// counts[i] entries go into packet i.
template <typename Item, void (*add)(RCPacket&, const Item&), void (*flag)(RCPacket&)>
bool bareBatch(const std::vector<Item*>& items, const std::vector<size_t>& counts, Stamps stamps, char* buf,
               size_t capacity, const Sink& send) {
  // The packet is thread_local, so concurrent benchmark threads never share it. Clear empties it
  // for each packet while the one object is reused, as the factory reuses its own.
  thread_local RCPacket packet;
  size_t next = 0;
  // The counts must sum to no more than items.size(), or items[next++] reads past the end.
  // checkBatches derives them from the factory's own packets of this same batch.
  for (size_t count : counts) {
    packet.Clear();
    uint64_t sno = stamps.next();
    stampBare(packet, sno, stamps.time());
    for (size_t i = 0; i < count; ++i) add(packet, *items[next++]);
    flag(packet);
    size_t size = 0;
    // A packet that does not fit stops the batch with false. Packets already handed to send stay
    // sent.
    if (!serializeBare(packet, buf, capacity, size)) return false;
    // Every packet is written into the same buf, so the sink must copy or finish with the bytes
    // before the next packet overwrites them.
    send(buf, size);
  }
  return true;
}

// counts and bytes stay empty until checkBatches runs. The bare lambda needs counts to know where
// each packet ends.
struct Batch {
  std::string name;
  size_t capacity;
  std::function<int(char*, size_t, const Sink&)> factory;
  std::function<bool(const std::vector<size_t>&, Stamps, char*, size_t, const Sink&)> bare;
  std::function<size_t(const RCPacket&)> entries;
  std::string single;          // the kind built by the single-packet builder from the same batch, if any
  std::vector<size_t> counts;  // entries per packet, as the factory cut the batch
  size_t bytes = 0;
};

// The lambdas capture items as a pointer into the static Inputs, which outlives every benchmark.
template <typename Item, void (*add)(RCPacket&, const Item&), void (*flag)(RCPacket&)>
Batch makeBatch(std::string name, size_t capacity,
                int (*factory)(const std::vector<Item*>&, char*, size_t, const Sink&),
                const std::vector<Item*>* items, size_t (*entries)(const RCPacket&), std::string single) {
  Batch batch;
  batch.name = std::move(name);
  batch.capacity = capacity;
  batch.factory = [factory, items](char* buf, size_t cap, const Sink& send) {
    return factory(*items, buf, cap, send);
  };
  batch.bare = [items](const std::vector<size_t>& counts, Stamps stamps, char* buf, size_t cap,
                       const Sink& send) {
    return bareBatch<Item, add, flag>(*items, counts, stamps, buf, cap, send);
  };
  batch.entries = entries;
  batch.single = std::move(single);
  return batch;
}

// Counting the entries in each of the factory's packets recovers where it cut the batch.
size_t moveEntries(const RCPacket& packet) {
  return static_cast<size_t>(packet.mousedata_size());
}
size_t broadcastEntries(const RCPacket& packet) {
  return static_cast<size_t>(packet.bcmousedata_size());
}
size_t keyEntries(const RCPacket& packet) {
  return static_cast<size_t>(packet.kbdata_size());
}

// Each entry kind has a one-packet batch and a multi-packet batch. single names the Kind whose
// factory_build time the table compares against, and is empty when the batch needs more than one
// packet.
std::vector<Batch>& batches() {
  static std::vector<Batch> all = [] {
    const Inputs& in = inputs();
    const size_t mouse = MessageFactory::kMouseBufferSize;
    const size_t control = MessageFactory::kControlBufferSize;
    std::vector<Batch> b;
    b.push_back(makeBatch<MouseEventDataItem, addMove, flagMouse>("mouse_71", mouse, factoryMouseBatch,
                                                                  &in.moves, moveEntries, "mouse_71"));
    b.push_back(makeBatch<MouseEventDataItem, addMove, flagMouse>("mouse_200", mouse, factoryMouseBatch,
                                                                  &in.manyMoves, moveEntries, ""));
    b.push_back(makeBatch<MouseEventDataItem, addBroadcastMove, flagBroadcast>(
        "broadcast_66", mouse, factoryBroadcastBatch, &in.broadcastMoves, broadcastEntries, "broadcast_66"));
    b.push_back(makeBatch<MouseEventDataItem, addBroadcastMove, flagBroadcast>(
        "broadcast_200", mouse, factoryBroadcastBatch, &in.manyMoves, broadcastEntries, ""));
    b.push_back(makeBatch<KeyboardEventDataItem, addKey, flagKeys>("keyboard_24", control, factoryKeyBatch,
                                                                   &in.keys, keyEntries, "keyboard_24"));
    b.push_back(makeBatch<KeyboardEventDataItem, addKey, flagKeys>("keyboard_100", control, factoryKeyBatch,
                                                                   &in.manyKeys, keyEntries, ""));
    return b;
  }();
  return all;
}

using Packets = std::vector<std::string>;

// With the clock pinned: the factory's packets of each batch, where it cut them, and the
// hand-written packets byte for byte the same.
bool checkBatches() {
  bool same = true;
  for (Batch& batch : batches()) {
    std::vector<char> buf(batch.capacity);
    Packets ours, bare;
    // The sink copies each packet into a string, since the builders reuse buf. into is held by
    // reference and must outlive the call.
    auto keep = [](Packets& into) {
      return [&into](const char* data, size_t size) { into.emplace_back(data, size); };
    };
    // A nonzero return or an empty packet list counts as a failure. The batch is then skipped with
    // its counts left empty.
    if (batch.factory(buf.data(), batch.capacity, keep(ours)) != 0 || ours.empty()) {
      std::fprintf(stderr, "%s: the factory built nothing\n", batch.name.c_str());
      same = false;
      continue;
    }
    RCPacket first;
    // The sno of the first packet seeds the pinned Stamps, so the hand-written sequence starts
    // where the factory's did.
    first.ParseFromString(ours[0]);
    batch.counts.clear();
    batch.bytes = 0;
    for (const std::string& wire : ours) {
      RCPacket packet;
      packet.ParseFromString(wire);
      // For example, packets of 71, 71 and 58 moves give counts {71, 71, 58}, which sum to 200.
      // bytes totals their sizes for the table.
      batch.counts.push_back(batch.entries(packet));
      batch.bytes += wire.size();
    }
    // Comparing two vectors of strings checks the packet count and then each packet's exact bytes.
    if (!batch.bare(batch.counts, Stamps{false, first.sno()}, buf.data(), batch.capacity, keep(bare)) ||
        bare != ours) {
      std::fprintf(stderr, "%s: the hand-written packets differ from the factory's\n", batch.name.c_str());
      same = false;
    }
  }
  return same;
}

// The sink only keeps data and size alive for the optimiser, so the timing covers building alone.
// batch is captured by reference into the static list.
void registerBatch(Batch& batch) {
  const Sink sink = [](const char* data, size_t size) {
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(size);
  };
  benchmark::RegisterBenchmark((batch.name + "/factory_batch").c_str(),
                               [&batch, sink](benchmark::State& state) {
                                 std::vector<char> buf(batch.capacity);
                                 for (auto _ : state) {
                                   int rc = batch.factory(buf.data(), batch.capacity, sink);
                                   benchmark::DoNotOptimize(rc);
                                 }
                               });
  benchmark::RegisterBenchmark((batch.name + "/bare_batch").c_str(), [&batch, sink](benchmark::State& state) {
    std::vector<char> buf(batch.capacity);
    for (auto _ : state) {
      // Live stamps draw sno from g_bare_serial and the time from the clock for each packet, the
      // same work the factory does.
      bool ok = batch.bare(batch.counts, Stamps{true, 0}, buf.data(), batch.capacity, sink);
      benchmark::DoNotOptimize(ok);
    }
  });
}

// A plain function, so it can be handed to ScopedMessageFactoryClock as the factory's clock during
// the check.
uint64_t pinnedClock() {
  return kPinnedTime;
}

// The hand-written packets must be the factory's byte for byte, or the comparison means nothing.
bool prepareAndCheck() {
  MessageFactory::updateConstraints(kWidth, kHeight);
  // The pinned clock is held only until this function returns. Every build inside the check,
  // batches included, is stamped with kPinnedTime.
  ScopedMessageFactoryClock pinned(pinnedClock);
  bool same = true;
  // Besides comparing, checkBatches fills each batch's counts and bytes, which the bare batch
  // benchmarks and the table depend on.
  same = checkBatches() && same;
  for (Kind& kind : kinds()) {
    std::vector<char> ours(kind.capacity), bare(kind.capacity);
    size_t ourSize = 0, bareSize = 0;
    // Either a failed build or output that does not parse back skips the kind. Its wire stays
    // empty and prebuilt may be partial.
    if (kind.factory(ours.data(), ourSize) != 0 ||
        !kind.prebuilt.ParseFromArray(ours.data(), static_cast<int>(ourSize))) {
      std::fprintf(stderr, "%s: the factory built nothing\n", kind.name);
      same = false;
      continue;
    }
    // Only the ourSize bytes actually written are kept. The rest of the capacity-sized buffer is
    // left out.
    kind.wire.assign(ours.begin(), ours.begin() + static_cast<long>(ourSize));
    // The hand-written build gets the factory's own sno and the pinned time. Sizes must then agree
    // before memcmp compares the bytes.
    if (!kind.bare(bare.data(), kind.capacity, bareSize, kind.prebuilt.sno(), kPinnedTime) ||
        bareSize != ourSize || std::memcmp(ours.data(), bare.data(), ourSize) != 0) {
      std::fprintf(stderr, "%s: the hand-written packet differs from the factory's\n", kind.name);
      same = false;
    }
  }
  return same;
}

// Registers five benchmarks per kind. kind is captured by reference into the static list, and wire
// and prebuilt are already set by prepareAndCheck.
void registerKind(Kind& kind) {
  const std::string name = kind.name;
  benchmark::RegisterBenchmark((name + "/factory_build").c_str(), [&kind](benchmark::State& state) {
    std::vector<char> buf(kind.capacity);
    for (auto _ : state) {
      size_t size = 0;
      // size is reset every iteration, since the factory writes the length through it.
      int rc = kind.factory(buf.data(), size);
      benchmark::DoNotOptimize(rc);
      benchmark::DoNotOptimize(buf.data());
    }
  });
  benchmark::RegisterBenchmark((name + "/bare_build").c_str(), [&kind](benchmark::State& state) {
    std::vector<char> buf(kind.capacity);
    for (auto _ : state) {
      size_t size = 0;
      // The same envelope work as the factory: a shared counter and the clock.
      bool ok = kind.bare(buf.data(), kind.capacity, size, g_bare_serial.fetch_add(1),
                          static_cast<uint64_t>(std::time(nullptr)));
      benchmark::DoNotOptimize(ok);
      benchmark::DoNotOptimize(buf.data());
    }
  });
  benchmark::RegisterBenchmark((name + "/serialize_prebuilt").c_str(), [&kind](benchmark::State& state) {
    std::vector<char> buf(kind.capacity);
    for (auto _ : state) {
      // This times serialisation alone: the fields are already set, and the buffer is the kind's
      // full capacity.
      bool ok = kind.prebuilt.SerializeToArray(buf.data(), static_cast<int>(buf.size()));
      benchmark::DoNotOptimize(ok);
      benchmark::DoNotOptimize(buf.data());
    }
  });
  // Each received message gets a new packet, so both parse into a fresh one.
  benchmark::RegisterBenchmark((name + "/factory_parse").c_str(), [&kind](benchmark::State& state) {
    for (auto _ : state) {
      RCPacket packet;
      int rc = MessageFactory::parse(kind.wire.data(), kind.wire.size(), &packet);
      benchmark::DoNotOptimize(rc);
    }
  });
  benchmark::RegisterBenchmark((name + "/bare_parse").c_str(), [&kind](benchmark::State& state) {
    for (auto _ : state) {
      RCPacket packet;
      bool ok = packet.ParseFromArray(kind.wire.data(), static_cast<int>(kind.wire.size()));
      benchmark::DoNotOptimize(ok);
    }
  });
}

// Keeps the per-iteration times so the table can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Times are keyed by full benchmark name, with aggregates such as "_median" kept under their own
  // names. Runs that reported an error are left out, so they read as 0 later.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  // Each ratio divides the factory's time by the hand-written one, so 120 ns against 100 ns prints
  // 1.20. A divisor of 0 prints 0.00 instead of dividing.
  void printTable() const {
    std::printf("\n%-16s %6s %10s %10s %6s %10s %10s %10s %6s\n", "kind", "bytes", "factory", "bare", "ratio",
                "prebuilt", "parse", "bare", "ratio");
    std::printf("%-16s %6s %10s %10s %6s %10s %10s %10s %6s\n", "", "", "build ns", "build ns", "", "ser. ns",
                "ns", "parse ns", "");
    for (const Kind& kind : kinds()) {
      const std::string name = kind.name;
      double build = find(name + "/factory_build"), bare = find(name + "/bare_build");
      double prebuilt = find(name + "/serialize_prebuilt");
      double parse = find(name + "/factory_parse"), bareParse = find(name + "/bare_parse");
      // A kind neither of whose benchmarks ran was excluded by --benchmark_filter, and gets no
      // row.
      if (build <= 0 && parse <= 0) continue;  // filtered out
      std::printf("%-16s %6zu %10.1f %10.1f %6.2f %10.1f %10.1f %10.1f %6.2f\n", kind.name, kind.wire.size(),
                  build, bare, bare > 0 ? build / bare : 0.0, prebuilt, parse, bareParse,
                  bareParse > 0 ? parse / bareParse : 0.0);
    }

    std::printf("\n%-16s %7s %6s %10s %10s %6s %10s %7s\n", "batch", "packets", "bytes", "factory", "bare",
                "ratio", "single", "batch /");
    std::printf("%-16s %7s %6s %10s %10s %6s %10s %7s\n", "", "", "", "batch ns", "batch ns", "", "build ns",
                "single");
    for (const Batch& batch : batches()) {
      double built = find(batch.name + "/factory_batch"), bare = find(batch.name + "/bare_batch");
      if (built <= 0) continue;  // filtered out
      // Only the one-packet batches have a single kind. Their last column is batch time over the
      // single-packet build time, so 150 ns over 120 ns gives 1.25.
      double single = batch.single.empty() ? 0.0 : find(batch.single + "/factory_build");
      std::printf("%-16s %7zu %6zu %10.1f %10.1f %6.2f", batch.name.c_str(), batch.counts.size(), batch.bytes,
                  built, bare, bare > 0 ? built / bare : 0.0);
      if (single > 0) {
        std::printf(" %10.1f %7.2f\n", single, built / single);
      } else {
        std::printf(" %10s %7s\n", "-", "-");
      }
    }
  }

 private:
  // With --benchmark_repetitions the median stands for the run; 0 when it did not run.
  double find(const std::string& name) const {
    // The median takes precedence when present, and the plain per-run time is the fallback.
    auto median = times_.find(name + "_median");
    if (median != times_.end()) return median->second;
    auto plain = times_.find(name);
    return plain != times_.end() ? plain->second : 0.0;
  }

  std::map<std::string, double> times_;
};

}  // namespace

// Order matters: benchmark flags are parsed first, and stray arguments exit with 1.
// prepareAndCheck must then fill wire, prebuilt and counts before anything is registered. A byte
// mismatch exits with 1 before any timing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!prepareAndCheck()) return 1;
  for (Kind& kind : kinds()) registerKind(kind);
  for (Batch& batch : batches()) registerBatch(batch);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The summary tables print after Google Benchmark's own lines, from the times the reporter kept.
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
