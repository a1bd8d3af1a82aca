// The text of one line: header, caller's text, file:line suffix, line end.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "qlog_test_support.h"

namespace {

using namespace ternoak::qlog;
using qlogtest::localTime;

// blankRecord allocates with calloc, so the record has to go back through free rather than delete.
struct RecordDeleter {
  void operator()(LogData* log) const { free(log); }
};
using Record = std::unique_ptr<LogData, RecordDeleter>;

// calloc zeroes the whole record: contentLen, level, millis and threadId all start at 0 unless a
// test sets them.
Record blankRecord() {
  return Record(static_cast<LogData*>(calloc(1, sizeof(LogData))));
}

// Only the first contentLen bytes count, so anything left in the buffer past the written length is
// never compared.
std::string contentOf(const LogData* log) {
  return std::string(log->content, log->contentLen);
}

// The header is the local date, the time with milliseconds padded to three digits, the thread id
// in brackets padded to four digits but never cut (1234567 stays whole), the level word and one
// trailing space.
TEST(LogHeaderTest, WritesDateTimeThreadAndLevelWord) {
  struct Case {
    int level;
    uint32_t thread;
    const char* header;
  } cases[] = {
      {LOG_INFO, 42, "2026-03-04 05:06:07.089 [0042] LOG_INFO "},
      {LOG_WARN, 42, "2026-03-04 05:06:07.089 [0042] LOG_WARN "},
      {LOG_ERROR, 42, "2026-03-04 05:06:07.089 [0042] LOG_ERROR "},
      {LOG_TRACE, 7, "2026-03-04 05:06:07.089 [0007] LOG_TRACE "},
      {LOG_FATAL, 1234567, "2026-03-04 05:06:07.089 [1234567] LOG_FATAL "},
      {99, 5, "2026-03-04 05:06:07.089 [0005] LOG_FATAL "},  // out of range: nearest word
      {-3, 5, "2026-03-04 05:06:07.089 [0005] LOG_TRACE "},
  };
  for (const Case& c : cases) {
    Record log = blankRecord();
    log->level = c.level;
    // localTime builds the time from local calendar fields through tmToTime, so the expected
    // header holds in any time zone.
    log->time = localTime(2026, 3, 4, 5, 6, 7);
    log->millis = 89;
    log->threadId = c.thread;
    writeLogHeader(log.get());
    EXPECT_EQ(contentOf(log.get()), c.header) << c.level;
  }
}

// Milliseconds are padded to three digits (1 gives .001, 50 gives .050), and a thread id wider
// than four digits is written in full.
TEST(LogHeaderTest, KeepsItsFormatAcrossEdgeDatesTimesAndThreads) {
  // One thread, one record after another: the day and the thread id each thread keeps
  // formatted change between rows, forwards and backwards in time.
  struct Case {
    int year, month, day, hour, minute, second;
    uint32_t millis;
    uint32_t thread;
    int level;
    const char* header;
  } cases[] = {
      {1970, 1, 2, 0, 0, 0, 0, 0, LOG_INFO, "1970-01-02 00:00:00.000 [0000] LOG_INFO "},
      {1999, 12, 31, 23, 59, 59, 999, 9999, LOG_DEBUG, "1999-12-31 23:59:59.999 [9999] LOG_DEBUG "},
      {2000, 1, 1, 0, 0, 0, 1, 10000, LOG_WARN, "2000-01-01 00:00:00.001 [10000] LOG_WARN "},
      {2000, 2, 29, 12, 30, 5, 50, 10000, LOG_ALARM, "2000-02-29 12:30:05.050 [10000] LOG_ALARM "},
      {2000, 2, 29, 12, 30, 5, 50, 3, LOG_ALARM, "2000-02-29 12:30:05.050 [0003] LOG_ALARM "},
      {2038, 1, 19, 3, 14, 8, 100, 4294967295u, LOG_ERROR, "2038-01-19 03:14:08.100 [4294967295] LOG_ERROR "},
      {2026, 3, 4, 9, 9, 9, 909, 123, LOG_TRACE, "2026-03-04 09:09:09.909 [0123] LOG_TRACE "},
      {9999, 12, 31, 23, 59, 59, 998, 42, LOG_FATAL, "9999-12-31 23:59:59.998 [0042] LOG_FATAL "},
      {10000, 1, 1, 0, 0, 1, 0, 42, LOG_INFO, "10000-01-01 00:00:01.000 [0042] LOG_INFO "},
      // Milliseconds no clock gives are written whole all the same.
      {2026, 3, 4, 9, 9, 9, 1000, 42, LOG_INFO, "2026-03-04 09:09:09.1000 [0042] LOG_INFO "},
      {2026, 3, 4, 9, 9, 9, 4294967295u, 42, LOG_INFO, "2026-03-04 09:09:09.4294967295 [0042] LOG_INFO "},
  };
  for (const Case& c : cases) {
    Record log = blankRecord();
    memset(log->content, 'x', 128);  // what the header does not write must not show
    log->level = c.level;
    log->time = localTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    log->millis = c.millis;
    log->threadId = c.thread;
    writeLogHeader(log.get());
    EXPECT_EQ(contentOf(log.get()), c.header) << c.header;
  }
}

// The same record is rewritten three times, and only the first 19 characters, the date and the
// time, are compared each time.
TEST(LogHeaderTest, DateFollowsEachRecordAcrossMidnight) {
  Record log = blankRecord();
  log->level = LOG_INFO;
  log->time = localTime(2026, 3, 4, 23, 59, 59);
  writeLogHeader(log.get());
  EXPECT_EQ(contentOf(log.get()).substr(0, 19), "2026-03-04 23:59:59");
  log->time = localTime(2026, 3, 5, 0, 0, 1);
  writeLogHeader(log.get());
  EXPECT_EQ(contentOf(log.get()).substr(0, 19), "2026-03-05 00:00:01");
  log->time = localTime(2025, 12, 31, 12, 0, 0);  // backwards in time refills as well
  writeLogHeader(log.get());
  EXPECT_EQ(contentOf(log.get()).substr(0, 19), "2025-12-31 12:00:00");
}

// finishLogLine appends a space, the part of the path after its last slash or backslash, a colon,
// the line number and CR LF, then puts a NUL at content[contentLen]. "dir/" leaves an empty base
// name, giving " :3", and a null file adds no suffix at all.
TEST(LogLineEndTest, AddsBaseNameAndLineThenCrLf) {
  struct Case {
    const char* file;
    int line;
    const char* ending;
  } cases[] = {
      {"a/b/c.cpp", 12, "text c.cpp:12\r\n"},
      {"a\\b\\c.cpp", 12, "text c.cpp:12\r\n"},
      {"a/b\\c.cpp", 7, "text c.cpp:7\r\n"},
      {"c.cpp", 12, "text c.cpp:12\r\n"},
      {"dir/", 3, "text :3\r\n"},
      {nullptr, 12, "text\r\n"},
  };
  for (const Case& c : cases) {
    Record log = blankRecord();
    // The content is left unterminated before the call, so the check after it proves that
    // finishLogLine writes the NUL itself.
    memcpy(log->content, "text", 4);
    log->contentLen = 4;
    finishLogLine(log.get(), c.file, c.line);
    EXPECT_EQ(contentOf(log.get()), c.ending) << (c.file ? c.file : "null");
    EXPECT_EQ(log->content[log->contentLen], '\0');
  }
}

// Whenever the ending does not fit, the line is marked with " [cut]" and CR LF and ends at
// LOG_CONTENT_SIZE - 1, which keeps the last byte for the NUL.
TEST(LogLineEndTest, CutsAFullLineBeforeItsEndAndSaysSo) {
  struct Case {
    int used;
    int expectedLen;
    const char* ending;
  } cases[] = {
      {LOG_CONTENT_SIZE, LOG_CONTENT_SIZE - 1, "xxx [cut]\r\n"},       // full: cut to 8189, no suffix
      {LOG_CONTENT_SIZE - 2, LOG_CONTENT_SIZE - 1, "xxx [cut]\r\n"},   // CR and LF would fit, the NUL not
      {LOG_CONTENT_SIZE + 40, LOG_CONTENT_SIZE - 1, "xxx [cut]\r\n"},  // a miscounted length stays inside
      {LOG_CONTENT_SIZE - 9, LOG_CONTENT_SIZE - 1, "xxx [cut]\r\n"},   // the suffix does not fit
      {LOG_CONTENT_SIZE - 3, LOG_CONTENT_SIZE - 1, "xxxxxxxxx\r\n"},   // the text alone fits exactly
      {-5, 11, " c.cpp:12\r\n"},                                       // an emptied line
  };
  for (const Case& c : cases) {
    Record log = blankRecord();
    memset(log->content, 'x', LOG_CONTENT_SIZE);
    // A negative length is taken as an empty line: -5 gives " c.cpp:12\r\n", which is 1 + 5 + 1 +
    // 2 + 2 = 11 bytes.
    log->contentLen = c.used;
    // The LOG_CONTENT_SIZE - 3 case passes no file, so only CR LF is appended; the three bytes
    // left take CR, LF and the NUL exactly.
    finishLogLine(log.get(), c.used == LOG_CONTENT_SIZE - 3 ? nullptr : "a/b/c.cpp", 12);
    ASSERT_EQ(log->contentLen, c.expectedLen) << c.used;
    std::string ending = c.ending;
    // Only the tail is compared, because everything before it is the 'x' fill.
    EXPECT_EQ(contentOf(log.get()).substr(log->contentLen - ending.size()), ending) << c.used;
    EXPECT_EQ(log->content[log->contentLen], '\0');
  }
}

}  // namespace
