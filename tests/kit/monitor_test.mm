// The view event monitor end to end: events delivered through the installed monitor, and
// what reached the peer on the wire.
#include "desktop.h"
#import "kit_fixture.h"
#include "vek_test_support/stream_capture.h"

namespace kit_test {
namespace {

using MonitorTest = KitFixture;

NSEvent* move() {
  return desktop::mouseEvent(NSEventTypeMouseMoved, 0);
}
NSEvent* leftUp(NSInteger clicks = 1) {
  return desktop::mouseEvent(NSEventTypeLeftMouseUp, clicks);
}
NSEvent* leftDrag() {
  return desktop::mouseEvent(NSEventTypeLeftMouseDragged, 0);
}

TEST_F(MonitorTest, PointerEventsReachThePeerAsFractionsOfTheViewPort) {
  makeKit();
  controlBob();
  // The window's content is 800 x 600 points with its top-left corner at screen (100, 800).
  const struct {
    double x, y;
    NSEvent* event;
    int type;
    float px, py;
    int deltaZ;
  } cases[] = {
      {500.7, 500.2, move(), wexlo::vek::MET_MOVE, 0.5f, 0.5f, 0},
      {100, 800, leftUp(), wexlo::vek::MET_LEFT_CLICK, 0, 0, 0},
      {900, 200, leftUp(3), wexlo::vek::MET_LEFT_DBL_CLICK, 1, 1, 0},
      {300, 500, desktop::mouseEvent(NSEventTypeOtherMouseUp, 1), wexlo::vek::MET_RIGHT_CLICK, 0.25f, 0.5f,
       0},
      {300, 500, desktop::mouseEvent(NSEventTypeRightMouseUp, 2), wexlo::vek::MET_RIGHT_DBL_CLICK, 0.25f,
       0.5f, 0},
      {900.9, 500, desktop::mouseEvent(NSEventTypeRightMouseUp, 1), wexlo::vek::MET_RIGHT_CLICK, 1, 0.5f, 0},
      {500, 500, desktop::scrollEvent(-2.7), wexlo::vek::MET_SCROLL, 0.5f, 0.5f, -2},
      {500, 500, desktop::scrollEvent(0.4), wexlo::vek::MET_SCROLL, 0.5f, 0.5f, 0},
  };
  for (const auto& c : cases) EXPECT_TRUE(deliverAt(c.x, c.y, c.event)) << c.x << "," << c.y;
  ASSERT_TRUE(waitForPointers(std::size(cases)));
  std::vector<WirePointer> got = pointersToBob();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, cases[i].type);
    EXPECT_FLOAT_EQ(got[i].px, cases[i].px);
    EXPECT_FLOAT_EQ(got[i].py, cases[i].py);
    EXPECT_EQ(got[i].deltaZ, cases[i].deltaZ);
  }
}

TEST_F(MonitorTest, EventsOutsideTheContentAreaAreConsumedAndNotSent) {
  makeKit();
  controlBob();
  EXPECT_FALSE(deliverAt(99.5, 500, move()));   // left of the frame
  EXPECT_FALSE(deliverAt(500, 801, leftUp()));  // over the title bar
  EXPECT_FALSE(deliverAt(500, 199, desktop::scrollEvent(3)));
  EXPECT_FALSE(deliverAt(901, 500, desktop::keyEvent(NSEventTypeKeyUp, @"a", 0, 0)));
  // Kinds outside the mask never reach the monitor, wherever the pointer is.
  EXPECT_TRUE(deliverAt(0, 0, desktop::keyEvent(NSEventTypeKeyDown, @"a", 0, 0)));
  EXPECT_TRUE(deliverAt(0, 0, desktop::mouseEvent(NSEventTypeLeftMouseDown, 1)));
  // A marker inside: once it has arrived, anything sent before it would have too.
  EXPECT_TRUE(deliverAt(500, 500, move()));
  ASSERT_TRUE(waitForPointers(1));
  std::vector<WirePointer> got = pointersToBob();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, wexlo::vek::MET_MOVE);
  EXPECT_TRUE(keysToBob().empty());
}

