#import "recording_delegate.h"

@implementation RecordingDelegate

- (instancetype)init {
  if ((self = [super init])) _recorded = new RecordedEvents;
  return self;
}

- (void)dealloc {
  delete _recorded;
  [super dealloc];
}

- (void)setOnEvent:(std::function<void(NSInteger)>)hook {
  std::lock_guard<std::mutex> lock(_recorded->hookMutex);
  _recorded->onEvent = hook;
}

- (void)onEvent:(NSInteger)event code:(NSInteger)code msg:(NSString*)msg {
  std::function<void(NSInteger)> hook;
  {
    std::lock_guard<std::mutex> lock(_recorded->hookMutex);
    hook = _recorded->onEvent;
  }
  if (hook) hook(event);
  _recorded->events.add({event, code, msg != nil ? std::string([msg UTF8String]) : std::string("<nil>")});
}

- (std::vector<RecordedEvent>)events {
  return _recorded->events.snapshot();
}

- (bool)waitForEvent:(NSInteger)value {
  return [self waitForEvent:value count:1];
}

- (bool)waitForEvent:(NSInteger)value count:(size_t)count {
  return _recorded->events.waitForCount(count, [value](const RecordedEvent& e) { return e.event == value; });
}

- (size_t)countOfEvent:(NSInteger)value {
  return _recorded->events.count([value](const RecordedEvent& e) { return e.event == value; });
}

@end
