// NSEvent stand-in: events made by tests, the pointer's location, and local monitors that
// deliverEvent runs events through.
#import <AppKit/NSEvent.h>
#include <Block.h>
#include <dispatch/dispatch.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "desktop_events.h"

typedef NSEvent* (^DesktopMonitorHandler)(NSEvent* event);

// What addLocalMonitorForEventsMatchingMask:handler: hands back; it owns its copy of the block.
@interface DesktopLocalMonitor : NSObject {
  NSEventMask _mask;
  DesktopMonitorHandler _handler;
}
- (instancetype)initWithMask:(NSEventMask)mask handler:(DesktopMonitorHandler)handler;
- (NSEventMask)mask;
- (DesktopMonitorHandler)handler;
@end

@implementation DesktopLocalMonitor

- (instancetype)initWithMask:(NSEventMask)mask handler:(DesktopMonitorHandler)handler {
  if ((self = [super init])) {
    _mask = mask;
    if (handler) _handler = Block_copy(handler);
  }
  return self;
}

- (void)dealloc {
  if (_handler) Block_release(_handler);
  [super dealloc];
}

- (NSEventMask)mask {
  return _mask;
}

- (DesktopMonitorHandler)handler {
  return _handler;
}

@end

namespace {

struct EventState {
  std::mutex mutex;
  NSPoint location = {0, 0};
  std::vector<DesktopLocalMonitor*> monitors;  // retained, never removed
};

// Never destroyed: monitors and their blocks stay reachable for the whole process.
EventState& eventState() {
  static EventState* state = new EventState;
  return *state;
}

}  // namespace

@implementation NSEvent

@synthesize type = _type;
@synthesize clickCount = _clickCount;
@synthesize characters = _characters;
@synthesize keyCode = _keyCode;
@synthesize modifierFlags = _modifierFlags;
@synthesize deltaY = _deltaY;

- (instancetype)initWithDesktopType:(NSEventType)type
                         clickCount:(NSInteger)clickCount
                         characters:(NSString*)characters
                            keyCode:(unsigned short)keyCode
                              flags:(NSEventModifierFlags)flags
                             deltaY:(CGFloat)deltaY {
  if ((self = [super init])) {
    _type = type;
    _clickCount = clickCount;
    _characters = [characters copy];
    _keyCode = keyCode;
    _modifierFlags = flags;
    _deltaY = deltaY;
  }
  return self;
}

- (void)dealloc {
  [_characters release];
  [super dealloc];
}

+ (NSPoint)mouseLocation {
  EventState& state = eventState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.location;
}

+ (id)addLocalMonitorForEventsMatchingMask:(NSEventMask)mask handler:(NSEvent* (^)(NSEvent* event))block {
  if (block == nullptr) return nil;
  DesktopLocalMonitor* monitor = [[DesktopLocalMonitor alloc] initWithMask:mask handler:block];
  EventState& state = eventState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.monitors.push_back(monitor);
  return monitor;
}

@end

namespace desktop {

NSEvent* mouseEvent(NSEventType type, NSInteger clickCount) {
  return [[[NSEvent alloc] initWithDesktopType:type
                                    clickCount:clickCount
                                    characters:nil
                                       keyCode:0
                                         flags:0
                                        deltaY:0] autorelease];
}

NSEvent* scrollEvent(CGFloat deltaY) {
  return [[[NSEvent alloc] initWithDesktopType:NSEventTypeScrollWheel
                                    clickCount:0
                                    characters:nil
                                       keyCode:0
                                         flags:0
                                        deltaY:deltaY] autorelease];
}

NSEvent* keyEvent(NSEventType type, NSString* characters, unsigned short keyCode,
                  NSEventModifierFlags flags) {
  return [[[NSEvent alloc] initWithDesktopType:type
                                    clickCount:0
                                    characters:(characters ? characters : @"")keyCode:keyCode
                                         flags:flags
                                        deltaY:0] autorelease];
}

void setMouseLocation(NSPoint location) {
  EventState& state = eventState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.location = location;
}

size_t localMonitorCount() {
  EventState& state = eventState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.monitors.size();
}

NSEvent* deliverEvent(NSEvent* event) {
  std::vector<DesktopLocalMonitor*> monitors;
  {
    EventState& state = eventState();
    std::lock_guard<std::mutex> lock(state.mutex);
    monitors = state.monitors;
  }
  // Handlers run without the lock: they may ask for the pointer's location.
  for (DesktopLocalMonitor* monitor : monitors) {
    if (event == nil) break;
    if (([monitor mask] & NSEventMaskFromType([event type])) == 0) continue;
    event = [monitor handler](event);
  }
  return event;
}

namespace {

class QueuedDelivery : public EventDelivery {
 public:
  bool wait(std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_cv_.wait_for(lock, timeout, [this] { return done_; });
  }
  bool passedOn() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return passed_on_;
  }
  void finish(bool passedOn) {
    std::lock_guard<std::mutex> lock(mutex_);
    passed_on_ = passedOn;
    done_ = true;
    done_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool passed_on_ = false;
};

}  // namespace

std::shared_ptr<EventDelivery> postEvent(NSEvent* event) {
  auto delivery = std::make_shared<QueuedDelivery>();
  // The block captures plain pointers only; the holder keeps the delivery alive until it ran.
  auto* holder = new std::shared_ptr<QueuedDelivery>(delivery);
  [event retain];
  dispatch_async(dispatch_get_main_queue(), ^{
    @autoreleasepool {
      (*holder)->finish(deliverEvent(event) != nil);
      [event release];
      delete holder;
    }
  });
  return delivery;
}

}  // namespace desktop
