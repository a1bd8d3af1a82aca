#include "qlog/qlog_record.h"

#include <pthread.h>
#include <string.h>
#include <sys/time.h>

#include "qlog/qlog_digits.h"
#include "qlog/qlog_file.h"

namespace ternoak {
namespace qlog {

const char* const LOG_STRING[LOG_LEVEL_COUNT] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO ", "LOG_WARN ",
                                                 "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
const int LOG_STRING_LEN[LOG_LEVEL_COUNT] = {9, 9, 8, 8, 9, 9, 9};
const char* const LOG_COLOR[LOG_LEVEL_COUNT] = {
    "", "", "\033[34m\033[1m", "\033[33m", "\033[31m", "\033[32m", "\033[35m",
};

namespace {

// What starts every header of a thread, formatted once: the date of the thread's current
// day, and its own id. The day starts out at 0 with a zeroed date, as it always has.
struct HeaderCache {
  time_t dayStart = 0;
  struct tm day = {};
  int dateLen = 0;  // 0 until the date is formatted
  char date[32] = {};
  bool threadKnown = false;
  uint32_t thread = 0;
  int threadLen = 0;
  char threadText[32] = {};
};

thread_local HeaderCache t_header;

int levelIndex(int level) {
  if (level < 0) return 0;
  return level < LOG_LEVEL_COUNT ? level : LOG_LEVEL_COUNT - 1;
}

// "YYYY-MM-DD "; a field outside its usual range is written whole, as a number.
void formatDate(HeaderCache& cache) {
  char* at = cache.date;
  at = putDecimal(at, static_cast<unsigned long long>(cache.day.tm_year + 1900LL), 4);
  *at++ = '-';
  at = putDecimal(at, static_cast<unsigned long long>(cache.day.tm_mon + 1), 2);
  *at++ = '-';
  at = putDecimal(at, static_cast<unsigned long long>(cache.day.tm_mday), 2);
  *at++ = ' ';
  cache.dateLen = static_cast<int>(at - cache.date);
}

// " [0042] ": at least four digits.
void formatThread(HeaderCache& cache, uint32_t thread) {
  char* at = cache.threadText;
  *at++ = ' ';
  *at++ = '[';
  at = putDecimal(at, thread, 4);
  *at++ = ']';
  *at++ = ' ';
  cache.threadLen = static_cast<int>(at - cache.threadText);
  cache.thread = thread;
  cache.threadKnown = true;
}

}  // namespace

void stampLogData(LogData* data) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  data->time = now.tv_sec;
  data->millis = static_cast<uint32_t>(now.tv_usec / 1000);
  uint64_t thread = 0;
  pthread_threadid_np(pthread_t(), &thread);
  data->threadId = static_cast<uint32_t>(thread);
}

void writeLogHeader(LogData* data) {
  HeaderCache& cache = t_header;
  if (data->time < cache.dayStart || data->time >= cache.dayStart + 86400) {
    cache.dayStart = startOfLocalDay(data->time);
    cache.day = timeToTm(cache.dayStart);
    cache.dateLen = 0;
  }
  if (cache.dateLen == 0) formatDate(cache);
  if (!cache.threadKnown || cache.thread != data->threadId) formatThread(cache, data->threadId);

  // The cached parts are copied whole, in fixed sizes; what lies past their length is
  // written over by the parts that follow.
  char* at = data->content;
  memcpy(at, cache.date, sizeof(cache.date));
  at += cache.dateLen;
  const time_t s = data->time - cache.dayStart;
  if (s >= 0 && s < 86400) {
    const unsigned seconds = static_cast<unsigned>(s);
    at = putTwoDigits(at, seconds / 3600);
    *at++ = ':';
    at = putTwoDigits(at, seconds % 3600 / 60);
    *at++ = ':';
    at = putTwoDigits(at, seconds % 60);
  } else {  // the day could not be placed: the numbers as they come
    at = putDecimal(at, static_cast<unsigned long long>(s / 3600), 2);
    *at++ = ':';
    at = putDecimal(at, static_cast<unsigned long long>((s % 3600) / 60), 2);
    *at++ = ':';
    at = putDecimal(at, static_cast<unsigned long long>(s % 60), 2);
  }
  *at++ = '.';
  if (data->millis < 1000) {
    *at++ = static_cast<char>('0' + data->millis / 100);
    at = putTwoDigits(at, data->millis % 100);
  } else {
    at = putDecimal(at, data->millis, 3);
  }
  memcpy(at, cache.threadText, sizeof(cache.threadText));
  at += cache.threadLen;
  const int index = levelIndex(data->level);
  memcpy(at, LOG_STRING[index], 9);  // every word is stored in nine characters
  at += LOG_STRING_LEN[index];
  *at++ = ' ';
  data->contentLen = static_cast<int>(at - data->content);
}

void finishLogLine(LogData* data, const char* file, int line) {
  // A caller may have miscounted; the line stays inside its record either way.
  if (data->contentLen < 0) data->contentLen = 0;
  if (data->contentLen > LOG_CONTENT_SIZE) data->contentLen = LOG_CONTENT_SIZE;
  if (file != nullptr) {
    const char* base = file;
    for (const char* c = file; *c != '\0'; ++c) {
      if (*c == '/' || *c == '\\') base = c + 1;
    }
    QlogStream stream(data->content + data->contentLen, LOG_CONTENT_SIZE - data->contentLen);
    stream.writeChar(' ').writeString(base).writeChar(':').writeULongLong(static_cast<unsigned>(line), 0, 10);
    data->contentLen += stream.getCurrentLen();
  }
  if (data->contentLen + 3 > LOG_CONTENT_SIZE) {
    // Cut where the record ends, the last bytes telling a reader that the line goes on.
    data->contentLen = LOG_CONTENT_SIZE - 3;
    const size_t markLen = sizeof(LOG_CUT_MARK) - 1;
    memcpy(data->content + data->contentLen - markLen, LOG_CUT_MARK, markLen);
  }
  data->content[data->contentLen] = '\r';
  data->content[data->contentLen + 1] = '\n';
  data->content[data->contentLen + 2] = '\0';
  data->contentLen += 2;
}

}  // namespace qlog
}  // namespace ternoak
