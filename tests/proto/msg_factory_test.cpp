// Control packets of the message factory: exact wire bytes, payload contents, the
// envelope, each builder's buffer limit and parsing.
#include "proto/msg_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "proto/msg_factory_testing.h"
#include "vek_test_support/hex.h"

using namespace wexlo::vek;
using vektest::bytes;
using vektest::hex;

namespace {

constexpr uint64_t kDayOne = 86400;
// This clock is pinned for the fixture, so every packet carries time 86400 and envelope lengths
// and golden bytes stay fixed.
uint64_t dayOne() {
  return kDayOne;
}

using Builder = std::function<int(char*, size_t&)>;

// It holds the outcome of one build: the result and size as the builder reported them, and the
// wire bytes only when the build succeeded.
struct Built {
  int result;
  size_t size;
  vektest::Bytes wire;
};

// Builds into a buffer of exactly `capacity` bytes (so ASan sees any overrun) and
// returns what the caller would send.
Built build(const Builder& builder, size_t capacity) {
  // The 0xAB fill lets tests tell written bytes from untouched ones.
  std::vector<char> buf(capacity, '\xAB');
  size_t size = 0;
  int result = builder(buf.data(), size);
  Built out{result, size, {}};
  // On failure the reported size may exceed the buffer, so nothing is copied.
  if (result == 0) out.wire.assign(buf.begin(), buf.begin() + static_cast<long>(size));
  return out;
}

// ASSERT cannot be used in a function that returns a value, so a failed parse is recorded here and
// the partly read packet is still returned.
RCPacket decode(const vektest::Bytes& wire) {
  RCPacket p;
  EXPECT_EQ(MessageFactory::parse(reinterpret_cast<const char*>(wire.data()), wire.size(), &p), 0);
  return p;
}

// Sums the nine has-flags as integers; each builder is expected to raise exactly one.
int flagsSet(const RCPacket& p) {
  return p.hasmousedata() + p.haskbdata() + p.hasctrlreq() + p.hasquitreq() + p.hasrmousestat() +
         p.hasinforeq() + p.hascustommsg() + p.haspastemsg() + p.hasbroadcast();
}

class ControlBuilders : public ::testing::Test {
 protected:
  // Each test starts with the day-one pin, and the scoped object puts the previous clock back when
  // the fixture is torn down.
  ScopedMessageFactoryClock clock_{&dayOne};
};

}  // namespace

