// The wire format of the control packet: golden bytes and the parse rules peers rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "proto/rc_message.pb.h"
#include "vek_test_support/hex.h"

using namespace wexlo::vek;
using vektest::bytes;
using vektest::hex;
using vektest::serialize;

namespace {

// Wraps ParseFromArray and returns the packet whether or not parsing succeeded, so callers that
// care about success pass ok.
RCPacket parsed(const vektest::Bytes& in, bool* ok = nullptr) {
  RCPacket p;
  bool r = p.ParseFromArray(in.data(), static_cast<int>(in.size()));
  if (ok) *ok = r;
  return p;
}

}  // namespace

// Pins the schema's public shape: the package-qualified names, 22 fields, field 13's name and the
// last valid value of each enum.
TEST(Schema, GeneratedClassesLiveInSystemNamespaceWithPackageNames) {
  EXPECT_EQ(RCPacket::descriptor()->full_name(), "wexlo.rc.RCPacket");
  EXPECT_EQ(MouseEventType_descriptor()->full_name(), "wexlo.rc.MouseEventType");
  EXPECT_EQ(CursorType_descriptor()->full_name(), "wexlo.rc.CursorType");
  EXPECT_EQ(RCPacket::descriptor()->field_count(), 22);
  EXPECT_EQ(RCPacket::descriptor()->FindFieldByNumber(13)->name(), "RemoteMouseStat");
  EXPECT_TRUE(MouseEventType_IsValid(10));
  EXPECT_FALSE(MouseEventType_IsValid(11));
  EXPECT_TRUE(CursorType_IsValid(13));
  EXPECT_FALSE(CursorType_IsValid(14));
}

