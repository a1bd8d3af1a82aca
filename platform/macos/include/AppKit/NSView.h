// AppKit's NSView, the part this system uses: the window the view is in.
#pragma once

#import <Foundation/Foundation.h>

@class NSWindow;

@interface NSView : NSObject {
  NSWindow* _window;  // not retained, as a view does not own its window
}

// nil while the view is in no window.
- (NSWindow*)window;

@end
