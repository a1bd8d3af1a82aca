// Input packets: key flags, normalised positions, the broadcast filter, the constraint
// check and the buffer limits of the batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proto/msg_factory.h"
#include "proto/msg_factory_testing.h"
#include "vek_test_support/hex.h"
#include "vek_test_support/process_state.h"

using namespace wexlo::vek;
using vektest::bytes;
using vektest::hex;

namespace {

// The clock ScopedMessageFactoryClock hands the factory for the fixture's lifetime, so builds do
// not depend on the real time and golden bytes stay fixed.
uint64_t dayOne() {
  return 86400;
}

// One single-buffer build: the builder's result, the byte count it reported, and on success the
// bytes it wrote.
struct Built {
  int result;
  size_t size;
  vektest::Bytes wire;
};

// The buffer is filled with 0xAB and the count preset to 7777, so a refused build can be seen to
// leave both untouched; on success the first size bytes are copied out.
template <typename Fn>
Built build(Fn builder, size_t capacity) {
  std::vector<char> buf(capacity, '\xAB');
  size_t size = 7777;
  int result = builder(buf.data(), size);
  Built out{result, size, {}};
  if (result == 0) out.wire.assign(buf.begin(), buf.begin() + static_cast<long>(size));
  if (result != 0) {
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char c) { return c == '\xAB'; }))
        << "a refused build wrote into the buffer";
  }
  return out;
}

// Fails the test when parsing does not return 0, but still returns the packet so the caller can go
// on checking.
RCPacket decode(const vektest::Bytes& wire) {
  RCPacket p;
  EXPECT_EQ(MessageFactory::parse(reinterpret_cast<const char*>(wire.data()), wire.size(), &p), 0);
  return p;
}

// Owns the records; the builders take raw pointers like the dispatcher hands them.
template <typename Item>
struct Batch {
  // Keeps the records alive for the whole build; ptrs() hands out non-owning pointers in the order
  // of add.
  std::vector<std::unique_ptr<Item>> owned;
  template <typename... Args>
  Batch& add(Args... args) {
    owned.push_back(std::make_unique<Item>(args...));
    return *this;
  }
  std::vector<Item*> ptrs() const {
    std::vector<Item*> out;
    for (const auto& item : owned) out.push_back(item.get());
    return out;
  }
};
using Mice = Batch<MouseEventDataItem>;
using Keys = Batch<KeyboardEventDataItem>;

// Mouse and broadcast packets are built into kMouseBufferSize bytes; key and cursor packets into
// kControlBufferSize.
Built mouse(const Mice& m) {
  return build([&](char* b, size_t& s) { return MessageFactory::createMouseMessage(b, s, m.ptrs()); },
               MessageFactory::kMouseBufferSize);
}
Built broadcast(const Mice& m) {
  return build([&](char* b, size_t& s) { return MessageFactory::createBroadcastMouseData(b, s, m.ptrs()); },
               MessageFactory::kMouseBufferSize);
}
Built keys(const Keys& k) {
  return build([&](char* b, size_t& s) { return MessageFactory::createKeyboardMessage(b, s, k.ptrs()); },
               MessageFactory::kControlBufferSize);
}
Built cursor(const char* from, CursorStatus status) {
  return build(
      [&](char* b, size_t& s) { return MessageFactory::createSlaveMouseMessage(b, s, from, status); },
      MessageFactory::kControlBufferSize);
}

// Every test runs with 1280x720 constraints, so normalised positions are x / 1280 and y / 720; for
// example 640 gives 0.5.
class InputBuilders : public vektest::ProcessStateTest {
 protected:
  void SetUp() override {
    vektest::ProcessStateTest::SetUp();
    MessageFactory::updateConstraints(1280, 720);
  }

  ScopedMessageFactoryClock clock_{&dayOne};
};

// Bytes every golden packet ends with, except broadcast, where they come before its entries.
const char* kHold = "70 FF FF FF FF FF FF FF FF FF 01";

}  // namespace

