/*
 * Defines the opaque handles and the numeric codes that CoreGraphics events carry: event types,
 * mouse buttons, modifier bits, field selectors, tap locations, scroll units and source states.
 */
#pragma once

#include <stdint.h>

typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventSource* CGEventSourceRef;

/* Values equal the NSEventType ones of the same name (scroll wheel is 22 in both), so a type
   passes across unchanged. */
typedef uint32_t CGEventType;
enum {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventRightMouseDown = 3,
  kCGEventRightMouseUp = 4,
  kCGEventMouseMoved = 5,
  kCGEventLeftMouseDragged = 6,
  kCGEventRightMouseDragged = 7,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventFlagsChanged = 12,
  kCGEventScrollWheel = 22,
  kCGEventOtherMouseDown = 25,
  kCGEventOtherMouseUp = 26,
  kCGEventOtherMouseDragged = 27,
};

typedef uint32_t CGMouseButton;
enum {
  kCGMouseButtonLeft = 0,
  kCGMouseButtonRight = 1,
  kCGMouseButtonCenter = 2,
};

/* One bit per modifier, matching NSEventModifierFlags: 0x00020000 is 1 << 17, shift in both. */
typedef uint64_t CGEventFlags;
enum : uint64_t {
  kCGEventFlagMaskAlphaShift = 0x00010000,
  kCGEventFlagMaskShift = 0x00020000,
  kCGEventFlagMaskControl = 0x00040000,
  kCGEventFlagMaskAlternate = 0x00080000,
  kCGEventFlagMaskCommand = 0x00100000,
};

typedef uint32_t CGEventField;
enum {
  kCGMouseEventNumber = 0,
  kCGMouseEventClickState = 1,
  kCGKeyboardEventKeycode = 9,
};

typedef uint32_t CGEventTapLocation;
enum {
  kCGHIDEventTap = 0,
  kCGSessionEventTap = 1,
  kCGAnnotatedSessionEventTap = 2,
};

typedef uint32_t CGScrollEventUnit;
enum {
  kCGScrollEventUnitPixel = 0,
  kCGScrollEventUnitLine = 1,
};

/* Signed because the private state is -1. */
typedef int32_t CGEventSourceStateID;
enum {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};

typedef uint16_t CGKeyCode;
