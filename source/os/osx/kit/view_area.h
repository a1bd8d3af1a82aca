// Where the pointer is relative to the captured window: the content area (frame less the
// title bar), in whole points from its top-left corner.
#pragma once

#include "os/osx/kit/conversions.h"

namespace wexlo {
namespace vek {

struct AreaPoint {
  bool inside = false;
  int x = 0;
  int y = 0;
};

// frame and content in screen points (origin bottom-left, y up); px, py the pointer.
// All four edges belong to the area.
AreaPoint areaPoint(const KitRect& frame, const KitRect& content, double px, double py);

}  // namespace vek
}  // namespace wexlo