TEST_F(InputBuilders, GoldenPackets) {
  struct Case {
    const char* name;
    std::function<Built()> make;
    std::string wire;
  };
  const Case cases[] = {
      {"key batch", [] { return keys(Keys().add(97, false, false, true)); },
       std::string("08 03 10 80 A3 05 30 01 3A 04 08 04 10 61 ") + kHold},
      {"mouse batch", [] { return mouse(Mice().add(MET_MOVE, 640.f, 180.f, 0)); },
       std::string("08 03 10 80 A3 05 20 01 2A 0C 08 07 15 00 00 00 3F 1D 00 00 80 3E ") + kHold},
      // A negative deltaZ is ten bytes of varint: the entry takes 25 bytes on the wire.
      {"scroll down", [] { return mouse(Mice().add(MET_SCROLL, 640.f, 180.f, -120)); },
       std::string(
           "08 03 10 80 A3 05 20 01 2A 17 08 06 15 00 00 00 3F 1D 00 00 80 3E 20 88 FF FF FF FF FF FF FF FF "
           "01 ") +
           kHold},
      {"broadcast", [] { return broadcast(Mice().add(MET_MOVE, 640.f, 180.f, 0)); },
       std::string("08 03 10 80 A3 05 ") + kHold + " A8 01 01 B2 01 0C 08 07 15 00 00 00 3F 1D 00 00 80 3E"},
      {"cursor", [] { return cursor("u1", CursorStatus(CT_IBEAM, 640, 180)); },
       std::string("08 03 10 80 A3 05 60 01 6A 10 08 01 15 00 00 00 3F 1D 00 00 80 3E 22 02 75 31 ") + kHold},
  };
  for (const auto& c : cases) {
    // Each build takes its packet number from g_serial_no, so resetting it to 3 gives every case
    // the same prefix.
    g_serial_no.store(3);
    Built got = c.make();
    EXPECT_EQ(got.result, 0) << c.name;
    EXPECT_EQ(hex(got.wire), c.wire) << c.name;
    EXPECT_EQ(got.size, got.wire.size()) << c.name;
  }
}

