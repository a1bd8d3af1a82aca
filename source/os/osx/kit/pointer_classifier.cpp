#include "os/osx/kit/pointer_classifier.h"

#include "os/osx/kit/conversions.h"
#include "os/osx/kit/view_event_kinds.h"

namespace wexlo {
namespace vek {

PointerAction classifyPointer(int eventType, bool dragging, long clickCount, double deltaY) {
  PointerAction action;
  action.send = true;
  action.type = MET_UNIVERSAL;
  action.deltaZ = 0;
  action.dragging = dragging;
  action.trace = DragTrace::kNone;
  switch (eventType) {
    case monitor::kLeftMouseUp:
      if (dragging) {
        action.type = MET_DRAG_END;
      } else {
        // A third click of a series still counts as a double click.
        action.type = clickCount > 1 ? MET_LEFT_DBL_CLICK : MET_LEFT_CLICK;
      }
      action.dragging = false;
      break;
    case monitor::kRightMouseUp:
    case monitor::kOtherMouseUp:
      // The peer has no middle button action of its own: any other button acts as the right.
      action.type = clickCount > 1 ? MET_RIGHT_DBL_CLICK : MET_RIGHT_CLICK;
      break;
    case monitor::kMouseMoved:
      action.type = dragging ? MET_DRAG_MOVE : MET_MOVE;
      break;
    case monitor::kLeftMouseDragged:
      action.trace = dragging ? DragTrace::kMove : DragTrace::kBegin;
      action.type = dragging ? MET_DRAG_MOVE : MET_DRAG_BEGIN;
      action.dragging = true;
      break;
    case monitor::kScrollWheel:
      action.type = MET_SCROLL;
      action.deltaZ = truncToInt(deltaY);
      break;
    default:
      action.send = false;
      break;
  }
  return action;
}

}  // namespace vek
}  // namespace wexlo
