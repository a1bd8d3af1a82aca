/*
 * Tests StringUtils: empty treats a null pointer and a zero-length string alike, str_format
 * truncates its output to 1023 characters, and str_format's number formatting ignores the process
 * locale.
 */
#include "utils/string_utils.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

using namespace wexlo::vek;

TEST(StringUtils, Empty) {
  EXPECT_TRUE(StringUtils::empty(nullptr));
  EXPECT_TRUE(StringUtils::empty(""));
  EXPECT_FALSE(StringUtils::empty(" "));
}

TEST(StringUtils, FormatIsCutAt1023Characters) {
  const std::string exact(1023, 'x');
  EXPECT_EQ(StringUtils::str_format("%s", exact.c_str()), exact);
  const std::string longer(5000, 'y');
  // The 5000-character argument plus '!' is far past the limit, so only the first 1023 'y's
  // survive and the '!' is lost.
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
  // Skips rather than fails on hosts with none of the candidate locales installed.
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
  char probe[32];
  snprintf(probe, sizeof(probe), "%.1f", 1.5);
  // The probe proves the chosen locale really prints 1.5 as 1,5 through plain snprintf, so the
  // str_format check below means something.
  EXPECT_STREQ(probe, "1,5") << "locale " << chosen << " should use a decimal comma";
  EXPECT_EQ(StringUtils::str_format("%.1f", 1.5), "1.5");
  // Restores the C locale so later tests in the same process do not run with a decimal comma.
  setlocale(LC_ALL, "C");
}