TEST_F(ControlBuilders, GoldenPackets) {
  struct Case {
    const char* name;
    uint64_t sno;
    Builder builder;
    vektest::Bytes wire;
  };
  // Hold and release differ only in holdControl. The value 1 is written, but 0 is the proto3
  // default and is left out, so a release is just the envelope. The control request carries
  // holdControl -1, a negative int32 that takes ten bytes.
  const Case cases[] = {
      {"control request", 3,
       [](char* b, size_t& s) {
         return MessageFactory::createRequestControl(b, s, "u1", "u2", false, false);
       },
       bytes({0x08, 0x03, 0x10, 0x80, 0xA3, 0x05, 0x40, 0x01, 0x4A, 0x08, 0x0A, 0x02, 0x75, 0x31, 0x12,
              0x02, 0x75, 0x32, 0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"hold", 3, [](char* b, size_t& s) { return MessageFactory::createHoldControlMessage(b, s, true); },
       bytes({0x08, 0x03, 0x10, 0x80, 0xA3, 0x05, 0x70, 0x01})},
      {"release", 3, [](char* b, size_t& s) { return MessageFactory::createHoldControlMessage(b, s, false); },
       bytes({0x08, 0x03, 0x10, 0x80, 0xA3, 0x05})},
      // The first packet of a process carries sno 0, which is off the wire.
      {"release with sno 0", 0,
       [](char* b, size_t& s) { return MessageFactory::createHoldControlMessage(b, s, false); },
       bytes({0x10, 0x80, 0xA3, 0x05})},
  };
  for (const auto& c : cases) {
    // Storing the serial number per case fixes the first field; with sno 0 that field disappears
    // entirely.
    g_serial_no.store(c.sno);
    Built got = build(c.builder, MessageFactory::kHoldBufferSize);
    EXPECT_EQ(got.result, 0) << c.name;
    EXPECT_EQ(got.size, c.wire.size()) << c.name;
    EXPECT_EQ(hex(got.wire), hex(c.wire)) << c.name;
    // Each build consumes exactly one serial number, including a number that was left off the
    // wire.
    EXPECT_EQ(g_serial_no.load(), c.sno + 1) << c.name;
  }
  // Any packet without the hold field reads the same 0, so a receiver cannot tell a release from a
  // packet that never set the field.
  EXPECT_EQ(decode(bytes({0x08, 0x03, 0x10, 0x80, 0xA3, 0x05})).holdcontrol(), 0)
      << "a release notice reads as holdControl 0";
}

TEST_F(ControlBuilders, EachBuilderFillsExactlyItsPayload) {
  // The record's toid and pasted hold values the answer must not carry. The answer takes toid from
  // its peer argument and sends pasted 0, and the record itself stays unchanged.
  RemoteInfoReqRes info;
  info.set_fromid("me");
  info.set_toid("me-as-addressed");
  info.set_os("macOS");
  info.set_osver("11.2");
  info.set_screenw(2560);
  info.set_screenh(1440);
  info.set_answer(true);
  info.set_pasted(7);

  struct Case {
    const char* name;
    Builder builder;
    std::function<void(const RCPacket&)> check;
  };
  const Case cases[] = {
      {"answer accepting control",
       [](char* b, size_t& s) { return MessageFactory::createRequestControl(b, s, "a", "b", true, true); },
       [](const RCPacket& p) {
         EXPECT_TRUE(p.hasctrlreq());
         EXPECT_EQ(p.reqandres().fromid(), "a");
         EXPECT_EQ(p.reqandres().toid(), "b");
         EXPECT_TRUE(p.reqandres().answer());
         EXPECT_TRUE(p.reqandres().accept());
       }},
      {"quit answer refusing",
       [](char* b, size_t& s) { return MessageFactory::createQuitControl(b, s, "a", "b", true, false); },
       [](const RCPacket& p) {
         EXPECT_TRUE(p.hasquitreq());
         EXPECT_EQ(p.quitreqres().fromid(), "a");
         EXPECT_EQ(p.quitreqres().toid(), "b");
         EXPECT_TRUE(p.quitreqres().answer());
         EXPECT_FALSE(p.quitreqres().accept());
       }},
      {"remote-info request",
       [](char* b, size_t& s) { return MessageFactory::createReqRemoteInfoMessage(b, s, "a", "b"); },
       [](const RCPacket& p) {
         EXPECT_TRUE(p.hasinforeq());
         EXPECT_EQ(p.remoteinfo().fromid(), "a");
         EXPECT_EQ(p.remoteinfo().toid(), "b");
         EXPECT_FALSE(p.remoteinfo().answer());
       }},
      {"remote-info answer",
       [&info](char* b, size_t& s) { return MessageFactory::createResRemoteInfoMessage(b, s, "peer", info); },
       [](const RCPacket& p) {
         EXPECT_TRUE(p.hasinforeq());
         const RemoteInfoReqRes& r = p.remoteinfo();
         EXPECT_EQ(r.fromid(), "me");  // the caller's own id, not the one it was addressed by
         EXPECT_EQ(r.toid(), "peer");
         EXPECT_EQ(r.os(), "macOS");
         EXPECT_EQ(r.osver(), "11.2");
         EXPECT_EQ(r.screenw(), 2560);
         EXPECT_EQ(r.screenh(), 1440);
         EXPECT_TRUE(r.answer());
         EXPECT_EQ(r.pasted(), 0);
       }},
      {"paste confirmation",
       [](char* b, size_t& s) { return MessageFactory::createResRemotePasteMessage(b, s, "me"); },
       [](const RCPacket& p) {
         EXPECT_TRUE(p.hasinforeq());
         const RemoteInfoReqRes& r = p.remoteinfo();
         EXPECT_EQ(r.fromid(), "me");
         EXPECT_EQ(r.toid(), "");
         EXPECT_EQ(r.os(), "");
         EXPECT_EQ(r.screenw(), 0);
         EXPECT_TRUE(r.answer());
         EXPECT_EQ(r.pasted(), 1);
       }},
      {"custom message",
       [](char* b, size_t& s) { return MessageFactory::createCustomMessage(b, s, "hello"); },
       [](const RCPacket& p) {
         EXPECT_TRUE(p.hascustommsg());
         EXPECT_EQ(p.custommsg().message(), "hello");
       }},
      {"paste",
       [](char* b, size_t& s) { return MessageFactory::createPasteMessage(b, s, 16384, "clip\nboard"); },
       [](const RCPacket& p) {
         EXPECT_TRUE(p.haspastemsg());
         EXPECT_EQ(p.pastemsg().message(), "clip\nboard");
       }},
  };
  for (const auto& c : cases) {
    // Every case gets the same serial number, so the envelope checks below can compare against 41.
    g_serial_no.store(41);
    Built got = build(c.builder, MessageFactory::kHoldBufferSize);
    ASSERT_EQ(got.result, 0) << c.name;
    RCPacket p = decode(got.wire);
    SCOPED_TRACE(c.name);
    c.check(p);
    // These envelope checks apply to every builder in the table: exactly one flag, the pinned
    // time, holdControl -1 and an empty extra.
    EXPECT_EQ(flagsSet(p), 1);
    EXPECT_EQ(p.sno(), 41u);
    EXPECT_EQ(p.time(), kDayOne);
    EXPECT_EQ(p.holdcontrol(), -1);
    EXPECT_EQ(p.extra(), "");
  }
  // The answer's source record is only read.
  EXPECT_EQ(info.toid(), "me-as-addressed");
  EXPECT_EQ(info.pasted(), 7);
}

TEST_F(ControlBuilders, EmptyAndNullIdsStayOffTheWire) {
  g_serial_no.store(3);
  Built empty = build(
      [](char* b, size_t& s) { return MessageFactory::createRequestControl(b, s, "", "", false, false); },
      MessageFactory::kControlBufferSize);
  // Offset 6 skips the two sno bytes and four time bytes, so the slice starts at the flag. Empty
  // ids still produce a present, zero-length payload.
  ASSERT_EQ(empty.result, 0);
  // envelope, flag, an empty payload (4A 00), holdControl
  EXPECT_EQ(hex(vektest::Bytes(empty.wire.begin() + 6, empty.wire.begin() + 10)), "40 01 4A 00");

  g_serial_no.store(3);
  Built null = build(
      [](char* b, size_t& s) {
        return MessageFactory::createRequestControl(b, s, nullptr, nullptr, false, false);
      },
      MessageFactory::kControlBufferSize);
  ASSERT_EQ(null.result, 0);
  // Null ids are encoded like empty strings, so the two packets are byte-identical.
  EXPECT_EQ(hex(null.wire), hex(empty.wire));
}

TEST_F(ControlBuilders, RealClockStampsSecondsSinceEpoch) {
  ScopedMessageFactoryClock systemClock(nullptr);
  // Reading the real clock before and after the build brackets the stamp. Both bounds are
  // inclusive because the time has one-second resolution.
  uint64_t before = static_cast<uint64_t>(std::time(nullptr));
  Built got = build([](char* b, size_t& s) { return MessageFactory::createHoldControlMessage(b, s, true); },
                    MessageFactory::kHoldBufferSize);
  uint64_t after = static_cast<uint64_t>(std::time(nullptr));
  ASSERT_EQ(got.result, 0);
  uint64_t stamped = decode(got.wire).time();
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

// A pin lasts as long as its scope and then puts back the clock it replaced, so a case that
// ends early leaves no pin to the next.
TEST_F(ControlBuilders, APinnedClockLastsAsLongAsItsScope) {
  // It returns 0 on a failed build, a value that none of the expectations below accept.
  auto stamped = [] {
    Built got = build([](char* b, size_t& s) { return MessageFactory::createHoldControlMessage(b, s, true); },
                      MessageFactory::kHoldBufferSize);
    return got.result == 0 ? decode(got.wire).time() : 0;
  };
  EXPECT_EQ(stamped(), kDayOne) << "the fixture's pin";
  {
    ScopedMessageFactoryClock dayTwo([] { return 2 * kDayOne; });
    EXPECT_EQ(stamped(), 2 * kDayOne);
    {
      ScopedMessageFactoryClock systemClock(nullptr);
      // The real clock is far past two days after the epoch, so any real stamp is greater.
      EXPECT_GT(stamped(), 2 * kDayOne);
    }
    // Leaving the inner scope restores the two-day pin, not the real clock.
    EXPECT_EQ(stamped(), 2 * kDayOne);
  }
  // Leaving the outer scope restores the fixture's pin.
  EXPECT_EQ(stamped(), kDayOne);
}

TEST_F(ControlBuilders, SequenceNumbersFollowAcrossBuilders) {
  // One counter serves all builders, so five builds of different kinds take 100 to 104 in order.
  g_serial_no.store(100);
  RemoteInfoReqRes info;
  const Builder builders[] = {
      [](char* b, size_t& s) { return MessageFactory::createRequestControl(b, s, "a", "b", false, false); },
      [](char* b, size_t& s) { return MessageFactory::createCustomMessage(b, s, "a"); },
      [](char* b, size_t& s) { return MessageFactory::createHoldControlMessage(b, s, false); },
      [&info](char* b, size_t& s) { return MessageFactory::createResRemoteInfoMessage(b, s, "b", info); },
      [](char* b, size_t& s) { return MessageFactory::createPasteMessage(b, s, 16384, "x"); },
  };
  uint64_t expected = 100;
  for (const auto& builder : builders) {
    Built got = build(builder, MessageFactory::kHoldBufferSize);
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(decode(got.wire).sno(), expected++);
  }
}

// Finds a text length that makes the packet exactly `target` bytes (sno and time pinned).
size_t lengthForPacketOf(size_t target, const std::function<int(char*, size_t&, const std::string&)>& make) {
  // The scratch buffer is larger than the target, but a refused build writes nothing and only
  // reports the size it needed.
  std::vector<char> scratch(target * 2 + 64);
  size_t length = target / 2;
  // Each round moves the text length by the size error. The packet grows one byte per text byte
  // except where a length prefix gains a byte, so a few rounds suffice. For example, if 500 bytes
  // give 530, the next try is 970 bytes, which gives 1000 when the framing stays at 30.
  for (int round = 0; round < 8; ++round) {
    // This uses the same serial number as the caller's final build, so every probe has the same
    // envelope length.
    g_serial_no.store(3);
    size_t size = 0;
    make(scratch.data(), size, std::string(length, 'x'));
    if (size == target) return length;
    length = length + target - size;
  }
  // This happens when a length prefix gaining a byte makes the size jump over the target. The
  // returned 0 then fails the caller's ASSERT_GT.
  ADD_FAILURE() << "no text length gives " << target << " bytes";
  return 0;
}

TEST_F(ControlBuilders, PacketsLargerThanTheCallersBufferAreRefusedUnwritten) {
  RemoteInfoReqRes info;
  struct Case {
    const char* name;
    size_t capacity;
    std::function<int(char*, size_t&, const std::string&)> make;
  };
  const Case cases[] = {
      {"control request", MessageFactory::kControlBufferSize,
       [](char* b, size_t& s, const std::string& t) {
         return MessageFactory::createRequestControl(b, s, t.c_str(), "u2", true, true);
       }},
      {"quit request", MessageFactory::kControlBufferSize,
       [](char* b, size_t& s, const std::string& t) {
         return MessageFactory::createQuitControl(b, s, "u1", t.c_str(), false, false);
       }},
      {"remote-info request", MessageFactory::kHoldBufferSize,
       [](char* b, size_t& s, const std::string& t) {
         return MessageFactory::createReqRemoteInfoMessage(b, s, "u1", t.c_str());
       }},
      {"remote-info answer", MessageFactory::kControlBufferSize,
       [&info](char* b, size_t& s, const std::string& t) {
         // Working on a copy per call leaves the shared record empty; only osver grows with the
         // text.
         RemoteInfoReqRes copy = info;
         copy.set_osver(t);
         return MessageFactory::createResRemoteInfoMessage(b, s, "u2", copy);
       }},
      {"paste confirmation", MessageFactory::kControlBufferSize,
       [](char* b, size_t& s, const std::string& t) {
         return MessageFactory::createResRemotePasteMessage(b, s, t.c_str());
       }},
      {"custom message", MessageFactory::kControlBufferSize,
       [](char* b, size_t& s, const std::string& t) { return MessageFactory::createCustomMessage(b, s, t); }},
      {"paste", MessageFactory::kPasteBufferSize,
       [](char* b, size_t& s, const std::string& t) {
         return MessageFactory::createPasteMessage(b, s, MessageFactory::kPasteBufferSize, t);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case pairs a builder with the buffer size whose limit it enforces. The exact-fit packet
    // must succeed and fill that buffer completely.
    size_t fits = lengthForPacketOf(c.capacity, c.make);
    ASSERT_GT(fits, 0u);

    g_serial_no.store(3);
    Built exact = build([&](char* b, size_t& s) { return c.make(b, s, std::string(fits, 'x')); }, c.capacity);
    EXPECT_EQ(exact.result, 0);
    EXPECT_EQ(exact.size, c.capacity);
    EXPECT_EQ(decode(exact.wire).sno(), 3u);

    // One byte more: refused, size reported, buffer untouched, sequence number spent.
    g_serial_no.store(3);
    std::vector<char> buf(c.capacity, '\xAB');
    size_t size = 0;
    EXPECT_NE(c.make(buf.data(), size, std::string(fits + 1, 'x')), 0);
    EXPECT_EQ(size, c.capacity + 1);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](char ch) { return ch == '\xAB'; }));
    // A refused build still advances the counter from 3 to 4, so sequence numbers on the wire can
    // skip one after a refusal.
    EXPECT_EQ(g_serial_no.load(), 4u);
  }
}

TEST_F(ControlBuilders, PasteHonoursTheGivenMaxAndNeverFitsAFullBufferOfText) {
  // The paste limit is the argument, not the buffer. A 64-byte maximum refuses 100 bytes of text
  // even though the buffer would hold them, and the reported size is above 100.
  std::vector<char> buf(MessageFactory::kPasteBufferSize, '\xAB');
  size_t size = 0;
  EXPECT_EQ(MessageFactory::createPasteMessage(buf.data(), size, 64, std::string(100, 'y')), -1);
  EXPECT_GT(size, 100u);
  EXPECT_EQ(buf[0], '\xAB');

  size = 0;
  // Text as long as the paste buffer can never fit, because the envelope and framing add bytes on
  // top.
  EXPECT_EQ(MessageFactory::createPasteMessage(buf.data(), size, MessageFactory::kPasteBufferSize,
                                               std::string(MessageFactory::kPasteBufferSize, 'y')),
            -1);
  EXPECT_GT(size, MessageFactory::kPasteBufferSize);
  EXPECT_EQ(buf[0], '\xAB');
}

TEST_F(ControlBuilders, NonUtf8TextIsSentButRefusedByTheReceiver) {
  // The builder does not check UTF-8, so the packet is produced, but parse validates strings and
  // refuses it.
  Built got = build([](char* b, size_t& s) { return MessageFactory::createCustomMessage(b, s, "\xFF\xFE"); },
                    MessageFactory::kControlBufferSize);
  ASSERT_EQ(got.result, 0);
  RCPacket p;
  EXPECT_EQ(MessageFactory::parse(reinterpret_cast<const char*>(got.wire.data()), got.wire.size(), &p), -1);
}

TEST(MessageFactoryParse, AcceptsWellFormedAndRefusesTheRest) {
  struct Case {
    const char* name;
    vektest::Bytes wire;
    int result;
  };
  // A successful parse must reproduce its input on serialization, so the undeclared field has to
  // be kept rather than dropped. Plain text is not a valid encoding of the packet.
  const Case cases[] = {
      {"zero bytes", {}, 0},
      {"control request",
       bytes({0x08, 0x03, 0x10, 0x80, 0xA3, 0x05, 0x40, 0x01, 0x4A, 0x08, 0x0A, 0x02, 0x75, 0x31, 0x12,
              0x02, 0x75, 0x32, 0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       0},
      {"undeclared field kept", bytes({0x98, 0x06, 0x01}), 0},
      {"truncated varint", bytes({0x08, 0x80}), -1},
      {"length past the end", bytes({0x4A, 0x05, 0x0A}), -1},
      {"field number 0", bytes({0x00, 0x01}), -1},
      {"wire type 7", bytes({0x0F}), -1},
      {"text", bytes(std::string("hello, peer")), -1},
  };
  for (const auto& c : cases) {
    RCPacket p;
    p.set_sno(99);  // parse replaces whatever the packet held
    EXPECT_EQ(MessageFactory::parse(reinterpret_cast<const char*>(c.wire.data()), c.wire.size(), &p),
              c.result)
        << c.name;
    if (c.result == 0) {
      EXPECT_EQ(vektest::serialize(p), c.wire) << c.name << " round trip";
    }
  }
  RCPacket empty;
  // Null data is accepted when the length is 0 and yields an empty packet.
  ASSERT_EQ(MessageFactory::parse(nullptr, 0, &empty), 0);
  EXPECT_EQ(empty.holdcontrol(), 0);
  EXPECT_EQ(empty.sno(), 0u);
}

TEST(MessageFactoryParse, RefusesUnusableArguments) {
  const char byte = 0x08;
  RCPacket p;
  // A null output packet is refused, as is null data with a nonzero length.
  EXPECT_EQ(MessageFactory::parse(&byte, 1, nullptr), -1);
  EXPECT_EQ(MessageFactory::parse(nullptr, 4, &p), -1);
  // Lengths the library cannot take as an int are refused, never truncated.
  EXPECT_EQ(MessageFactory::parse(&byte, static_cast<size_t>(INT_MAX) + 2, &p), -1);
}