TEST(Schema, EmptyPacketIsZeroBytesAndEmptyInputParses) {
  RCPacket p;
  // Proto3 writes no scalar at its default, so a fresh packet serializes to nothing.
  EXPECT_TRUE(serialize(p).empty());
  bool ok = false;
  RCPacket q = parsed({}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(q.holdcontrol(), 0);  // a zero-byte packet reads as a release notice
  EXPECT_FALSE(q.hasctrlreq());
}

struct GoldenCase {
  const char* name;
  void (*fill)(RCPacket&);
  vektest::Bytes wire;
};

TEST(Schema, GoldenVectors) {
  // Each case is checked both ways: the filled packet must serialize to the bytes, and the bytes
  // must parse and reserialize unchanged. Negative int32 values take ten bytes, holdControl 0 is
  // left out, and a submessage that is only touched is written with length zero because message
  // fields keep presence.
  const GoldenCase cases[] = {
      {"hold -1", [](RCPacket& p) { p.set_holdcontrol(-1); },
       bytes({0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"hold 1", [](RCPacket& p) { p.set_holdcontrol(1); }, bytes({0x70, 0x01})},
      {"hold 0", [](RCPacket& p) { p.set_holdcontrol(0); }, bytes({})},
      {"mouseData entry",
       [](RCPacket& p) {
         MouseEvent* e = p.add_mousedata();
         e->set_type(MET_MOVE);
         e->set_px(0.5f);
         e->set_py(0.25f);
       },
       bytes({0x2A, 0x0C, 0x08, 0x07, 0x15, 0x00, 0x00, 0x00, 0x3F, 0x1D, 0x00, 0x00, 0x80, 0x3E})},
      {"bcMouseData entry",
       [](RCPacket& p) {
         MouseEvent* e = p.add_bcmousedata();
         e->set_type(MET_MOVE);
         e->set_px(0.5f);
         e->set_py(0.25f);
       },
       bytes({0xB2, 0x01, 0x0C, 0x08, 0x07, 0x15, 0x00, 0x00, 0x00, 0x3F, 0x1D, 0x00, 0x00, 0x80, 0x3E})},
      {"deltaZ -1", [](RCPacket& p) { p.add_mousedata()->set_deltaz(-1); },
       bytes({0x2A, 0x0B, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"custom flag", [](RCPacket& p) { p.set_hascustommsg(true); }, bytes({0x88, 0x01, 0x01})},
      {"custom payload", [](RCPacket& p) { p.mutable_custommsg()->set_message("abc"); },
       bytes({0x92, 0x01, 0x05, 0x0A, 0x03, 0x61, 0x62, 0x63})},
      {"empty reqAndRes", [](RCPacket& p) { p.mutable_reqandres(); }, bytes({0x4A, 0x00})},
      {"empty remoteInfo", [](RCPacket& p) { p.mutable_remoteinfo(); }, bytes({0x82, 0x01, 0x00})},
      {"key batch",
       [](RCPacket& p) {
         p.set_haskbdata(true);
         KeyboardEvent* k = p.add_kbdata();
         k->set_kbflags(5);
         k->set_keycode(97);
       },
       bytes({0x30, 0x01, 0x3A, 0x04, 0x08, 0x05, 0x10, 0x61})},
  };
  for (const auto& c : cases) {
    RCPacket p;
    c.fill(p);
    EXPECT_EQ(hex(serialize(p)), hex(c.wire)) << c.name;
    bool ok = false;
    RCPacket back = parsed(c.wire, &ok);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(hex(serialize(back)), hex(c.wire)) << c.name << " round trip";
  }
}

TEST(Schema, FloatZeroIsLeftOutAndNanIsWritten) {
  RCPacket zero;
  zero.add_mousedata()->set_px(0.0f);
  // A zero px is left out, leaving an empty mouse entry.
  EXPECT_EQ(hex(serialize(zero)), "2A 00");

  // This protobuf release compares float bits, so -0.0 is written (older ones left it
  // out); the packet builders never hand it -0.0.
  RCPacket neg;
  neg.add_mousedata()->set_px(-0.0f);
  EXPECT_EQ(hex(serialize(neg)), "2A 05 15 00 00 00 80");

  RCPacket nan;
  nan.add_mousedata()->set_px(std::numeric_limits<float>::quiet_NaN());
  RCPacket nanBack = parsed(serialize(nan));
  // NaN never equals itself, so the round trip is checked with isnan.
  EXPECT_TRUE(std::isnan(nanBack.mousedata(0).px()));
}

TEST(Schema, OpenEnumsKeepUndeclaredValues) {
  // MouseEvent { type: 42 }, RemoteMouseStatus { cursor: -1 }
  RCPacket p = parsed(bytes({0x2A, 0x02, 0x08, 0x2A, 0x6A, 0x0B, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0x01}));
  // Open enums keep values outside the declared set, so readers of type and cursor must handle any
  // integer.
  ASSERT_EQ(p.mousedata_size(), 1);
  EXPECT_EQ(static_cast<int>(p.mousedata(0).type()), 42);
  EXPECT_EQ(static_cast<int>(p.remotemousestat().cursor()), -1);
}

TEST(Schema, InvalidUtf8FailsTheWholeParseAtAnyDepth) {
  // String validation applies at every nesting level, and one bad string fails the whole packet
  // rather than just its own field.
  const vektest::Bytes cases[] = {
      bytes({0x1A, 0x01, 0xFF}),                          // extra
      bytes({0x4A, 0x03, 0x0A, 0x01, 0xC3}),              // reqAndRes.fromId, truncated sequence
      bytes({0x5A, 0x03, 0x12, 0x01, 0x80}),              // quitReqRes.toId
      bytes({0x6A, 0x03, 0x22, 0x01, 0xFE}),              // RemoteMouseStat.fromId
      bytes({0x82, 0x01, 0x03, 0x1A, 0x01, 0xFF}),        // remoteInfo.os
      bytes({0x92, 0x01, 0x03, 0x0A, 0x01, 0xFF}),        // customMsg.message
      bytes({0xA2, 0x01, 0x04, 0x0A, 0x02, 0xED, 0xA0}),  // pasteMsg.message, surrogate start
  };
  for (const auto& wire : cases) {
    bool ok = true;
    parsed(wire, &ok);
    EXPECT_FALSE(ok) << hex(wire);
  }
}

TEST(Schema, SerializingInvalidUtf8StillWritesTheString) {
  RCPacket p;
  p.mutable_custommsg()->set_message(std::string("\xFF", 1));
  // Serialization does not validate strings, so a sender can write bytes that its peer's parse
  // will refuse.
  EXPECT_EQ(hex(serialize(p)), "92 01 03 0A 01 FF");
}

TEST(Schema, MalformedWireIsRefused) {
  // Each of these breaks the wire format itself, whatever the schema says.
  const vektest::Bytes cases[] = {
      bytes({0x08}),                                                                    // truncated varint
      bytes({0x92, 0x01, 0x05, 0x0A}),                                                  // length past end
      bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),  // over-long varint
      bytes({0x00, 0x01}),                                                              // field number 0
      bytes({0x0C}),                                                                    // stray end-group
      bytes({0x0E}),                                                                    // wire type 6
      bytes({0x0F}),                                                                    // wire type 7
  };
  for (const auto& wire : cases) {
    bool ok = true;
    parsed(wire, &ok);
    EXPECT_FALSE(ok) << hex(wire);
  }
}

TEST(Schema, UnknownFieldsAreRetainedAndReemittedLast) {
  // field 99 varint 7, then sno 5; holdControl (14) with wire type 2.
  RCPacket p = parsed(bytes({0x98, 0x06, 0x07, 0x08, 0x05, 0x72, 0x01, 0x41}));
  // A holdControl sent with the wrong wire type is treated as an unknown field, so the value stays
  // at its default 0 and the bytes are kept.
  EXPECT_EQ(p.sno(), 5u);
  EXPECT_EQ(p.holdcontrol(), 0);
  // Unknown fields are written after the known ones, so sno moves to the front.
  EXPECT_EQ(hex(serialize(p)), "08 05 98 06 07 72 01 41");
  // Copy construction keeps the unknown fields, and Clear drops them.
  RCPacket copy(p);
  EXPECT_EQ(hex(serialize(copy)), "08 05 98 06 07 72 01 41");
  p.Clear();
  EXPECT_TRUE(serialize(p).empty());
}

TEST(Schema, LastScalarWinsAndRepeatedPayloadsMerge) {
  RCPacket p =
      parsed(bytes({0x08, 0x01, 0x08, 0x02, 0x4A, 0x03, 0x0A, 0x01, 0x61, 0x4A, 0x03, 0x12, 0x01, 0x62}));
  // A scalar that appears twice keeps its last value, while two occurrences of a submessage merge:
  // fromId comes from the first and toId from the second.
  EXPECT_EQ(p.sno(), 2u);
  EXPECT_EQ(p.reqandres().fromid(), "a");
  EXPECT_EQ(p.reqandres().toid(), "b");
}

TEST(Schema, FlagWithoutPayloadReadsDefaults) {
  RCPacket p = parsed(bytes({0x40, 0x01}));
  // Flag and payload are independent fields. A flag alone reads default payload values, and a
  // payload alone leaves the flag false, so receivers must check the flag.
  EXPECT_TRUE(p.hasctrlreq());
  EXPECT_EQ(p.reqandres().fromid(), "");
  EXPECT_FALSE(p.reqandres().accept());
  EXPECT_FALSE(p.reqandres().answer());
  RCPacket q = parsed(bytes({0x4A, 0x03, 0x0A, 0x01, 0x61}));
  EXPECT_FALSE(q.hasctrlreq());
}

TEST(Schema, MergeSkipsDefaultsAndAppendsLists) {
  RCPacket target;
  target.set_holdcontrol(1);
  target.add_mousedata()->set_deltaz(1);
  RCPacket source;
  source.set_holdcontrol(0);
  source.set_sno(9);
  source.add_mousedata()->set_deltaz(2);
  target.MergeFrom(source);
  // MergeFrom skips source scalars at their default, so holdControl 0 does not overwrite 1. A set
  // sno is copied, and repeated entries are appended.
  EXPECT_EQ(target.holdcontrol(), 1);
  EXPECT_EQ(target.sno(), 9u);
  ASSERT_EQ(target.mousedata_size(), 2);
  EXPECT_EQ(target.mousedata(1).deltaz(), 2);
}
