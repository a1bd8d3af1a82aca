// Builds every outgoing control packet into its caller's buffer and parses incoming
// ones; also holds the coordinate constraints pointer positions are normalised against.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "proto/input_records.h"
#include "proto/rc_message.pb.h"
#include "utils/paste_constants.h"

namespace wexlo {
namespace vek {

// The local cursor shape, as the dispatcher's poll reports it.
struct CursorStatus {
  CursorStatus(int cursor, int x, int y) : cursor(cursor), x(x), y(y) {}

  int cursor;
  int x;
  int y;
};

// The one sequence counter of every builder, for the life of the process.
extern std::atomic<uint64_t> g_serial_no;

class MessageFactory {
 public:
  // The size of each kind's buffer. A builder writes at most its kind's size, so the
  // caller's buffer must hold that many bytes, and refuses a larger packet (non-zero result,
  // nothing written). createPasteMessage and the batch builders below take the size as an
  // argument instead; their callers pass the one named here.
  static constexpr size_t kHoldBufferSize = 128;              // hold notice, remote-info request
  static constexpr size_t kControlBufferSize = 255;           // other control packets, key batch, cursor
  static constexpr size_t kMouseBufferSize = 1024;            // mouse batch and its broadcast
  static constexpr size_t kPasteBufferSize = kPasteTextSize;  // text paste

  // A consistent width/height pair, taken in one read.
  struct Constraints {
    int width;
    int height;
  };

  MessageFactory() = delete;

  // Control packets. Each returns 0 when the first `size` bytes of `buf` hold the packet,
  // non-zero when there is nothing to send.
  static int createRequestControl(char* buf, size_t& size, const char* fromId, const char* toId, bool answer,
                                  bool accept);
  static int createQuitControl(char* buf, size_t& size, const char* fromId, const char* toId, bool answer,
                               bool accept);
  static int createHoldControlMessage(char* buf, size_t& size, bool hold);
  static int createReqRemoteInfoMessage(char* buf, size_t& size, const char* fromId, const char* toId);
  // The answer to toId, sent from info's fromId with info's os, osVer and screen size.
  static int createResRemoteInfoMessage(char* buf, size_t& size, const char* toId, RemoteInfoReqRes info);
  static int createResRemotePasteMessage(char* buf, size_t& size, const char* fromId);
  static int createCustomMessage(char* buf, size_t& size, std::string message);
  static int createPasteMessage(char* buf, size_t& size, size_t max, std::string message);

  // Input packets. The pointer builders need the constraints set (both at least 1).
  // A batch too large for its kind's buffer is refused whole.
  static int createKeyboardMessage(char* buf, size_t& size, std::vector<KeyboardEventDataItem*> items);
  static int createMouseMessage(char* buf, size_t& size, std::vector<MouseEventDataItem*> items);
  static int createBroadcastMouseData(char* buf, size_t& size, std::vector<MouseEventDataItem*> items);
  static int createSlaveMouseMessage(char* buf, size_t& size, const char* fromId, CursorStatus status);

  // The same batches without a size limit: a batch that one packet of at most `capacity`
  // bytes holds is that one packet, byte for byte as above; a larger one goes as several
  // consecutive packets, each within `capacity`, its entries in their order. Each packet is
  // built into `buf` and handed to `send` before the next one is built (so `send` must not
  // build input packets itself). 0 when every packet was built and handed over; otherwise
  // the result of the refused packet, and the ones before it were handed over.
  using PacketSink = std::function<void(const char* data, size_t size)>;
  static int createKeyboardMessages(char* buf, size_t capacity,
                                    const std::vector<KeyboardEventDataItem*>& items, const PacketSink& send);
  static int createMouseMessages(char* buf, size_t capacity, const std::vector<MouseEventDataItem*>& items,
                                 const PacketSink& send);
  static int createBroadcastMouseMessages(char* buf, size_t capacity,
                                          const std::vector<MouseEventDataItem*>& items,
                                          const PacketSink& send);

  // Replaces `packet` with the decoding of `length` bytes of `data`: 0, or -1 on failure.
  static int parse(const char* data, size_t length, RCPacket* packet);

  // Any values are stored; pointer packets need both at least 1. Readers that need
  // width and height together take constraints(): two single reads may straddle an update.
  static void updateConstraints(int width, int height);
  static int constraintWidth();
  static int constraintHeight();
  static Constraints constraints();
};

}  // namespace vek
}  // namespace wexlo
