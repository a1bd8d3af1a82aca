// The view event monitor's decisions on plain values: area and coordinates, pointer
// classification with the drag state, key releases and the Option-key table.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "os/osx/kit/key_translation.h"
#include "os/osx/kit/option_key_table.h"
#include "os/osx/kit/pointer_classifier.h"
#include "os/osx/kit/view_area.h"
#include "os/osx/kit/view_event_kinds.h"

namespace wexlo {
namespace vek {
namespace {

// 800 by 622 at (100, 200) with a 22-point title bar.
const KitRect kFrame{100, 200, 800, 622};
// Same origin as kFrame but 22 points shorter, so the frame's top 22 points are the title bar.
// Content spans y 200 to 800, and its top edge at y 800 is area row 0.
const KitRect kContent{100, 200, 800, 600};

// Both edges are inclusive: (100, 800) and (900, 200) are inside, so x runs 0 to 800 and y 0 to
// 600. y counts down from 800, so py 500 gives 300. Fractions are dropped, so 900.9 is still
// inside at x 800, while 99.5 is outside.
TEST(MonitorArea, EdgesTitleBarAndCoordinates) {
  const struct {
    double px, py;
    bool inside;
    int x, y;
  } cases[] = {
      {100, 800, true, 0, 0},                                        // top-left of the content area
      {900, 200, true, 800, 600},                                    // bottom-right corner of the frame
      {500.7, 500.2, true, 400, 300}, {900.9, 500, true, 800, 300},  // truncates onto the right edge
      {99.5, 500, false, 0, 0},                                      // one point left of the frame
      {500, 801, false, 0, 0},                                       // over the title bar
      {500, 822, false, 0, 0},                                       // top of the title bar
      {500, 199, false, 0, 0},                                       // below the window
      {901, 500, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "P=(" << c.px << ", " << c.py << ")");
    AreaPoint p = areaPoint(kFrame, kContent, c.px, c.py);
    EXPECT_EQ(p.inside, c.inside);
    // Coordinates are only checked for points inside; for points outside they are left unchecked.
    if (c.inside) {
      EXPECT_EQ(p.x, c.x);
      EXPECT_EQ(p.y, c.y);
    }
  }
}

// With an all-zero window the only inside position is (0, 0), and (0.5, 0.9) reaches it once its
// fractions are dropped.
TEST(MonitorArea, NoWindowIsTheSinglePointAtTheOrigin) {
  const KitRect zero{0, 0, 0, 0};
  EXPECT_TRUE(areaPoint(zero, zero, 0.5, 0.9).inside);
  EXPECT_FALSE(areaPoint(zero, zero, 1, 0).inside);
  EXPECT_FALSE(areaPoint(zero, zero, 0, -1).inside);
}

// Extreme or NaN inputs must give a defined answer. NaN compares false everywhere, so it lands
// outside.
TEST(MonitorArea, AbsurdGeometryStaysDefined) {
  const KitRect huge{-1e300, -1e300, 1e301, 1e301};
  AreaPoint p = areaPoint(huge, huge, 1e300, -1e300);
  EXPECT_TRUE(p.inside);
  EXPECT_FALSE(areaPoint(kFrame, kContent, NAN, NAN).inside);
}

// In these rows a left release during a drag always ends it, whatever the click count. Otherwise a
// count of 2 or more is a double click, and 0 or 1 a single click. The middle button acts as the
// right one, and right releases leave the drag flag untouched. A move while dragging is a drag
// move. Scroll truncates deltaY toward zero into deltaZ (3.9 gives 3, -2.7 gives -2) and is sent
// even at 0.
TEST(PointerClassifier, Table) {
  using namespace monitor;
  const struct {
    const char* name;
    int type;
    bool dragging;
    long clicks;
    double deltaY;
    MouseEventType sent;
    int deltaZ;
    bool draggingAfter;
    DragTrace trace;
  } cases[] = {
      {"left up ends drag", kLeftMouseUp, true, 1, 0, MET_DRAG_END, 0, false, DragTrace::kNone},
      {"left up ends drag whatever the clicks", kLeftMouseUp, true, 2, 0, MET_DRAG_END, 0, false,
       DragTrace::kNone},
      {"left double click", kLeftMouseUp, false, 2, 0, MET_LEFT_DBL_CLICK, 0, false, DragTrace::kNone},
      {"left triple click", kLeftMouseUp, false, 3, 0, MET_LEFT_DBL_CLICK, 0, false, DragTrace::kNone},
      {"left click", kLeftMouseUp, false, 1, 0, MET_LEFT_CLICK, 0, false, DragTrace::kNone},
      {"left click count 0", kLeftMouseUp, false, 0, 0, MET_LEFT_CLICK, 0, false, DragTrace::kNone},
      {"right click", kRightMouseUp, false, 1, 0, MET_RIGHT_CLICK, 0, false, DragTrace::kNone},
      {"right double click keeps drag", kRightMouseUp, true, 2, 0, MET_RIGHT_DBL_CLICK, 0, true,
       DragTrace::kNone},
      {"middle button as right", kOtherMouseUp, false, 1, 0, MET_RIGHT_CLICK, 0, false, DragTrace::kNone},
      {"middle double", kOtherMouseUp, false, 2, 0, MET_RIGHT_DBL_CLICK, 0, false, DragTrace::kNone},
      {"move", kMouseMoved, false, 0, 0, MET_MOVE, 0, false, DragTrace::kNone},
      {"move while dragging", kMouseMoved, true, 0, 0, MET_DRAG_MOVE, 0, true, DragTrace::kNone},
      {"drag begins", kLeftMouseDragged, false, 0, 0, MET_DRAG_BEGIN, 0, true, DragTrace::kBegin},
      {"drag moves", kLeftMouseDragged, true, 0, 0, MET_DRAG_MOVE, 0, true, DragTrace::kMove},
      {"scroll", kScrollWheel, false, 0, 3.9, MET_SCROLL, 3, false, DragTrace::kNone},
      {"scroll negative", kScrollWheel, true, 0, -2.7, MET_SCROLL, -2, true, DragTrace::kNone},
      {"scroll below one unit", kScrollWheel, false, 0, 0.4, MET_SCROLL, 0, false, DragTrace::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PointerAction a = classifyPointer(c.type, c.dragging, c.clicks, c.deltaY);
    EXPECT_TRUE(a.send);
    EXPECT_EQ(a.type, c.sent);
    EXPECT_EQ(a.deltaZ, c.deltaZ);
    EXPECT_EQ(a.dragging, c.draggingAfter);
    EXPECT_EQ(a.trace, c.trace);
  }
  // Other types, key release included, are not sent and leave the drag flag as it was, true here.
  for (int type : {0, 1, 3, 7, 10, monitor::kKeyUp, 12, 25, 27}) {
    PointerAction a = classifyPointer(type, true, 1, 5);
    EXPECT_FALSE(a.send) << type;
    EXPECT_TRUE(a.dragging) << type;
  }
}

// A full drag and what follows it, fed through the classifier as the monitor does.
TEST(PointerClassifier, DragMachine) {
  using namespace monitor;
  const struct {
    int type;
    MouseEventType sent;
  } steps[] = {
      {kMouseMoved, MET_MOVE},      {kLeftMouseDragged, MET_DRAG_BEGIN}, {kLeftMouseDragged, MET_DRAG_MOVE},
      {kMouseMoved, MET_DRAG_MOVE}, {kRightMouseUp, MET_RIGHT_CLICK},    {kLeftMouseDragged, MET_DRAG_MOVE},
      {kLeftMouseUp, MET_DRAG_END}, {kLeftMouseUp, MET_LEFT_CLICK},      {kMouseMoved, MET_MOVE},
  };
  // The drag state lives with the caller: each result's dragging must be fed into the next call.
  // Here a right click mid-drag does not end it, so the following left drag is a move, not a new
  // begin. A second left release after the drag ends is a plain click.
  bool dragging = false;
  for (const auto& s : steps) {
    PointerAction a = classifyPointer(s.type, dragging, 1, 0);
    EXPECT_EQ(a.type, s.sent);
    dragging = a.dragging;
  }
  EXPECT_FALSE(dragging);
}

// Each single character Option produces maps to the plain key's character code: 97 to 122 for a to
// z, 48 to 57 for digits, and punctuation otherwise.
TEST(OptionKeyTable, EveryRowByCodePoint) {
  // Code points written out independently of the table's literal characters.
  const struct {
    char16_t unit;
    int key;
  } rows[] = {
      {0x00E5, 97},  {0x222B, 98},  {0x00E7, 99},  {0x2202, 100}, {0x00B4, 101}, {0x0192, 102}, {0x00A9, 103},
      {0x02D9, 104}, {0x02C6, 105}, {0x2206, 106}, {0x02DA, 107}, {0x00AC, 108}, {0x00B5, 109}, {0x02DC, 110},
      {0x00F8, 111}, {0x03C0, 112}, {0x0153, 113}, {0x00AE, 114}, {0x00DF, 115}, {0x2020, 116}, {0x00A8, 117},
      {0x221A, 118}, {0x2211, 119}, {0x2248, 120}, {0x00A5, 121}, {0x03A9, 122}, {0x00A1, 49},  {0x2122, 50},
      {0x00A3, 51},  {0x00A2, 52},  {0x221E, 53},  {0x00A7, 54},  {0x00B6, 55},  {0x2022, 56},  {0x00AA, 57},
      {0x00BA, 48},  {0x2260, 61},  {0x201C, 91},  {0x2018, 93},  {0x00AB, 92},  {0x2026, 59},  {0x00E6, 39},
      {0x2264, 44},  {0x2265, 46},  {0x00F7, 47},
  };
  // Fixes the row count, so a dropped row fails instead of silently shrinking the check.
  ASSERT_EQ(sizeof rows / sizeof rows[0], 45u);
  for (const auto& row : rows) {
    EXPECT_EQ(optionKeyTable(std::u16string(1, row.unit), 0), row.key) << std::hex << int(row.unit);
    // The key code plays no part for rows with text.
    EXPECT_EQ(optionKeyTable(std::u16string(1, row.unit), 14), row.key) << std::hex << int(row.unit);
    // The whole text must be equal, not just its start.
    EXPECT_EQ(optionKeyTable(std::u16string{row.unit, u'x'}, 0), 0) << std::hex << int(row.unit);
  }
}

// Empty text with key code 14 is the Option-E case and gives 101 ('e'). Empty text with any other
// code, the shifted å and plain 'a' give 0, meaning no match.
TEST(OptionKeyTable, DeadKeyAndMisses) {
  EXPECT_EQ(optionKeyTable(u"", 14), 101);
  EXPECT_EQ(optionKeyTable(u"", 0), 0);
  EXPECT_EQ(optionKeyTable(u"", 15), 0);
  EXPECT_EQ(optionKeyTable(u"\u00C5", 0), 0);  // Option+Shift+A
  EXPECT_EQ(optionKeyTable(u"a", 0), 0);
}

TEST(KeyTranslation, Table) {
  using namespace monitor;
  // Flag bits the translation must ignore; they never show up in the result.
  const uint64_t kCommand = 0x100000, kCapsLock = 0x10000;
  // One key release: text, key code and flags in, then whether it is sent and the key with its
  // modifiers.
  const struct {
    const char* name;
    std::u16string text;
    unsigned code;
    uint64_t flags;
    bool send;
    int key;
    bool ctrl, alt, shift;
  } cases[] = {
      {"plain letter", u"a", 0, 0, true, 'a', false, false, false},
      {"first unit of a longer text", u"ab", 0, 0, true, 'a', false, false, false},
      {"shifted text as it is", u"A", 56, kShiftFlag, true, 'A', false, false, true},
      {"control", u"\x03", 8, kControlFlag, true, 3, true, false, false},
      {"command and caps lock dropped", u"q", 12, kCommand | kCapsLock, true, 'q', false, false, false},
      {"high unit stays positive", u"\uF700", 126, 0, true, 0xF700, false, false, false},
      {"option row", u"å", 0, kOptionFlag, true, 97, false, true, false},
      {"option shift unmatched", u"\u00C5", 0, kOptionFlag | kShiftFlag, true, 0, false, true, true},
      {"option dead E", u"", 14, kOptionFlag, true, 101, false, true, false},
      {"option empty other key", u"", 15, kOptionFlag, true, 0, false, true, false},
      {"all three modifiers", u"≠", 24, kOptionFlag | kShiftFlag | kControlFlag, true, 61, true, true, true},
      {"empty text code 0", u"", 0, kOptionFlag, false, 0, false, false, false},
      {"empty text without option", u"", 14, 0, false, 0, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyAction a = translateKeyRelease(c.text, c.code, c.flags);
    EXPECT_EQ(a.send, c.send);
    // For releases that are not sent, the key and modifiers carry no meaning, so they are not
    // checked.
    if (!c.send) continue;
    EXPECT_EQ(a.key, c.key);
    EXPECT_EQ(a.ctrl, c.ctrl);
    EXPECT_EQ(a.alt, c.alt);
    EXPECT_EQ(a.shift, c.shift);
  }
}

}  // namespace
}  // namespace vek
}  // namespace wexlo
