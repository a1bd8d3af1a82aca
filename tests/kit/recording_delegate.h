// A delegate that records every event it receives, from whichever thread, and lets a
// test wait for one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#import "os/osx/WexloVEKEngineKit.h"

struct RecordedEvent {
  NSInteger event;
  NSInteger code;
  std::string msg;  // UTF-8; "<nil>" when the text was nil
};

struct RecordedEvents {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<RecordedEvent> events;
};

@interface RecordingDelegate : NSObject <WexloVEKEngineDelegate> {
  RecordedEvents* _recorded;
  std::function<void(NSInteger)>* _onEvent;
}
- (std::vector<RecordedEvent>)events;
// Waits until an event with that delegate value has arrived; false on time-out.
- (bool)waitForEvent:(NSInteger)value timeout:(std::chrono::milliseconds)timeout;
// Runs on the calling thread inside each onEvent:code:msg:, before recording.
- (void)setOnEvent:(std::function<void(NSInteger)>)hook;
@end
