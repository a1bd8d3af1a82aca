/*
 * Formats text and numbers into a caller's fixed buffer through a cursor between `begin` and
 * `end`. Every write is clipped to the room left and returns the stream, so writes chain. Numbers
 * are built right to left in a local scratch array and then copied with `writeString`. Bases 10
 * and 16 take two digits per step from the pair tables; other bases take one digit per step.
 */
#include "qlog/qlog_stream.h"

#include <string.h>

#include "qlog/qlog_digits.h"

namespace ternoak {
namespace qlog {

namespace {

// Size of the digit scratch array and the room a number needs before it is written.
constexpr int kNumberRoom = 64;

// "00" ... "FF": two hexadecimal digits per byte.
struct HexPairs {
  char text[512];
  constexpr HexPairs() : text() {
    const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
      text[2 * i] = digits[i >> 4];
      text[2 * i + 1] = digits[i & 15];
    }
  }
};

constexpr const DecimalPairs& lutDec = kDecimalPairs;
constexpr HexPairs lutHex;
constexpr char lut[] = "0123456789abcdef";

}  // namespace

// A negative length gives an empty buffer, so every write becomes a no-op.
QlogStream::QlogStream(char* buffer, int length)
    : begin(buffer), end(buffer + (length > 0 ? length : 0)), cursor(buffer) {}

QlogStream& QlogStream::writeString(const char* text, size_t length) {
  if (text == nullptr) return *this;
  if (length > room()) length = room();
  if (length > 0) memcpy(cursor, text, length);
  cursor += length;
  return *this;
}

QlogStream& QlogStream::writeString(const char* text) {
  // A null text is written as "(null)".
  if (text == nullptr) return writeString("(null)");
  return writeString(text, strlen(text));
}

QlogStream& QlogStream::writeChar(char c) {
  if (room() > 1) *cursor++ = c;
  return *this;
}

QlogStream& QlogStream::writeULongLong(unsigned long long value, int width, int base) {
  if (room() <= kNumberRoom) return *this;
  if (width > kNumberRoom) width = kNumberRoom;
  if (base < 2 || base > 16) base = 10;

  char digits[kNumberRoom];
  char* first = digits + kNumberRoom;  // digits grow leftwards from the end
  if (base == 10 || base == 16) {
    const char* pairs = base == 10 ? lutDec.text : lutHex.text;
    do {
      unsigned index = base == 10 ? static_cast<unsigned>(value % 100) : static_cast<unsigned>(value & 0xff);
      value = base == 10 ? value / 100 : value >> 8;
      *--first = pairs[2 * index + 1];
      *--first = pairs[2 * index];
    } while (value != 0 && first - digits >= 2);
    // Pairs always emit two digits, so a leading zero is dropped. For 7, the pair "07" becomes
    // "7"; for 0, "00" becomes "0".
    if (digits + kNumberRoom - first >= 2 && *first == '0') ++first;
  } else {
    do {
      *--first = lut[value % static_cast<unsigned>(base)];
      value /= static_cast<unsigned>(base);
    } while (value != 0 && first > digits);
  }
  while (digits + kNumberRoom - first < width) *--first = '0';
  return writeString(first, static_cast<size_t>(digits + kNumberRoom - first));
}

QlogStream& QlogStream::writeLongLong(long long value, int width, int base) {
  unsigned long long magnitude = static_cast<unsigned long long>(value);
  if (value < 0) {
    writeChar('-');
    // Negating in unsigned arithmetic keeps the most negative value: -9223372036854775808 gives a
    // magnitude of 9223372036854775808.
    magnitude = 0ull - magnitude;
  }
  return writeULongLong(magnitude, width, base);
}

}  // namespace qlog
}  // namespace ternoak
