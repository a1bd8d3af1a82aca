// Display geometry of the simulated desktop.
#include <CoreGraphics/CoreGraphics.h>

#include "desktop_state.h"

extern "C" {

// Declared here so CGDisplayBounds can return an empty rectangle for an unknown display.
const CGRect CGRectZero = {{0, 0}, {0, 0}};

// Searches the simulated displays under the desktop's lock and returns the matching one's
// rectangle. An unknown id, or any id when the list is empty, yields CGRectZero.
CGRect CGDisplayBounds(CGDirectDisplayID display) {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const desktop::Display& d : s.displays) {
    if (d.id == display) return CGRectMake(d.left, d.top, d.width, d.height);
  }
  return CGRectZero;
}

// The first display in the list counts as the main one; with no displays the id is 0.
CGDirectDisplayID CGMainDisplayID(void) {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.displays.empty() ? 0 : s.displays.front().id;
}

}  // extern "C"
