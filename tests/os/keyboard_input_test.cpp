// Key presses as they reach the desktop: from the main queue, one down and one up each.
#include <CoreGraphics/CoreGraphics.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "os/osx/mac_keyboard_manager.h"
#include "vek_test_support/deadline.h"

using desktop::PostedEvent;
using wexlo::vek::MacKeyboardManager;

namespace {

struct PressCase {
  const char* what;
  int code;
  bool ctrl, alt, shift, cmd;
  uint16_t key;
  uint64_t flags;
};

const uint64_t kShift = 0x20000, kCtrl = 0x40000, kAlt = 0x80000, kCmd = 0x100000;

const PressCase kPresses[] = {
    {"plain letter", 'a', false, false, false, false, 0x00, 0},
    {"capital letter adds Shift", 'A', false, false, false, false, 0x00, kShift},
    {"caller's Shift on a digit", '1', false, false, true, false, 0x12, kShift},
    {"shifted symbol", '!', false, false, false, false, 0x12, kShift},
    {"all other modifiers", 'a', true, true, false, true, 0x00, kCtrl | kAlt | kCmd},
    {"every modifier", 'q', true, true, true, true, 0x0C, kCtrl | kAlt | kShift | kCmd},
    {"paste key", 118, true, false, false, false, 0x09, kCtrl},
    {"up arrow", 0xF700, false, false, false, false, 0x7E, 0},
    {"F1", 0xF704, false, false, false, false, 0x7A, 0},
    {"F12", 0xF70F, false, false, false, false, 0x6F, 0},
    {"help", 0xF746, false, false, false, false, 0x72, 0},
    {"caps lock presses Shift", 20, false, false, false, false, 0x38, 0},
    {"shift key", 160, false, false, false, false, 0x38, 0},
    {"backspace", 8, false, false, false, false, 0x33, 0},
    {"delete", 127, false, false, false, false, 0x33, 0},
    {"return", 13, false, false, false, false, 0x24, 0},
    {"missing from the table", 200, false, false, false, false, 200, 0},
    {"above 0xFFFF keeps its low 16 bits", 0x10061, false, false, false, false, 0x0061, 0},
    {"negative keeps its low 16 bits", -1, false, false, false, false, 0xFFFF, 0},
};

void expectPress(const std::vector<PostedEvent>& journal, size_t at, uint16_t key, uint64_t flags,
                 const std::string& what) {
  ASSERT_GE(journal.size(), at + 2) << what;
  for (size_t i = 0; i < 2; ++i) {
    const PostedEvent& e = journal[at + i];
    bool down = i == 0;
    EXPECT_EQ(e.kind, PostedEvent::kKeyboard) << what;
    EXPECT_EQ(e.type, down ? uint32_t(kCGEventKeyDown) : uint32_t(kCGEventKeyUp)) << what;
    EXPECT_EQ(e.key_down, down) << what;
    EXPECT_EQ(e.key_code, key) << what;
    EXPECT_EQ(e.flags, flags) << what;
    EXPECT_EQ(e.tap, uint32_t(kCGSessionEventTap)) << what;
    EXPECT_TRUE(e.has_source) << what;
    EXPECT_EQ(e.source_state, kCGEventSourceStateHIDSystemState) << what;
    EXPECT_TRUE(e.from_main_queue) << what;
  }
}

}  // namespace

class KeyInputTest : public DesktopTest {
 protected:
  MacKeyboardManager keyboard_;
};

TEST_F(KeyInputTest, EachCallIsOneFullPressWithItsFlags) {
  for (const PressCase& c : kPresses) {
    desktop::clearJournal();
    EXPECT_EQ(keyboard_.key_input(c.code, c.ctrl, c.alt, c.shift, c.cmd), 0);
    EXPECT_EQ(desktop::drainMainQueue(), 1u) << c.what;
    std::vector<PostedEvent> journal = desktop::journal();
    EXPECT_EQ(journal.size(), 2u) << c.what;
    expectPress(journal, 0, c.key, c.flags, c.what);
  }
  EXPECT_EQ(desktop::liveObjects(), 0u);
  EXPECT_EQ(desktop::misuses(), 0u);
}

TEST_F(KeyInputTest, ReturnsBeforeAnythingIsPosted) {
  EXPECT_EQ(keyboard_.key_input('a', false, false, false, false), 0);
  EXPECT_EQ(desktop::pendingMainQueue(), 1u);
  EXPECT_TRUE(desktop::journal().empty());
  desktop::drainMainQueue();
  EXPECT_EQ(desktop::journal().size(), 2u);
}

TEST_F(KeyInputTest, PressesKeepTheOrderOfTheCalls) {
  const int codes[] = {'h', 'I', '!', 0xF703};
  const uint16_t keys[] = {0x04, 0x22, 0x12, 0x7C};
  for (int code : codes) keyboard_.key_input(code, false, false, false, false);
  EXPECT_EQ(desktop::drainMainQueue(), 4u);
  std::vector<PostedEvent> journal = desktop::journal();
  ASSERT_EQ(journal.size(), 8u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(journal[2 * i].key_code, keys[i]);
}

TEST_F(KeyInputTest, AMainLoopThreadPostsPressesFromOtherThreads) {
  desktop::startMainLoopThread();
  std::thread worker([this] {
    for (int i = 0; i < 50; ++i) keyboard_.key_input('x', false, false, false, false);
  });
  worker.join();
  ASSERT_TRUE(desktop::waitForJournal(100, vektest::kDeadline));
  desktop::stopMainLoopThread();
  std::vector<PostedEvent> journal = desktop::journal();
  ASSERT_EQ(journal.size(), 100u);
  for (size_t i = 0; i < journal.size(); i += 2) expectPress(journal, i, 0x07, 0, "x");
}

TEST_F(KeyInputTest, AFailedCreationPostsAndReleasesOnlyWhatWasMade) {
  // Creations inside the block: the source, the key-down, the key-up.
  struct FailureCase {
    int after;
    size_t posted;
  };
  const FailureCase cases[] = {{0, 0}, {1, 1}, {2, 1}};
  for (const FailureCase& c : cases) {
    desktop::clearJournal();
    keyboard_.key_input('a', true, false, false, false);
    desktop::failNextCreations(1, c.after);
    desktop::drainMainQueue();
    std::vector<PostedEvent> journal = desktop::journal();
    ASSERT_EQ(journal.size(), c.posted) << "failing creation " << c.after;
    if (c.posted) EXPECT_EQ(journal[0].key_down, c.after == 2) << "failing creation " << c.after;
    EXPECT_EQ(desktop::liveObjects(), 0u);
    EXPECT_EQ(desktop::misuses(), 0u);
  }
}
