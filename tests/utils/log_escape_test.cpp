#include "utils/log_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(LogEscape, ControlCharactersAndBackslashesCannotShapeALogLine) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain id-42 \"quoted\"", "plain id-42 \"quoted\""},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"C:\\n", "C:\\\\n"},  // a literal backslash-n stays apart from an escaped newline
      {std::string("\x00\x1b[31m\x7f", 7), "\\x00\\x1b[31m\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},                                                     // C1 control as UTF-8
      {"\xc3\xa9\xe2\x82\xac\xc2\xa0", "\xc3\xa9\xe2\x82\xac\xc2\xa0"},  // other UTF-8 stays
      {"\xc2", "\xc2"},                                                  // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(wexlo::vek::log_escape(c.in), c.want) << c.in;
  EXPECT_EQ(wexlo::vek::log_escape(static_cast<const char*>(nullptr)), "");
}

}  // namespace
