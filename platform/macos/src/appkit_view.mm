// NSView stand-in: only the window it is in, set through desktop_events.h.
#import <AppKit/NSView.h>
#include <objc/objc-sync.h>

#include "desktop_events.h"

@implementation NSView

- (void)setDesktopWindow:(NSWindow*)window {
  objc_sync_enter(self);
  _window = window;
  objc_sync_exit(self);
}

- (NSWindow*)window {
  objc_sync_enter(self);
  NSWindow* window = _window;
  objc_sync_exit(self);
  return window;
}

@end

namespace desktop {

NSView* newView() {
  return [[NSView alloc] init];
}

void setViewWindow(NSView* view, NSWindow* window) {
  [view setDesktopWindow:window];
}

}  // namespace desktop
