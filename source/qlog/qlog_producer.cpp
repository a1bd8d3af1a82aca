// The statement's path on the caller's thread: gate, record, line ending, queue.
#include <stdlib.h>
#include <string.h>

#include "qlog/qlog_file.h"
#include "qlog/qlog_manager.h"
#include "qlog/qlog_record.h"

namespace ternoak {
namespace qlog {

// Returns 0 while the queue is within the limit. Above it, returns the excess as a percentage of
// the limit, capped at 100. For example, 1.5 times the limit gives an excess of half the limit,
// which is 50.
uint32_t backPressureRate(uint64_t queued) {
  if (queued <= LOG_QUEUE_LIMIT) return 0;
  uint64_t excess = queued - LOG_QUEUE_LIMIT;
  if (excess >= LOG_QUEUE_LIMIT) return 100;  // also keeps the product below from overflowing
  return static_cast<uint32_t>(excess * 100 / LOG_QUEUE_LIMIT);
}

// About `rate` percent of draws get a delay of `rate` and the rest get 0. With a rate of 30, draws
// whose last two digits are 0 to 29 return 30.
uint32_t backPressureDelay(uint64_t queued, uint32_t draw) {
  uint32_t rate = backPressureRate(queued);
  return draw % 100 < rate ? rate : 0;
}

// Gate taken before a record is made. Returns false for an invalid id, a stopped manager, a
// disabled logger or a level below the logger's. Otherwise returns true, possibly after sleeping
// to slow a producer while the queue is over its limit.
bool LogerManager::prePushLog(int id, int level) {
  if (!validId(id) || !running.load(std::memory_order_relaxed)) return false;
  const LoggerInfo& info = loggers[id];
  if (!info.enable.load(std::memory_order_relaxed) || level < info.level.load(std::memory_order_relaxed)) {
    return false;
  }
  uint64_t queued = logsSize.load(std::memory_order_relaxed);
  if (queued <= LOG_QUEUE_LIMIT) return true;
  uint32_t delay = backPressureDelay(queued, static_cast<uint32_t>(rand()));
  if (delay == 0) return true;
  // Before a sleep longer than 50 ms, the count is read again under the lock, so a long pause is
  // not taken on a stale relaxed value.
  if (delay > 50) {
    AutoLock lock(logLock);
    queued = logs.size();
  }
  if (queued > LOG_QUEUE_LIMIT) sleepMillisecond(static_cast<int>(delay));
  return true;
}

// A pooled record is taken when the relaxed count shows one. The pool is checked again under the
// lock, since another thread may have emptied it. Otherwise the record is allocated, and nullptr
// is returned when that fails.
LogData* LogerManager::makeLogData(int id, int level) {
  LogData* log = nullptr;
  if (freeCount.load(std::memory_order_relaxed) > 0) {
    AutoLock lock(freeLock);
    if (!freeLogs.empty()) {
      log = freeLogs.back();
      freeLogs.pop_back();
      freeCount.store(freeLogs.size(), std::memory_order_relaxed);
    }
  }
  if (log == nullptr) {
    log = static_cast<LogData*>(malloc(sizeof(LogData)));
    if (log == nullptr) return nullptr;
    // Only the fields before `content` are zeroed; `writeLogHeader` writes the start of the
    // content.
    memset(log, 0, offsetof(LogData, content));
  }
  log->id = id;
  log->level = level;
  log->type = static_cast<int>(LogDataType::General);
  log->typeValue = 0;
  log->contentLen = 0;
  // The header reads the time, millis and thread set here, so stamping must come first.
  stampLogData(log);
  writeLogHeader(log);
  return log;
}

// Repeats the gate, because the manager or logger may have changed since `prePushLog`. A refused
// record goes back to the pool. Returns whether the line was queued.
bool LogerManager::pushLog(LogData* log, const char* file, int line) {
  if (log == nullptr) return false;
  if (!validId(log->id) || !running.load(std::memory_order_relaxed)) {
    freeLogData(log);
    return false;
  }
  const LoggerInfo& info = loggers[log->id];
  if (!info.enable.load(std::memory_order_relaxed) ||
      log->level < info.level.load(std::memory_order_relaxed)) {
    freeLogData(log);
    return false;
  }
  // The caller's file and line are appended only while the logger's `fileLine` flag is set.
  finishLogLine(log, info.fileLine.load(std::memory_order_relaxed) ? file : nullptr, line);
  const QueuedLog queued = {log->id,   log->type,       log->typeValue, log->level,
                            log->time, log->contentLen, log->content};
  bool pushed = false;
  {
    AutoLock lock(logLock);
    // The worker may have made its last pass since the check above: then the line is
    // refused, not counted and left behind.
    if (queueOpen && logs.push(queued)) {
      logsSize.store(logs.size(), std::memory_order_relaxed);
      pushCount.fetch_add(1, std::memory_order_relaxed);
      pushed = true;
    }
  }
  // The queue holds a copy of what the record carries: the record serves the next line.
  freeLogData(log);
  return pushed;
}

// Pools the record while fewer than `FREE_LOG_LIMIT` are held and frees it otherwise. Returns true
// only when it was pooled.
bool LogerManager::freeLogData(LogData* log) {
  if (log == nullptr) return false;
  if (freeCount.load(std::memory_order_relaxed) < FREE_LOG_LIMIT) {
    AutoLock lock(freeLock);
    if (freeLogs.size() < FREE_LOG_LIMIT) {
      freeLogs.push_back(log);
      freeCount.store(freeLogs.size(), std::memory_order_relaxed);
      return true;
    }
  }
  free(log);
  return false;
}

}  // namespace qlog
}  // namespace ternoak
