/*
 * Declares the CoreGraphics event calls used here: make a source and mouse, keyboard or scroll
 * events, read or change an event's type, flags, fields and location, then post it at a tap.
 */
#pragma once

#include <CoreGraphics/CGEventTypes.h>
#include <CoreGraphics/CGGeometry.h>
#include <stdbool.h>
#include <stdint.h>

extern "C" {

// Every Create function returns a new object (release it with CFRelease), or null.
CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef source, CGEventType mouseType,
                                   CGPoint mouseCursorPosition, CGMouseButton mouseButton);
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
// wheelCount amounts (int32_t) follow, wheel 1 first.
CGEventRef CGEventCreateScrollWheelEvent(CGEventSourceRef source, CGScrollEventUnit units,
                                         uint32_t wheelCount, int32_t wheel1, ...);

CGEventType CGEventGetType(CGEventRef event);
void CGEventSetType(CGEventRef event, CGEventType type);
CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
// The field selector picks one integer, such as the click state or the key code.
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value);
CGPoint CGEventGetLocation(CGEventRef event);

// Posting leaves ownership with the caller, which still releases the event with CFRelease.
void CGEventPost(CGEventTapLocation tap, CGEventRef event);
}
