#pragma once

#import <Foundation/Foundation.h>

typedef NSString* NSDeviceDescriptionKey;

@interface NSScreen : NSObject {
  unsigned int _displayID;
}
// The screens now attached; the one with the menu bar first.
+ (NSArray*)screens;
// Holds "NSScreenNumber": the display id as an NSNumber.
- (NSDictionary*)deviceDescription;
@end