// The flag bits follow from the cases: ctrl 1, alt 2, shift 4, so ctrl with shift gives 5 and all
// three give 7. Key code -1 reads back as the unsigned 4294967295.
TEST_F(InputBuilders, KeyFlagsAndCodes) {
  struct Case {
    int keyCode;
    bool ctrl, alt, shift;
    uint32_t flags;
    uint32_t wireCode;
  };
  const Case cases[] = {
      {97, true, false, true, 5, 97},
      {97, false, false, false, 0, 97},
      {13, false, true, false, 2, 13},
      {160, true, true, true, 7, 160},
      {-1, false, false, false, 0, 4294967295u},
      {0, true, false, false, 1, 0},
  };
  Keys batch;
  for (const auto& c : cases) batch.add(c.keyCode, c.ctrl, c.alt, c.shift);
  Built got = keys(batch);
  ASSERT_EQ(got.result, 0);
  RCPacket p = decode(got.wire);
  EXPECT_TRUE(p.haskbdata());
  EXPECT_EQ(p.holdcontrol(), -1);
  ASSERT_EQ(p.kbdata_size(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < p.kbdata_size(); ++i) {
    EXPECT_EQ(p.kbdata(i).kbflags(), cases[i].flags) << i;
    EXPECT_EQ(p.kbdata(i).keycode(), cases[i].wireCode) << i;
  }
  // No modifier and key code 0 both stay off the wire: entries of 2 bytes.
  Built bare = keys(Keys().add(97, false, false, false).add(0, false, false, false));
  ASSERT_EQ(bare.result, 0);
  EXPECT_NE(hex(bare.wire).find("3A 02 10 61 3A 00"), std::string::npos) << hex(bare.wire);
}

// Each coordinate is one float division by the constraint, not clamped: 1400 / 1280 = 1.09375 and
// -64 / 1280 = -0.05.
TEST_F(InputBuilders, PositionsAreFractionsOfTheConstraintsUnclamped) {
  struct Case {
    int x, y;
    float px, py;
  };
  const Case cases[] = {
      {640, 360, 0.5f, 0.5f},    {0, 0, 0.0f, 0.0f},
      {1280, 720, 1.0f, 1.0f},   {1400, 800, 1.09375f, 800.0f / 720.0f},
      {-64, -72, -0.05f, -0.1f}, {1, 719, 1.0f / 1280.0f, 719.0f / 720.0f},
  };
  Mice batch;
  for (const auto& c : cases) batch.add(MET_MOVE, static_cast<float>(c.x), static_cast<float>(c.y), 0);
  RCPacket p = decode(mouse(batch).wire);
  ASSERT_EQ(p.mousedata_size(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < p.mousedata_size(); ++i) {
    EXPECT_EQ(p.mousedata(i).px(), cases[i].px) << i;  // bit-exact: one float division
    EXPECT_EQ(p.mousedata(i).py(), cases[i].py) << i;
    // The origin must decode as +0.0, never -0.0.
    EXPECT_FALSE(std::signbit(p.mousedata(i).px()) && p.mousedata(i).px() == 0.0f) << i;
  }
  // y = 800 lies past the 720 height, and its fraction is kept above 1.
  EXPECT_GT(p.mousedata(3).py(), 1.0f);

  // The origin leaves both coordinates off the wire: the entry is just its type.
  Built origin = mouse(Mice().add(MET_MOVE, 0.f, 0.f, 0));
  EXPECT_NE(hex(origin.wire).find("2A 02 08 07"), std::string::npos) << hex(origin.wire);

  // Cursor positions are normalised the same way: -72 / 720 = -0.1.
  RCPacket c = decode(cursor("me", CursorStatus(CT_HAND, 1400, -72)).wire);
  EXPECT_TRUE(c.hasrmousestat());
  EXPECT_EQ(c.remotemousestat().cursor(), CT_HAND);
  EXPECT_EQ(c.remotemousestat().px(), 1.09375f);
  EXPECT_EQ(c.remotemousestat().py(), -0.1f);
  EXPECT_EQ(c.remotemousestat().fromid(), "me");
}

// DeltaZ survives only on scroll entries, so the click's 3 and the move's 5 both become 0.
// Broadcast keeps only MET_MOVE and MET_DRAG_MOVE, in bcmousedata, and leaves mousedata empty.
TEST_F(InputBuilders, OnlyScrollCarriesDeltaAndOnlyMovesAreBroadcast) {
  Mice batch;
  batch.add(MET_LEFT_CLICK, 10.f, 10.f, 3)
      .add(MET_MOVE, 20.f, 20.f, 5)
      .add(MET_SCROLL, 30.f, 30.f, -120)
      .add(MET_DRAG_MOVE, 40.f, 40.f, 0);

  RCPacket m = decode(mouse(batch).wire);
  EXPECT_TRUE(m.hasmousedata());
  ASSERT_EQ(m.mousedata_size(), 4);
  const int deltas[] = {0, 0, -120, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.mousedata(i).type(), batch.owned[i]->type);
    EXPECT_EQ(m.mousedata(i).deltaz(), deltas[i]) << i;
  }

  RCPacket b = decode(broadcast(batch).wire);
  EXPECT_TRUE(b.hasbroadcast());
  EXPECT_FALSE(b.hasmousedata());
  EXPECT_EQ(b.mousedata_size(), 0);
  ASSERT_EQ(b.bcmousedata_size(), 2);
  EXPECT_EQ(b.bcmousedata(0).type(), MET_MOVE);
  EXPECT_EQ(b.bcmousedata(0).px(), 20.0f / 1280.0f);
  EXPECT_EQ(b.bcmousedata(1).type(), MET_DRAG_MOVE);
  EXPECT_EQ(b.bcmousedata(1).deltaz(), 0);

  // A broadcast with nothing to keep still carries the broadcast field, with no entries.
  RCPacket none = decode(broadcast(Mice().add(MET_LEFT_CLICK, 1.f, 1.f, 0)).wire);
  EXPECT_TRUE(none.hasbroadcast());
  EXPECT_EQ(none.bcmousedata_size(), 0);

  // An empty batch still marks the packet as mouse data.
  RCPacket empty = decode(mouse(Mice()).wire);
  EXPECT_TRUE(empty.hasmousedata());
  EXPECT_EQ(empty.mousedata_size(), 0);

  // Records are only read.
  EXPECT_EQ(batch.owned[0]->deltaZ, 3);
  EXPECT_EQ(batch.owned[2]->x, 30);
}

// A width or height of zero or less makes all three pointer builders return -1 without touching
// the byte count or taking a packet number. The constraints still read back as set, and key
// packets, which need no constraints, take number 50.
TEST_F(InputBuilders, UnsetConstraintsRefusePointerPacketsWithoutTakingANumber) {
  const MessageFactory::Constraints unset[] = {{0, 0}, {1280, 0}, {0, 720}, {-1, 720}, {1280, -5}};
  Mice moves;
  moves.add(MET_MOVE, 5.f, 5.f, 0);
  for (const auto& c : unset) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    MessageFactory::updateConstraints(c.width, c.height);
    EXPECT_EQ(MessageFactory::constraintWidth(), c.width);
    EXPECT_EQ(MessageFactory::constraintHeight(), c.height);
    g_serial_no.store(50);
    for (const Built& refused : {mouse(moves), broadcast(moves), cursor("me", CursorStatus(0, 1, 1))}) {
      EXPECT_EQ(refused.result, -1);
      EXPECT_EQ(refused.size, 7777u) << "byte count must stay untouched";
    }
    EXPECT_EQ(g_serial_no.load(), 50u);
    Built k = keys(Keys().add(65, false, false, false));
    EXPECT_EQ(k.result, 0);
    EXPECT_EQ(decode(k.wire).sno(), 50u);
  }
  // 1x1 constraints are enough for pointer packets.
  MessageFactory::updateConstraints(1, 1);
  EXPECT_EQ(mouse(moves).result, 0);
}

