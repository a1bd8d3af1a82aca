// Control packets, the envelope, the constraints and parsing.
#include "proto/msg_factory.h"

#include <climits>
#include <ctime>
#include <utility>

#include "proto/msg_factory_envelope.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

// Shared by every builder, input batches included; fetch_add hands back the old value, so the
// first packet of the process carries sno 0 and no two packets share a number.
std::atomic<uint64_t> g_serial_no{0};
// Null until a test scope sets it, which makes now_seconds fall back to the system clock.
std::atomic<envelope::Clock> envelope::g_clock{nullptr};

namespace {

// Width and height packed into one word: written on the application's thread and read
// on the worker, a reader never pairs one update's width with another's height.
std::atomic<uint64_t> g_constraints{0};

// Width in the high 32 bits, height in the low 32: 1920 by 1080 packs to 0x0000078000000438.
// Casting height through uint32_t first keeps a negative height from sign-extending over the width
// bits.
uint64_t pack(int width, int height) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
}

uint64_t now_seconds() {
  // Acquire pairs with the release stores of ScopedMessageFactoryClock, so a clock a test installs
  // is seen here.
  envelope::Clock clock = envelope::g_clock.load(std::memory_order_acquire);
  if (clock) return clock();
  return static_cast<uint64_t>(std::time(nullptr));
}

// ControlReqRes and QuitControlReqRes carry the same four fields but are distinct generated types,
// hence two overloads with one body.
void fill(ControlReqRes* out, const char* fromId, const char* toId, bool answer, bool accept) {
  out->set_fromid(envelope::text(fromId));
  out->set_toid(envelope::text(toId));
  out->set_accept(accept);
  out->set_answer(answer);
}

void fill(QuitControlReqRes* out, const char* fromId, const char* toId, bool answer, bool accept) {
  out->set_fromid(envelope::text(fromId));
  out->set_toid(envelope::text(toId));
  out->set_accept(accept);
  out->set_answer(answer);
}

}  // namespace

namespace envelope {

// Every builder calls this first; holdControl -1 stays on every packet but the hold notice, which
// overwrites it after stamping.
void stamp(RCPacket& packet) {
  packet.set_sno(g_serial_no.fetch_add(1));
  packet.set_time(now_seconds());
  packet.set_holdcontrol(-1);
}

int serialize(const RCPacket& packet, char* buf, size_t& size, size_t capacity, int failCode,
              const char* failText) {
  // Set before any check, so the caller learns the needed length even when the packet is refused.
  size = packet.ByteSizeLong();
  // Capacity comes first; a paste caller's max may exceed INT_MAX, which the next check still
  // catches.
  if (size > capacity) {
    VLOGF_ERROR("size out of max ranges (%lu > %lu)", static_cast<unsigned long>(size),
                static_cast<unsigned long>(capacity));
    return failCode;
  }
  // The library cannot encode past 2 GB; refuse rather than let its int size wrap.
  if (size > static_cast<size_t>(INT_MAX) || (size > 0 && !buf)) {
    VLOG_ERROR(failText);
    return failCode;
  }
  // Sizes are cached by ByteSizeLong above, so encode straight into the buffer.
  uint8_t* begin = reinterpret_cast<uint8_t*>(buf);
  // A null buf gets here only with size 0; then nothing is encoded and end equals begin, so the
  // result is 0.
  uint8_t* end = begin ? packet.SerializeWithCachedSizesToArray(begin) : begin;
  // A write shorter or longer than the cached size fails the packet rather than handing back a
  // partial buffer.
  if (static_cast<size_t>(end - begin) != size) {
    VLOG_ERROR(failText);
    return failCode;
  }
  return 0;
}

}  // namespace envelope

int MessageFactory::createRequestControl(char* buf, size_t& size, const char* fromId, const char* toId,
                                         bool answer, bool accept) {
  RCPacket packet;
  envelope::stamp(packet);
  fill(packet.mutable_reqandres(), fromId, toId, answer, accept);
  // Each builder sets the has-flag matching the part it filled, here the control request.
  packet.set_hasctrlreq(true);
  return envelope::serialize(packet, buf, size, kControlBufferSize, -1, "fail to serialize control request");
}

int MessageFactory::createQuitControl(char* buf, size_t& size, const char* fromId, const char* toId,
                                      bool answer, bool accept) {
  RCPacket packet;
  envelope::stamp(packet);
  fill(packet.mutable_quitreqres(), fromId, toId, answer, accept);
  packet.set_hasquitreq(true);
  return envelope::serialize(packet, buf, size, kControlBufferSize, -1,
                             "fail to serialize quit control request");
}

