// A delegate that records every event it receives, from whichever thread, and lets a
// test wait for one.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#import "os/osx/WexloVEKEngineKit.h"
#include "vek_test_support/recorder.h"

struct RecordedEvent {
  NSInteger event;
  NSInteger code;
  std::string msg;  // UTF-8; "<nil>" when the text was nil
};

struct RecordedEvents {
  vektest::Recorder<RecordedEvent> events;
  std::mutex hookMutex;
  std::function<void(NSInteger)> onEvent;
};

@interface RecordingDelegate : NSObject <WexloVEKEngineDelegate> {
  RecordedEvents* _recorded;
}
- (std::vector<RecordedEvent>)events;
// Waits until an event with that delegate value has arrived; false on time-out.
- (bool)waitForEvent:(NSInteger)value;
// Waits until count events with that delegate value have arrived; false on time-out.
- (bool)waitForEvent:(NSInteger)value count:(size_t)count;
// How many events with that delegate value have arrived.
- (size_t)countOfEvent:(NSInteger)value;
// Runs on the calling thread inside each onEvent:code:msg:, before recording.
- (void)setOnEvent:(std::function<void(NSInteger)>)hook;
@end
