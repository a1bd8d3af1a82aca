#include "os/osx/kit/key_translation.h"

#include "os/osx/kit/option_key_table.h"
#include "os/osx/kit/view_event_kinds.h"

namespace wexlo {
namespace vek {

KeyAction translateKeyRelease(const std::u16string& text, unsigned keyCode, uint64_t flags) {
  KeyAction action;
  if (text.empty() && keyCode == 0) return action;
  action.shift = (flags & monitor::kShiftFlag) != 0;
  action.ctrl = (flags & monitor::kControlFlag) != 0;
  action.alt = (flags & monitor::kOptionFlag) != 0;
  if (action.alt) {
    // Unmatched Option keys still go out, as key 0, so the peer sees the modifier.
    action.key = optionKeyTable(text, keyCode);
  } else if (!text.empty()) {
    action.key = static_cast<int>(text[0]);
  } else {
    // A key without text and without Option has no character to send.
    return action;
  }
  action.send = true;
  return action;
}

}  // namespace vek
}  // namespace wexlo