TEST_F(MonitorTest, DragMachineSurvivesAReleaseOutside) {
  makeKit();
  controlBob();
  const struct {
    double x, y;
    NSEvent* event;
    bool passed;
  } steps[] = {
      {500, 500, leftDrag(), true},  // begins
      {510, 500, leftDrag(), true},  // moves
      {520, 500, move(), true},      // a move while dragging is a drag move
      {50, 50, leftUp(), false},     // released outside: consumed, still dragging
      {530, 500, move(), true},     {540, 500, leftUp(2), true},  // ends the drag whatever the click count
      {540, 500, leftUp(), true},                                 // an ordinary click again
  };
  for (const auto& s : steps) EXPECT_EQ(deliverAt(s.x, s.y, s.event), s.passed) << s.x;
  const int expected[] = {wexlo::vek::MET_DRAG_BEGIN, wexlo::vek::MET_DRAG_MOVE, wexlo::vek::MET_DRAG_MOVE,
                          wexlo::vek::MET_DRAG_MOVE,  wexlo::vek::MET_DRAG_END,  wexlo::vek::MET_LEFT_CLICK};
  ASSERT_TRUE(waitForPointers(std::size(expected)));
  std::vector<WirePointer> got = pointersToBob();
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].type, expected[i]) << i;
}

TEST_F(MonitorTest, DragTracesGoToTheSystemLog) {
  makeKit();
  controlBob();
  vektest::StreamCapture capture(STDERR_FILENO);
  deliverAt(500.7, 500.2, leftDrag());
  deliverAt(50, 50, leftDrag());  // outside: consumed, no trace
  deliverAt(510, 480, leftDrag());
  deliverAt(520, 480, move());  // a drag move, but not a drag event: no trace
  std::string log = capture.text();
  EXPECT_NE(log.find("DRAG_BEGIN:x=400,y=300"), std::string::npos) << log;
  EXPECT_NE(log.find("DRAG_MOVE:x=410,y=320"), std::string::npos) << log;
  EXPECT_EQ(log.find("x=-50"), std::string::npos) << log;
  EXPECT_EQ(log.find("DRAG_MOVE:x=420"), std::string::npos) << log;
}

TEST_F(MonitorTest, KeyReleasesCarryTheirKeyAndModifiers) {
  makeKit();
  controlBob();
  const NSEventModifierFlags option = NSEventModifierFlagOption, shift = NSEventModifierFlagShift,
                             control = NSEventModifierFlagControl, command = NSEventModifierFlagCommand;
  const struct {
    NSString* text;
    unsigned short code;
    NSEventModifierFlags flags;
    bool sent;
    unsigned key;
    unsigned wireFlags;  // 1 ctrl, 2 alt, 4 shift
  } cases[] = {
      {@"a", 0, 0, true, 'a', 0},
      {@"\u00e5", 0, option, true, 'a', 2},        // Option+A
      {@"\u00c5", 0, option | shift, true, 0, 6},  // Option+Shift+A: no row
      {@"", 14, option, true, 'e', 2},             // Option+E, the dead key
      {@"", 15, option, true, 0, 2},
      {@"q", 12, command, true, 'q', 0},  // Command is not passed on
      {@"A", 0, shift | control, true, 'A', 5},
      {@"", 0, option, false, 0, 0},  // nothing to send
      {@"", 14, 0, false, 0, 0},      // no text, no Option: nothing either
      {@"\u2260", 24, option | control, true, '=', 3},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    EXPECT_TRUE(deliverAt(500, 500, desktop::keyEvent(NSEventTypeKeyUp, c.text, c.code, c.flags)));
    sent += c.sent;
  }
  ASSERT_TRUE(waitForKeys(sent));
  std::vector<WireKey> got = keysToBob();
  ASSERT_EQ(got.size(), sent);
  size_t i = 0;
  for (const auto& c : cases) {
    if (!c.sent) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].keyCode, c.key);
    EXPECT_EQ(got[i].flags, c.wireFlags);
    ++i;
  }
}

