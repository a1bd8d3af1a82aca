// Images of the simulated desktop. Their "TIFF" data is a small record of the image's
// geometry and the length its PNG encoding has, which the bitmap representation reads
// back; enough for measuring an image by its encoded size.
#import <AppKit/NSBitmapImageRep.h>
#import <AppKit/NSImage.h>
#include <string.h>

#include <vector>

#include "appkit_image_private.h"

namespace {

const char kMagic[8] = {'V', 'E', 'K', 'T', 'I', 'F', 'F', 0};

struct TiffRecord {
  char magic[8];
  int32_t pixels_wide;
  int32_t pixels_high;
  double points_wide;
  double points_high;
  uint64_t png_length;
};

// A PNG carries a 21-byte pHYs chunk when its resolution is not one pixel per point.
const NSUInteger kResolutionChunk = 21;

NSData* pngBytes(NSUInteger length) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<unsigned char> bytes(length + 1, 0);
  memcpy(bytes.data(), kSignature, length < 8 ? length : 8);
  return [NSData dataWithBytes:bytes.data() length:length];
}

}  // namespace

@implementation NSImage

- (id)initWithCursor:(const desktop::Cursor&)cursor {
  if ((self = [super init])) {
    _valid = cursor.image_valid;
    _pixelsWide = cursor.pixels_wide;
    _pixelsHigh = cursor.pixels_high;
    _size = NSMakeSize(cursor.points_wide, cursor.points_high);
    _pngLength = cursor.png_length;
  }
  return self;
}

- (BOOL)isValid {
  return _valid;
}

- (NSSize)size {
  return _size;
}

- (NSData*)TIFFRepresentation {
  if (!_valid) return nil;
  TiffRecord record;
  memcpy(record.magic, kMagic, sizeof kMagic);
  record.pixels_wide = _pixelsWide;
  record.pixels_high = _pixelsHigh;
  record.points_wide = _size.width;
  record.points_high = _size.height;
  record.png_length = _pngLength;
  return [NSData dataWithBytes:&record length:sizeof record];
}

@end

@implementation NSBitmapImageRep

+ (id)imageRepWithData:(NSData*)data {
  TiffRecord record;
  if (!data || [data length] < sizeof record) return nil;
  [data getBytes:&record length:sizeof record];
  if (memcmp(record.magic, kMagic, sizeof kMagic) != 0) return nil;
  NSBitmapImageRep* rep = [[[NSBitmapImageRep alloc] init] autorelease];
  rep->_pixelsWide = record.pixels_wide;
  rep->_pixelsHigh = record.pixels_high;
  rep->_size = NSMakeSize(record.points_wide, record.points_high);
  rep->_pngLength = static_cast<NSUInteger>(record.png_length);
  return rep;
}

- (NSInteger)pixelsWide {
  return _pixelsWide;
}

- (NSInteger)pixelsHigh {
  return _pixelsHigh;
}

- (NSSize)size {
  return _size;
}

- (void)setSize:(NSSize)size {
  _size = size;
}

- (NSData*)representationUsingType:(NSBitmapImageFileType)storageType properties:(NSDictionary*)properties {
  (void)properties;
  if (storageType != NSBitmapImageFileTypePNG) return nil;
  bool one_per_point = _size.width == _pixelsWide && _size.height == _pixelsHigh;
  return pngBytes(one_per_point ? _pngLength : _pngLength + kResolutionChunk);
}

@end
