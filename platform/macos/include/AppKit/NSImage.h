#pragma once

#import <Foundation/Foundation.h>

@interface NSImage : NSObject {
  BOOL _valid;
  int _pixelsWide;
  int _pixelsHigh;
  NSSize _size;
  NSUInteger _pngLength;
}
- (BOOL)isValid;
// The image's size in points.
- (NSSize)size;
- (NSData*)TIFFRepresentation;
@end
