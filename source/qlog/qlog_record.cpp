#include "qlog/qlog_record.h"

#include <pthread.h>
#include <string.h>
#include <sys/time.h>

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

// The local date changes once a day: each thread keeps the start of its current day.
thread_local struct tm g_tt;
thread_local time_t g_curDayTime = 0;

int levelIndex(int level) {
  if (level < 0) return 0;
  return level < LOG_LEVEL_COUNT ? level : LOG_LEVEL_COUNT - 1;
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
  if (data->time < g_curDayTime || data->time >= g_curDayTime + 86400) {
    g_curDayTime = startOfLocalDay(data->time);
    g_tt = timeToTm(g_curDayTime);
  }
  time_t s = data->time - g_curDayTime;
  QlogStream stream(data->content, LOG_CONTENT_SIZE);
  stream.writeULongLong(static_cast<unsigned long long>(g_tt.tm_year + 1900), 4, 10)
      .writeChar('-')
      .writeULongLong(static_cast<unsigned long long>(g_tt.tm_mon + 1), 2, 10)
      .writeChar('-')
      .writeULongLong(static_cast<unsigned long long>(g_tt.tm_mday), 2, 10)
      .writeChar(' ')
      .writeULongLong(static_cast<unsigned long long>(s / 3600), 2, 10)
      .writeChar(':')
      .writeULongLong(static_cast<unsigned long long>((s % 3600) / 60), 2, 10)
      .writeChar(':')
      .writeULongLong(static_cast<unsigned long long>(s % 60), 2, 10)
      .writeChar('.')
      .writeULongLong(data->millis, 3, 10)
      .writeString(" [", 2)
      .writeULongLong(data->threadId, 4, 10)
      .writeString("] ", 2);
  int index = levelIndex(data->level);
  stream.writeString(LOG_STRING[index], static_cast<size_t>(LOG_STRING_LEN[index])).writeChar(' ');
  data->contentLen = stream.getCurrentLen();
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
