// Received pointer and key events as they reach the simulated desktop.
#include <limits>

#include "dispatcher_fixture.h"

namespace dispatcher_test {
namespace {

using Posted = desktop::PostedEvent;

// type may be a number no MouseEventType names.
MouseEvent pointer(int type, float px, float py, int deltaZ = 0) {
  // The cast lets a number that no enumerator names reach the processor unchanged; deltaZ stays 0
  // except in the wheel cases.
  return vektest::pointerEvent(static_cast<MouseEventType>(type), px, py, deltaZ);
}

KeyboardEvent key(uint32_t code, uint32_t flags) {
  return vektest::keyEvent(code, flags);
}

// type@x,y for pointer events, scroll:amount for the wheel, key:code/flags for keys.
std::vector<std::string> posted() {
  // Renders the desktop journal in posting order, so both order and count matter when a want list
  // is compared; the casts cut each coordinate to a whole number, as the want strings print it.
  std::vector<std::string> out;
  for (const Posted& e : desktop::journal()) {
    if (e.kind == Posted::kMouse) {
      out.push_back(std::to_string(e.type) + "@" + std::to_string(static_cast<long long>(e.x)) + "," +
                    std::to_string(static_cast<long long>(e.y)));
    } else if (e.kind == Posted::kScroll) {
      // Only the amount is shown, not the position, so the wheel case with NaN and infinity still
      // matches; a delta of 3 or -3 posts 5 or -5.
      out.push_back("scroll:" + std::to_string(e.scroll_amount));
    } else {
      // Any record that is neither pointer nor wheel is printed as a key, down or up.
      out.push_back(std::string(e.key_down ? "down:" : "up:") + std::to_string(e.key_code) + "/" +
                    std::to_string(e.flags));
    }
  }
  return out;
}

// Each case sets the constraints, hands one event to a processor with no worker, and compares the
// journal: at 1920x1080 a fraction of 0.5 gives 960,540 and 0.25 gives 480. Clicks post two
// records, double clicks four.
TEST_F(DispatcherTest, PointerEventsAreScaledToTheLocalConstraintsAndInjected) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    int w, h;
    MouseEvent event;
    std::vector<std::string> want;
  } cases[] = {
      {1920, 1080, pointer(MET_LEFT_CLICK, 0.5f, 0.5f), {"1@960,540", "2@960,540"}},
      {1920,
       1080,
       pointer(MET_LEFT_DBL_CLICK, 0.5f, 0.5f),
       {"1@960,540", "2@960,540", "1@960,540", "2@960,540"}},
      {1920, 1080, pointer(MET_RIGHT_CLICK, 0.25f, 0.5f), {"3@480,540", "4@480,540"}},
      {1920,
       1080,
       pointer(MET_RIGHT_DBL_CLICK, 0.25f, 0.5f),
       {"3@480,540", "4@480,540", "3@480,540", "4@480,540"}},
      {1920, 1080, pointer(MET_MOVE, 1.0f, 1.0f), {"5@1920,1080"}},
      {1920, 1080, pointer(MET_MOVE, 1.5f, -0.25f), {"5@2880,-270"}},
      {1920, 1080, pointer(MET_DRAG_BEGIN, 0.1f, 0.1f), {"1@192,108"}},
      {1920, 1080, pointer(MET_DRAG_MOVE, 0.2f, 0.2f), {"6@384,216"}},
      {1920, 1080, pointer(MET_DRAG_END, 0.3f, 0.3f), {"2@576,324"}},
      // Single precision: 1000 * 0.7f is 700 there, 699 in double.
      {1000, 1000, pointer(MET_MOVE, 0.7f, 0.7f), {"5@700,700"}},
      // Truncation toward zero on both sides.
      {1000, 1000, pointer(MET_MOVE, 0.0019f, -0.0019f), {"5@1,-1"}},
      {1920, 1080, pointer(MET_SCROLL, nan, inf, -3), {"scroll:-5"}},
      {1920, 1080, pointer(MET_SCROLL, 0.5f, 0.5f, 3), {"scroll:5"}},
      {1920, 1080, pointer(MET_UNIVERSAL, 0.5f, 0.5f), {}},
      {1920, 1080, pointer(MET_MID_CLICK, 0.5f, 0.5f), {}},
      {1920, 1080, pointer(42, 0.5f, 0.5f), {}},
      // A peer's fraction whose product no int holds is dropped, not converted.
      {1920, 1080, pointer(MET_MOVE, nan, 0.5f), {}},
      {1920, 1080, pointer(MET_LEFT_CLICK, 0.5f, 1e30f), {}},
      {1920, 1080, pointer(MET_MOVE, -inf, 0.5f), {}},
      // Unset constraints drop every pointer event, the wheel included.
      {0, 1080, pointer(MET_MOVE, 0.5f, 0.5f), {}},
      {1920, 0, pointer(MET_SCROLL, 0.5f, 0.5f, 3), {}},
  };
  // One processor serves every case; calling updateConstraints before an event is enough for that
  // event to use the new size.
  InputProcessor processor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.ShortDebugString() + " at " + std::to_string(c.w) + "x" + std::to_string(c.h));
    // Cleared first, so each case sees only what its own event posted.
    desktop::clearJournal();
    MessageFactory::updateConstraints(c.w, c.h);
    processor.do_mouse_event(c.event);
    EXPECT_EQ(posted(), c.want);
  }
}

