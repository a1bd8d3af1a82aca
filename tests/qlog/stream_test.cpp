/*
 * Checks QlogStream, which writes into a buffer of fixed room given by the caller and reports
 * through getCurrentLen how many bytes it has written. The cases cover unsigned numbers in a base,
 * zero-padded to a minimum width, signed values, chained calls and operator<< parts. They also pin
 * where writing stops: a character never takes the last byte, a number needs more than 64 bytes of
 * room, and text may fill the buffer to its last byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "qlog/qlog_stream.h"

using ternoak::qlog::QlogStream;

namespace {

// One row gives the value, the minimum width padded with zeros, the base and the expected text.
struct NumberCase {
  unsigned long long value;
  int width;
  int base;
  std::string text;
};

TEST(QlogStreamTest, WritesNumbersInEveryBase) {
  // Hex digits come out uppercase, and a width narrower than the number never cuts it (1234567 at
  // width 4).
  const NumberCase cases[] = {
      {5, 3, 10, "005"},
      {255, 0, 16, "FF"},
      {15, 0, 16, "F"},
      {4096, 6, 16, "001000"},
      {10, 0, 2, "1010"},
      {0, 0, 10, "0"},
      {7, 0, 10, "7"},
      {100, 0, 10, "100"},
      {1234567, 4, 10, "1234567"},
      {18446744073709551615ull, 0, 10, "18446744073709551615"},
      {18446744073709551615ull, 0, 2, std::string(64, '1')},
      {3054, 0, 8, "5756"},
      {42, 0, 1, "42"},  // a base the stream cannot use falls back to decimal
  };
  for (const NumberCase& c : cases) {
    char buffer[256];
    QlogStream stream(buffer, sizeof(buffer));
    stream.writeULongLong(c.value, c.width, c.base);
    EXPECT_EQ(std::string(buffer, stream.getCurrentLen()), c.text) << c.value << " base " << c.base;
  }
}

TEST(QlogStreamTest, WritesSignedValuesAndStreamedParts) {
  char buffer[256];
  QlogStream stream(buffer, sizeof(buffer));
  // Each write returns the stream so calls chain. The most negative 64-bit value is written whole,
  // and a std::string passes its inner NUL through, which is why the expectation uses sizeof minus
  // one.
  stream.writeLongLong(-42, 0, 10).writeChar(' ').writeLongLong(-9223372036854775807ll - 1, 0, 10);
  stream << " " << 17 << " " << -3 << " " << true << "/" << false << " " << std::string("s\0t", 3);
  const char expected[] = "-42 -9223372036854775808 17 -3 true/false s\0t";
  EXPECT_EQ(std::string(buffer, stream.getCurrentLen()), std::string(expected, sizeof(expected) - 1));
}

TEST(QlogStreamTest, NeverWritesPastItsBuffer) {
  // A guard byte after the room the stream is given must survive every write.
  struct Case {
    int room;
    const char* what;
  } cases[] = {{1, "char"}, {64, "number"}, {5, "text"}, {0, "anything"}};
  for (const Case& c : cases) {
    char buffer[80];
    memset(buffer, '#', sizeof(buffer));
    QlogStream stream(buffer, c.room);
    // Every kind of write is tried after the room has run out; buffer[room] is the first byte
    // outside what the stream was given.
    stream.writeChar('x').writeULongLong(123, 0, 10).writeString("abcdefgh").writeLongLong(-1, 0, 10);
    EXPECT_EQ(buffer[c.room], '#') << c.what;
    EXPECT_LE(stream.getCurrentLen(), c.room) << c.what;
  }
}

TEST(QlogStreamTest, KeepsTheRulesAtTheEndOfTheBuffer) {
  char buffer[128];
  {
    QlogStream stream(buffer, 1);  // a character never takes the last byte
    stream.writeChar('x');
    EXPECT_EQ(stream.getCurrentLen(), 0);
  }
  {
    QlogStream stream(buffer, 2);
    stream.writeChar('x').writeChar('y');
    EXPECT_EQ(stream.getCurrentLen(), 1);
  }
  {
    QlogStream stream(buffer, 64);  // a number needs more than 64 bytes of room
    stream.writeULongLong(1, 0, 10);
    EXPECT_EQ(stream.getCurrentLen(), 0);
  }
  {
    QlogStream stream(buffer, 65);
    stream.writeULongLong(1, 0, 10);
    EXPECT_EQ(stream.getCurrentLen(), 1);
  }
  {
    QlogStream stream(buffer, 4);  // text may fill the buffer to its last byte
    stream.writeString("abcdef");
    EXPECT_EQ(std::string(buffer, stream.getCurrentLen()), "abcd");
  }
  {
    QlogStream stream(buffer, 8);
    const char* none = nullptr;
    // A null character pointer is written as the text "(null)" rather than being read.
    stream << none;
    EXPECT_EQ(std::string(buffer, stream.getCurrentLen()), "(null)");
  }
}

}  // namespace
