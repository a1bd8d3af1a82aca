// The bridge from engine events to the delegate: values, codes, texts, no delegate.
#include <gtest/gtest.h>

#import "os/osx/kit_event_handler.h"
#import "recording_delegate.h"

namespace {

using wexlo::vek::VEK_EVENT;

TEST(EventHandler, PassesMappedValueCodeAndText) {
  @autoreleasepool {
    RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
    EventHandler handler;
    handler.delegate_ = delegate;
    const struct {
      int event;
      int code;
      const char* msg;
      NSInteger value;
    } cases[] = {
        {wexlo::vek::VEK_EVENT_MESSAGE, 10000, "alice", WexloVEKEventTypeRemoteInfo},
        {wexlo::vek::VEK_EVENT_CTRL_REQ, 0, "{\"peer\":\"alice\"}", WexloVEKEventTypeCtrlReq},
        {wexlo::vek::VEK_EVENT_LOGIN, -7, "refused", WexloVEKEventTypeLogin},
        {wexlo::vek::VEK_EVENT_ERROR, 8002, "invalid screen size, w:0, h:0", WexloVEKEventTypeError},
        {wexlo::vek::VEK_EVENT_UNUSED_9, 1, "", 8},
        {wexlo::vek::VEK_EVENT_BROADCAST, 0, "[]", WexloVEKEventTypeBroadcast},
        {18, 5, "out of range", WexloVEKEventTypeRemoteInfo},
        {-1, INT_MIN, "negative", WexloVEKEventTypeRemoteInfo},
    };
    for (const auto& c : cases) handler.onEvent(static_cast<VEK_EVENT>(c.event), c.code, c.msg);
    std::vector<RecordedEvent> got = [delegate events];
    ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(cases[i].event);
      EXPECT_EQ(got[i].event, cases[i].value);
      EXPECT_EQ(got[i].code, static_cast<NSInteger>(cases[i].code));  // widened with its sign
      EXPECT_EQ(got[i].msg, cases[i].msg);
    }
    [delegate release];
  }
}

TEST(EventHandler, NoDelegateDropsEvents) {
  EventHandler handler;
  handler.onEvent(wexlo::vek::VEK_EVENT_CTRL_REQ, 0, "{}");  // nothing to reach, nothing to crash
  SUCCEED();
}

TEST(EventHandler, TextIsNeverNil) {
  @autoreleasepool {
    RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
    EventHandler handler;
    handler.delegate_ = delegate;
    handler.onEvent(wexlo::vek::VEK_EVENT_REMOTE_PASTE, 0, "/tmp/\xc3\xa9t\xc3\xa9.txt");  // UTF-8 path
    handler.onEvent(wexlo::vek::VEK_EVENT_MESSAGE, 1000, "\xff\xfe bytes");                // no valid UTF-8
    handler.onEvent(wexlo::vek::VEK_EVENT_MESSAGE, 1000, nullptr);
    std::vector<RecordedEvent> got = [delegate events];
    ASSERT_EQ(got.size(), 3u);
    for (const RecordedEvent& e : got) EXPECT_NE(e.msg, "<nil>");
    EXPECT_EQ(got[2].msg, "");
    [delegate release];
  }
}

}  // namespace
