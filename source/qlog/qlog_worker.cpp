// The worker thread: drains the queue every 50 ms into the console and rolling files.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "qlog/qlog_file.h"
#include "qlog/qlog_manager.h"
#include "qlog/qlog_record.h"

namespace ternoak {
namespace qlog {

namespace {

constexpr int kPassMillis = 50;
constexpr uint64_t kMegabyte = 1048576;
// After a failed open or write, a file is tried again once this pause has passed: soon,
// yet not once for every line while it fails.
constexpr std::chrono::milliseconds kRetryPause{50};
// How long start waits for the worker to come up. Lines logged right after start are
// dropped until the worker runs, so this wait is generous (the thread needs microseconds).
constexpr int kStartWaitMicros = 3000 * 1000;

// strerror_r comes in two flavours: GNU's returns the text, POSIX's fills the buffer.
[[maybe_unused]] const char* pickErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* pickErrorText(const char* text, const char*) {
  return text;
}
const char* errorText(int error, char* buffer, size_t size) {
  buffer[0] = '\0';
  return pickErrorText(strerror_r(error, buffer, size), buffer);
}

// A logger's name is part of a file name, never a path: separators become '_'.
std::string fileNamePart(const std::string& text) {
  std::string part = text;
  for (char& c : part) {
    if (c == '/' || c == '\\') c = '_';
  }
  return part;
}

// The directory of a file opened at the given local time: the logger's, or its month's.
std::string logDirectory(const LoggerInfo& info, const struct tm& opened) {
  std::string dir = info.path;
  if (info.monthdir) {
    char month[32];
    snprintf(month, sizeof(month), "%04d_%02d/", opened.tm_year + 1900, opened.tm_mon + 1);
    dir += month;
  }
  return dir;
}

// While files are kept for a limited time, notes the file just opened and removes those
// opened longer ago than that, once more than a few are known.
void pruneOldFiles(LoggerInfo& info, const std::string& opened) {
  time_t reserve = info.reserve.load();
  if (reserve <= 0) return;
  time_t now = time(nullptr);
  if (info.history.size() > RESERVE_MIN_FILES) {
    while (!info.history.empty() && info.history.front().first < now - reserve) {
      // An old path opened again is the file now being written: it stays.
      if (info.history.front().second != opened) QlogFileHandler::removeFile(info.history.front().second);
      info.history.pop_front();
    }
  }
  if (info.history.empty() || info.history.back().second != opened) info.history.emplace_back(now, opened);
}

}  // namespace

bool LogerManager::start() {
  if (running.load() || isActive()) {
    showColorText("qlog already start \r\n", LOG_FATAL);
    return false;
  }
  stopRequested = false;
  {
    AutoLock lock(logLock);
    queueOpen = true;
  }
  startSemaphore.create(0);
  if (!ThreadHelper::start()) {
    // No worker will come for what setters queued meanwhile.
    AutoLock lock(logLock);
    QueuedLog log;
    while (logs.pop(log)) {
      if (log.type != static_cast<int>(LogDataType::General)) {
        onHotChange(log.id, static_cast<LogDataType>(log.type), log.typeValue,
                    std::string(log.content, static_cast<size_t>(log.contentLen)));
      }
    }
    logsSize = 0;
    queueOpen = false;
    return false;
  }
  return startSemaphore.wait(kStartWaitMicros);
}

bool LogerManager::stop() {
  if (!running.load() && !isActive()) return false;
  showColorText("qlog stopping \r\n", LOG_FATAL);
  stopRequested = true;
  running = false;
  ThreadHelper::wait();
  AutoLock lock(freeLock);
  for (LogData* log : freeLogs) free(log);
  freeLogs.clear();
  freeCount = 0;
  return true;
}

void LogerManager::writeStartupLines() {
  QLOG_STREAM_TO(this, MAIN_LOGGER_ID, LOG_ALARM,
                 "-----------------  qlog thread started!   ----------------------------");
  int last = lastId.load(std::memory_order_acquire);
  for (int id = 0; id <= last; ++id) {
    const LoggerInfo& info = loggers[id];
    if (!info.enable) continue;
    QLOG_STREAM_TO(this, MAIN_LOGGER_ID, LOG_ALARM,
                   "logger id=" << id << " key=" << info.key << " name=" << info.name << " path=" << info.path
                                << " level=" << info.level.load() << " display=" << info.display.load());
  }
}

void LogerManager::run() {
  running = true;
  writeStartupLines();
  startSemaphore.post();

  time_t lastCheck = time(nullptr);
  for (;;) {
    QueuedLog log;
    while (popLog(log)) writeRecord(&log);
    flushLoggers();
    fflush(stdout);

    sleepMillisecond(kPassMillis);
    if (!running.load() || stopRequested.load()) break;

    int interval = hotUpdateInterval.load();
    if (interval != 0 && time(nullptr) - lastCheck > interval) {
      updateConfig();
      lastCheck = time(nullptr);
    }
  }
  finishWorker();
  running = false;
}

void LogerManager::finishWorker() {
  // Under the queue's lock from the last look at the queue to its closing: a line queued
  // meanwhile is written here, and one that comes later is refused. Setting changes made
  // from then on apply directly, to a table the worker no longer reads.
  AutoLock lock(logLock);
  QueuedLog log;
  while (logsCache.pop(log)) writeRecord(&log);
  logsCache.swap(logs);
  logsSize = 0;
  while (logsCache.pop(log)) writeRecord(&log);
  queueOpen = false;
  int last = lastId.load(std::memory_order_acquire);
  for (int id = 0; id <= last; ++id) {
    LoggerInfo& info = loggers[id];
    info.enable = false;
    closeFile(info);
    if (info.failing) endFailure(info);
  }
  fflush(stdout);
}

void LogerManager::writeRecord(const QueuedLog* log) {
  int id = log->id;
  if (!validId(id)) return;
  if (log->type != static_cast<int>(LogDataType::General)) {
    onHotChange(id, static_cast<LogDataType>(log->type), log->typeValue,
                std::string(log->content, static_cast<size_t>(log->contentLen)));
    closeLogger(id);
    return;
  }
  popCount.fetch_add(1, std::memory_order_relaxed);
  LoggerInfo& info = loggers[id];
  if (!info.enable || log->level < info.level) return;
  if (info.display) showColorText(log->content, log->level);
  const size_t length = static_cast<size_t>(log->contentLen);
  if (!info.outfile) {
    writeCount.fetch_add(1, std::memory_order_relaxed);
    writeBytes.fetch_add(length, std::memory_order_relaxed);
  } else if (openLogger(log)) {
    // A file line counts as written once it is in the file (settleFile).
    if (!info.handle.fits(length)) flushFile(info);
    if (info.handle.isOpen() && info.handle.append(log->content, length)) {
      info.curWriteLen += static_cast<uint32_t>(length);
    } else {
      ++info.lostLines;  // the file failed on the lines before this one
    }
  } else {
    ++info.lostLines;
  }
}

void LogerManager::flushLoggers() {
  int last = lastId.load(std::memory_order_acquire);
  for (int id = 0; id <= last; ++id) {
    LoggerInfo& info = loggers[id];
    if (info.enable) {
      flushFile(info);
    } else if (info.handle.isOpen()) {
      closeFile(info);
    }
  }
}

void LogerManager::flushFile(LoggerInfo& info) {
  // Checked before every write, which comes at most once per pass or buffer: the lines
  // must not go into a file that nobody can read any more.
  if (info.handle.held() > 0 && info.handle.removed()) reopenRemovedFile(info);
  if (!info.handle.flush()) noteWriteFailure(info);
  settleFile(info);
}

void LogerManager::closeFile(LoggerInfo& info) {
  flushFile(info);  // settles every line handed over: closing finds none left
  info.handle.close();
}

void LogerManager::settleFile(LoggerInfo& info) {
  QlogFileHandler::Outcome outcome = info.handle.takeOutcome();
  writeCount.fetch_add(outcome.lines, std::memory_order_relaxed);
  writeBytes.fetch_add(outcome.bytes, std::memory_order_relaxed);
  info.lostLines += outcome.lost;
  if (info.failing && outcome.lines > 0 && info.handle.isOpen()) endFailure(info);
}

void LogerManager::reopenRemovedFile(LoggerInfo& info) {
  // The lines held go to a file of the same name in the directory made again.
  std::string path = info.handle.path();
  info.handle.detach();
  createRecursionDir(path.substr(0, path.rfind('/') + 1));
  long length = info.handle.open(path);
  if (length < 0) {
    noteOpenFailure(info, path);
    return;
  }
  info.curWriteLen = static_cast<uint32_t>(static_cast<size_t>(length) + info.handle.heldBytes());
  std::string message = "qlog: log file " + path + " was removed, it is made again. \r\n";
  showColorText(message.c_str(), LOG_FATAL);
}

void LogerManager::noteOpenFailure(LoggerInfo& info, const std::string& path) {
  info.retryAt = std::chrono::steady_clock::now() + kRetryPause;
  if (info.failing) return;
  beginFailure(info, path);
  char message[500];
  snprintf(message, sizeof(message), "qlog: can not open log file %s. \r\n", path.c_str());
  showColorText("!!!!!!!!!!!!!!!!!!!!!!!!!! \r\n", LOG_FATAL);
  showColorText(message, LOG_FATAL);
  showColorText("!!!!!!!!!!!!!!!!!!!!!!!!!! \r\n", LOG_FATAL);
}

void LogerManager::noteWriteFailure(LoggerInfo& info) {
  info.retryAt = std::chrono::steady_clock::now() + kRetryPause;
  if (info.failing) return;
  beginFailure(info, info.handle.path());
  char buffer[128];
  std::string message = "qlog: can not write log file " + info.handle.path() + " (" +
                        errorText(info.handle.lastError(), buffer, sizeof(buffer)) + "). \r\n";
  showColorText(message.c_str(), LOG_FATAL);
}

void LogerManager::beginFailure(LoggerInfo& info, const std::string& path) {
  info.failing = true;
  info.failedPath = path;
  info.lostLines = 0;
}

void LogerManager::endFailure(LoggerInfo& info) {
  std::string message = "qlog: log file " + info.failedPath + ": " + std::to_string(info.lostLines) +
                        (info.lostLines == 1 ? " line" : " lines") + " lost. \r\n";
  showColorText(message.c_str(), LOG_FATAL);
  info.failing = false;
  info.failedPath.clear();
  info.lostLines = 0;
}

bool LogerManager::popLog(QueuedLog& out) {
  if (logsCache.empty() && logsSize.load(std::memory_order_relaxed) > 0) {
    AutoLock lock(logLock);
    if (!logs.empty()) {
      logs.swap(logsCache);
      logsSize.store(0, std::memory_order_relaxed);
    }
  }
  return logsCache.pop(out);
}

std::string LogerManager::logFileName(const LoggerInfo& info, const struct tm& opened) const {
  std::string name = fileNamePart(info.name);
  if (name != info.name) {
    char message[500];
    snprintf(message, sizeof(message),
             "qlog: logger name %s holds a path separator, its files are named %s \r\n", info.name.c_str(),
             name.c_str());
    showColorText(message, LOG_FATAL);
  }
  char text[500];
  snprintf(text, sizeof(text), "%s_%s_%04d%02d%02d%02d%02d_%s_%03u.log", fileNamePart(processName).c_str(),
           name.c_str(), opened.tm_year + 1900, opened.tm_mon + 1, opened.tm_mday, opened.tm_hour,
           opened.tm_min, pid.c_str(), info.curFileIndex);
  return text;
}

bool LogerManager::openLogger(const QueuedLog* log) {
  int id = log->id;
  if (!validId(id)) {
    showColorText("qlog: openLogger can not open, invalide logger id! \r\n", LOG_FATAL);
    return false;
  }
  LoggerInfo& info = loggers[id];
  if (!info.enable || !info.outfile || info.level > log->level) return false;

  rollIfDue(info, log->time);
  if (info.handle.isOpen()) return true;
  if (info.failing && std::chrono::steady_clock::now() < info.retryAt) return false;

  info.curFileCreateTime = log->time;
  info.curWriteLen = 0;
  info.curFileCreateDay = startOfLocalDay(log->time);
  struct tm opened = timeToTm(log->time);
  std::string dir = logDirectory(info, opened);
  if (!isDirectory(dir)) createRecursionDir(dir);
  std::string full = dir + logFileName(info, opened);

  long length = info.handle.open(full);
  if (length < 0) {
    noteOpenFailure(info, full);
    return false;
  }
  info.curWriteLen = static_cast<uint32_t>(length);
  pruneOldFiles(info, full);
  return true;
}

void LogerManager::rollIfDue(LoggerInfo& info, time_t recordTime) {
  bool sameDay = recordTime >= info.curFileCreateDay && recordTime - info.curFileCreateDay < 86400;
  bool tooBig =
      static_cast<uint64_t>(info.curWriteLen) > static_cast<uint64_t>(info.limitsize.load()) * kMegabyte;
  if (sameDay && !tooBig) return;
  info.curFileIndex = sameDay ? info.curFileIndex + 1 : 0;
  closeFile(info);
  // The next file's length. Kept at the old one's, a roll whose last write failed would
  // be due again for every line of the retry pause, each taking a number.
  info.curWriteLen = 0;
}

bool LogerManager::closeLogger(int id) {
  if (!validId(id)) {
    showColorText("qlog: closeLogger can not close, invalide logger id! \r\n", LOG_FATAL);
    return false;
  }
  LoggerInfo& info = loggers[id];
  if (!info.handle.isOpen()) return false;
  closeFile(info);
  return true;
}

}  // namespace qlog
}  // namespace ternoak
