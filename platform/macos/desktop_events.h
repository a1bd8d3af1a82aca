// Test control of the AppKit stand-ins: windows, views, events, the pointer's location,
// and delivery of events through the installed local monitors.
// For tests and tools only; the library never includes this header.
#pragma once

#import <AppKit/NSEvent.h>
#import <AppKit/NSView.h>
#import <AppKit/NSWindow.h>

#include <chrono>
#include <memory>

namespace desktop {

// A window with the given frame and a title bar of that height (owned by the caller).
NSWindow* newWindow(NSRect frame, CGFloat titleBarHeight);
// Moves or resizes a window; the title bar keeps its height.
void setWindowFrame(NSWindow* window, NSRect frame);
// A view in no window (owned by the caller).
NSView* newView();
// Puts the view into a window, or takes it out with nil; the view does not retain it.
void setViewWindow(NSView* view, NSWindow* window);

// Events, autoreleased.
NSEvent* mouseEvent(NSEventType type, NSInteger clickCount);
NSEvent* scrollEvent(CGFloat deltaY);
NSEvent* keyEvent(NSEventType type, NSString* characters, unsigned short keyCode, NSEventModifierFlags flags);

// What +[NSEvent mouseLocation] reports from now on.
void setMouseLocation(NSPoint location);

// Number of local monitors installed so far in this process (none is ever removed).
size_t localMonitorCount();

// Runs the event through the local monitors whose mask holds its kind, in the order they
// were installed, on the calling thread, which stands for the main thread. Returns what
// reaches the application: the event, or nil when a monitor consumed it.
NSEvent* deliverEvent(NSEvent* event);

// The outcome of a delivery queued on the main dispatch queue.
class EventDelivery {
 public:
  virtual ~EventDelivery() {}
  // Waits until the delivery has run; false on time-out.
  virtual bool wait(std::chrono::milliseconds timeout) = 0;
  // After a successful wait: whether the event reached the application.
  virtual bool passedOn() = 0;
};

// Queues deliverEvent on the main dispatch queue (drained by the test or served by the
// main-loop thread).
std::shared_ptr<EventDelivery> postEvent(NSEvent* event);

}  // namespace desktop
