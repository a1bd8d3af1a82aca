// The current system cursor of the simulated desktop.
#import <AppKit/NSCursor.h>

#include "appkit_image_private.h"
#include "desktop_state.h"

@implementation NSCursor

- (id)initWithImage:(NSImage*)image hotSpot:(NSPoint)hotSpot {
  if ((self = [super init])) {
    _image = [image retain];
    _hotSpot = hotSpot;
  }
  return self;
}

- (void)dealloc {
  [_image release];
  [super dealloc];
}

+ (NSCursor*)currentSystemCursor {
  desktop::Cursor cursor;
  {
    desktop::detail::State& s = desktop::detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    cursor = s.cursor;
  }
  if (!cursor.present) return nil;
  NSImage* image = cursor.has_image ? [[[NSImage alloc] initWithCursor:cursor] autorelease] : nil;
  return [[[NSCursor alloc] initWithImage:image hotSpot:NSMakePoint(cursor.hot_x, cursor.hot_y)] autorelease];
}

- (NSImage*)image {
  return _image;
}

- (NSPoint)hotSpot {
  return _hotSpot;
}

@end
