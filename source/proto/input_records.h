// One local input event, queued by the dispatcher and batched to the engine.
#pragma once

#include <stdint.h>

#include "proto/rc_message.pb.h"

namespace wexlo {
namespace vek {

// The modifier bits of a key record's kbFlags on the wire.
constexpr uint32_t kKeyFlagControl = 1;
constexpr uint32_t kKeyFlagAlt = 2;  // Option on a Mac
constexpr uint32_t kKeyFlagShift = 4;

struct MouseEventDataItem {
  MouseEventDataItem(MouseEventType type, float x, float y, int deltaZ)
      : type(type), x(static_cast<int>(x)), y(static_cast<int>(y)), deltaZ(deltaZ) {}

  MouseEventType type;
  int x;
  int y;
  int deltaZ;
};

struct KeyboardEventDataItem {
  KeyboardEventDataItem(int keyCode, bool ctrl, bool alt, bool shift)
      : keyCode(keyCode), ctrl(ctrl), alt(alt), shift(shift) {}

  int keyCode;
  bool ctrl;
  bool alt;
  bool shift;
};

}  // namespace vek
}  // namespace wexlo
