#pragma once

#include "os/sysop.h"

namespace wexlo {
namespace vek {

// Wire key codes that are no characters of their own.
constexpr int kShiftKeyCode = 160;
constexpr int kCapsLockKeyCode = 20;
constexpr int kTabKeyCode = 9;
constexpr int kDelKeyCode = 8;

class MacKeyboardManager : public KeyboardManager {
 public:
  ~MacKeyboardManager() override {}

  // Returns at once; the key-down and key-up are posted from the main queue.
  int key_input(int code, bool ctrl, bool alt, bool shift, bool cmd) override;

  // The virtual key code for a wire key code. Sets shift (never clears it) when the
  // character needs Shift; a code the table lacks comes back unchanged.
  static int standard_keyCode(int code, bool& shift);
};

}  // namespace vek
}  // namespace wexlo
