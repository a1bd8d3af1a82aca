#include "os/osx/mac_keyboard_manager.h"

#include <CoreGraphics/CoreGraphics.h>
#include <dispatch/dispatch.h>

#include <map>

#include "os/osx/cf_owner.h"
#include "qlog.h"

namespace wexlo {
namespace vek {

namespace {

// Marks a character typed with Shift held; not a key of its own.
constexpr int kShiftMarker = 0x8000;

}  // namespace

// Wire key code -> virtual key code on the ANSI layout (plus kShiftMarker). Built at load
// and never destroyed: received keys may still be looked up while static destructors run
// at process exit.
// clang-format off
static const std::map<int, int>& s_keys_map = *new std::map<int, int>{
    // Digits and their shifted symbols.
    {'1', 0x12}, {'!', 0x12 | kShiftMarker}, {'2', 0x13}, {'@', 0x13 | kShiftMarker},
    {'3', 0x14}, {'#', 0x14 | kShiftMarker}, {'4', 0x15}, {'$', 0x15 | kShiftMarker},
    {'5', 0x17}, {'%', 0x17 | kShiftMarker}, {'6', 0x16}, {'^', 0x16 | kShiftMarker},
    {'7', 0x1A}, {'&', 0x1A | kShiftMarker}, {'8', 0x1C}, {'*', 0x1C | kShiftMarker},
    {'9', 0x19}, {'(', 0x19 | kShiftMarker}, {'0', 0x1D}, {')', 0x1D | kShiftMarker},
    // Letters: lower case plain, upper case shifted.
    {'a', 0x00}, {'A', 0x00 | kShiftMarker}, {'b', 0x0B}, {'B', 0x0B | kShiftMarker},
    {'c', 0x08}, {'C', 0x08 | kShiftMarker}, {'d', 0x02}, {'D', 0x02 | kShiftMarker},
    {'e', 0x0E}, {'E', 0x0E | kShiftMarker}, {'f', 0x03}, {'F', 0x03 | kShiftMarker},
    {'g', 0x05}, {'G', 0x05 | kShiftMarker}, {'h', 0x04}, {'H', 0x04 | kShiftMarker},
    {'i', 0x22}, {'I', 0x22 | kShiftMarker}, {'j', 0x26}, {'J', 0x26 | kShiftMarker},
    {'k', 0x28}, {'K', 0x28 | kShiftMarker}, {'l', 0x25}, {'L', 0x25 | kShiftMarker},
    {'m', 0x2E}, {'M', 0x2E | kShiftMarker}, {'n', 0x2D}, {'N', 0x2D | kShiftMarker},
    {'o', 0x1F}, {'O', 0x1F | kShiftMarker}, {'p', 0x23}, {'P', 0x23 | kShiftMarker},
    {'q', 0x0C}, {'Q', 0x0C | kShiftMarker}, {'r', 0x0F}, {'R', 0x0F | kShiftMarker},
    {'s', 0x01}, {'S', 0x01 | kShiftMarker}, {'t', 0x11}, {'T', 0x11 | kShiftMarker},
    {'u', 0x20}, {'U', 0x20 | kShiftMarker}, {'v', 0x09}, {'V', 0x09 | kShiftMarker},
    {'w', 0x0D}, {'W', 0x0D | kShiftMarker}, {'x', 0x07}, {'X', 0x07 | kShiftMarker},
    {'y', 0x10}, {'Y', 0x10 | kShiftMarker}, {'z', 0x06}, {'Z', 0x06 | kShiftMarker},
    // Punctuation and space.
    {'`', 0x32}, {'~', 0x32 | kShiftMarker}, {'-', 0x1B}, {'_', 0x1B | kShiftMarker},
    {'=', 0x18}, {'+', 0x18 | kShiftMarker}, {'[', 0x21}, {'{', 0x21 | kShiftMarker},
    {']', 0x1E}, {'}', 0x1E | kShiftMarker}, {'\\', 0x2A}, {'|', 0x2A | kShiftMarker},
    {';', 0x29}, {':', 0x29 | kShiftMarker}, {'\'', 0x27}, {'"', 0x27 | kShiftMarker},
    {',', 0x2B}, {'<', 0x2B | kShiftMarker}, {'.', 0x2F}, {'>', 0x2F | kShiftMarker},
    {'/', 0x2C}, {'?', 0x2C | kShiftMarker}, {' ', 0x31},
    // Control characters and named keys.
    {27, 0x35},                // escape
    {13, 0x24},                // return
    {127, 0x33},               // delete (backspace)
    {kDelKeyCode, 0x33},
    {kTabKeyCode, 0x30},
    {kShiftKeyCode, 0x38},
    {kCapsLockKeyCode, 0x38},  // Shift itself: the wire carries no caps-lock state to toggle
    // AppKit function-key characters.
    {0xF700, 0x7E}, {0xF701, 0x7D}, {0xF702, 0x7B}, {0xF703, 0x7C},  // up, down, left, right
    {0xF704, 0x7A}, {0xF705, 0x78}, {0xF706, 0x63}, {0xF707, 0x76},  // F1-F4
    {0xF708, 0x60}, {0xF709, 0x61}, {0xF70A, 0x62}, {0xF70B, 0x64},  // F5-F8
    {0xF70C, 0x65}, {0xF70D, 0x6D}, {0xF70E, 0x67}, {0xF70F, 0x6F},  // F9-F12
    {0xF728, 0x75},            // forward delete
    {0xF729, 0x73},            // home
    {0xF72B, 0x77},            // end
    {0xF72C, 0x74},            // page up
    {0xF72D, 0x79},            // page down
    {0xF746, 0x72},            // help
};
// clang-format on

int MacKeyboardManager::standard_keyCode(int code, bool& shift) {
  auto it = s_keys_map.find(code);
  if (it == s_keys_map.end()) return code;
  int value = it->second;
  if (value & kShiftMarker) {
    shift = true;
    value &= ~kShiftMarker;
  }
  return value;
}

int MacKeyboardManager::key_input(int code, bool ctrl, bool alt, bool shift, bool cmd) {
  int mapped = standard_keyCode(code, shift);
  CGEventFlags flags = 0;
  if (ctrl) flags |= kCGEventFlagMaskControl;
  if (alt) flags |= kCGEventFlagMaskAlternate;
  if (shift) flags |= kCGEventFlagMaskShift;
  if (cmd) flags |= kCGEventFlagMaskCommand;
  // Neither key nor modifiers: the log would otherwise hold every password typed across a
  // session.
  VLOG_INFO("key press posted");

  // Key events must come from the main thread; the caller is the dispatcher's worker or
  // a messaging thread.
  CGKeyCode key = static_cast<CGKeyCode>(mapped & 0xFFFF);
  dispatch_async(dispatch_get_main_queue(), ^{
    CFOwner<CGEventSourceRef> source(CGEventSourceCreate(kCGEventSourceStateHIDSystemState));
    if (!source) {
      VLOG_ERROR("can not create event source");
      return;
    }
    CFOwner<CGEventRef> down(CGEventCreateKeyboardEvent(source.get(), key, true));
    if (down) {
      if (flags != 0) CGEventSetFlags(down.get(), flags);
      CGEventPost(kCGSessionEventTap, down.get());
    }
    CFOwner<CGEventRef> up(CGEventCreateKeyboardEvent(source.get(), key, false));
    if (up) {
      CGEventSetFlags(up.get(), flags);
      CGEventPost(kCGSessionEventTap, up.get());
    }
    if (!down || !up) VLOG_ERROR("can not create key event");
  });
  return 0;
}

}  // namespace vek
}  // namespace wexlo
