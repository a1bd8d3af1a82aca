// The bridge from engine events to the application's delegate.
#pragma once

#import "os/osx/WexloVEKEngineKit.h"

class EventHandler : public wexlo::vek::IRemoteControlEventHandler {
 public:
  // Maps the event to its delegate value and passes code and text on, on the calling thread.
  void onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) override;

  id<WexloVEKEngineDelegate> delegate_ = nil;  // not retained
};

// True while this thread runs a delegate call: a release of the engine may be waiting for
// the thread to return, so the kit must not make it wait for that release in turn.
bool insideDelegateCall();
