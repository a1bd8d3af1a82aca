// Asynchronous logger: statements format into pooled records on the caller's thread,
// one worker thread writes them to the console and to rolling files.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "qlog/qlog_stream.h"
#include "wexlovek_export.h"

namespace ternoak {
namespace qlog {

// Ascending severity from 0; prePushLog, makeLogData and setLoggerLevel take the level as a plain
// int.
enum LogLevel { LOG_TRACE = 0, LOG_DEBUG, LOG_INFO, LOG_WARN, LOG_ERROR, LOG_ALARM, LOG_FATAL };

// Room for one record's text; both statement macros write at most LOG_CONTENT_SIZE minus
// contentLen bytes, so a longer message is cut short instead of running past content.
constexpr int LOG_CONTENT_SIZE = 8192;
constexpr int LOGGER_MAX = 20;
constexpr int INVALID_LOGGER_ID = -1;
// The id every VLOG and VLOGF macro passes as a literal 0.
constexpr int MAIN_LOGGER_ID = 0;

// What a record carries: a log line, or a setting change queued behind earlier lines.
enum class LogDataType : int {
  // General is the log line itself; each other value names the IQlogManager setter of the same
  // name.
  General = 0,
  EnableLogger = 1,
  SetLoggerName = 2,
  SetLoggerPath = 3,
  SetLoggerLevel = 4,
  SetLoggerFileLine = 5,
  SetLoggerDisplay = 6,
  SetLoggerOutFile = 7,
  SetLoggerLimitsize = 8,
  SetLoggerMonthdir = 9,
  SetLoggerReserveTime = 10,
};

// One malloc'd block: the fields, then the content bytes.
struct LogData {
  // The logger id passed to makeLogData for this record.
  int id;
  // A LogDataType value, stored as int.
  int type;
  int typeValue;
  int level;
  time_t time;
  uint32_t millis;
  uint32_t threadId;
  // Bytes of content in use; the macros append at content + contentLen rather than at content, so
  // whatever makeLogData already placed there is kept.
  int contentLen;
  char content[LOG_CONTENT_SIZE];
};

class WEXLOVEK_EXPORT IQlogManager {
 public:
  virtual ~IQlogManager() = default;

  virtual bool config(const char* file) = 0;
  virtual bool configFromString(const char* text) = 0;
  virtual int createLogger(const char* key) = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  virtual int findLogger(const char* key) = 0;
  // The check each macro makes before allocating: false skips the record and all formatting, so a
  // filtered line costs no formatting work.
  virtual bool prePushLog(int id, int level) = 0;
  // Receives the filled record with the statement's __FILE__ and __LINE__; the macros never touch
  // the record after this call.
  virtual bool pushLog(LogData* log, const char* file, int line) = 0;
  virtual bool enableLogger(int id, bool enable) = 0;
  virtual bool setLoggerName(int id, const char* name) = 0;
  virtual bool setLoggerPath(int id, const char* path) = 0;
  virtual bool setLoggerLevel(int id, int level) = 0;
  virtual bool setLoggerFileLine(int id, bool on) = 0;
  virtual bool setLoggerDisplay(int id, bool on) = 0;
  virtual bool setLoggerOutFile(int id, bool on) = 0;
  virtual bool setLoggerLimitsize(int id, unsigned int megabytes) = 0;
  virtual bool setLoggerMonthdir(int id, bool on) = 0;
  virtual bool setLoggerReserveTime(int id, time_t seconds) = 0;
  virtual bool setAutoUpdate(int seconds) = 0;
  virtual bool updateConfig() = 0;
  virtual bool isLoggerEnable(int id) = 0;
  virtual uint64_t getStatusTotalWriteCount() = 0;
  virtual uint64_t getStatusTotalWriteBytes() = 0;
  virtual uint64_t getStatusTotalPushQueue() = 0;
  virtual uint64_t getStatusTotalPopQueue() = 0;
  virtual uint32_t getStatusActiveLoggers() = 0;
  // Null only when memory runs out.
  virtual LogData* makeLogData(int id, int level) = 0;
  // True when the record was kept in the pool, false when it was freed.
  virtual bool freeLogData(LogData* log) = 0;

  // The one process-wide manager that the macros without _TO write to.
  static IQlogManager& getInstance();
  // Pointer and reference spellings of getInstance; the macros use the pointer one.
  static IQlogManager* getPtr() { return &getInstance(); }
  static IQlogManager& getRef() { return getInstance(); }
};

}  // namespace qlog
}  // namespace ternoak

// Statement forms on a given manager; the text is formatted only when the line is kept.
#define QLOG_STREAM_TO(manager, id, level, log)                                                       \
  do {                                                                                                \
    ::ternoak::qlog::IQlogManager* qlog_m_ = (manager);                                               \
    const int qlog_id_ = (id);                                                                        \
    const int qlog_level_ = (level);                                                                  \
    if (qlog_m_->prePushLog(qlog_id_, qlog_level_)) {                                                 \
      ::ternoak::qlog::LogData* qlog_d_ = qlog_m_->makeLogData(qlog_id_, qlog_level_);                \
      if (qlog_d_ != nullptr) {                                                                       \
        ::ternoak::qlog::QlogStream qlog_s_(qlog_d_->content + qlog_d_->contentLen,                   \
                                            ::ternoak::qlog::LOG_CONTENT_SIZE - qlog_d_->contentLen); \
        qlog_s_ << log;                                                                               \
        qlog_d_->contentLen += qlog_s_.getCurrentLen();                                               \
        qlog_m_->pushLog(qlog_d_, __FILE__, __LINE__);                                                \
      }                                                                                               \
    }                                                                                                 \
  } while (0)

