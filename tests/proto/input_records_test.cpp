/*
 * Checks that mouse records cut their float positions to ints toward zero while keeping type and
 * deltaZ as given, and that keyboard records keep the key code and the three modifier flags
 * exactly as passed.
 */
#include "proto/input_records.h"

#include <gtest/gtest.h>

using namespace wexlo::vek;

TEST(InputRecords, PositionsTruncateThroughSinglePrecision) {
  struct Case {
    float x, y;
    int wantX, wantY;
  } cases[] = {
      {0.f, 0.f, 0, 0},
      {10.9f, 3.2f, 10, 3},
      {16777216.f, 16777215.f, 16777216, 16777215},
      {static_cast<float>(16777217), 1.f, 16777216, 1},  // 2^24 + 1 is held as 2^24
  };
  for (const auto& c : cases) {
    MouseEventDataItem item(MET_DRAG_MOVE, c.x, c.y, -3);
    EXPECT_EQ(item.x, c.wantX);
    EXPECT_EQ(item.y, c.wantY);
    EXPECT_EQ(item.type, MET_DRAG_MOVE);
    EXPECT_EQ(item.deltaZ, -3);
  }
  KeyboardEventDataItem key(-7, true, false, true);
  EXPECT_EQ(key.keyCode, -7);
  EXPECT_TRUE(key.ctrl);
  EXPECT_FALSE(key.alt);
  EXPECT_TRUE(key.shift);
}
