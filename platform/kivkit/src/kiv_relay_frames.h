// The relay's wire: each frame is a 4-byte big-endian body length, then the body. Every
// body has the same shape (op, sequence, endpoint, code, two strings, a message, a list of
// names); an op uses the fields it needs and leaves the others empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kiv_hub_link.h"

namespace wexlo {
namespace kiv {

// Large enough for the biggest upload a service takes (a file paste stays below 30 MB).
constexpr uint32_t kMaxRelayFrameBytes = 32u * 1024u * 1024u;

enum class RelayOp : uint8_t {
  // Requests, client to relay; each is answered by one Reply with the same sequence.
  Login = 1,      // endpoint, first: user id
  Logout,         // endpoint
  SendToPeer,     // first: from, second: to, payload
  Join,           // endpoint, first: channel, second: user id
  Leave,          // endpoint, first: channel
  SendToChannel,  // endpoint, first: channel, second: from, payload
  Members,        // first: channel
  StoreMedia,     // payload.data: the bytes
  FetchMedia,     // first: media id
  ClearMedia,
  IsOnline,  // first: user id
  // Relay to client.
  Reply,               // code; first: media id (StoreMedia); payload.data (FetchMedia); names (Members)
  DeliverFromPeer,     // endpoint, first: from, payload
  DeliverFromChannel,  // endpoint, first: channel, second: from, payload
  MemberChanged,       // endpoint, first: channel, second: user id, code: 1 joined, 0 left
  LoggedInElsewhere,   // endpoint
  // Client to relay again, answered by an empty Reply: keeps a quiet connection open.
  Ping,
};

const char* relayOpName(RelayOp op);
bool isRelayRequest(RelayOp op);

struct RelayFrame {
  RelayOp op = RelayOp::Reply;
  uint32_t seq = 0;
  uint64_t endpoint = 0;
  int32_t code = 0;
  std::string first;
  std::string second;
  KivPayload payload;
  std::vector<std::string> names;
};

// The body of a frame, without its length prefix.
std::string encodeRelayFrame(const RelayFrame& frame);
// Sets the sequence of an encoded body.
void setRelayFrameSeq(std::string& body, uint32_t seq);
// False, with the reason, for a body that is not exactly one well-formed frame.
bool decodeRelayFrame(const std::string& body, RelayFrame& frame, std::string& why);

enum class FrameRead {
  Ok,
  Closed,     // the peer closed between frames
  Truncated,  // the stream ended inside a frame
  TooLarge,   // the announced length passes kMaxRelayFrameBytes; nothing more was read
  TimedOut,   // the socket's receive time-out passed with nothing arriving
  Failed,     // a socket error
};

// Reads one frame body from a blocking stream socket. announced is the length prefix read.
// The body grows as its bytes arrive, so a length alone commits no memory.
FrameRead readRelayFrame(int fd, std::string& body, uint32_t& announced);
// Writes the length prefix and the body; false when the socket failed or the body is too big.
bool writeRelayFrame(int fd, const std::string& body);

}  // namespace kiv
}  // namespace wexlo
