/*
 * Converts a pointer position in screen points into whole-point coordinates inside a window's
 * content area, counted from its top-left corner, or reports that it lies outside.
 */
#include "os/osx/kit/view_area.h"

namespace wexlo {
namespace vek {

AreaPoint areaPoint(const KitRect& frame, const KitRect& content, double px, double py) {
  // The title bar height is what the frame has beyond the content, and it is taken off the top
  // edge.
  const double title = frame.height - content.height;
  const int x = truncToInt(px);
  const int y = truncToInt(py);
  const int left = truncToInt(frame.x);
  const int bottom = truncToInt(frame.y);
  const int right = truncToInt(frame.x + frame.width);
  const int top = truncToInt(frame.y + frame.height - title);
  AreaPoint point;
  if (x < left || x > right || y < bottom || y > top) return point;
  point.inside = true;
  // In 64 bits: saturated bounds must not overflow the difference.
  point.x = truncToInt(static_cast<double>(static_cast<long long>(x) - left));
  // This flips y so it grows downward. For example, frame (100,200,400,322) with content height
  // 300 gives title 22 and top 500, and pointer (150,450) lands at (50,50).
  point.y = truncToInt(content.height - static_cast<double>(y) + static_cast<double>(bottom));
  return point;
}

}  // namespace vek
}  // namespace wexlo
