#import "os/osx/kit/view_event_monitor.h"

#import <AppKit/NSEvent.h>
#import <AppKit/NSView.h>
#import <AppKit/NSWindow.h>

#include <string>

#include "WexloVEKEngineImpl.h"
#include "os/osx/kit/conversions.h"
#include "os/osx/kit/key_translation.h"
#include "os/osx/kit/pointer_classifier.h"
#include "os/osx/kit/shared_kit.h"
#include "os/osx/kit/view_area.h"
#include "os/osx/kit/view_event_kinds.h"
#import "os/osx/kit/window_rects.h"

namespace kinds = wexlo::vek::monitor;

static_assert(NSEventTypeLeftMouseUp == kinds::kLeftMouseUp &&
                  NSEventTypeRightMouseUp == kinds::kRightMouseUp &&
                  NSEventTypeMouseMoved == kinds::kMouseMoved &&
                  NSEventTypeLeftMouseDragged == kinds::kLeftMouseDragged &&
                  NSEventTypeKeyUp == kinds::kKeyUp && NSEventTypeScrollWheel == kinds::kScrollWheel &&
                  NSEventTypeOtherMouseUp == kinds::kOtherMouseUp,
              "AppKit event kinds");
static_assert(NSEventModifierFlagShift == kinds::kShiftFlag &&
                  NSEventModifierFlagControl == kinds::kControlFlag &&
                  NSEventModifierFlagOption == kinds::kOptionFlag,
              "AppKit modifier flags");

namespace {

std::u16string charactersOf(NSEvent* event) {
  NSString* characters = [event characters];
  std::u16string text;
  NSUInteger length = [characters length];
  text.reserve(length);
  for (NSUInteger i = 0; i < length; ++i)
    text.push_back(static_cast<char16_t>([characters characterAtIndex:i]));
  return text;
}

bool isButtonRelease(NSEventType type) {
  return type == NSEventTypeLeftMouseUp || type == NSEventTypeRightMouseUp || type == NSEventTypeOtherMouseUp;
}

}  // namespace

@implementation WexloVEKEngineKit (EventMonitor)

- (NSEvent*)handleMonitorEvent:(NSEvent*)event {
  if (view == nil || [view window] == nil) return nil;

  // The window taken when the kit was made, at its current place and size.
  wexlo::vek::WindowRects rects = wexlo::vek::windowRects(window);
  NSPoint location = [NSEvent mouseLocation];
  wexlo::vek::AreaPoint point = wexlo::vek::areaPoint(rects.frame, rects.content, location.x, location.y);
  if (!point.inside) return nil;

  // onMouse and onChar belong to the engine class itself, not to its interface.
  auto* engine = dynamic_cast<wexlo::vek::RemoteControlEngineImpl*>(_engine);
  if (engine == nullptr) return event;

  NSEventType type = [event type];
  if (type == NSEventTypeKeyUp) {
    wexlo::vek::KeyAction key =
        wexlo::vek::translateKeyRelease(charactersOf(event), [event keyCode], [event modifierFlags]);
    if (key.send) engine->onChar(key.key, key.ctrl, key.alt, key.shift);
    return event;
  }

  // Click counts belong to button events and deltas to scrolls only.
  long clickCount = isButtonRelease(type) ? static_cast<long>([event clickCount]) : 0;
  double deltaY = type == NSEventTypeScrollWheel ? [event deltaY] : 0;
  wexlo::vek::PointerAction action =
      wexlo::vek::classifyPointer(static_cast<int>(type), isDrag, clickCount, deltaY);
  if (!action.send) return event;
  isDrag = action.dragging;
  if (action.trace == wexlo::vek::DragTrace::kBegin) NSLog(@"DRAG_BEGIN:x=%d,y=%d", point.x, point.y);
  if (action.trace == wexlo::vek::DragTrace::kMove) NSLog(@"DRAG_MOVE:x=%d,y=%d", point.x, point.y);
  engine->onMouse(action.type, point.x, point.y, action.deltaZ);
  return event;
}

@end

id kitEventMonitor() {
  static id monitor = nil;
  if (monitor == nil) {
    // Installed once for the process: a later kit reuses it, so each event is acted on once.
    monitor = [[NSEvent addLocalMonitorForEventsMatchingMask:kinds::kEventMask
                                                     handler:^NSEvent*(NSEvent* event) {
                                                       WexloVEKEngineKit* kit = sharedKit();
                                                       // No kit: leave the application's events alone.
                                                       if (kit == nil) return event;
                                                       return [kit handleMonitorEvent:event];
                                                     }] retain];
  }
  return monitor;
}
