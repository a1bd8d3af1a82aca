#pragma once

#import <Foundation/Foundation.h>

typedef NSUInteger NSBitmapImageFileType;
enum {
  NSBitmapImageFileTypeTIFF = 0,
  NSBitmapImageFileTypeBMP = 1,
  NSBitmapImageFileTypeGIF = 2,
  NSBitmapImageFileTypeJPEG = 3,
  NSBitmapImageFileTypePNG = 4,
  NSBitmapImageFileTypeJPEG2000 = 5,
};
typedef NSString* NSBitmapImageRepPropertyKey;

@interface NSBitmapImageRep : NSObject {
  int _pixelsWide;
  int _pixelsHigh;
  NSSize _size;
  NSUInteger _pngLength;
}
// The first image of TIFF data, or nil when the data holds none.
+ (id)imageRepWithData:(NSData*)data;
- (NSInteger)pixelsWide;
- (NSInteger)pixelsHigh;
// Size in points; the encodings below are made at pixels per point of this size.
- (NSSize)size;
- (void)setSize:(NSSize)size;
- (NSData*)representationUsingType:(NSBitmapImageFileType)storageType properties:(NSDictionary*)properties;
@end
