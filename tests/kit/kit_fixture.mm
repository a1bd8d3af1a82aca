#import "kit_fixture.h"

#include "desktop.h"
#include "kiv_hub.h"
#include "vek_test_support/deadline.h"
#include "vek_test_support/log_files.h"

namespace kit_test {

namespace hub = wexlo::kiv::hub;

namespace {

std::vector<wexlo::vek::RCPacket> packetsToBob() {
  std::vector<wexlo::vek::RCPacket> packets;
  for (const hub::Sent& sent : hub::sent()) {
    if (sent.toChannel || sent.to != "bob") continue;
    wexlo::vek::RCPacket packet;
    if (packet.ParseFromArray(sent.data.data(), static_cast<int>(sent.data.size())))
      packets.push_back(packet);
  }
  return packets;
}

}  // namespace

void KitFixture::SetUp() {
  pool_ = [[NSAutoreleasePool alloc] init];
  vektest::ProcessStateTest::SetUp();
  vektest::libraryLogDir();  // before a case starts a fresh process
  window_ = desktop::newWindow(NSMakeRect(100, 200, 800, 622), 22);
  view_ = desktop::newView();
  desktop::setViewWindow(view_, window_);
  delegate_ = [[RecordingDelegate alloc] init];
}

void KitFixture::TearDown() {
  // Destroying a kit already destroyed does nothing, so every test may leave one behind.
  [kit_ destroy];
  desktop::setViewWindow(view_, nil);
  [view_ release];
  [window_ release];
  [delegate_ release];
  vektest::ProcessStateTest::TearDown();
  [pool_ drain];
}

WexloVEKEngineKit* KitFixture::makeKit(NSString* appId, NSInteger role) {
  WexloVEKConfig* config = [[WexloVEKConfig alloc] init];
  config.appId = appId;
  config.role = role;
  config.delegate = delegate_;
  config.view = view_;
  config.logPath = [NSString stringWithUTF8String:vektest::libraryLogDir().c_str()];
  kit_ = [WexloVEKEngineKit sharedEngineWithConfig:config];
  [config release];
  return kit_;
}

void KitFixture::controlBob() {
  ASSERT_EQ([kit_ login:@"alice" token:@"token"], 0);
  ASSERT_TRUE([delegate_ waitForEvent:WexloVEKEventTypeLogin]);
  ASSERT_EQ([kit_ answerRequestControl:@"bob" answer:YES], 0);
}

bool KitFixture::deliverAt(double x, double y, NSEvent* event) {
  desktop::setMouseLocation(NSMakePoint(x, y));
  return desktop::deliverEvent(event) != nil;
}

std::vector<WirePointer> KitFixture::pointersToBob() {
  std::vector<WirePointer> pointers;
  for (const auto& packet : packetsToBob())
    for (const auto& e : packet.mousedata()) pointers.push_back({e.type(), e.px(), e.py(), e.deltaz()});
  return pointers;
}

std::vector<WireKey> KitFixture::keysToBob() {
  std::vector<WireKey> keys;
  for (const auto& packet : packetsToBob())
    for (const auto& k : packet.kbdata()) keys.push_back({k.keycode(), k.kbflags()});
  return keys;
}

bool KitFixture::waitForPointers(size_t count) {
  return vektest::waitUntil([&] { return pointersToBob().size() >= count; });
}

bool KitFixture::waitForKeys(size_t count) {
  return vektest::waitUntil([&] { return keysToBob().size() >= count; });
}

}  // namespace kit_test
