// Configuration mapping, argument conversions, view port and delegate values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "os/osx/kit/configuration.h"
#include "os/osx/kit/conversions.h"
#include "os/osx/kit/event_values.h"
#include "vek_test_support/event_recorder.h"

namespace wexlo {
namespace vek {
namespace {

// Turns a null pointer into "<null>", so rows that expect null can be compared as std::string
// values; building a std::string from a null pointer is undefined, and comparing raw char pointers
// would compare addresses.
std::string textOf(const char* text) {
  return text ? text : "<null>";
}

TEST(KitConfiguration, MapsEveryField) {
  // One row: the values handed to kitConfiguration, then the fields the resulting Configuration
  // must hold. The appId is not repeated, because it is checked against the input itself.
  struct Case {
    const char* name;
    KitConfigValues in;
    const char* logPath;
    const char* logFileName;
    int maxSize;
    int level;
    int role;
  };
  // The rows show the mapping rules. The log path passes through on its own, but a file name is
  // kept only with a path. A negative 64-bit max size becomes 0, and other sizes keep their low 32
  // bits, so 0xFFFFFFFF still yields -1. The level keeps its low 32 bits and its sign. Any nonzero
  // role becomes 1, including 1 << 32, whose low 32 bits are zero.
  const Case cases[] = {
      {"all set", {"app", "/var/log", "x.log", 1000, 2, 1}, "/var/log", "x.log", 1000, 2, 1},
      {"nothing set", {nullptr, nullptr, nullptr, 0, 0, 0}, nullptr, nullptr, 0, 0, 0},
      {"file name without directory", {"app", nullptr, "x.log", 0, 0, 0}, nullptr, nullptr, 0, 0, 0},
      {"directory without file name", {"app", "/d", nullptr, 0, 0, 0}, "/d", nullptr, 0, 0, 0},
      {"negative max size", {"app", nullptr, nullptr, -5, 0, 0}, nullptr, nullptr, 0, 0, 0},
      {"max size low bits", {"app", nullptr, nullptr, 0x100000007LL, 0, 0}, nullptr, nullptr, 7, 0, 0},
      {"max size turning negative in 32 bits",
       {"app", nullptr, nullptr, 0xFFFFFFFFLL, 0, 0},
       nullptr,
       nullptr,
       -1,
       0,
       0},
      {"role 5", {"app", nullptr, nullptr, 0, 0, 5}, nullptr, nullptr, 0, 0, 1},
      {"role -1", {"app", nullptr, nullptr, 0, 0, -1}, nullptr, nullptr, 0, 0, 1},
      {"role only in high bits", {"app", nullptr, nullptr, 0, 0, 1LL << 32}, nullptr, nullptr, 0, 0, 1},
      {"level low bits", {"app", nullptr, nullptr, 0, (1LL << 32) | 4, 0}, nullptr, nullptr, 0, 4, 0},
      {"negative level", {"app", nullptr, nullptr, 0, -3, 0}, nullptr, nullptr, 0, -3, 0},
  };
  // The recorder only supplies an address, so the test can check that the handler pointer is
  // carried into the configuration.
  vektest::EventRecorder handler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config = kitConfiguration(c.in, &handler);
    EXPECT_EQ(config.eventHandler, &handler);
    // Compared by pointer: the configuration must carry the very pointer it was given, and null
    // stays null in the "nothing set" row.
    EXPECT_EQ(config.appId, c.in.appId);
    EXPECT_EQ(textOf(config.logPath), textOf(c.logPath));
    EXPECT_EQ(textOf(config.logFileName), textOf(c.logFileName));
    EXPECT_EQ(config.logFileMaxSize, c.maxSize);
    EXPECT_EQ(config.logLevel, c.level);
    EXPECT_EQ(config.role, c.role);
  }
}

// lowInt32 reinterprets the low 32 bits as signed. For 0x1FFFFFFFF the low bits are 0xFFFFFFFF,
// giving -1, and 0x80000000 gives INT_MIN.
TEST(KitConversions, LowBitsTruncationAndTexts) {
  EXPECT_EQ(lowInt32(5), 5);
  EXPECT_EQ(lowInt32(static_cast<uint64_t>(-5LL)), -5);
  EXPECT_EQ(lowInt32(0x1FFFFFFFFull), -1);
  EXPECT_EQ(lowInt32(0x80000000ull), INT_MIN);

  // truncToInt rounds toward zero (-2.7 gives -2, -0.5 gives 0). NaN gives 0, and values beyond
  // the int range clamp: 2147483647.5 gives INT_MAX rather than overflowing.
  const struct {
    double in;
    int out;
  } truncations[] = {{2.9, 2},
                     {-2.7, -2},
                     {0.5, 0},
                     {-0.5, 0},
                     {NAN, 0},
                     {1e300, INT_MAX},
                     {-1e300, INT_MIN},
                     {INFINITY, INT_MAX},
                     {2147483647.5, INT_MAX}};
  for (const auto& t : truncations) EXPECT_EQ(truncToInt(t.in), t.out) << t.in;

  // An empty token is treated like a missing one, but whitespace is kept as it is.
  EXPECT_EQ(loginToken(nullptr), nullptr);
  EXPECT_EQ(loginToken(""), nullptr);
  EXPECT_STREQ(loginToken(" "), " ");

  // With the flag true the argument is always null. With it false, only null and the exact text
  // "NULL" become null; the match is case-sensitive and untrimmed, so "null" and "NULL " pass
  // through, as does the empty text.
  EXPECT_EQ(pasteContentArgument(true, "text"), nullptr);
  EXPECT_EQ(pasteContentArgument(false, nullptr), nullptr);
  EXPECT_EQ(pasteContentArgument(false, "NULL"), nullptr);
  EXPECT_STREQ(pasteContentArgument(false, "null"), "null");
  EXPECT_STREQ(pasteContentArgument(false, "NULL "), "NULL ");
  EXPECT_STREQ(pasteContentArgument(false, ""), "");
}

// The width comes from the frame and the height from the content, each truncated: 800.9 gives
// right 800, and 600.7 gives bottom 600 rather than the frame's 622. The origin is 0,0.
TEST(KitConversions, ViewPortIsFrameWidthByContentHeight) {
  ViewPort port = viewPortFor({100, 200, 800.9, 622}, {100, 200, 800.9, 600.7});
  EXPECT_EQ(port.left, 0);
  EXPECT_EQ(port.top, 0);
  EXPECT_EQ(port.right, 800);
  EXPECT_EQ(port.bottom, 600);
  // Zero geometry gives an empty port, not a failure.
  ViewPort none = viewPortFor({0, 0, 0, 0}, {0, 0, 0, 0});
  EXPECT_EQ(none.right, 0);
  EXPECT_EQ(none.bottom, 0);
}

TEST(KitEventValues, EveryEventNumber) {
  // The engine's events with their numbers, and the value the delegate gets for each.
  const struct {
    // The enum number checked against a literal pins the numbering, so a reordered enum fails here
    // rather than on the wire.
    VEK_EVENT event;
    int number;
    int value;
  } rows[] = {
      {VEK_EVENT_REMOTE_INFO, 0, 0},    // WexloVEKEventTypeRemoteInfo
      {VEK_EVENT_ERROR, 1, 1},          // WexloVEKEventTypeError
      {VEK_EVENT_UNUSED_2, 2, 0},       // raised by nothing
      {VEK_EVENT_LOGIN, 3, 3},          // WexloVEKEventTypeLogin
      {VEK_EVENT_UNUSED_4, 4, 4},       // raised by nothing
      {VEK_EVENT_CHANNEL, 5, 5},        // WexloVEKEventTypeChannel
      {VEK_EVENT_UNUSED_6, 6, 6},       // raised by nothing
      {VEK_EVENT_STATE_CHANGED, 7, 7},  // WexloVEKEventTypeStateChanged
      // Messages, uploads, downloads and pastes share the remote-info value.
      {VEK_EVENT_MESSAGE, 8, 0},
      {VEK_EVENT_UNUSED_9, 9, 8},  // raised by nothing
      {VEK_EVENT_UPLOAD_FILE, 10, 0},
      {VEK_EVENT_DOWNLOAD_FILE, 11, 0},
      {VEK_EVENT_REMOTE_PASTE, 12, 0},
      {VEK_EVENT_CTRL_REQ, 13, 12},      // WexloVEKEventTypeCtrlReq
      {VEK_EVENT_QUIT_REQ, 14, 13},      // WexloVEKEventTypeQuitReq
      {VEK_EVENT_HOLD, 15, 14},          // WexloVEKEventTypeHold
      {VEK_EVENT_MOUSE_STATUS, 16, 15},  // WexloVEKEventTypeMouseStatus
      {VEK_EVENT_BROADCAST, 17, 16},     // WexloVEKEventTypeBroadcast
  };
  // Numbers 13 to 17 map one lower, 12 to 16, and unused 9 maps to 8. Unused 4 and 6 keep their
  // numbers, while unused 2 and the message, upload, download and paste events map to 0.
  for (const auto& row : rows) {
    EXPECT_EQ(static_cast<int>(row.event), row.number);
    EXPECT_EQ(delegateEventValue(row.event), row.value) << "event " << row.number;
  }
  // Anything outside 0 to 17, extremes included, falls back to 0.
  for (int event : {18, 19, 1000, -1, INT_MIN, INT_MAX}) EXPECT_EQ(delegateEventValue(event), 0) << event;
}

}  // namespace
}  // namespace vek
}  // namespace wexlo
