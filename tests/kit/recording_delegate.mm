#import "recording_delegate.h"

@implementation RecordingDelegate

- (instancetype)init {
  if ((self = [super init])) {
    _recorded = new RecordedEvents;
    _onEvent = new std::function<void(NSInteger)>;
  }
  return self;
}

- (void)dealloc {
  delete _recorded;
  delete _onEvent;
  [super dealloc];
}

- (void)setOnEvent:(std::function<void(NSInteger)>)hook {
  std::lock_guard<std::mutex> lock(_recorded->mutex);
  *_onEvent = hook;
}

- (void)onEvent:(NSInteger)event code:(NSInteger)code msg:(NSString*)msg {
  std::function<void(NSInteger)> hook;
  {
    std::lock_guard<std::mutex> lock(_recorded->mutex);
    hook = *_onEvent;
  }
  if (hook) hook(event);
  std::lock_guard<std::mutex> lock(_recorded->mutex);
  _recorded->events.push_back(
      {event, code, msg != nil ? std::string([msg UTF8String]) : std::string("<nil>")});
  _recorded->arrived.notify_all();
}

- (std::vector<RecordedEvent>)events {
  std::lock_guard<std::mutex> lock(_recorded->mutex);
  return _recorded->events;
}

- (bool)waitForEvent:(NSInteger)value timeout:(std::chrono::milliseconds)timeout {
  std::unique_lock<std::mutex> lock(_recorded->mutex);
  return _recorded->arrived.wait_for(lock, timeout, [&] {
    for (const RecordedEvent& e : _recorded->events)
      if (e.event == value) return true;
    return false;
  });
}

@end