// Each argument is evaluated once into a local, and do-while(0) keeps the expansion a single
// statement under an unbraced if. snprintf returns the untruncated length, so without the clamp a
// 150-byte message in 100 bytes of room would advance contentLen by 150; clamped, it advances by
// 100. A negative result, an encoding error, adds nothing.
#define QLOG_FORMAT_TO(manager, id, level, fmt, ...)                                                         \
  do {                                                                                                       \
    ::ternoak::qlog::IQlogManager* qlog_m_ = (manager);                                                      \
    const int qlog_id_ = (id);                                                                               \
    const int qlog_level_ = (level);                                                                         \
    if (qlog_m_->prePushLog(qlog_id_, qlog_level_)) {                                                        \
      ::ternoak::qlog::LogData* qlog_d_ = qlog_m_->makeLogData(qlog_id_, qlog_level_);                       \
      if (qlog_d_ != nullptr) {                                                                              \
        const int qlog_room_ = ::ternoak::qlog::LOG_CONTENT_SIZE - qlog_d_->contentLen;                      \
        int qlog_n_ = snprintf(qlog_d_->content + qlog_d_->contentLen, static_cast<size_t>(qlog_room_), fmt, \
                               ##__VA_ARGS__);                                                               \
        if (qlog_n_ < 0) qlog_n_ = 0;                                                                        \
        if (qlog_n_ > qlog_room_) qlog_n_ = qlog_room_;                                                      \
        qlog_d_->contentLen += qlog_n_;                                                                      \
        qlog_m_->pushLog(qlog_d_, __FILE__, __LINE__);                                                       \
      }                                                                                                      \
    }                                                                                                        \
  } while (0)

// The process-wide manager.
#define QLOG_STREAM(id, level, log) QLOG_STREAM_TO(::ternoak::qlog::IQlogManager::getPtr(), id, level, log)
// The ## before __VA_ARGS__ drops the trailing comma when nothing follows fmt, so a bare format
// string compiles.
#define QLOG_FORMAT(id, level, fmt, ...) \
  QLOG_FORMAT_TO(::ternoak::qlog::IQlogManager::getPtr(), id, level, fmt, ##__VA_ARGS__)

// Logger 0 ("Main") at each level, in the stream form and the printf-style form.
#define VLOG_TRACE(log) QLOG_STREAM(0, ::ternoak::qlog::LOG_TRACE, log)
#define VLOG_DEBUG(log) QLOG_STREAM(0, ::ternoak::qlog::LOG_DEBUG, log)
#define VLOG_INFO(log) QLOG_STREAM(0, ::ternoak::qlog::LOG_INFO, log)
#define VLOG_WARN(log) QLOG_STREAM(0, ::ternoak::qlog::LOG_WARN, log)
// Takes any expression the stream accepts with <<; the message builders pass their failText
// pointer here.
#define VLOG_ERROR(log) QLOG_STREAM(0, ::ternoak::qlog::LOG_ERROR, log)
#define VLOG_ALARM(log) QLOG_STREAM(0, ::ternoak::qlog::LOG_ALARM, log)
#define VLOG_FATAL(log) QLOG_STREAM(0, ::ternoak::qlog::LOG_FATAL, log)
// fmt and its arguments go straight to snprintf, so argument types must match the conversions as
// in printf.
#define VLOGF_TRACE(fmt, ...) QLOG_FORMAT(0, ::ternoak::qlog::LOG_TRACE, fmt, ##__VA_ARGS__)
#define VLOGF_DEBUG(fmt, ...) QLOG_FORMAT(0, ::ternoak::qlog::LOG_DEBUG, fmt, ##__VA_ARGS__)
#define VLOGF_INFO(fmt, ...) QLOG_FORMAT(0, ::ternoak::qlog::LOG_INFO, fmt, ##__VA_ARGS__)
#define VLOGF_WARN(fmt, ...) QLOG_FORMAT(0, ::ternoak::qlog::LOG_WARN, fmt, ##__VA_ARGS__)
#define VLOGF_ERROR(fmt, ...) QLOG_FORMAT(0, ::ternoak::qlog::LOG_ERROR, fmt, ##__VA_ARGS__)
#define VLOGF_ALARM(fmt, ...) QLOG_FORMAT(0, ::ternoak::qlog::LOG_ALARM, fmt, ##__VA_ARGS__)
#define VLOGF_FATAL(fmt, ...) QLOG_FORMAT(0, ::ternoak::qlog::LOG_FATAL, fmt, ##__VA_ARGS__)