// 71 moves fit the mouse buffer and 72 do not. An oversized refusal reports the size it needed,
// above the capacity, while the buffer stays untouched.
TEST_F(InputBuilders, BatchesLargerThanTheirBufferAreRefusedWhole) {
  auto moves = [](int n) {
    Mice m;
    for (int i = 0; i < n; ++i) m.add(MET_MOVE, static_cast<float>(1 + i), 7.f, 0);
    return m;
  };
  g_serial_no.store(3);
  Built fits = mouse(moves(71));
  EXPECT_EQ(fits.result, 0);
  EXPECT_LE(fits.size, MessageFactory::kMouseBufferSize);
  EXPECT_EQ(decode(fits.wire).mousedata_size(), 71);

  Built over = mouse(moves(72));
  EXPECT_NE(over.result, 0);
  EXPECT_GT(over.size, MessageFactory::kMouseBufferSize);

  // Broadcast entries take one byte more each, so its limit comes sooner.
  EXPECT_EQ(broadcast(moves(66)).result, 0);
  EXPECT_NE(broadcast(moves(67)).result, 0);

  // Key entries with a modifier take 6 bytes; with the envelope and flag 19 bytes here.
  auto shifted = [](int n) {
    Keys k;
    for (int i = 0; i < n; ++i) k.add(65, false, false, true);
    return k;
  };
  // The packet number is reset so both key builds differ only in entry count: 19 + 39 * 6 = 253
  // bytes fits, and 19 + 40 * 6 = 259 does not.
  g_serial_no.store(3);
  Built keyFits = keys(shifted(39));
  EXPECT_EQ(keyFits.result, 0);
  EXPECT_EQ(keyFits.size, 19u + 39u * 6u);
  g_serial_no.store(3);
  Built keyOver = keys(shifted(40));
  EXPECT_NE(keyOver.result, 0);
  EXPECT_EQ(keyOver.size, 19u + 40u * 6u);

  g_serial_no.store(3);
  // An id as long as the whole control buffer leaves no room for the rest of the cursor packet.
  std::string longId(MessageFactory::kControlBufferSize, 'i');
  EXPECT_NE(cursor(longId.c_str(), CursorStatus(0, 1, 1)).result, 0);
}

// Null records are skipped, leaving zero entries, and a null sender id decodes as an empty fromid.
TEST_F(InputBuilders, NullRecordsAndIdsAreSkippedNotDereferenced) {
  std::vector<MouseEventDataItem*> withNull = {nullptr};
  Built m = build([&](char* b, size_t& s) { return MessageFactory::createMouseMessage(b, s, withNull); },
                  MessageFactory::kMouseBufferSize);
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(decode(m.wire).mousedata_size(), 0);

  std::vector<KeyboardEventDataItem*> noKeys = {nullptr};
  Built k = build([&](char* b, size_t& s) { return MessageFactory::createKeyboardMessage(b, s, noKeys); },
                  MessageFactory::kControlBufferSize);
  ASSERT_EQ(k.result, 0);
  EXPECT_EQ(decode(k.wire).kbdata_size(), 0);

  Built c = cursor(nullptr, CursorStatus(CT_ARROW, 3, 3));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(decode(c.wire).remotemousestat().fromid(), "");
}

