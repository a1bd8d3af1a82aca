// The scripted session both sides follow: who takes part, the two desktops' sizes, and the
// input the controlling side's user gives in its view.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace demo {

constexpr const char* kAppId = "vek-demo";
constexpr const char* kControllerId = "alice";
constexpr const char* kControlledId = "bob";
constexpr const char* kIntruderId = "mallory";

// Controlling side: a window whose content area is 1280 x 720 points, so its view port (the
// coordinate constraints in role 0) is 1280 x 720.
constexpr double kViewLeft = 100;
constexpr double kViewBottom = 100;
constexpr double kViewWidth = 1280;
constexpr double kViewHeight = 720;
constexpr double kTitleBar = 22;
// Controlled side: one display of 1920 x 1080, the constraints in role 1. Positions scale by 1.5.
constexpr double kDisplayWidth = 1920;
constexpr double kDisplayHeight = 1080;

constexpr const char* kPasteText = "Hello from alice";
// The controlled side's user works in its own window while controlled: one click, one key and
// a text paste, each a packet to the controller, which applies none of them.
constexpr const char* kControlledPasteText = "Hello from bob";
constexpr size_t kControlledSidePackets = 3;

// Files pasted after the controller's notes: two in a row from the controller (the second
// tried while the first is still on its way, refused, then pasted again), then one each way
// at once. Their base names carry the run's tag; each holds a line naming it.
struct PastedFile {
  const char* prefix;
  const char* text;
  std::string name(const std::string& tag) const { return std::string(prefix) + tag + ".txt"; }
};
constexpr PastedFile kFirstInARow{"first-in-a-row-", "The first of two in a row.\n"};
constexpr PastedFile kSecondInARow{"second-in-a-row-", "The second of two in a row.\n"};
constexpr PastedFile kToControlled{"alice-to-bob-", "Sent by alice while bob sends his.\n"};
constexpr PastedFile kToController{"bob-to-alice-", "Sent by bob while alice's is on its way to him.\n"};

// One pointer event in the controlling side's view, in points from the view's top-left.
struct PointerStep {
  enum Kind { kMove, kLeftUp, kRightUp, kLeftDrag, kScroll };
  Kind kind;
  int x;
  int y;
  int clicks;     // button releases
  double deltaY;  // scrolls
  const char* what;
};

// One key release as AppKit reports it.
struct KeyStep {
  const char* characters;  // UTF-8
  unsigned short keyCode;
  unsigned long flags;  // NSEventModifierFlags
  const char* what;
};

std::vector<PointerStep> pointerPlan();
std::vector<KeyStep> keyPlan();
// CoreGraphics events the plan makes on the controlled desktop.
size_t plannedPosts();

}  // namespace demo
