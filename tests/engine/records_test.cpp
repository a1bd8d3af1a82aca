/*
 * Checks the plain input records and the string helpers: mouse positions given as floats are
 * stored as truncated ints, empty treats null and "" alike, and str_format caps its output at 1023
 * characters and writes numbers the same way under any locale.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "input_records.h"
#include "utils/string_utils.h"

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
    // The constructor takes floats, so an int above 2^24 is already rounded before the record
    // truncates it: 10.9 gives 10, but 16777217 arrives as 16777216.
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

TEST(StringUtils, Empty) {
  EXPECT_TRUE(StringUtils::empty(nullptr));
  EXPECT_TRUE(StringUtils::empty(""));
  EXPECT_FALSE(StringUtils::empty(" "));
}

TEST(StringUtils, FormatIsCutAt1023Characters) {
  const std::string exact(1023, 'x');
  EXPECT_EQ(StringUtils::str_format("%s", exact.c_str()), exact);
  const std::string longer(5000, 'y');
  // The output stops at 1023 characters, so the trailing '!' is lost as well.
  EXPECT_EQ(StringUtils::str_format("%s!", longer.c_str()), std::string(1023, 'y'));
  EXPECT_EQ(StringUtils::str_format("%s", ""), "");
  EXPECT_EQ(StringUtils::str_format("{\"w\":%d,\"id\":\"%s\"}", -5, "u1"), "{\"w\":-5,\"id\":\"u1\"}");
}

TEST(StringUtils, FormatUsesPosixConventionsWhateverTheLocale) {
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : candidates) {
    if (setlocale(LC_ALL, name)) {
      chosen = name;
      break;
    }
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
  char probe[32];
  snprintf(probe, sizeof(probe), "%.1f", 1.5);
  // The probe shows that the locale really changed how snprintf writes numbers, so the next check
  // means something.
  EXPECT_STREQ(probe, "1,5") << "locale " << chosen << " should use a decimal comma";
  EXPECT_EQ(StringUtils::str_format("%.1f", 1.5), "1.5");
  // EXPECT failures do not end the body, so this line still runs and later tests in the process
  // get the C locale back.
  setlocale(LC_ALL, "C");
}
