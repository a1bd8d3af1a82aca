/*
 * Turns RelayFrame values into bodies and back, and moves the bodies over a blocking stream socket
 * behind a 4-byte big-endian length prefix. encodeRelayFrame writes every field in a fixed order.
 * decodeRelayFrame reads them back through BodyReader, which checks each length against the bytes
 * left and refuses unknown ops, impossible name counts and trailing bytes. readRelayFrame and
 * writeRelayFrame apply the same kMaxRelayFrameBytes limit. setRelayFrameSeq patches the sequence
 * into an already encoded body.
 */
#include "kiv_relay_frames.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>

namespace wexlo {
namespace kiv {
namespace {

// Big-endian, most significant byte first, keeping only the low bytes of value: putUnsigned(out,
// 0x0102, 2) appends 0x01 then 0x02.
void putUnsigned(std::string& out, uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xff));
  }
}

void putString(std::string& out, const std::string& text) {
  // A 4-byte length, then the raw bytes, so strings may contain zero bytes.
  putUnsigned(out, text.size(), 4);
  out += text;
}

// Reads fields off a body; every read checks what is left, so no length can reach past it.
class BodyReader {
 public:
  // Holds a reference, so the body must outlive the reader.
  explicit BodyReader(const std::string& body) : body_(body) {}

  bool readUnsigned(uint64_t& value, int bytes, const char* field) {
    // at_ never passes the body's size, so this subtraction cannot wrap.
    if (body_.size() - at_ < static_cast<size_t>(bytes)) return fail(field, "is cut short");
    value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(body_[at_++]);
    return true;
  }

  template <typename T>
  bool readInt(T& value, int bytes, const char* field) {
    uint64_t raw = 0;
    if (!readUnsigned(raw, bytes, field)) return false;
    // Two's complement of the field's width, without shifting into the sign bit.
    if (bytes < 8 && (raw >> (bytes * 8 - 1))) raw |= ~uint64_t(0) << (bytes * 8);
    // For example, a 4-byte field of 0xFFFFFFFF has its top bit set, gets its high 32 bits filled
    // with ones and reads as -1; 8-byte fields need no extension.
    value = static_cast<T>(static_cast<int64_t>(raw));
    return true;
  }

