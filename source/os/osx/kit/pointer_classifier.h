// Which pointer event a released button, a move, a left drag or a scroll becomes, and how
// it moves the monitor's drag state.
#pragma once

#include "proto/rc_message.pb.h"

namespace wexlo {
namespace vek {

enum class DragTrace { kNone, kBegin, kMove };

struct PointerAction {
  bool send;            // false: not a pointer event the monitor sends
  MouseEventType type;  // what to hand to onMouse
  int deltaZ;           // wheel delta for a scroll, 0 otherwise
  bool dragging;        // the drag state after this event
  DragTrace trace;      // the drag trace line to write before sending
};

// eventType is an AppKit event kind (view_event_kinds.h).
PointerAction classifyPointer(int eventType, bool dragging, long clickCount, double deltaY);

}  // namespace vek
}  // namespace wexlo
