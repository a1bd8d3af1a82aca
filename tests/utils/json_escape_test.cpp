#include "utils/json_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonEscape, QuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain id-42", "plain id-42"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string("\x00\x1f", 2), "\\u0000\\u001f"},
      {"\x7f/\xc3\xa9", "\x7f/\xc3\xa9"},  // DEL, slash and UTF-8 need no escape
  };
  for (const Case& c : cases) EXPECT_EQ(wexlo::vek::json_escape(c.in), c.want) << c.in;
}

}  // namespace