  bool readString(std::string& text, const char* field) {
    uint64_t length = 0;
    if (!readUnsigned(length, 4, field)) return false;
    // Checked after the 4 length bytes are consumed, so a length equal to exactly what is left
    // still fits.
    if (length > body_.size() - at_) return fail(field, "runs past the end");
    text.assign(body_, at_, static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    return true;
  }

  size_t left() const { return body_.size() - at_; }
  const std::string& why() const { return why_; }

  bool fail(const char* field, const char* what) {
    why_ = std::string(field) + " " + what;
    return false;
  }

 private:
  const std::string& body_;
  size_t at_ = 0;
  std::string why_;
};

// Reads exactly count bytes unless the stream ends or fails first; returns how many arrived,
// -1 on an error, -2 when the socket's receive time-out passed.
ssize_t readFully(int fd, char* buffer, size_t count) {
  // A time-out after some bytes still reports -2 and loses the count that arrived; a close
  // mid-read returns the short count instead.
  size_t done = 0;
  while (done < count) {
    ssize_t n = recv(fd, buffer + done, count - done, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The most a single read adds to a body.
constexpr size_t kReadChunk = 64 * 1024;

bool writeFully(int fd, const char* data, size_t count) {
  while (count > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; short sends loop
    // until everything is out.
    ssize_t n = send(fd, data, count, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is left as send set it, so a caller can tell a send time-out (EAGAIN) from a broken
      // connection.
      return false;
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

const char* relayOpName(RelayOp op) {
  switch (op) {
    case RelayOp::Login:
      return "login";
    case RelayOp::Logout:
      return "logout";
    case RelayOp::SendToPeer:
      return "send to peer";
    case RelayOp::Join:
      return "join";
    case RelayOp::Leave:
      return "leave";
    case RelayOp::SendToChannel:
      return "send to channel";
    case RelayOp::Members:
      return "members";
    case RelayOp::StoreMedia:
      return "store media";
    case RelayOp::FetchMedia:
      return "fetch media";
    case RelayOp::ClearMedia:
      return "clear media";
    case RelayOp::IsOnline:
      return "is online";
    case RelayOp::Reply:
      return "reply";
    case RelayOp::DeliverFromPeer:
      return "deliver from peer";
    case RelayOp::DeliverFromChannel:
      return "deliver from channel";
    case RelayOp::MemberChanged:
      return "member changed";
    case RelayOp::LoggedInElsewhere:
      return "logged in elsewhere";
    case RelayOp::Ping:
      return "ping";
  }
  return "unknown";
}

bool isRelayRequest(RelayOp op) {
  // Relies on the request ops being numbered contiguously from Login to IsOnline.
  return (op >= RelayOp::Login && op <= RelayOp::IsOnline) || op == RelayOp::Ping;
}

std::string encodeRelayFrame(const RelayFrame& frame) {
  std::string out;
  // An empty frame takes 61 bytes: op 1, sequence 4, endpoint 8, code 4, type 4, size 8, id 8,
  // name count 4, and five 4-byte string lengths. The 64 covers that fixed part.
  out.reserve(64 + frame.first.size() + frame.second.size() + frame.payload.data.size() +
              frame.payload.mediaId.size() + frame.payload.fileName.size());
  putUnsigned(out, static_cast<uint8_t>(frame.op), 1);
  putUnsigned(out, frame.seq, 4);
  putUnsigned(out, frame.endpoint, 8);
  // A negative code travels as its 32-bit two's complement, and readInt restores the sign.
  putUnsigned(out, static_cast<uint32_t>(frame.code), 4);
  putString(out, frame.first);
  putString(out, frame.second);
  putUnsigned(out, static_cast<uint32_t>(frame.payload.type), 4);
  putString(out, frame.payload.data);
  putString(out, frame.payload.mediaId);
  putString(out, frame.payload.fileName);
  putUnsigned(out, static_cast<uint64_t>(frame.payload.size), 8);
  putUnsigned(out, static_cast<uint64_t>(frame.payload.messageId), 8);
  putUnsigned(out, frame.names.size(), 4);
  for (auto& name : frame.names) putString(out, name);
  return out;
}

void setRelayFrameSeq(std::string& body, uint32_t seq) {
  // The sequence sits in bytes 1 to 4, right after the op byte; a body too short to hold it is
  // left unchanged.
  if (body.size() < 5) return;
  for (int i = 0; i < 4; ++i)
    body[static_cast<size_t>(1 + i)] = static_cast<char>((seq >> (24 - 8 * i)) & 0xff);
}

bool decodeRelayFrame(const std::string& body, RelayFrame& frame, std::string& why) {
  BodyReader in(body);
  RelayFrame f;
  uint64_t op = 0, seq = 0, count = 0;
  bool ok = in.readUnsigned(op, 1, "op");
  // Only ops from Login through Ping pass, so the cast to RelayOp below always names an
  // enumerator.
  if (ok && (op < static_cast<uint64_t>(RelayOp::Login) || op > static_cast<uint64_t>(RelayOp::Ping))) {
    ok = in.fail("op", "is unknown");
  }
  ok = ok && in.readUnsigned(seq, 4, "sequence") && in.readUnsigned(f.endpoint, 8, "endpoint") &&
       in.readInt(f.code, 4, "code") && in.readString(f.first, "first string") &&
       in.readString(f.second, "second string") && in.readInt(f.payload.type, 4, "message type") &&
       in.readString(f.payload.data, "message data") && in.readString(f.payload.mediaId, "media id") &&
       in.readString(f.payload.fileName, "file name") && in.readInt(f.payload.size, 8, "file size") &&
       in.readInt(f.payload.messageId, 8, "message id") && in.readUnsigned(count, 4, "name count");
  // Each name takes at least its 4-byte length, so a count the body cannot hold is refused
  // before anything is reserved for it.
  if (ok && count > in.left() / 4) ok = in.fail("name count", "exceeds the frame");
  for (uint64_t i = 0; ok && i < count; ++i) {
    std::string name;
    ok = in.readString(name, "name");
    if (ok) f.names.push_back(std::move(name));
  }
  if (ok && in.left() != 0) ok = in.fail("frame", "has trailing bytes");
  if (!ok) {
    why = in.why();
    return false;
  }
  f.op = static_cast<RelayOp>(op);
  f.seq = static_cast<uint32_t>(seq);
  // frame is overwritten only on success; on failure it keeps what it held.
  frame = std::move(f);
  return true;
}

FrameRead readRelayFrame(int fd, std::string& body, uint32_t& announced) {
  char prefix[4];
  ssize_t got = readFully(fd, prefix, sizeof(prefix));
  if (got == -2) return FrameRead::TimedOut;
  if (got < 0) return FrameRead::Failed;
  // Zero bytes means a clean close between frames; one to three means the stream ended inside the
  // prefix.
  if (got == 0) return FrameRead::Closed;
  if (got < 4) return FrameRead::Truncated;
  announced = 0;
  for (char byte : prefix) announced = (announced << 8) | static_cast<unsigned char>(byte);
  // Checked before any body byte is read, so an oversized announcement commits nothing.
  if (announced > kMaxRelayFrameBytes) return FrameRead::TooLarge;
  body.clear();
  while (body.size() < announced) {
    size_t at = body.size();
    // For example, an announced 100000 bytes is read as 65536 and then 34464.
    size_t chunk = std::min(kReadChunk, static_cast<size_t>(announced) - at);
    body.resize(at + chunk);
    got = readFully(fd, &body[at], chunk);
    if (got == -2) return FrameRead::TimedOut;
    if (got < 0) return FrameRead::Failed;
    if (static_cast<size_t>(got) < chunk) return FrameRead::Truncated;
  }
  return FrameRead::Ok;
}

bool writeRelayFrame(int fd, const std::string& body) {
  // The same limit readRelayFrame enforces, so the peer never receives a length it would refuse.
  if (body.size() > kMaxRelayFrameBytes) return false;
  std::string prefix;
  putUnsigned(prefix, body.size(), 4);
  return writeFully(fd, prefix.data(), prefix.size()) && writeFully(fd, body.data(), body.size());
}

}  // namespace kiv
}  // namespace wexlo
