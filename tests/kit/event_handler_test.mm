// The bridge from engine events to the delegate: values, codes, texts, no delegate.
#import "os/osx/kit/event_handler.h"

#include <gtest/gtest.h>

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

TEST(EventHandler, WithoutADelegateEventsAreDroppedNotKept) {
  @autoreleasepool {
    RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
    EventHandler handler;
    handler.onEvent(wexlo::vek::VEK_EVENT_CTRL_REQ, 0, "before");
    handler.delegate_ = delegate;
    handler.onEvent(wexlo::vek::VEK_EVENT_HOLD, 0, "while set");
    handler.delegate_ = nil;
    handler.onEvent(wexlo::vek::VEK_EVENT_CTRL_REQ, 0, "after");
    handler.delegate_ = delegate;
    handler.onEvent(wexlo::vek::VEK_EVENT_HOLD, 0, "set again");
    std::vector<RecordedEvent> got = [delegate events];
    ASSERT_EQ(got.size(), 2u) << "an event without a delegate reached one set later";
    EXPECT_EQ(got[0].msg, "while set");
    EXPECT_EQ(got[1].msg, "set again");
    [delegate release];
  }
}

TEST(EventHandler, TextIsReadInTheDefaultEncodingAndNeverNil) {
  // GNUstep's default encoding for C strings is UTF-8.
  ASSERT_EQ([NSString defaultCStringEncoding], NSUTF8StringEncoding);
  @autoreleasepool {
    RecordingDelegate* delegate = [[RecordingDelegate alloc] init];
    EventHandler handler;
    handler.delegate_ = delegate;
    const struct {
      const char* msg;
      std::string text;  // UTF-8 of the delegate's text
    } cases[] = {
        {"/tmp/\xc3\xa9t\xc3\xa9.txt", "/tmp/\xc3\xa9t\xc3\xa9.txt"},
        // Bytes the default encoding cannot read: one character for each byte.
        {"\xff\xfe bytes", "\xc3\xbf\xc3\xbe bytes"},
        {nullptr, ""},
        {"", ""},
    };
    for (const auto& c : cases) handler.onEvent(wexlo::vek::VEK_EVENT_MESSAGE, 1000, c.msg);
    std::vector<RecordedEvent> got = [delegate events];
    ASSERT_EQ(got.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].msg, cases[i].text) << i;
    [delegate release];
  }
}

}  // namespace
