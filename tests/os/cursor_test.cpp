// Recognising the system cursor's shape from its hot spot and image measure.
#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "os/osx/mac_op.h"
#include "proto/rc_message.pb.h"

using namespace wexlo::vek;

namespace {

desktop::Cursor cursorAt(double x, double y, size_t png_length = 1000) {
  desktop::Cursor cursor;
  cursor.hot_x = x;
  cursor.hot_y = y;
  cursor.png_length = png_length;
  return cursor;
}

}  // namespace

using CursorTest = DesktopTest;

TEST_F(CursorTest, HotSpotDecidesTheShape) {
  struct Case {
    double x, y;
    int type;
  };
  const Case cases[] = {
      {4, 4, CT_ARROW},     {4, 9, CT_IBEAM},   {5, 8, CT_IBEAM}, {13, 8, CT_HAND}, {5, 5, CT_NO},
      {12, 12, CT_SIZEALL}, {4.5, 4, CT_ARROW}, {9, 8, CT_ARROW}, {8, 5, CT_ARROW}, {0, 0, CT_ARROW},
  };
  for (const Case& c : cases) {
    desktop::setCursor(cursorAt(c.x, c.y));
    EXPECT_EQ(current_osx_cursor(), c.type) << "hot spot " << c.x << "," << c.y;
  }
}

TEST_F(CursorTest, ResizeCursorsAreToldApartByTheirMeasure) {
  struct Case {
    size_t measure;
    int type;
  };
  // An unknown measure still yields a cursor type, the arrow.
  const Case cases[] = {{1297, CT_SIZENS},   {1480, CT_SIZEWE}, {1605, CT_SIZENWSE},
                        {1614, CT_SIZENESW}, {1296, CT_ARROW},  {0, CT_ARROW}};
  for (const Case& c : cases) {
    desktop::setCursor(cursorAt(9, 9, c.measure));
    EXPECT_EQ(current_osx_cursor(), c.type) << "measure " << c.measure;
  }
}

TEST_F(CursorTest, MeasureIsTakenAtOnePixelPerPointWhateverTheImageScale) {
  const std::pair<int, double> scales[] = {{32, 16}, {16, 16}, {48, 16}};
  for (const auto& scale : scales) {
    desktop::Cursor cursor = cursorAt(9, 9, 1605);
    cursor.pixels_wide = cursor.pixels_high = scale.first;
    cursor.points_wide = cursor.points_high = scale.second;
    desktop::setCursor(cursor);
    EXPECT_EQ(current_osx_cursor(), CT_SIZENWSE) << scale.first << " pixels on " << scale.second << " points";
  }
}

TEST_F(CursorTest, AnUnreadableCursorReadsAsTheArrow) {
  desktop::setNoCursor();
  EXPECT_EQ(current_osx_cursor(), CT_ARROW);

  desktop::Cursor no_image = cursorAt(4, 9);
  no_image.has_image = false;
  desktop::setCursor(no_image);
  EXPECT_EQ(current_osx_cursor(), CT_ARROW);

  desktop::Cursor invalid = cursorAt(4, 9);
  invalid.image_valid = false;
  desktop::setCursor(invalid);
  EXPECT_EQ(current_osx_cursor(), CT_ARROW);
}
