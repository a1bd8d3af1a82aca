// The controlling side of a session, an Objective-C++ program using WexloVEKEngineKit from
// the installed package only: it logs in as alice, reports its view port, asks bob for
// control, quits once granted, and logs out. Run with KIV_RELAY_SOCKET naming the relay.
#import <WexloVEKEngineKit.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Event {
  long value;  // the delegate's value, not the engine's event number
  long code;
  std::string msg;
};

struct EventBook {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Event> events;
};

}  // namespace

// Called on the library's threads.
@interface RecordingDelegate : NSObject <WexloVEKEngineDelegate> {
  EventBook* _book;
}
- (bool)waitForValue:(long)value code:(long)code msg:(const std::string&)msg;
@end

@implementation RecordingDelegate

- (instancetype)init {
  if ((self = [super init])) _book = new EventBook;
  return self;
}

- (void)dealloc {
  delete _book;
  [super dealloc];
}

- (void)onEvent:(NSInteger)event code:(NSInteger)code msg:(NSString*)msg {
  @autoreleasepool {
    const char* text = msg != nil ? [msg UTF8String] : "";
    std::printf("controlling: event %ld code %ld %s\n", static_cast<long>(event), static_cast<long>(code),
                text);
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(_book->mutex);
    _book->events.push_back({static_cast<long>(event), static_cast<long>(code), text});
    _book->arrived.notify_all();
  }
}

- (bool)waitForValue:(long)value code:(long)code msg:(const std::string&)msg {
  std::unique_lock<std::mutex> lock(_book->mutex);
  return _book->arrived.wait_for(lock, std::chrono::seconds(20), [&] {
    for (const Event& e : _book->events)
      if (e.value == value && e.code == code && e.msg == msg) return true;
    return false;
  });
}

@end

namespace {

int fail(const char* why) {
  std::printf("controlling: FAILED: %s\n", why);
  return 1;
}

int play(WexloVEKEngineKit* kit, RecordingDelegate* delegate) {
  // Without a view the kit knows no view port; a controlling side reports one before its
  // peer's cursor reports arrive (else event 1, code 8002).
  if ([kit updateViewPort:0 top:0 right:1280 bottom:720] != 0) return fail("updateViewPort");
  if ([kit login:@"alice" token:@"token-alice"] != 0) return fail("login");
  if (![delegate waitForValue:WexloVEKEventTypeLogin code:0 msg:"success"]) return fail("no login event");
  if ([kit requestControl:@"bob"] != 0) return fail("requestControl");
  if (![delegate waitForValue:WexloVEKEventTypeCtrlReq
                         code:0
                          msg:"{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}"])
    return fail("control not granted");
  if ([kit quitControl:@"bob"] != 0) return fail("quitControl");
  if (![delegate waitForValue:WexloVEKEventTypeQuitReq
                         code:0
                          msg:"{\"peer\":\"bob\",\"answer\":true,\"msg\":\"1\"}"])
    return fail("quit not accepted");
  if ([kit logout] != 0) return fail("logout");
  if (![delegate waitForValue:WexloVEKEventTypeStateChanged code:1 msg:"initialized"])
    return fail("logout not reported");
  return 0;
}

}  // namespace

int main() {
  @autoreleasepool {
    RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
    WexloVEKConfig* config = [[WexloVEKConfig alloc] init];
    config.appId = @"package-check";
    config.role = 0;  // controlling
    config.delegate = delegate;
    config.logLevel = 3;  // warnings and errors
    WexloVEKEngineKit* kit = [WexloVEKEngineKit sharedEngineWithConfig:config];
    [config release];
    int status = play(kit, delegate);
    [kit destroy];
    if (status == 0) std::printf("controlling: session with bob complete\n");
    // The delegate is not retained by the kit and no event follows destroy.
    [delegate release];
    return status;
  }
}
