/*
 * Plain conversions from what the kit is handed to the engine's arguments: integer narrowing,
 * clamped truncation of doubles, and null for an absent token or paste content.
 */
#include "os/osx/kit/conversions.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace wexlo {
namespace vek {

int lowInt32(uint64_t bits) {
  // The low half is copied bit for bit rather than converted, so 0xFFFFFFFF reads as -1.
  uint32_t low = static_cast<uint32_t>(bits);
  int32_t value;
  memcpy(&value, &low, sizeof value);
  return value;
}

int truncToInt(double value) {
  if (std::isnan(value)) return 0;
  // Comparisons run in double, where int's limits are exact; anything at or beyond them returns
  // the limit itself.
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

const char* loginToken(const char* utf8) {
  if (utf8 == nullptr || utf8[0] == '\0') return nullptr;
  return utf8;
}

const char* pasteContentArgument(bool isNullObject, const char* utf8) {
  // Only the exact text "NULL" counts; "null" or "Null" is pasted as written.
  if (isNullObject || utf8 == nullptr || strcmp(utf8, "NULL") == 0) return nullptr;
  return utf8;
}

ViewPort viewPortFor(const KitRect& frame, const KitRect& content) {
  // The origin is always (0, 0) and the rectangles' x and y are unused; a 800.7-wide frame over
  // 600.2-high content gives right 800 and bottom 600.
  return ViewPort{0, 0, truncToInt(frame.width), truncToInt(content.height)};
}

}  // namespace vek
}  // namespace wexlo
