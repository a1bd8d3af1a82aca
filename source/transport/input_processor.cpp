#include "transport/input_processor.h"

#include "os/sysop.h"
#include "proto/input_records.h"
#include "proto/msg_factory.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

namespace {

// The positioned pointer operation for a received event type; null for the types that
// do nothing (MET_UNIVERSAL, MET_MID_CLICK, undeclared values) and for the wheel.
using PointerAction = int (MouseManager::*)(int x, int y);

PointerAction pointer_action(MouseEventType type) {
  switch (static_cast<int>(type)) {
    case MET_LEFT_CLICK:
      return &MouseManager::left_click;
    case MET_LEFT_DBL_CLICK:
      return &MouseManager::left_dbl_click;
    case MET_RIGHT_CLICK:
      return &MouseManager::right_click;
    case MET_RIGHT_DBL_CLICK:
      return &MouseManager::right_dbl_click;
    case MET_MOVE:
      return &MouseManager::move;
    case MET_DRAG_BEGIN:
      return &MouseManager::drag_begin;
    case MET_DRAG_MOVE:
      return &MouseManager::drag_move;
    case MET_DRAG_END:
      return &MouseManager::drag_end;
    default:
      return nullptr;
  }
}

}  // namespace

bool scale_to_extent(int extent, float fraction, int& out) {
  float product = static_cast<float>(extent) * fraction;
  // Written so that NaN fails too; 2^31 is exact in single precision.
  if (!(product >= -2147483648.0f && product < 2147483648.0f)) return false;
  out = static_cast<int>(product);
  return true;
}

void InputProcessor::do_mouse_event(const MouseEvent& e) {
  const MessageFactory::Constraints c = MessageFactory::constraints();
  const int w = c.width;
  const int h = c.height;
  if (w < 1 || h < 1) {
    VLOG_ERROR("invalid screen size, update view first");
    return;
  }
  MouseManager* mouse = Environment::mouse();
  if (e.type() == MET_SCROLL) {
    mouse->mouse_wheel(e.deltaz());
    return;
  }
  PointerAction action = pointer_action(e.type());
  if (!action) return;
  int x = 0;
  int y = 0;
  if (!scale_to_extent(w, e.px(), x) || !scale_to_extent(h, e.py(), y)) {
    VLOG_ERROR("mouse position out of range, dropped");
    return;
  }
  (mouse->*action)(x, y);
}

void InputProcessor::do_keyboard_event(const KeyboardEvent& e) {
  uint32_t flags = e.kbflags();
  Environment::keyboard()->key_input(static_cast<int>(e.keycode()), (flags & kKeyFlagControl) != 0,
                                     (flags & kKeyFlagAlt) != 0, (flags & kKeyFlagShift) != 0, false);
}

int InputProcessor::get_cursor_status(int& type, int& x, int& y) {
  return Environment::mouse()->get_cursor_status(type, x, y);
}

int InputProcessor::get_os(std::string& os, std::string& version) {
  (void)os;
  (void)version;
  return 0;
}

}  // namespace vek
}  // namespace wexlo
