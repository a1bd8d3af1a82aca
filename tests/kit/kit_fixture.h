// A kit made over a stand-in window and view, logged in and controlling a peer, with
// helpers that read back what reached the wire.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#import "desktop_events.h"
#import "os/osx/WexloVEKEngineKit.h"
#include "proto/rc_message.pb.h"
#import "recording_delegate.h"
#include "vek_test_support/process_state.h"

namespace kit_test {

using vektest::kDeadline;

// One pointer entry or key as the peer receives it.
struct WirePointer {
  int type;
  float px;
  float py;
  int deltaZ;
};
struct WireKey {
  unsigned keyCode;
  unsigned flags;
};

class KitFixture : public vektest::ProcessStateTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A kit for the fixture's view (800 x 600 content at (100, 200), title bar 22).
  WexloVEKEngineKit* makeKit(NSString* appId = @"app", NSInteger role = 0);
  // Logs in as alice and accepts bob's control request, so bob is the current peer.
  void controlBob();

  // Delivers an event with the pointer at (x, y); true when it reached the application.
  bool deliverAt(double x, double y, NSEvent* event);

  // Pointer entries and keys sent to bob so far, in order.
  std::vector<WirePointer> pointersToBob();
  std::vector<WireKey> keysToBob();
  // Waits until bob has received at least count pointer entries (or keys).
  bool waitForPointers(size_t count);
  bool waitForKeys(size_t count);

  NSAutoreleasePool* pool_ = nil;  // the test body's autoreleased objects
  NSWindow* window_ = nil;
  NSView* view_ = nil;
  RecordingDelegate* delegate_ = nil;
  WexloVEKEngineKit* kit_ = nil;
};

}  // namespace kit_test
