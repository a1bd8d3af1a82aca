// Screens of the simulated desktop: each names a display; its bounds come from
// CGDisplayBounds.
#import <AppKit/NSScreen.h>

#include <vector>

#include "desktop_state.h"

@implementation NSScreen

- (id)initWithDisplayID:(unsigned int)displayID {
  if ((self = [super init])) _displayID = displayID;
  return self;
}

+ (NSArray*)screens {
  std::vector<uint32_t> ids;
  {
    desktop::detail::State& s = desktop::detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const desktop::Display& d : s.displays) ids.push_back(d.id);
  }
  NSMutableArray* screens = [NSMutableArray arrayWithCapacity:ids.size()];
  for (uint32_t id : ids) {
    NSScreen* screen = [[NSScreen alloc] initWithDisplayID:id];
    [screens addObject:screen];
    [screen release];
  }
  return screens;
}

- (NSDictionary*)deviceDescription {
  return [NSDictionary dictionaryWithObject:[NSNumber numberWithUnsignedInt:_displayID]
                                     forKey:@"NSScreenNumber"];
}

@end
