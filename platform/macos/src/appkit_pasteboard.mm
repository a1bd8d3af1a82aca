// Pasteboards over the simulated desktop: items are file paths and UTF-8 texts.
#import <AppKit/NSPasteboard.h>

#include <map>
#include <mutex>
#include <string>

#include "desktop_state.h"

NSPasteboardName const NSGeneralPboard = @"Apple CFPasteboard general";
NSPasteboardType const NSPasteboardTypeString = @"public.utf8-plain-text";
NSPasteboardType const NSStringPboardType = @"NSStringPboardType";
NSPasteboardReadingOptionKey const NSPasteboardURLReadingFileURLsOnlyKey =
    @"NSPasteboardURLReadingFileURLsOnlyKey";

namespace {

bool isTextType(NSString* type) {
  return [type isEqualToString:NSPasteboardTypeString] || [type isEqualToString:NSStringPboardType];
}

std::string utf8(NSString* text) {
  const char* bytes = [text UTF8String];
  return bytes ? std::string(bytes) : std::string();
}

NSString* fromUtf8(const std::string& text) {
  NSString* s = [NSString stringWithUTF8String:text.c_str()];
  return s ? s : @"";
}

}  // namespace

@implementation NSPasteboard

- (id)initWithName:(NSString*)name {
  if ((self = [super init])) _name = [name copy];
  return self;
}

- (void)dealloc {
  [_name release];
  [super dealloc];
}

+ (NSPasteboard*)generalPasteboard {
  return [self pasteboardWithName:NSGeneralPboard];
}

+ (NSPasteboard*)pasteboardWithName:(NSPasteboardName)name {
  // One object per name for the life of the process, as the system keeps them.
  static std::mutex mutex;
  static std::map<std::string, NSPasteboard*>* boards = new std::map<std::string, NSPasteboard*>;
  std::string key = utf8(name);
  std::lock_guard<std::mutex> lock(mutex);
  NSPasteboard*& board = (*boards)[key];
  if (!board) board = [[NSPasteboard alloc] initWithName:name];
  return board;
}

- (NSPasteboardName)name {
  return _name;
}

- (std::string)key {
  return utf8(_name);
}

- (NSInteger)clearContents {
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.pasteboards[[self key]].clear();
  return 0;
}

- (BOOL)writeObjects:(NSArray*)objects {
  std::vector<desktop::PasteboardItem> added;
  for (NSUInteger i = 0; i < [objects count]; ++i) {
    id object = [objects objectAtIndex:i];
    desktop::PasteboardItem item;
    if ([object isKindOfClass:[NSURL class]] && [(NSURL*)object isFileURL]) {
      item.is_file = true;
      item.value = utf8([(NSURL*)object path]);
    } else if ([object isKindOfClass:[NSString class]]) {
      item.value = utf8((NSString*)object);
    } else {
      return NO;
    }
    added.push_back(item);
  }
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<desktop::PasteboardItem>& items = s.pasteboards[[self key]];
  items.insert(items.end(), added.begin(), added.end());
  return YES;
}

- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType {
  if (!string || !isTextType(dataType)) return NO;
  desktop::PasteboardItem text;
  text.value = utf8(string);
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<desktop::PasteboardItem>& items = s.pasteboards[[self key]];
  for (desktop::PasteboardItem& item : items) {
    if (!item.is_file) {
      item = text;
      return YES;
    }
  }
  items.push_back(text);
  return YES;
}

- (NSString*)stringForType:(NSPasteboardType)dataType {
  if (!isTextType(dataType)) return nil;
  std::string found;
  {
    desktop::detail::State& s = desktop::detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.text_unreadable) return nil;
    bool any = false;
    for (const desktop::PasteboardItem& item : s.pasteboards[[self key]]) {
      if (item.is_file) continue;
      found = item.value;
      any = true;
      break;
    }
    if (!any) return nil;
  }
  return fromUtf8(found);
}

- (NSArray*)readObjectsForClasses:(NSArray*)classArray options:(NSDictionary*)options {
  bool want_urls = false;
  bool want_strings = false;
  for (NSUInteger i = 0; i < [classArray count]; ++i) {
    id cls = [classArray objectAtIndex:i];
    if (cls == (id)[NSURL class]) want_urls = true;
    if (cls == (id)[NSString class]) want_strings = true;
  }
  (void)options;  // only file URLs exist here, so the file-URL filter changes nothing
  std::vector<desktop::PasteboardItem> items;
  {
    desktop::detail::State& s = desktop::detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    items = s.pasteboards[[self key]];
  }
  NSMutableArray* result = [NSMutableArray array];
  for (const desktop::PasteboardItem& item : items) {
    if (item.is_file && want_urls) {
      [result addObject:[NSURL fileURLWithPath:fromUtf8(item.value) isDirectory:NO]];
    } else if (!item.is_file && want_strings) {
      [result addObject:fromUtf8(item.value)];
    }
  }
  return result;
}

- (BOOL)canReadItemWithDataConformingToTypes:(NSArray*)types {
  bool text = false;
  for (NSUInteger i = 0; i < [types count]; ++i) {
    if (isTextType([types objectAtIndex:i])) text = true;
  }
  if (!text) return NO;
  desktop::detail::State& s = desktop::detail::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const desktop::PasteboardItem& item : s.pasteboards[[self key]]) {
    if (!item.is_file) return YES;
  }
  return NO;
}

@end