// No entry, deltaZ or broadcast field from earlier builds, refused or not, may appear in a later
// packet.
TEST_F(InputBuilders, ABatchCarriesNothingOfThePreviousOne) {
  auto big = [](int n) {
    Mice m;
    for (int i = 0; i < n; ++i) m.add(MET_SCROLL, 3.f, 3.f, -120);
    return m;
  };
  // A refused oversized batch, a full one, then a small one of another kind.
  EXPECT_NE(mouse(big(300)).result, 0);
  ASSERT_EQ(mouse(big(20)).result, 0);
  ASSERT_EQ(broadcast(Mice().add(MET_MOVE, 9.f, 9.f, 0).add(MET_DRAG_MOVE, 8.f, 8.f, 0)).result, 0);

  RCPacket m = decode(mouse(Mice().add(MET_MOVE, 640.f, 360.f, -120)).wire);
  ASSERT_EQ(m.mousedata_size(), 1);
  EXPECT_EQ(m.mousedata(0).type(), MET_MOVE);
  EXPECT_EQ(m.mousedata(0).deltaz(), 0);
  EXPECT_EQ(m.bcmousedata_size(), 0);
  EXPECT_FALSE(m.hasbroadcast());

  RCPacket k = decode(keys(Keys().add(66, false, false, false)).wire);
  EXPECT_EQ(k.mousedata_size(), 0);
  EXPECT_FALSE(k.hasmousedata());
  ASSERT_EQ(k.kbdata_size(), 1);

  RCPacket b = decode(broadcast(Mice().add(MET_LEFT_CLICK, 1.f, 1.f, 0)).wire);
  EXPECT_EQ(b.bcmousedata_size(), 0);
  EXPECT_EQ(b.kbdata_size(), 0);
}

namespace {

// Every packet a splitting builder hands over, as it was handed over.
struct Sent {
  int result;
  std::vector<vektest::Bytes> packets;
};

template <typename Fn>
Sent sendAll(Fn builder, size_t capacity) {
  // The buffer is 16 bytes larger than the capacity passed and filled with 0xAB, so any write past
  // the capacity shows. Each packet must start at the buffer's start and be no larger than the
  // capacity.
  std::vector<char> buf(capacity + 16, '\xAB');
  Sent out{0, {}};
  out.result = builder(buf.data(), capacity, [&](const char* data, size_t size) {
    EXPECT_EQ(data, buf.data());
    EXPECT_LE(size, capacity);
    out.packets.emplace_back(reinterpret_cast<const uint8_t*>(data),
                             reinterpret_cast<const uint8_t*>(data) + size);
  });
  EXPECT_TRUE(std::all_of(buf.begin() + static_cast<long>(capacity), buf.end(), [](char c) {
    return c == '\xAB';
  })) << "written past the capacity";
  return out;
}

Sent mouseInPackets(const Mice& m, size_t capacity = MessageFactory::kMouseBufferSize) {
  return sendAll(
      [&](char* b, size_t cap, const MessageFactory::PacketSink& send) {
        return MessageFactory::createMouseMessages(b, cap, m.ptrs(), send);
      },
      capacity);
}
Sent broadcastInPackets(const Mice& m, size_t capacity = MessageFactory::kMouseBufferSize) {
  return sendAll(
      [&](char* b, size_t cap, const MessageFactory::PacketSink& send) {
        return MessageFactory::createBroadcastMouseMessages(b, cap, m.ptrs(), send);
      },
      capacity);
}
Sent keysInPackets(const Keys& k, size_t capacity = MessageFactory::kControlBufferSize) {
  return sendAll(
      [&](char* b, size_t cap, const MessageFactory::PacketSink& send) {
        return MessageFactory::createKeyboardMessages(b, cap, k.ptrs(), send);
      },
      capacity);
}

// Moves with x from first + 1 upward and y fixed at 7.
Mice movesFrom(int first, int n) {
  Mice m;
  for (int i = first; i < first + n; ++i) m.add(MET_MOVE, static_cast<float>(1 + i), 7.f, 0);
  return m;
}
// Shifted keys whose codes cycle through 1 to 120.
Keys shiftedKeys(int n) {
  Keys k;
  for (int i = 0; i < n; ++i) k.add(1 + i % 120, false, false, true);
  return k;
}

}  // namespace

