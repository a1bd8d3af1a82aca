// The bridge from engine events to the application's delegate.
#pragma once

#import "os/osx/WexloVEKEngineKit.h"

class EventHandler : public wexlo::vek::IRemoteControlEventHandler {
 public:
  // Maps the event to its delegate value and passes code and text on, on the calling thread.
  void onEvent(wexlo::vek::VEK_EVENT event, int code, const char* msg) override;

  id<WexloVEKEngineDelegate> delegate_ = nil;  // not retained
};
