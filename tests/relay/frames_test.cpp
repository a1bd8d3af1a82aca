// The relay's frames: every field survives the trip, and bodies that are not one whole
// frame are refused with their reason.
#include <sys/socket.h>
#include <unistd.h>

#include "relay_fixture.h"

namespace relay_test {
namespace {

using wexlo::kiv::decodeRelayFrame;
using wexlo::kiv::encodeRelayFrame;
using wexlo::kiv::FrameRead;
using wexlo::kiv::kMaxRelayFrameBytes;
using wexlo::kiv::readRelayFrame;
using wexlo::kiv::writeRelayFrame;

// Returns every byte value from 0 to 255 once, in ascending order, so a payload carries zero bytes
// and bytes above 0x7f, which a signed char holds as negative.
std::string allByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Sets every field to a value a lossy encoding would break: a NUL inside first, a multibyte UTF-8
// second, a negative code and size, the largest signed message id, and among the names an empty
// one and one that is a single NUL.
RelayFrame fullFrame() {
  RelayFrame f;
  f.op = RelayOp::DeliverFromChannel;
  f.seq = 0xfedcba98u;
  f.endpoint = 0x0102030405060708ull;
  f.code = -7;
  f.first = std::string("chan\0nel", 8);
  f.second = "caf\xc3\xa9";
  f.payload.type = 4;
  f.payload.data = allByteValues();
  f.payload.mediaId = "media-12";
  f.payload.fileName = "report final.pdf";
  f.payload.size = -1;
  f.payload.messageId = 0x7fffffffffffffffll;
  f.names = {"alice", "", std::string(1, '\0')};
  return f;
}

// Compares field by field rather than with one equality, so a failure names the field that did not
// survive the trip.
void expectSame(const RelayFrame& a, const RelayFrame& b) {
  EXPECT_EQ(a.op, b.op);
  EXPECT_EQ(a.seq, b.seq);
  EXPECT_EQ(a.endpoint, b.endpoint);
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.first, b.first);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.payload.type, b.payload.type);
  EXPECT_EQ(a.payload.data, b.payload.data);
  EXPECT_EQ(a.payload.mediaId, b.payload.mediaId);
  EXPECT_EQ(a.payload.fileName, b.payload.fileName);
  EXPECT_EQ(a.payload.size, b.payload.size);
  EXPECT_EQ(a.payload.messageId, b.payload.messageId);
  EXPECT_EQ(a.names, b.names);
}

TEST(RelayFrames, EveryFieldRoundTripsIncludingSignsAndZeroBytes) {
  RelayFrame sent = fullFrame();
  RelayFrame got;
  std::string why;
  // The decoder's reason is streamed into the failure message, so a refused round trip says why it
  // was refused.
  ASSERT_TRUE(decodeRelayFrame(encodeRelayFrame(sent), got, why)) << why;
  expectSame(sent, got);

  // A default frame with only its op set checks that empty strings, zero numbers and an empty name
  // list also round trip.
  RelayFrame empty;
  empty.op = RelayOp::ClearMedia;
  ASSERT_TRUE(decodeRelayFrame(encodeRelayFrame(empty), got, why)) << why;
  expectSame(empty, got);
}

