// Decimal digits without a library call: two per step from a table of "00" to "99".
#pragma once

#include <string.h>

namespace ternoak {
namespace qlog {

struct DecimalPairs {
  char text[200];
  constexpr DecimalPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};

inline constexpr DecimalPairs kDecimalPairs;

// Two digits of a value below 100; returns the end.
inline char* putTwoDigits(char* at, unsigned value) {
  at[0] = kDecimalPairs.text[2 * value];
  at[1] = kDecimalPairs.text[2 * value + 1];
  return at + 2;
}

// The digits of value, zero-padded on the left to width (at most 20); returns the end.
inline char* putDecimal(char* at, unsigned long long value, int width) {
  char digits[20];
  char* first = digits + sizeof(digits);  // digits grow leftwards from the end
  while (value >= 100) {
    first -= 2;
    putTwoDigits(first, static_cast<unsigned>(value % 100));
    value /= 100;
  }
  if (value >= 10) {
    first -= 2;
    putTwoDigits(first, static_cast<unsigned>(value));
  } else {
    *--first = static_cast<char>('0' + value);
  }
  const int count = static_cast<int>(digits + sizeof(digits) - first);
  for (int pad = count; pad < width; ++pad) *at++ = '0';
  memcpy(at, first, static_cast<size_t>(count));
  return at + count;
}

}  // namespace qlog
}  // namespace ternoak
