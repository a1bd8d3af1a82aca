// What a key release hands to the engine: the wire key and the three modifiers it carries.
#pragma once

#include <cstdint>
#include <string>

namespace wexlo {
namespace vek {

struct KeyAction {
  bool send = false;
  int key = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// text is what the key produced (UTF-16), keyCode the hardware key code, flags the
// modifier flags. Command and Caps Lock are not passed on.
KeyAction translateKeyRelease(const std::u16string& text, unsigned keyCode, uint64_t flags);

}  // namespace vek
}  // namespace wexlo