TEST(RelayFrames, MalformedBodiesAreRefusedWithTheirReason) {
  const std::string good = encodeRelayFrame(fullFrame());
  // Offsets into good: op 0, sequence 1, endpoint 5, code 13, first string's length 17.
  std::string unknownOp = good;
  unknownOp[0] = 0;
  std::string tooHighOp = good;
  // Both this op value and zero are expected to be refused with the same reason, so the check
  // covers the top of the op range as well as the bottom.
  tooHighOp[0] = 18;
  std::string longString = good;
  longString[17] = '\x7f';  // the first string claims about 2 GB
  // The name count is taken to be the last four bytes of an encoded default frame, which has no
  // names; all ones then claims far more names than the remaining bytes could hold.
  std::string hugeCount = encodeRelayFrame(RelayFrame());
  hugeCount.replace(hugeCount.size() - 4, 4, "\xff\xff\xff\xff");
  struct Case {
    const char* name;
    std::string body;
    std::string why;
  } cases[] = {
      {"empty", "", "op is cut short"},
      {"unknown op", unknownOp, "op is unknown"},
      {"op past the last", tooHighOp, "op is unknown"},
      {"cut inside the header", good.substr(0, 9), "endpoint is cut short"},
      {"string past the end", longString, "first string runs past the end"},
      {"cut inside the data", good.substr(0, 60), "message data runs past the end"},
      {"name count past the end", hugeCount, "name count exceeds the frame"},
      {"cut inside a name", good.substr(0, good.size() - 1), "name runs past the end"},
      {"trailing bytes", good + "x", "frame has trailing bytes"},
  };
  // Each case gets a fresh frame and reason string, so a reason left over from an earlier case
  // cannot satisfy the check.
  for (auto& c : cases) {
    RelayFrame frame;
    std::string why;
    EXPECT_FALSE(decodeRelayFrame(c.body, frame, why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

// Gives each test a connected pair of Unix stream sockets: tests write on fds[1] and read on
// fds[0].
class FrameStream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  void TearDown() override {
    close(fds[0]);
    // endWriter may already have closed fds[1] and marked it -1, so it is closed here only while
    // still open.
    if (fds[1] >= 0) close(fds[1]);
  }
  void put(const std::string& bytes) {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Closing the writer lets the reader see end of stream once the buffered bytes are consumed.
  void endWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST_F(FrameStream, FramesFollowOneAnotherAndACleanEndIsClosed) {
  std::string body;
  uint32_t announced = 0;
  ASSERT_TRUE(writeRelayFrame(fds[1], "abc"));
  ASSERT_TRUE(writeRelayFrame(fds[1], ""));
  // Closing before any read works because both frames are already buffered in the socket.
  endWriter();
  EXPECT_EQ(readRelayFrame(fds[0], body, announced), FrameRead::Ok);
  EXPECT_EQ(body, "abc");
  EXPECT_EQ(readRelayFrame(fds[0], body, announced), FrameRead::Ok);
  EXPECT_EQ(body, "");
  // The stream ends exactly at a frame boundary, so the third read reports Closed rather than
  // Truncated.
  EXPECT_EQ(readRelayFrame(fds[0], body, announced), FrameRead::Closed);
}

TEST_F(FrameStream, AnOversizedLengthIsRefusedBeforeItsBodyIsRead) {
  uint32_t over = kMaxRelayFrameBytes + 1;
  put(lengthPrefix(over) + "next");
  std::string body;
  uint32_t announced = 0;
  EXPECT_EQ(readRelayFrame(fds[0], body, announced), FrameRead::TooLarge);
  // The announced length is reported back even though the frame is refused.
  EXPECT_EQ(announced, over);
  char rest[4];
  ASSERT_EQ(read(fds[0], rest, 4), 4);  // nothing of the body was consumed
  EXPECT_EQ(std::string(rest, 4), "next");
  // The writer applies the same limit, refusing a body one byte over it instead of sending it.
  EXPECT_FALSE(writeRelayFrame(fds[1], std::string(kMaxRelayFrameBytes + 1, 'x')));
}

// Not a fixture test, because each case needs its own socket pair, closed after its bytes are
// written.
TEST(RelayFrames, AStreamEndingInsideAFrameIsTruncated) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"inside the length", std::string("\0\0", 2)},
      {"inside the body", std::string("\0\0\0\x05"
                                      "ab",
                                      6)},
  };
  // Two bytes end inside the four-byte length; a length of 5 followed by only two body bytes ends
  // inside the body; both must read as Truncated.
  for (auto& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(write(pair[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    close(pair[1]);
    std::string body;
    uint32_t announced = 0;
    EXPECT_EQ(readRelayFrame(pair[0], body, announced), FrameRead::Truncated) << c.name;
    close(pair[0]);
  }
}

}  // namespace
}  // namespace relay_test
