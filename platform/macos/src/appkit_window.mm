// NSWindow stand-in: a frame and a title bar, changed only through desktop_events.h.
#import <AppKit/NSWindow.h>
#include <objc/objc-sync.h>

#include "desktop_events.h"

@implementation NSWindow

- (instancetype)initWithDesktopFrame:(NSRect)frame titleBarHeight:(CGFloat)height {
  if ((self = [super init])) {
    _frame = frame;
    _titleBarHeight = height;
  }
  return self;
}

- (void)setDesktopFrame:(NSRect)frame {
  objc_sync_enter(self);
  _frame = frame;
  objc_sync_exit(self);
}

- (NSRect)frame {
  objc_sync_enter(self);
  NSRect frame = _frame;
  objc_sync_exit(self);
  return frame;
}

- (NSRect)contentRectForFrameRect:(NSRect)frameRect {
  objc_sync_enter(self);
  CGFloat title = _titleBarHeight;
  objc_sync_exit(self);
  NSRect content = frameRect;
  content.size.height = frameRect.size.height > title ? frameRect.size.height - title : 0;
  return content;
}

@end

namespace desktop {

NSWindow* newWindow(NSRect frame, CGFloat titleBarHeight) {
  return [[NSWindow alloc] initWithDesktopFrame:frame titleBarHeight:titleBarHeight];
}

void setWindowFrame(NSWindow* window, NSRect frame) {
  [window setDesktopFrame:frame];
}

}  // namespace desktop
