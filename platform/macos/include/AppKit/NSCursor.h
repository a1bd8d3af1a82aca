#pragma once

#import <Foundation/Foundation.h>

@class NSImage;

@interface NSCursor : NSObject {
  NSImage* _image;
  NSPoint _hotSpot;
}
// The cursor the system shows now, whichever application set it; nil when none.
+ (NSCursor*)currentSystemCursor;
- (NSImage*)image;
// In points from the image's top-left corner.
- (NSPoint)hotSpot;
@end
