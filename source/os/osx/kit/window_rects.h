// A window's frame and content rectangles as plain values, in screen points.
#pragma once

#include "os/osx/kit/conversions.h"

@class NSWindow;

namespace wexlo {
namespace vek {

struct WindowRects {
  KitRect frame;
  KitRect content;  // the frame less the title bar
};

// All zeros for no window: messaging nil for a struct is not defined on every runtime.
WindowRects windowRects(NSWindow* window);

}  // namespace vek
}  // namespace wexlo
