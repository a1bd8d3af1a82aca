// Loggers and their settings: queued for the worker while one will read the queue, else
// applied directly.
#include <string.h>

#include "qlog/qlog_manager.h"

namespace ternoak {
namespace qlog {

// Returns INVALID_LOGGER_ID for a null key. A key already known after trimming returns its
// existing id, so creating twice yields one logger. A new logger takes `lastId + 1`, up to
// `LOGGER_MAX`.
int LogerManager::createLogger(const char* key) {
  if (key == nullptr) return INVALID_LOGGER_ID;
  std::string trimmed = key;
  trimLogConfig(trimmed, "");
  AutoLock lock(idsLock);
  auto found = ids.find(trimmed);
  if (found != ids.end()) return found->second;
  // The next id is read and the slot filled under `idsLock`, so two concurrent creators never take
  // the same id.
  int id = lastId.load() + 1;
  if (id >= LOGGER_MAX) {
    showColorText("qlog: CreateLogger can not create|writeover, because loggerid need < LOGGER_MAX! \r\n",
                  LOG_FATAL);
    return INVALID_LOGGER_ID;
  }
  ids[trimmed] = id;
  LoggerInfo& info = loggers[id];
  info.key = trimmed;
  info.name = trimmed;
  info.enable = true;
  // Published last: whoever sees the new id sees a filled slot.
  lastId.store(id, std::memory_order_release);
  return id;
}

// The key is looked up as given, without the trimming that `createLogger` applies to it.
int LogerManager::findLogger(const char* key) {
  if (key == nullptr) return INVALID_LOGGER_ID;
  AutoLock lock(idsLock);
  auto found = ids.find(key);
  return found == ids.end() ? INVALID_LOGGER_ID : found->second;
}

bool LogerManager::enableLogger(int id, bool enable) {
  if (!validId(id)) return false;
  // Enabling takes effect at once. Disabling is queued, so lines queued before it are still
  // written.
  if (enable) {
    loggers[id].enable = true;
    return true;
  }
  return hotChange(id, LogDataType::EnableLogger, 0, "");
}

bool LogerManager::setLoggerName(int id, const char* name) {
  if (!validId(id) || name == nullptr || name[0] == '\0') return false;
  return hotChange(id, LogDataType::SetLoggerName, 0, name);
}

bool LogerManager::setLoggerPath(int id, const char* path) {
  if (!validId(id) || path == nullptr || path[0] == '\0') return false;
  std::string dir = path;
  // A separator is added so file names can follow directly: "logs" becomes "logs/".
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  return hotChange(id, LogDataType::SetLoggerPath, 0, dir);
}

bool LogerManager::setLoggerLevel(int id, int level) {
  if (!validId(id)) return false;
  // Raising waits for the lines already queued; lowering applies to the next statement.
  if (level > loggers[id].level) return hotChange(id, LogDataType::SetLoggerLevel, level, "");
  loggers[id].level = level;
  return true;
}

bool LogerManager::setLoggerFileLine(int id, bool on) {
  if (!validId(id)) return false;
  return hotChange(id, LogDataType::SetLoggerFileLine, on ? 1 : 0, "");
}

bool LogerManager::setLoggerDisplay(int id, bool on) {
  if (!validId(id)) return false;
  return hotChange(id, LogDataType::SetLoggerDisplay, on ? 1 : 0, "");
}

bool LogerManager::setLoggerOutFile(int id, bool on) {
  if (!validId(id)) return false;
  return hotChange(id, LogDataType::SetLoggerOutFile, on ? 1 : 0, "");
}

bool LogerManager::setLoggerLimitsize(int id, unsigned int megabytes) {
  if (!validId(id)) return false;
  // The no-limit value 4294967295 becomes -1 as an int, and `onHotChange` casts it back to
  // 4294967295 megabytes.
  if (megabytes == 0) megabytes = 4294967295u;  // no limit
  return hotChange(id, LogDataType::SetLoggerLimitsize, static_cast<int>(megabytes), "");
}

bool LogerManager::setLoggerMonthdir(int id, bool on) {
  if (!validId(id)) return false;
  return hotChange(id, LogDataType::SetLoggerMonthdir, on ? 1 : 0, "");
}

bool LogerManager::setLoggerReserveTime(int id, time_t seconds) {
  if (!validId(id)) return false;
  // A negative value is stored as 0 by `onHotChange`. `pruneOldFiles` then removes nothing.
  return hotChange(id, LogDataType::SetLoggerReserveTime, static_cast<int>(seconds), "");
}

// Read by the worker on each pass; 0 turns the periodic `updateConfig` off.
bool LogerManager::setAutoUpdate(int seconds) {
  hotUpdateInterval = seconds;
  return true;
}

bool LogerManager::isLoggerEnable(int id) {
  return validId(id) && loggers[id].enable.load();
}

// Counts enabled slots from 0 to `lastId`. The acquire load pairs with the release in
// `createLogger`, so every counted slot is filled.
uint32_t LogerManager::getStatusActiveLoggers() {
  uint32_t active = 0;
  int last = lastId.load(std::memory_order_acquire);
  for (int id = 0; id <= last; ++id) {
    if (loggers[id].enable.load()) ++active;
  }
  return active;
}

// The text travels as a queued record's content, so it must be shorter than `LOG_CONTENT_SIZE`.
// Returns false when the queue cannot take the change.
bool LogerManager::hotChange(int id, LogDataType type, int value, const std::string& text) {
  if (!validId(id) || text.size() >= static_cast<size_t>(LOG_CONTENT_SIZE)) return false;
  // Whether a worker will still read the queue is decided under the queue's lock: also
  // while it starts up or drains the queue on stop, the change waits behind the lines
  // queued before it, and the worker is the only one to touch the settings it reads.
  AutoLock lock(logLock);
  if (!queueOpen) return onHotChange(id, type, value, text);
  // The non-General type marks the record as a setting. `writeRecord` applies it through
  // `onHotChange` and closes the logger's file, so the next line opens a file under the new
  // settings.
  const QueuedLog change = {id, static_cast<int>(type),        value,      LOG_DEBUG,
                            0,  static_cast<int>(text.size()), text.data()};
  if (!logs.push(change)) return false;
  logsSize.store(logs.size(), std::memory_order_relaxed);
  return true;
}

// Applies one change to the logger's table. An unknown type changes nothing and still returns
// true.
bool LogerManager::onHotChange(int id, LogDataType type, int value, const std::string& text) {
  if (!validId(id)) return false;
  LoggerInfo& info = loggers[id];
  switch (type) {
    case LogDataType::EnableLogger:
      info.enable = value != 0;
      break;
    case LogDataType::SetLoggerName:
      info.name = text;
      break;
    case LogDataType::SetLoggerPath:
      info.path = text;
      break;
    case LogDataType::SetLoggerLevel:
      info.level = value;
      break;
    case LogDataType::SetLoggerFileLine:
      info.fileLine = value != 0;
      break;
    case LogDataType::SetLoggerDisplay:
      info.display = value != 0;
      break;
    case LogDataType::SetLoggerOutFile:
      info.outfile = value != 0;
      break;
    case LogDataType::SetLoggerLimitsize:
      info.limitsize = static_cast<uint32_t>(value);
      break;
    case LogDataType::SetLoggerMonthdir:
      info.monthdir = value != 0;
      break;
    case LogDataType::SetLoggerReserveTime:
      info.reserve = value < 0 ? 0 : value;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace qlog
}  // namespace ternoak