// For a batch that fits, the splitting builder hands over exactly one packet, byte for byte the
// same as the single builder's. The packet number is reset to 3 before both builds so the bytes
// can match, and an empty batch still gives one packet.
TEST_F(InputBuilders, ABatchThatFitsIsTheOnePacketOfTheSingleBuilder) {
  // Up to the largest batch that one buffer holds, and the empty one.
  struct Case {
    const char* name;
    std::function<Built()> single;
    std::function<Sent()> split;
  };
  const Case cases[] = {
      {"mouse", [] { return mouse(movesFrom(0, 71)); }, [] { return mouseInPackets(movesFrom(0, 71)); }},
      {"broadcast", [] { return broadcast(movesFrom(0, 66)); },
       [] { return broadcastInPackets(movesFrom(0, 66)); }},
      {"keys", [] { return keys(shiftedKeys(39)); }, [] { return keysInPackets(shiftedKeys(39)); }},
      {"no mouse", [] { return mouse(Mice()); }, [] { return mouseInPackets(Mice()); }},
      {"no keys", [] { return keys(Keys()); }, [] { return keysInPackets(Keys()); }},
  };
  for (const Case& c : cases) {
    g_serial_no.store(3);
    Built one = c.single();
    g_serial_no.store(3);
    Sent split = c.split();
    ASSERT_EQ(one.result, 0) << c.name;
    EXPECT_EQ(split.result, 0) << c.name;
    ASSERT_EQ(split.packets.size(), 1u) << c.name;
    EXPECT_EQ(hex(split.packets[0]), hex(one.wire)) << c.name;
  }
}