TEST_F(MonitorTest, AreaFollowsTheResizedWindowWhileTheViewPortStays) {
  makeKit();
  controlBob();
  desktop::setWindowFrame(window_, NSMakeRect(0, 0, 400, 322));  // content 400 x 300
  EXPECT_FALSE(deliverAt(500.7, 500.2, move()));
  EXPECT_TRUE(deliverAt(200, 150, move()));  // (200, 150) in the new area, of the old 800 x 600
  ASSERT_TRUE(waitForPointers(1));
  std::vector<WirePointer> got = pointersToBob();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].px, 0.25f);
  EXPECT_FLOAT_EQ(got[0].py, 0.25f);
}

TEST_F(MonitorTest, RoleOneTakesThePrimaryMonitorNotTheViewPort) {
  makeKit(@"app", 5);
  controlBob();
  EXPECT_TRUE(deliverAt(500, 500, move()));  // (400, 300) on the default 1440 x 900 display
  ASSERT_TRUE(waitForPointers(1));
  std::vector<WirePointer> got = pointersToBob();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].px, 400.0f / 1440.0f);
  EXPECT_FLOAT_EQ(got[0].py, 300.0f / 900.0f);
}

TEST_F(MonitorTest, ViewOutOfItsWindowConsumesEverything) {
  makeKit();
  desktop::setViewWindow(view_, nil);
  EXPECT_FALSE(deliverAt(500, 500, move()));
  EXPECT_FALSE(deliverAt(500, 500, desktop::keyEvent(NSEventTypeKeyUp, @"a", 0, 0)));
}

TEST_F(MonitorTest, KitMadeWithoutAWindowSeesOnlyTheOrigin) {
  desktop::setViewWindow(view_, nil);
  makeKit();
  desktop::setViewWindow(view_, window_);
  EXPECT_TRUE(deliverAt(0.5, 0.5, move()));
  EXPECT_FALSE(deliverAt(500, 500, move()));
}

TEST_F(MonitorTest, WithoutAKitEventsPassUntouched) {
  WexloVEKEngineKit* kit = makeKit();
  size_t monitors = desktop::localMonitorCount();
  [kit destroy];
  EXPECT_TRUE(deliverAt(50, 50, move()));  // outside the window, yet not consumed
  EXPECT_TRUE(deliverAt(500, 500, leftDrag()));
  // A new kit reuses the monitor, so each event is acted on once and its drag state is fresh.
  makeKit();
  EXPECT_EQ(desktop::localMonitorCount(), monitors);
  controlBob();
  EXPECT_TRUE(deliverAt(500, 500, leftUp()));
  ASSERT_TRUE(waitForPointers(1));
  std::vector<WirePointer> got = pointersToBob();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, wexlo::vek::MET_LEFT_CLICK);
}

TEST_F(MonitorTest, EngineWithoutDispatcherPassesEventsInside) {
  makeKit(nil);  // initialize refuses: no transport, no dispatcher
  EXPECT_TRUE(deliverAt(500, 500, move()));
  EXPECT_TRUE(deliverAt(500, 500, desktop::keyEvent(NSEventTypeKeyUp, @"a", 0, 0)));
  EXPECT_FALSE(deliverAt(50, 50, move()));
}

TEST_F(MonitorTest, DeliveredOnTheMainQueue) {
  makeKit();
  controlBob();
  desktop::setMouseLocation(NSMakePoint(500, 500));
  auto inside = desktop::postEvent(leftUp());
  desktop::startMainLoopThread();
  ASSERT_TRUE(inside->wait(kDeadline));
  EXPECT_TRUE(inside->passedOn());
  ASSERT_TRUE(waitForPointers(1));
  desktop::stopMainLoopThread();

  desktop::setMouseLocation(NSMakePoint(50, 50));
  auto outside = desktop::postEvent(leftUp());
  EXPECT_EQ(desktop::drainMainQueue(), 1u);
  ASSERT_TRUE(outside->wait(kDeadline));
  EXPECT_FALSE(outside->passedOn());
}

}  // namespace
}  // namespace kit_test
