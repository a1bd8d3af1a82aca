// The local event monitor that turns mouse and key events inside the kit's window into
// engine input. One monitor serves every kit of the process in turn.
#pragma once

#import "os/osx/WexloVEKEngineKit.h"

@class NSEvent;

@interface WexloVEKEngineKit (EventMonitor)
// Acts on one event for this kit; returns the event to pass it on or nil to consume it.
- (NSEvent*)handleMonitorEvent:(NSEvent*)event;
@end

// The process's one monitor, installed on the first call; call under the kit class's lock.
id kitEventMonitor();
