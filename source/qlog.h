// Interim logging front: the statement macros the system writes through, type-checked
// and dropped. Replaced by the asynchronous logger; the macro names stay.
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>

namespace ternoak {
namespace qlog {

enum LogLevel { LOG_TRACE = 0, LOG_DEBUG, LOG_INFO, LOG_WARN, LOG_ERROR, LOG_ALARM, LOG_FATAL };

class QlogStream {
 public:
  QlogStream(char* buffer, int length) : begin_(buffer), end_(buffer + length), cursor_(buffer) {}
  QlogStream& writeString(const char* text, size_t length) {
    size_t room = static_cast<size_t>(end_ - cursor_);
    if (length > room) length = room;
    if (length) memcpy(cursor_, text, length);
    cursor_ += length;
    return *this;
  }
  QlogStream& operator<<(const char* text) { return writeString(text, strlen(text)); }
  QlogStream& operator<<(const std::string& text) { return writeString(text.data(), text.size()); }
  QlogStream& operator<<(int) { return *this; }
  QlogStream& operator<<(bool value) { return *this << (value ? "true" : "false"); }

 private:
  char* begin_;
  char* end_;
  char* cursor_;
};

}  // namespace qlog
}  // namespace ternoak

#define QLOG_STREAM(id, level, log)              \
  do {                                           \
    if (false) {                                 \
      char qlog_buffer_[8];                      \
      ternoak::qlog::QlogStream qlog_s_(qlog_buffer_, 8); \
      qlog_s_ << log;                            \
      (void)(id);                                \
      (void)(level);                             \
    }                                            \
  } while (0)

#define QLOG_FORMAT(id, level, fmt, ...)                 \
  do {                                                   \
    if (false) snprintf(nullptr, 0, fmt, ##__VA_ARGS__); \
  } while (0)

// Logger 0 ("Main") at each level, in the stream form and the printf-style form.
#define VLOG_TRACE(log) QLOG_STREAM(0, ternoak::qlog::LOG_TRACE, log)
#define VLOG_DEBUG(log) QLOG_STREAM(0, ternoak::qlog::LOG_DEBUG, log)
#define VLOG_INFO(log) QLOG_STREAM(0, ternoak::qlog::LOG_INFO, log)
#define VLOG_WARN(log) QLOG_STREAM(0, ternoak::qlog::LOG_WARN, log)
#define VLOG_ERROR(log) QLOG_STREAM(0, ternoak::qlog::LOG_ERROR, log)
#define VLOG_ALARM(log) QLOG_STREAM(0, ternoak::qlog::LOG_ALARM, log)
#define VLOG_FATAL(log) QLOG_STREAM(0, ternoak::qlog::LOG_FATAL, log)
#define VLOGF_TRACE(fmt, ...) QLOG_FORMAT(0, ternoak::qlog::LOG_TRACE, fmt, ##__VA_ARGS__)
#define VLOGF_DEBUG(fmt, ...) QLOG_FORMAT(0, ternoak::qlog::LOG_DEBUG, fmt, ##__VA_ARGS__)
#define VLOGF_INFO(fmt, ...) QLOG_FORMAT(0, ternoak::qlog::LOG_INFO, fmt, ##__VA_ARGS__)
#define VLOGF_WARN(fmt, ...) QLOG_FORMAT(0, ternoak::qlog::LOG_WARN, fmt, ##__VA_ARGS__)
#define VLOGF_ERROR(fmt, ...) QLOG_FORMAT(0, ternoak::qlog::LOG_ERROR, fmt, ##__VA_ARGS__)
#define VLOGF_ALARM(fmt, ...) QLOG_FORMAT(0, ternoak::qlog::LOG_ALARM, fmt, ##__VA_ARGS__)
#define VLOGF_FATAL(fmt, ...) QLOG_FORMAT(0, ternoak::qlog::LOG_FATAL, fmt, ##__VA_ARGS__)
