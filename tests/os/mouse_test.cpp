// Pointer injection: the exact events each operation posts.
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "desktop_fixture.h"
#include "os/osx/mac_mouse_manager.h"

using desktop::PostedEvent;
using wexlo::vek::MacMouseManager;

namespace {

// One expected post: the raw event type number, the button and the click state, compared field by
// field with what the journal recorded.
struct Post {
  uint32_t type;
  uint32_t button;
  int64_t click_state;
};

// An operation under test, named for failure messages and called through a lambda so every manager
// method taking (x, y) fits one table, together with the posts it must produce, in order.
struct PointerCase {
  const char* what;
  std::function<int(MacMouseManager&, int, int)> call;
  std::vector<Post> posts;
};

const uint32_t kLeft = kCGMouseButtonLeft, kRight = kCGMouseButtonRight;

// Built fresh on each call, so both tests that loop over it see the same eight operations. Single
// clicks expect two posts with click state 0, double clicks four with state 2, and move and the
// three drag steps one each.
std::vector<PointerCase> pointerCases() {
  return {
      {"left_click",
       [](MacMouseManager& m, int x, int y) { return m.left_click(x, y); },
       {{1, kLeft, 0}, {2, kLeft, 0}}},
      {"left_dbl_click",
       [](MacMouseManager& m, int x, int y) { return m.left_dbl_click(x, y); },
       {{1, kLeft, 2}, {2, kLeft, 2}, {1, kLeft, 2}, {2, kLeft, 2}}},
      {"right_click",
       [](MacMouseManager& m, int x, int y) { return m.right_click(x, y); },
       {{3, kRight, 0}, {4, kRight, 0}}},
      {"right_dbl_click",
       [](MacMouseManager& m, int x, int y) { return m.right_dbl_click(x, y); },
       {{3, kRight, 2}, {4, kRight, 2}, {3, kRight, 2}, {4, kRight, 2}}},
      {"move", [](MacMouseManager& m, int x, int y) { return m.move(x, y); }, {{5, kRight, 0}}},
      {"drag_begin", [](MacMouseManager& m, int x, int y) { return m.drag_begin(x, y); }, {{1, kLeft, 0}}},
      {"drag_move", [](MacMouseManager& m, int x, int y) { return m.drag_move(x, y); }, {{6, kLeft, 0}}},
      {"drag_end", [](MacMouseManager& m, int x, int y) { return m.drag_end(x, y); }, {{2, kLeft, 0}}},
  };
}

}  // namespace

// Google Test builds a new fixture for every test, so the state get_cursor_status keeps between
// polls starts fresh in each test.
class MouseTest : public DesktopTest {
 protected:
  MacMouseManager mouse_;
};

TEST_F(MouseTest, EachOperationPostsItsExactSequenceAtOnce) {
  // Inside the main display, and far outside every display: positions pass unchanged.
  const std::pair<int, int> points[] = {{960, 540}, {-5000, 70000}};
  for (const PointerCase& c : pointerCases()) {
    for (const auto& point : points) {
      // Cleared before every call so the journal holds only this call's posts and the size check
      // counts exactly those.
      desktop::clearJournal();
      EXPECT_EQ(c.call(mouse_, point.first, point.second), 0) << c.what;
      std::vector<PostedEvent> journal = desktop::journal();
      ASSERT_EQ(journal.size(), c.posts.size()) << c.what;
      for (size_t i = 0; i < journal.size(); ++i) {
        const PostedEvent& e = journal[i];
        SCOPED_TRACE(std::string(c.what) + " post " + std::to_string(i));
        EXPECT_EQ(e.kind, PostedEvent::kMouse);
        EXPECT_EQ(e.type, c.posts[i].type);
        EXPECT_EQ(e.button, c.posts[i].button);
        EXPECT_EQ(e.click_state, c.posts[i].click_state);
        // The positions are expected unchanged even for (-5000, 70000), so the manager posts them
        // without clamping to any display.
        EXPECT_EQ(e.x, point.first);
        EXPECT_EQ(e.y, point.second);
        EXPECT_EQ(e.tap, uint32_t(kCGHIDEventTap));
        EXPECT_FALSE(e.has_source);
        EXPECT_EQ(e.flags, 0u);
        // Each post carries no event source and no modifier flags, and is made directly rather
        // than through the main queue.
        EXPECT_FALSE(e.from_main_queue);
      }
    }
  }
  // After all calls nothing is left waiting on the main queue, every event created has been
  // released, and the fixture recorded no misuse.
  EXPECT_EQ(desktop::pendingMainQueue(), 0u);
  EXPECT_EQ(desktop::liveObjects(), 0u);
  EXPECT_EQ(desktop::misuses(), 0u);
}

