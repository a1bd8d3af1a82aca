#include "os/osx/mac_mouse_manager.h"

#include <CoreGraphics/CoreGraphics.h>

#include <initializer_list>

#include "os/osx/cf_owner.h"
#include "os/osx/mac_op.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

namespace {

// Pixels one wheel step scrolls, whatever the size of the remote delta.
constexpr int32_t kScrollPixels = 5;
// Click state that makes the posts of one event a double click.
constexpr int64_t kDoubleClick = 2;

// Creates one pointer event at (x, y), posts it to the HID tap once per type in order
// (re-typing the same event in between) and releases it. A double click marks the
// event before its first post, so every post carries the click state.
void post_pointer(CGEventType created_as, CGMouseButton button, int x, int y,
                  std::initializer_list<CGEventType> posts, bool double_click = false) {
  CGPoint at = CGPointMake(static_cast<CGFloat>(x), static_cast<CGFloat>(y));
  CFOwner<CGEventRef> event(CGEventCreateMouseEvent(nullptr, created_as, at, button));
  if (!event) {
    VLOG_ERROR("can not create mouse event");
    return;
  }
  if (double_click) CGEventSetIntegerValueField(event.get(), kCGMouseEventClickState, kDoubleClick);
  for (CGEventType type : posts) {
    CGEventSetType(event.get(), type);
    CGEventPost(kCGHIDEventTap, event.get());
  }
}

}  // namespace

int MacMouseManager::left_click(int x, int y) {
  post_pointer(kCGEventLeftMouseDown, kCGMouseButtonLeft, x, y, {kCGEventLeftMouseDown, kCGEventLeftMouseUp});
  return 0;
}

int MacMouseManager::left_dbl_click(int x, int y) {
  post_pointer(kCGEventLeftMouseDown, kCGMouseButtonLeft, x, y,
               {kCGEventLeftMouseDown, kCGEventLeftMouseUp, kCGEventLeftMouseDown, kCGEventLeftMouseUp},
               true);
  return 0;
}

int MacMouseManager::right_click(int x, int y) {
  post_pointer(kCGEventRightMouseDown, kCGMouseButtonRight, x, y,
               {kCGEventRightMouseDown, kCGEventRightMouseUp});
  return 0;
}

int MacMouseManager::right_dbl_click(int x, int y) {
  post_pointer(kCGEventRightMouseDown, kCGMouseButtonRight, x, y,
               {kCGEventRightMouseDown, kCGEventRightMouseUp, kCGEventRightMouseDown, kCGEventRightMouseUp},
               true);
  return 0;
}

int MacMouseManager::move(int x, int y) {
  // A move carries no button; the right one is what the controlled side has always sent.
  post_pointer(kCGEventMouseMoved, kCGMouseButtonRight, x, y, {kCGEventMouseMoved});
  return 0;
}

int MacMouseManager::drag_begin(int x, int y) {
  post_pointer(kCGEventLeftMouseDown, kCGMouseButtonLeft, x, y, {kCGEventLeftMouseDown});
  return 0;
}

int MacMouseManager::drag_move(int x, int y) {
  post_pointer(kCGEventLeftMouseDragged, kCGMouseButtonLeft, x, y, {kCGEventLeftMouseDragged});
  return 0;
}

int MacMouseManager::drag_end(int x, int y) {
  post_pointer(kCGEventLeftMouseUp, kCGMouseButtonLeft, x, y, {kCGEventLeftMouseUp});
  return 0;
}

int MacMouseManager::mouse_wheel(int delta) {
  int32_t amount = delta > 0 ? kScrollPixels : -kScrollPixels;
  CFOwner<CGEventRef> event(CGEventCreateScrollWheelEvent(nullptr, kCGScrollEventUnitPixel, 1, amount));
  if (!event) {
    VLOG_ERROR("can not create scroll event");
    return 0;
  }
  CGEventPost(kCGHIDEventTap, event.get());
  return 0;
}

int MacMouseManager::get_cursor_status(int& type, int& x, int& y) {
  x = 0;
  y = 0;
  int current = current_osx_cursor();
  if (current == last_cursor_) {
    type = -1;
  } else {
    last_cursor_ = current;
    type = current;
  }
  return 0;
}

}  // namespace vek
}  // namespace wexlo
