#include "session_plan.h"

namespace demo {

namespace {

// AppKit's modifier bits.
constexpr unsigned long kShift = 1ul << 17;
constexpr unsigned long kOption = 1ul << 19;

}  // namespace

// Positions are chosen so that x / 1280 and y / 720 are exact binary fractions: the
// controlled side then lands on exactly 1.5 times each position.
std::vector<PointerStep> pointerPlan() {
  return {
      {PointerStep::kMove, 200, 90, 0, 0, "move"},
      {PointerStep::kMove, 640, 360, 0, 0, "move"},
      {PointerStep::kLeftUp, 640, 360, 1, 0, "left click"},
      {PointerStep::kLeftUp, 200, 90, 2, 0, "double click"},
      {PointerStep::kRightUp, 1000, 675, 1, 0, "right click"},
      {PointerStep::kLeftDrag, 100, 180, 0, 0, "drag begins"},
      {PointerStep::kLeftDrag, 300, 360, 0, 0, "drag moves"},
      {PointerStep::kMove, 400, 450, 0, 0, "drag moves (pointer move while dragging)"},
      {PointerStep::kLeftUp, 500, 540, 1, 0, "drag ends"},
      {PointerStep::kScroll, 640, 360, 0, -3, "scroll down"},
      {PointerStep::kScroll, 640, 360, 0, 2, "scroll up"},
  };
}

// "Hi!", Option-A (typed as the a key with the alt flag) and Return.
std::vector<KeyStep> keyPlan() {
  return {
      {"H", 4, kShift, "H (shift)"},        {"i", 34, 0, "i"},       {"!", 18, kShift, "! (shift)"},
      {"\xC3\xA5", 0, kOption, "option-a"}, {"\r", 36, 0, "return"},
  };
}

size_t plannedPosts() {
  size_t posts = 0;
  bool dragging = false;
  for (const PointerStep& step : pointerPlan()) {
    bool release = step.kind == PointerStep::kLeftUp || step.kind == PointerStep::kRightUp;
    if (step.kind == PointerStep::kLeftDrag) dragging = true;
    if (release && !(dragging && step.kind == PointerStep::kLeftUp)) {
      posts += step.clicks > 1 ? 4 : 2;  // a click is a press and a release, a double click two
    } else {
      posts += 1;  // moves, drag steps (a left release while dragging ends it) and scrolls
    }
    if (step.kind == PointerStep::kLeftUp) dragging = false;
  }
  return posts + 2 * keyPlan().size();  // each key: down and up
}

}  // namespace demo
