// Shared steps of every builder: the envelope stamp, the normalised position and the
// size-checked serialisation into the caller's buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "proto/rc_message.pb.h"

namespace wexlo {
namespace vek {
namespace envelope {

// Seconds since the epoch. stamp takes its time from g_clock when set, else from the system
// clock; only tests set it, through ScopedMessageFactoryClock (msg_factory_testing.h).
using Clock = uint64_t (*)();
extern std::atomic<Clock> g_clock;

// sno from the shared counter, time from the (possibly pinned) clock, holdControl -1.
void stamp(RCPacket& packet);

// Writes the packet into buf when it fits `capacity`; `size` always gets its encoded size.
// Returns 0, or `failCode` after logging `failText` (serialisation) or the size refusal.
int serialize(const RCPacket& packet, char* buf, size_t& size, size_t capacity, int failCode,
              const char* failText);

// Position as a fraction of the constraint, one single-precision division, never -0.0.
inline float normalised(int value, int extent) {
  float fraction = static_cast<float>(value) / static_cast<float>(extent);
  return fraction == 0.0f ? 0.0f : fraction;
}

// Ids arrive as C strings; a null one is sent like an empty one instead of crashing.
inline const char* text(const char* s) {
  return s ? s : "";
}

}  // namespace envelope
}  // namespace vek
}  // namespace wexlo