TEST_F(InputBuilders, ABatchTooLargeForOnePacketGoesInSeveralInOrder) {
  // Entries of different sizes: scrolls (25 bytes), origins (4) and plain moves (14);
  // clicks and scrolls are not broadcast.
  Mice mixed;
  // Scrolls take every seventh index; of the rest, multiples of 11 are origins, then multiples of
  // 13 are clicks, and the others alternate between moves and drag moves. For example 0 is a
  // scroll, 11 an origin and 13 a click.
  for (int i = 0; i < 1000; ++i) {
    if (i % 7 == 0) {
      mixed.add(MET_SCROLL, 3.f, 3.f, -120);
    } else if (i % 11 == 0) {
      mixed.add(MET_MOVE, 0.f, 0.f, 0);
    } else if (i % 13 == 0) {
      mixed.add(MET_LEFT_CLICK, static_cast<float>(i), 5.f, 0);
    } else {
      mixed.add(i % 2 ? MET_MOVE : MET_DRAG_MOVE, static_cast<float>(i), static_cast<float>(i % 720), 0);
    }
  }
  Keys manyKeys = shiftedKeys(500);

  struct Case {
    const char* name;
    std::function<Sent()> split;
    size_t capacity;
    // The entries the packets must carry, in order, and how one is read off a packet.
    std::vector<std::string> want;
    std::function<std::vector<std::string>(const RCPacket&)> entries;
  };
  // Renders an entry as type@px,py/deltaz, so expected and decoded entries compare as strings.
  auto pointer = [](const MouseEvent& e) {
    return std::to_string(e.type()) + "@" + std::to_string(e.px()) + "," + std::to_string(e.py()) + "/" +
           std::to_string(e.deltaz());
  };
  std::vector<std::string> allMice, movesOnly, allKeys;
  // Expected entries use the same single division by 1280 and 720 that the builders apply, with
  // deltaZ only on scrolls.
  for (const auto& item : mixed.owned) {
    MouseEvent e;
    e.set_type(item->type);
    e.set_px(item->x / 1280.0f);
    e.set_py(item->y / 720.0f);
    if (item->type == MET_SCROLL) e.set_deltaz(item->deltaZ);
    allMice.push_back(pointer(e));
    if (item->type == MET_MOVE || item->type == MET_DRAG_MOVE) {
      e.set_deltaz(0);
      movesOnly.push_back(pointer(e));
    }
  }
  // Every expected key carries flags 4, the shift bit.
  for (const auto& item : manyKeys.owned) allKeys.push_back(std::to_string(item->keyCode) + "+4");
  const Case cases[] = {
      {"mouse", [&] { return mouseInPackets(mixed); }, MessageFactory::kMouseBufferSize, allMice,
       [&](const RCPacket& p) {
         EXPECT_TRUE(p.hasmousedata());
         std::vector<std::string> out;
         for (const auto& e : p.mousedata()) out.push_back(pointer(e));
         return out;
       }},
      {"broadcast", [&] { return broadcastInPackets(mixed); }, MessageFactory::kMouseBufferSize, movesOnly,
       [&](const RCPacket& p) {
         EXPECT_TRUE(p.hasbroadcast());
         std::vector<std::string> out;
         for (const auto& e : p.bcmousedata()) out.push_back(pointer(e));
         return out;
       }},
      {"keys", [&] { return keysInPackets(manyKeys); }, MessageFactory::kControlBufferSize, allKeys,
       [](const RCPacket& p) {
         EXPECT_TRUE(p.haskbdata());
         std::vector<std::string> out;
         for (const auto& k : p.kbdata())
           out.push_back(std::to_string(k.keycode()) + "+" + std::to_string(k.kbflags()));
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Packets are numbered from 40, so packet i must carry 40 + i.
    g_serial_no.store(40);
    Sent sent = c.split();
    EXPECT_EQ(sent.result, 0);
    ASSERT_GT(sent.packets.size(), 1u);
    std::vector<std::string> got;
    for (size_t i = 0; i < sent.packets.size(); ++i) {
      RCPacket p = decode(sent.packets[i]);
      EXPECT_EQ(p.sno(), 40u + i) << "one number per packet, in order";
      EXPECT_EQ(p.holdcontrol(), -1);
      std::vector<std::string> entries = c.entries(p);
      EXPECT_FALSE(entries.empty());
      got.insert(got.end(), entries.begin(), entries.end());
      // A packet is cut only when the next entry no longer fits: at most 25 bytes stay free.
      if (i + 1 < sent.packets.size()) EXPECT_GT(sent.packets[i].size() + 25, c.capacity) << i;
    }
    // Joined in order, the packets carry every expected entry exactly once.
    EXPECT_EQ(got, c.want);
  }
}

// Neither failure path may hand any packet to the sink.
TEST_F(InputBuilders, SplittingBuildersRefuseWhatNoPacketCanHold) {
  int handedOver = 0;
  MessageFactory::PacketSink count = [&](const char*, size_t) { ++handedOver; };
  std::vector<char> buf(MessageFactory::kMouseBufferSize, '\xAB');

  // Unset constraints: nothing is built for the pointer batches; keys need none.
  MessageFactory::updateConstraints(0, 720);
  Mice moves = movesFrom(0, 100);
  EXPECT_EQ(MessageFactory::createMouseMessages(buf.data(), buf.size(), moves.ptrs(), count), -1);
  EXPECT_EQ(MessageFactory::createBroadcastMouseMessages(buf.data(), buf.size(), moves.ptrs(), count), -1);
  EXPECT_EQ(handedOver, 0);
  MessageFactory::updateConstraints(1280, 720);

  // A capacity below one entry and its envelope: refused, nothing written.
  const size_t tiny = 20;
  EXPECT_NE(MessageFactory::createMouseMessages(buf.data(), tiny, moves.ptrs(), count), 0);
  Keys k = shiftedKeys(3);
  EXPECT_NE(MessageFactory::createKeyboardMessages(buf.data(), 10, k.ptrs(), count), 0);
  EXPECT_EQ(handedOver, 0);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char c) { return c == '\xAB'; }));

  // Room for the envelope and one key at a time: one packet per key.
  g_serial_no.store(3);
  // 25 bytes is the 19-byte envelope plus one 6-byte key, so three keys go out in three packets.
  Sent one = keysInPackets(k, 19 + 6);
  EXPECT_EQ(one.result, 0);
  EXPECT_EQ(one.packets.size(), 3u);
}
