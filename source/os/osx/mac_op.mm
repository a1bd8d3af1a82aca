#include "os/osx/mac_op.h"

#import <AppKit/AppKit.h>
#include <CoreGraphics/CoreGraphics.h>

#include "proto/rc_message.pb.h"
#include "qlog.h"
#include "utils/string_utils.h"

namespace wexlo {
namespace vek {

namespace {

std::string utf8(NSString* text) {
  const char* bytes = [text UTF8String];
  return bytes ? std::string(bytes) : std::string();
}

// Truncates toward zero, saturating instead of overflowing on absurd bounds.
int to_int(CGFloat value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(value);
}

// The system's screen list, taken once and kept for the process: screens attached later
// are not seen, while the bounds of the kept ones are read afresh each time.
NSArray* held_screens() {
  static NSArray* screens = [] {
    @autoreleasepool {
      return [[NSScreen screens] retain];
    }
  }();
  return screens;
}

}  // namespace

int osx_get_clipboard(bool& is_file, std::string& out) {
  @autoreleasepool {
    NSPasteboard* board = [NSPasteboard generalPasteboard];
    NSDictionary* options = [NSDictionary dictionaryWithObject:[NSNumber numberWithBool:YES]
                                                        forKey:NSPasteboardURLReadingFileURLsOnlyKey];
    NSArray* urls = [board readObjectsForClasses:[NSArray arrayWithObject:[NSURL class]] options:options];
    NSArray* paths = [urls valueForKey:@"path"];
    is_file = [paths count] > 0;
    if (is_file) {
      out = utf8([paths objectAtIndex:0]);
      return 0;
    }
    if ([board canReadItemWithDataConformingToTypes:[NSArray arrayWithObject:NSPasteboardTypeString]]) {
      // A pasteboard may claim a text and still yield none; out then stays as it was.
      NSString* text = [board stringForType:NSPasteboardTypeString];
      if (text) out = utf8(text);
    }
  }
  return 0;
}

int osx_set_clipboard(bool is_file, const std::string& content) {
  @autoreleasepool {
    NSPasteboard* board = [NSPasteboard pasteboardWithName:NSGeneralPboard];
    [board clearContents];
    NSString* text = [NSString stringWithUTF8String:content.c_str()];
    if (!text) {
      // Not UTF-8: the pasteboard stays empty rather than holding a wrong text or path.
      VLOG_ERROR("clipboard content is not utf-8");
      return 0;
    }
    if (is_file) {
      NSURL* url = [NSURL fileURLWithPath:text isDirectory:NO];
      [board writeObjects:[NSArray arrayWithObject:url]];
    } else {
      [board setString:text forType:NSStringPboardType];
    }
  }
  return 0;
}

int calcImage(NSImage* image) {
  NSBitmapImageRep* rep = [NSBitmapImageRep imageRepWithData:[image TIFFRepresentation]];
  if (!rep) return 0;
  // Encode at one pixel per point, so a Retina image measures the same as any other.
  [rep setSize:NSMakeSize([rep pixelsWide], [rep pixelsHigh])];
  NSData* png = [rep representationUsingType:NSBitmapImageFileTypePNG properties:[NSDictionary dictionary]];
  return static_cast<int>([png length]);
}

int recognizeCursorStyle(NSImage* image) {
  switch (calcImage(image)) {
    case 1297:
      return CT_SIZENS;
    case 1480:
      return CT_SIZEWE;
    case 1605:
      return CT_SIZENWSE;
    case 1614:
      return CT_SIZENESW;
    default:
      // A shape we do not know: report the arrow, as the hot-spot rules do.
      return CT_ARROW;
  }
}

int current_osx_cursor() {
  int result = CT_ARROW;
  @autoreleasepool {
    NSCursor* cursor = [NSCursor currentSystemCursor];
    NSImage* image = [cursor image];
    if (!cursor || !image || ![image isValid]) {
      VLOG_ERROR("can not get system cursor");
    } else {
      NSPoint hot = [cursor hotSpot];
      if (hot.x == 4 && hot.y == 4) {
        result = CT_ARROW;
      } else if ((hot.x == 4 && hot.y == 9) || (hot.x == 5 && hot.y == 8)) {
        result = CT_IBEAM;
      } else if (hot.x == 13 && hot.y == 8) {
        result = CT_HAND;
      } else if (hot.x == 9 && hot.y == 9) {
        // The four resize cursors share this hot spot.
        result = recognizeCursorStyle(image);
      } else if (hot.x == 5 && hot.y == 5) {
        result = CT_NO;
      } else if (hot.x == 12 && hot.y == 12) {
        result = CT_SIZEALL;
      }
    }
  }
  return result;
}

int osx_get_monitor_size() {
  return static_cast<int>([held_screens() count]);
}

int osx_get_monitor_info(int index, std::string& name, int& left, int& top, int& width, int& height) {
  NSArray* screens = held_screens();
  int count = static_cast<int>([screens count]);
  if (index >= count - 1) index = count - 1;
  if (index <= 0) index = 0;
  if (index >= count) return -1;

  @autoreleasepool {
    NSScreen* screen = [screens objectAtIndex:static_cast<NSUInteger>(index)];
    NSNumber* number = [[screen deviceDescription] objectForKey:@"NSScreenNumber"];
    CGRect bounds = CGDisplayBounds([number unsignedIntValue]);
    left = to_int(bounds.origin.x);
    top = to_int(bounds.origin.y);
    width = to_int(bounds.size.width);
    height = to_int(bounds.size.height);
    name = StringUtils::str_format("screen_%d_%d_%d", index, width, height);
    NSLog(@"index:%d, n:%s, l:%d, t:%d, w:%d, h:%d", index, name.c_str(), left, top, width, height);
  }
  return 0;
}

}  // namespace vek
}  // namespace wexlo
