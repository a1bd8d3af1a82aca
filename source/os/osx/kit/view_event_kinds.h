// The AppKit event kinds, modifier bits and mask the view event monitor works with, as
// plain numbers so the monitor's decisions can be made without AppKit.
#pragma once

#include <cstdint>

namespace wexlo {
namespace vek {
namespace monitor {

constexpr int kLeftMouseUp = 2;
constexpr int kRightMouseUp = 4;
constexpr int kMouseMoved = 5;
constexpr int kLeftMouseDragged = 6;
constexpr int kKeyUp = 11;
constexpr int kScrollWheel = 22;
constexpr int kOtherMouseUp = 26;

constexpr uint64_t bitOf(int type) {
  return 1ull << type;
}

// Clicks come from button releases and keys from key releases, so presses are not asked for.
constexpr uint64_t kEventMask = bitOf(kLeftMouseUp) | bitOf(kRightMouseUp) | bitOf(kMouseMoved) |
                                bitOf(kLeftMouseDragged) | bitOf(kKeyUp) | bitOf(kScrollWheel) |
                                bitOf(kOtherMouseUp);
static_assert(kEventMask == 0x4400874, "monitor mask");

constexpr uint64_t kShiftFlag = 0x20000;
constexpr uint64_t kControlFlag = 0x40000;
constexpr uint64_t kOptionFlag = 0x80000;

}  // namespace monitor
}  // namespace vek
}  // namespace wexlo