int MessageFactory::createHoldControlMessage(char* buf, size_t& size, bool hold) {
  RCPacket packet;
  envelope::stamp(packet);
  // Overwrites stamp's -1 with 1 when hold is true, 0 otherwise.
  packet.set_holdcontrol(hold ? 1 : 0);
  return envelope::serialize(packet, buf, size, kHoldBufferSize, -1, "fail to serialize hold message");
}

int MessageFactory::createReqRemoteInfoMessage(char* buf, size_t& size, const char* fromId,
                                               const char* toId) {
  RCPacket packet;
  envelope::stamp(packet);
  RemoteInfoReqRes* info = packet.mutable_remoteinfo();
  info->set_fromid(envelope::text(fromId));
  info->set_toid(envelope::text(toId));
  info->set_answer(false);
  packet.set_hasinforeq(true);
  // The request fits the 128-byte hold budget; the answer below gets 255 for its os and screen
  // fields.
  return envelope::serialize(packet, buf, size, kHoldBufferSize, -1, "fail to serialize req remote info");
}

int MessageFactory::createResRemoteInfoMessage(char* buf, size_t& size, const char* toId,
                                               RemoteInfoReqRes info) {
  RCPacket packet;
  envelope::stamp(packet);
  RemoteInfoReqRes* answer = packet.mutable_remoteinfo();
  answer->set_answer(true);
  answer->set_toid(envelope::text(toId));
  // The caller's own id, which the requester checks against the service's word.
  answer->set_fromid(info.fromid());
  answer->set_os(info.os());
  answer->set_osver(info.osver());
  answer->set_screenw(info.screenw());
  answer->set_screenh(info.screenh());
  // Pasted 0 marks this as the info answer; createResRemotePasteMessage sends the same part with
  // pasted 1 and no os or screen fields.
  answer->set_pasted(0);
  packet.set_hasinforeq(true);
  return envelope::serialize(packet, buf, size, kControlBufferSize, -1, "fail to serialize req remote info");
}

int MessageFactory::createResRemotePasteMessage(char* buf, size_t& size, const char* fromId) {
  RCPacket packet;
  envelope::stamp(packet);
  RemoteInfoReqRes* info = packet.mutable_remoteinfo();
  info->set_answer(true);
  // toId is left unset, so that field encodes as empty.
  info->set_fromid(envelope::text(fromId));
  info->set_pasted(1);
  packet.set_hasinforeq(true);
  return envelope::serialize(packet, buf, size, kControlBufferSize, -1, "fail to serialize req remote info");
}

int MessageFactory::createCustomMessage(char* buf, size_t& size, std::string message) {
  RCPacket packet;
  envelope::stamp(packet);
  packet.mutable_custommsg()->set_message(std::move(message));
  packet.set_hascustommsg(true);
  return envelope::serialize(packet, buf, size, kControlBufferSize, -1, "fail to serialize custom message");
}

int MessageFactory::createPasteMessage(char* buf, size_t& size, size_t max, std::string message) {
  RCPacket packet;
  envelope::stamp(packet);
  packet.mutable_pastemsg()->set_message(std::move(message));
  packet.set_haspastemsg(true);
  return envelope::serialize(packet, buf, size, max, -1, "fail to serialize paste message");
}

int MessageFactory::parse(const char* data, size_t length, RCPacket* packet) {
  // Rejected before the library call: a null packet, a length the int-sized API cannot take, or a
  // null buffer with bytes to read; length 0 with null data passes through.
  if (!packet || length > static_cast<size_t>(INT_MAX) || (length > 0 && !data)) {
    VLOG_ERROR("fail to parse raw data");
    return -1;
  }
  // ParseFromArray clears the packet first, so on failure its old contents are gone and it may be
  // partly filled.
  if (!packet->ParseFromArray(data, static_cast<int>(length))) {
    VLOG_ERROR("fail to parse raw data");
    return -1;
  }
  return 0;
}

void MessageFactory::updateConstraints(int width, int height) {
  VLOGF_INFO("===updateConstraints===%d, %d", width, height);
  // One store of the packed word makes width and height visible together.
  g_constraints.store(pack(width, height));
}

MessageFactory::Constraints MessageFactory::constraints() {
  // Both halves come from one updateConstraints call; before any call both read 0, which the
  // pointer builders refuse.
  uint64_t packed = g_constraints.load();
  return Constraints{static_cast<int>(static_cast<uint32_t>(packed >> 32)),
                     static_cast<int>(static_cast<uint32_t>(packed))};
}

// A separate load from constraintHeight, so calling both can pair values from two different
// updates.
int MessageFactory::constraintWidth() {
  return constraints().width;
}

int MessageFactory::constraintHeight() {
  return constraints().height;
}

}  // namespace vek
}  // namespace wexlo
