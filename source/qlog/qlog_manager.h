// The logger: producers' path, worker thread, logger table and configuration text.
#pragma once

#include <stdint.h>
#include <time.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qlog.h"
#include "qlog/qlog_logger_info.h"
#include "qlog/qlog_queue.h"
#include "qlog/qlog_sync.h"
#include "qlog/qlog_thread.h"

namespace ternoak {
namespace qlog {

constexpr uint64_t LOG_QUEUE_LIMIT = 20000;
constexpr size_t FREE_LOG_LIMIT = 200;
constexpr size_t RESERVE_MIN_FILES = 7;

// Back-pressure on producers: percent chance, and milliseconds of sleep, for a queue of n records.
uint32_t backPressureRate(uint64_t queued);
// The sleep a producer owes for a queue of n records and a random draw.
uint32_t backPressureDelay(uint64_t queued, uint32_t draw);

class LogerManager : public ThreadHelper, public IQlogManager {
 public:
  using ConfigMap = std::map<std::string, LoggerInfo>;

  LogerManager();
  ~LogerManager() override;

  void run() override;
  bool config(const char* file) override;
  bool configFromString(const char* text) override;
  int createLogger(const char* key) override;
  bool start() override;
  bool stop() override;
  bool prePushLog(int id, int level) override;
  bool pushLog(LogData* log, const char* file, int line) override;
  int findLogger(const char* key) override;
  bool enableLogger(int id, bool enable) override;
  bool setLoggerName(int id, const char* name) override;
  bool setLoggerPath(int id, const char* path) override;
  bool setLoggerLevel(int id, int level) override;
  bool setLoggerFileLine(int id, bool on) override;
  bool setLoggerDisplay(int id, bool on) override;
  bool setLoggerOutFile(int id, bool on) override;
  bool setLoggerLimitsize(int id, unsigned int megabytes) override;
  bool setLoggerMonthdir(int id, bool on) override;
  bool setLoggerReserveTime(int id, time_t seconds) override;
  bool setAutoUpdate(int seconds) override;
  bool updateConfig() override;
  bool isLoggerEnable(int id) override;
  uint64_t getStatusTotalWriteCount() override { return writeCount.load(std::memory_order_relaxed); }
  uint64_t getStatusTotalWriteBytes() override { return writeBytes.load(std::memory_order_relaxed); }
  uint64_t getStatusTotalPushQueue() override { return pushCount.load(std::memory_order_relaxed); }
  uint64_t getStatusTotalPopQueue() override { return popCount.load(std::memory_order_relaxed); }
  uint32_t getStatusActiveLoggers() override;
  LogData* makeLogData(int id, int level) override;
  bool freeLogData(LogData* log) override;

  // A setting change: queued behind earlier lines while a worker will read the queue (from
  // start until the worker's last pass), else applied at once.
  bool hotChange(int id, LogDataType type, int value, const std::string& text);
  bool onHotChange(int id, LogDataType type, int value, const std::string& text);
  bool configFromStringImpl(std::string text, bool update);

  static bool parseConfigFromString(std::string text, ConfigMap& out);
  static bool parseConfigLine(const std::string& line, int number, std::string& currentKey, ConfigMap& out);
  static std::pair<std::string, std::string> splitPairString(const std::string& text,
                                                             const std::string& delimiter);
  static void trimLogConfig(std::string& text, std::string extra);
  // The logger's own messages about itself, on standard output only.
  static void showColorText(const char* text, int level);

 private:
  friend class LogerManagerTesting;

  bool validId(int id) const { return id >= 0 && id <= lastId.load(std::memory_order_acquire); }
  bool popLog(QueuedLog& out);
  // One record off the queue: a setting change applied, or a line written out.
  void writeRecord(const QueuedLog* log);
  // Writes out every logger that got lines, closes the files of disabled ones.
  void flushLoggers();
  // The worker's last pass, with the queue closed behind it.
  void finishWorker();
  // Writes out the lines a logger holds, into a file made again if its own was removed.
  void flushFile(LoggerInfo& info);
  void closeFile(LoggerInfo& info);
  // Counts what became of the lines handed to the file: written, or lost.
  void settleFile(LoggerInfo& info);
  void reopenRemovedFile(LoggerInfo& info);
  // A failure episode of a logger's file, told on standard output when it begins and ends.
  void noteOpenFailure(LoggerInfo& info, const std::string& path);
  void noteWriteFailure(LoggerInfo& info);
  void beginFailure(LoggerInfo& info, const std::string& path);
  void endFailure(LoggerInfo& info);
  // The logger's file for this record: rolled when due, opened (directory, name) when closed,
  // old files pruned; false when the record cannot go to a file.
  bool openLogger(const QueuedLog* log);
  // Closes the current file when the record belongs to another local day (the index starts
  // again at 0) or the file has passed its size limit (the next index).
  void rollIfDue(LoggerInfo& info, time_t recordTime);
  bool closeLogger(int id);
  std::string logFileName(const LoggerInfo& info, const struct tm& opened) const;
  void writeStartupLines();
  void releaseRecords();

  std::atomic<bool> running{false};
  // Set by stop so that a worker that has not yet started still ends after one pass.
  std::atomic<bool> stopRequested{false};
  SemHelper startSemaphore;
  std::atomic<int> hotUpdateInterval{0};
  int configChecksum = 0;
  std::string pid;
  std::string processName;
  std::string configFile;
  LockHelper configLock;  // guards configFile, configChecksum and applying a text
  std::map<std::string, int> ids;
  LockHelper idsLock;  // guards ids and the growth of lastId
  std::atomic<int> lastId{0};

  [[maybe_unused]] char padTable[256];
  LoggerInfo loggers[LOGGER_MAX];
  [[maybe_unused]] char padQueue[256];

  LockHelper logLock;
  // A worker will still take what is queued: set by start before the worker exists, cleared
  // by the worker at its last pass. While it is set, lines may be queued and setting changes
  // wait in the queue behind them; once it is clear, lines are refused and setting changes
  // apply directly. Guarded by logLock, as are direct changes to the logger table.
  bool queueOpen = false;
  LogQueue logs;
  std::atomic<uint64_t> logsSize{0};  // logs.size(), for readers without the lock
  std::atomic<uint64_t> pushCount{0};
  [[maybe_unused]] char padPool[256];

  LockHelper freeLock;
  std::vector<LogData*> freeLogs;
  std::atomic<size_t> freeCount{0};  // freeLogs.size(), for readers without the lock
  [[maybe_unused]] char padWorker[256];

  LogQueue logsCache;
  std::atomic<uint64_t> popCount{0};
  std::atomic<uint64_t> writeCount{0};
  std::atomic<uint64_t> writeBytes{0};
};

}  // namespace qlog
}  // namespace ternoak
