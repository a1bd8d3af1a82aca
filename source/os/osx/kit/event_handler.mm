#import "os/osx/kit/event_handler.h"

#include "os/osx/kit/event_values.h"

namespace {

thread_local int t_delegateCalls = 0;  // delegate calls running on this thread

struct DelegateCall {
  DelegateCall() { ++t_delegateCalls; }
  ~DelegateCall() { --t_delegateCalls; }
};

}  // namespace

bool insideDelegateCall() {
  return t_delegateCalls > 0;
}

void EventHandler::onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) {
  id<WexloVEKEngineDelegate> delegate = delegate_;
  if (delegate == nil) return;
  // Engine threads carry no pool of their own.
  @autoreleasepool {
    const char* bytes = msg ? msg : "";
    NSString* text = [NSString stringWithCString:bytes encoding:[NSString defaultCStringEncoding]];
    // Bytes the default encoding cannot read must not turn the text into nil.
    if (text == nil) text = [NSString stringWithCString:bytes encoding:NSUTF8StringEncoding];
    if (text == nil) text = [NSString stringWithCString:bytes encoding:NSISOLatin1StringEncoding];
    DelegateCall call;
    [delegate onEvent:wexlo::vek::delegateEventValue(event) code:static_cast<NSInteger>(code) msg:text];
  }
}
