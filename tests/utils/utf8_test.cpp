/*
 * Runs is_valid_utf8 over named cases. Well-formed text must pass, including an embedded NUL and
 * the first and last code points of each sequence length. Stray continuation bytes, truncated
 * sequences, overlong forms, surrogates, values above U+10FFFF, lead bytes past F4 and bad
 * continuation bytes must all fail.
 */
#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wexlo::vek::is_valid_utf8;

TEST(Utf8, WellFormedTextPassesAndEveryMalformationFails) {
  const struct {
    const char* name;
    // A std::string rather than a C string, so the NUL case keeps its length of three bytes.
    std::string text;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII with a NUL", std::string("a\0b", 3), true},
      {"two, three and four bytes", "\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E", true},
      {"the ends of each range", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       true},
      {"just below and above the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true},
      {"a lone continuation byte", "\x80", false},
      {"a lead byte that never leads", "\xFF", false},
      {"cut short at the end", "caf\xC3", false},
      {"a four-byte form cut short", "\xF0\x9D\x84", false},
      {"a lead followed by ASCII", "\xC3(", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong two bytes, C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a lead beyond F4", "\xF5\x80\x80\x80", false},
      {"a third byte out of range", "\xE2\x9C(", false},
  };
  // The case name goes into the failure message because the raw bytes of the malformed cases print
  // unreadably.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
}

}  // namespace
