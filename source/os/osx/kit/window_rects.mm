#import "os/osx/kit/window_rects.h"

#import <AppKit/NSWindow.h>

namespace wexlo {
namespace vek {

namespace {

KitRect kitRect(NSRect rect) {
  return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}

}  // namespace

WindowRects windowRects(NSWindow* window) {
  if (window == nil) return {{0, 0, 0, 0}, {0, 0, 0, 0}};
  NSRect frame = [window frame];
  return {kitRect(frame), kitRect([window contentRectForFrameRect:frame])};
}

}  // namespace vek
}  // namespace wexlo
