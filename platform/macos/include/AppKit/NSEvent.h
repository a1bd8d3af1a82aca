// AppKit's NSEvent, the part this system uses: the kind and details of an input event,
// the pointer's location, and local event monitors.
#pragma once

#import <Foundation/Foundation.h>

typedef NSUInteger NSEventType;
enum : NSEventType {
  NSEventTypeLeftMouseDown = 1,
  NSEventTypeLeftMouseUp = 2,
  NSEventTypeRightMouseDown = 3,
  NSEventTypeRightMouseUp = 4,
  NSEventTypeMouseMoved = 5,
  NSEventTypeLeftMouseDragged = 6,
  NSEventTypeRightMouseDragged = 7,
  NSEventTypeKeyDown = 10,
  NSEventTypeKeyUp = 11,
  NSEventTypeFlagsChanged = 12,
  NSEventTypeScrollWheel = 22,
  NSEventTypeOtherMouseDown = 25,
  NSEventTypeOtherMouseUp = 26,
  NSEventTypeOtherMouseDragged = 27,
};

typedef unsigned long long NSEventMask;
static inline NSEventMask NSEventMaskFromType(NSEventType type) {
  return 1ull << type;
}

typedef NSUInteger NSEventModifierFlags;
enum : NSEventModifierFlags {
  NSEventModifierFlagCapsLock = 1 << 16,
  NSEventModifierFlagShift = 1 << 17,
  NSEventModifierFlagControl = 1 << 18,
  NSEventModifierFlagOption = 1 << 19,
  NSEventModifierFlagCommand = 1 << 20,
};

@interface NSEvent : NSObject {
  NSEventType _type;
  NSInteger _clickCount;
  NSString* _characters;
  unsigned short _keyCode;
  NSEventModifierFlags _modifierFlags;
  CGFloat _deltaY;
}

@property(readonly) NSEventType type;
@property(readonly) NSInteger clickCount;
@property(readonly, copy) NSString* characters;
@property(readonly) unsigned short keyCode;
@property(readonly) NSEventModifierFlags modifierFlags;
@property(readonly) CGFloat deltaY;

// The pointer's current location in screen points (origin bottom-left, y up).
+ (NSPoint)mouseLocation;

// The handler runs on the main thread for each event of the masked kinds before the
// application sees it; it returns the event to pass it on, or nil to consume it.
+ (id)addLocalMonitorForEventsMatchingMask:(NSEventMask)mask handler:(NSEvent* (^)(NSEvent* event))block;

@end
