#pragma once

#import <Foundation/Foundation.h>

typedef NSString* NSPasteboardType;
typedef NSString* NSPasteboardName;
typedef NSString* NSPasteboardReadingOptionKey;

#ifdef __cplusplus
extern "C" {
#endif
extern NSPasteboardName const NSGeneralPboard;
extern NSPasteboardType const NSPasteboardTypeString;
// The older name of the plain-text type; the same type.
extern NSPasteboardType const NSStringPboardType;
extern NSPasteboardReadingOptionKey const NSPasteboardURLReadingFileURLsOnlyKey;
#ifdef __cplusplus
}
#endif

// A system pasteboard, shared with every other application. Holds items: file URLs and
// plain texts.
@interface NSPasteboard : NSObject {
  NSString* _name;
}
+ (NSPasteboard*)generalPasteboard;
+ (NSPasteboard*)pasteboardWithName:(NSPasteboardName)name;
- (NSPasteboardName)name;
// Empties the pasteboard; the new change count.
- (NSInteger)clearContents;
// NSURL file URLs and NSStrings, one item each.
- (BOOL)writeObjects:(NSArray*)objects;
- (BOOL)setString:(NSString*)string forType:(NSPasteboardType)dataType;
- (NSString*)stringForType:(NSPasteboardType)dataType;
// Objects of the given classes (NSURL, NSString), in item order.
- (NSArray*)readObjectsForClasses:(NSArray*)classArray options:(NSDictionary*)options;
- (BOOL)canReadItemWithDataConformingToTypes:(NSArray*)types;
@end
