// AppKit's NSWindow, the part this system uses: where the window is and how much of it
// is content.
#pragma once

#import <Foundation/Foundation.h>

@interface NSWindow : NSObject {
  NSRect _frame;
  CGFloat _titleBarHeight;
}

// The frame rectangle in screen points (origin bottom-left, y up).
- (NSRect)frame;
// The content rectangle inside a frame rectangle: the frame less the title bar on top.
- (NSRect)contentRectForFrameRect:(NSRect)frameRect;

@end
