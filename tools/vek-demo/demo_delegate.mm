#import "demo_delegate.h"

#include <condition_variable>
#include <mutex>

#include "transcript.h"

namespace demo {

struct DemoEventBook {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<DemoEvent> events;
  std::function<void(const DemoEvent&)> reaction;
};

}  // namespace demo

@implementation DemoDelegate

- (instancetype)init {
  if ((self = [super init])) _book = new demo::DemoEventBook;
  return self;
}

- (void)dealloc {
  delete _book;
  [super dealloc];
}

- (void)setReaction:(std::function<void(const demo::DemoEvent&)>)reaction {
  std::lock_guard<std::mutex> lock(_book->mutex);
  _book->reaction = reaction;
}

- (void)onEvent:(NSInteger)event code:(NSInteger)code msg:(NSString*)msg {
  @autoreleasepool {
    const char* text = msg != nil ? [msg UTF8String] : nullptr;
    demo::DemoEvent received{static_cast<long>(event), static_cast<long>(code), text ? text : ""};
    demo::sayf("event %ld code %ld %s", received.value, received.code, received.msg.c_str());
    std::function<void(const demo::DemoEvent&)> reaction;
    {
      std::lock_guard<std::mutex> lock(_book->mutex);
      reaction = _book->reaction;
    }
    // Not under the book's lock: a reaction may call the kit, which may raise another event.
    if (reaction) reaction(received);
    std::lock_guard<std::mutex> lock(_book->mutex);
    _book->events.push_back(received);
    _book->arrived.notify_all();
  }
}

- (std::vector<demo::DemoEvent>)events {
  std::lock_guard<std::mutex> lock(_book->mutex);
  return _book->events;
}

- (bool)waitFor:(std::function<bool(const demo::DemoEvent&)>)match within:(std::chrono::milliseconds)timeout {
  return [self waitFor:match count:1 within:timeout];
}

- (bool)waitFor:(std::function<bool(const demo::DemoEvent&)>)match
          count:(size_t)count
         within:(std::chrono::milliseconds)timeout {
  std::unique_lock<std::mutex> lock(_book->mutex);
  return _book->arrived.wait_for(lock, timeout, [&] {
    size_t matched = 0;
    for (const demo::DemoEvent& e : _book->events)
      if (match(e)) ++matched;
    return matched >= count;
  });
}

- (bool)waitForValue:(long)value
                code:(long)code
                 msg:(const std::string&)msg
              within:(std::chrono::milliseconds)timeout {
  return [self
      waitFor:[&](const demo::DemoEvent& e) { return e.value == value && e.code == code && e.msg == msg; }
       within:timeout];
}

@end