// Flag bits 1, 2 and 4 map to 0x40000, 0x80000 and 0x20000 and add up, so 7 gives 0xE0000; bit 8
// and every higher bit map to nothing. Key code 97 is posted as code 0 in every case.
TEST_F(DispatcherTest, KeyFlagsBecomeModifiersAndCommandIsNeverSet) {
  struct Case {
    uint32_t flags;
    uint64_t want;
  } cases[] = {
      {0, 0}, {1, 0x40000}, {2, 0x80000}, {4, 0x20000}, {7, 0xE0000}, {8, 0}, {0xFFFFFFF8u, 0},
  };
  InputProcessor processor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    desktop::clearJournal();
    processor.do_keyboard_event(key(97, c.flags));  // 'a'
    // Key records wait on the main queue, so without draining the journal would still be empty
    // here.
    desktop::drainMainQueue();
    std::string flags = std::to_string(c.want);
    EXPECT_EQ(posted(), (std::vector<std::string>{"down:0/" + flags, "up:0/" + flags}));
  }
}

TEST_F(DispatcherTest, UnsetConstraintsDropPointerEventsButNotKeysOfAPacket) {
  // A zero width makes the constraints unset, which drops only pointer events; of the combined
  // packet, just key 98 arrives, posted as code 11.
  MessageFactory::updateConstraints(0, 1080);
  make().start();
  RCPacket* p = owned(vektest::combined(
      {vektest::pointerInput({pointer(MET_MOVE, 0.5f, 0.5f), pointer(MET_LEFT_CLICK, 0.5f, 0.5f)}),
       vektest::keyInput({key(98, 0)})}));  // 'b'
  // Nothing is raised, so dropping the pointer events for the size raises no event of its own.
  EXPECT_TRUE(handle(p).empty());
  desktop::drainMainQueue();
  EXPECT_EQ(posted(), (std::vector<std::string>{"down:11/0", "up:11/0"}));
}

// Pointer events are posted on the worker rather than queued for the main thread, so the journal
// is complete once handle sees the marker: 0.25 of 1920x1080 gives 480,270.
TEST_F(DispatcherTest, APacketsPointerEventsAreInjectedInOrderOnTheWorker) {
  make().start();
  RCPacket* p =
      owned(vektest::pointerInput({pointer(MET_DRAG_BEGIN, 0.25f, 0.25f), pointer(MET_DRAG_MOVE, 0.5f, 0.5f),
                                   pointer(MET_DRAG_END, 0.75f, 0.75f)}));
  EXPECT_TRUE(handle(p).empty());
  EXPECT_EQ(posted(), (std::vector<std::string>{"1@480,270", "6@960,540", "2@1440,810"}));
}

}  // namespace
}  // namespace dispatcher_test