// Only the sign of the delta matters: positive values scroll by 5 pixels, zero and negative ones
// by -5, including INT32_MAX and INT32_MIN.
TEST_F(MouseTest, WheelScrollsFivePixelsBySignOnly) {
  const std::pair<int, int32_t> cases[] = {{0, -5},    {1, 5},         {120, 5},       {-1, -5},
                                           {-120, -5}, {INT32_MAX, 5}, {INT32_MIN, -5}};
  for (const auto& c : cases) {
    desktop::clearJournal();
    EXPECT_EQ(mouse_.mouse_wheel(c.first), 0);
    std::vector<PostedEvent> journal = desktop::journal();
    ASSERT_EQ(journal.size(), 1u) << "delta " << c.first;
    const PostedEvent& e = journal[0];
    EXPECT_EQ(e.kind, PostedEvent::kScroll);
    EXPECT_EQ(e.type, uint32_t(kCGEventScrollWheel));
    EXPECT_EQ(e.scroll_units, uint32_t(kCGScrollEventUnitPixel));
    EXPECT_EQ(e.wheel_count, 1u);
    EXPECT_EQ(e.scroll_amount, c.second) << "delta " << c.first;
    EXPECT_EQ(e.tap, uint32_t(kCGHIDEventTap));
    EXPECT_FALSE(e.has_source);
  }
  EXPECT_EQ(desktop::liveObjects(), 0u);
}

// failNextCreations(1) makes the next event creation fail. Each operation must still return 0 and
// release nothing it did not get. The journal is checked once for all cases, so none of them may
// post anything, the four-event double clicks included.
TEST_F(MouseTest, AnEventThatCannotBeMadeIsNeitherPostedNorReleased) {
  for (const PointerCase& c : pointerCases()) {
    desktop::failNextCreations(1);
    EXPECT_EQ(c.call(mouse_, 1, 1), 0) << c.what;
  }
  desktop::failNextCreations(1);
  EXPECT_EQ(mouse_.mouse_wheel(1), 0);
  EXPECT_TRUE(desktop::journal().empty());
  EXPECT_EQ(desktop::misuses(), 0u);
  EXPECT_EQ(desktop::liveObjects(), 0u);
}

// A poll reports the cursor type only when it differs from the last poll and -1 otherwise, and it
// zeroes the position outputs every time.
TEST_F(MouseTest, CursorPollReportsOnlyChangesAndNoPosition) {
  desktop::Cursor cursor;
  cursor.hot_x = 4;
  cursor.hot_y = 4;
  desktop::setCursor(cursor);

  // Start values that no poll leaves in place, so each output is seen to be written.
  int type = 99, x = 7, y = 7;
  // The arrow is type 0: the very first poll must still report it.
  EXPECT_EQ(mouse_.get_cursor_status(type, x, y), 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  x = y = 7;
  mouse_.get_cursor_status(type, x, y);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  // Only the hot spot differs from the cursor set before, and this cursor reads as type 11.
  cursor.hot_x = 13;
  cursor.hot_y = 8;
  desktop::setCursor(cursor);
  mouse_.get_cursor_status(type, x, y);
  EXPECT_EQ(type, 11);  // hand
  mouse_.get_cursor_status(type, x, y);
  EXPECT_EQ(type, -1);

  desktop::setNoCursor();  // reads as the arrow again: a change
  mouse_.get_cursor_status(type, x, y);
  EXPECT_EQ(type, 0);
  // Polling the cursor posts no events.
  EXPECT_TRUE(desktop::journal().empty());
}
