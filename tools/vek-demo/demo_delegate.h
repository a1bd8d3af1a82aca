// The application's delegate on either side: prints each event to the transcript, lets the
// side react to it on the thread that raised it, and lets the script wait for one.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#import "WexloVEKEngineKit.h"

namespace demo {

struct DemoEvent {
  long value;  // the delegate's event value
  long code;
  std::string msg;
};

struct DemoEventBook;

}  // namespace demo

@interface DemoDelegate : NSObject <WexloVEKEngineDelegate> {
  demo::DemoEventBook* _book;
}
// Runs on the raising thread after the event is printed and before a waiter can see it.
- (void)setReaction:(std::function<void(const demo::DemoEvent&)>)reaction;
- (std::vector<demo::DemoEvent>)events;
// Waits until an event that matches has arrived; false when the time ran out.
- (bool)waitFor:(std::function<bool(const demo::DemoEvent&)>)match within:(std::chrono::milliseconds)timeout;
// Waits until count events that match have arrived.
- (bool)waitFor:(std::function<bool(const demo::DemoEvent&)>)match
          count:(size_t)count
         within:(std::chrono::milliseconds)timeout;
- (bool)waitForValue:(long)value
                code:(long)code
                 msg:(const std::string&)msg
              within:(std::chrono::milliseconds)timeout;
@end
