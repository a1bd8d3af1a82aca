// Turns received pointer and key events into calls on the local platform services.
#pragma once

#include <string>

#include "proto/rc_message.pb.h"

namespace wexlo {
namespace vek {

class InputProcessor {
 public:
  virtual ~InputProcessor() {}

  // Scales the event's fractions to the local constraints and injects it; dropped while
  // the constraints are unset.
  void do_mouse_event(const MouseEvent& e);
  // One full key press with the modifiers of bits 0 (ctrl), 1 (alt) and 2 (shift).
  void do_keyboard_event(const KeyboardEvent& e);
  // type is the current cursor shape, or -1 when unchanged since the previous poll.
  int get_cursor_status(int& type, int& x, int& y);
  // Leaves both strings as given; always 0.
  int get_os(std::string& os, std::string& version);
};

// extent * fraction in single precision, truncated toward zero. False when the product
// is not a number or does not fit an int (a peer's fraction can hold anything).
bool scale_to_extent(int extent, float fraction, int& out);

}  // namespace vek
}  // namespace wexlo
